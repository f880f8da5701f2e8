/*
 * Prints a report on whether the browsers here can reach the native host, and sums it up in an
 * exit status. CDoctor::Run looks at the installed files and the allowed origins, then at each
 * browser's program, extension and host manifests, and ends with the output of CReaderReport. Only
 * the manifest checks decide the status; the other findings are just printed. A manifest check
 * goes as far as starting the host program it names and exchanging a message with it over pipes.
 */
#include "native/CDoctor.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <iterator>
#include <optional>
#include <string_view>
#include <vector>

#include "codes/Json.h"
#include "native/CFrameReader.h"
#include "native/CInstallLayout.h"
#include "native/CMessageWriter.h"
#include "native/CReaderReport.h"
#include "platform/AllowedOrigins.h"

namespace {

// Applies twice in one probe, first to the answer and then to the exit, so a host that hangs can
// hold up the report for about 20 seconds per manifest.
constexpr int kProbeTimeoutMs = 10000;

bool Exists(const std::string& path)
{
    return access(path.c_str(), F_OK) == 0;
}

void Line(bool ok, const std::string& text)
{
    std::printf("  [%s] %s\n", ok ? "ok" : "!!", text.c_str());
}

// The JSON of a file; false when it cannot be read or is no JSON.
bool ReadJson(const std::string& path, Json::Document& into)
{
    std::ifstream in(path);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    Json::Error error;
    // A file that did not open leaves the stream failed. The iterators above read the stream's
    // buffer directly, so reaching the end of the file does not set that state.
    return in && Json::Parse(text, into, error);
}

// Neither right nor wrong: what the customer should know.
void Note(const std::string& text)
{
    std::printf("  [--] %s\n", text.c_str());
}

// Where each browser is installed, how it is packaged, and where it loads
// extensions installed for all its profiles.
struct BrowserPlaces {
    std::vector<std::string> programs;  // Debian's packages
    std::string snap;                   // /snap/bin/<name>
    std::string flatpak;                // the flatpak application
    std::string extensions;             // "" when the browser has no such folder
    std::string loadBy;                 // how a user loads the unpacked extension
    std::string package;                // the Debian package of the browser
};

// Any name other than chromium and chrome gets Firefox's places. The callers skip a snap or
// extensions field that is empty, and word their advice differently when the package is empty.
BrowserPlaces PlacesOf(const CRegistration::Browser& browser)
{
    if (browser.name == "chromium") {
        // Debian's launcher loads every folder of /usr/share/chromium/extensions.
        return {{"/usr/bin/chromium"}, "/snap/bin/chromium", "org.chromium.Chromium", "/usr/share/chromium/extensions",
                "chrome://extensions, Developer mode, Load unpacked", "chromium"};
    }
    if (browser.name == "chrome") {
        return {{"/opt/google/chrome/chrome"}, "", "com.google.Chrome", "",
                "chrome://extensions, Developer mode, Load unpacked", ""};
    }
    // Firefox's system add-ons, named by the add-on's id, for the application id of Firefox.
    return {{"/usr/bin/firefox-esr", "/usr/bin/firefox"}, "/snap/bin/firefox", "org.mozilla.firefox",
            "/usr/share/mozilla/extensions/{ec8030f7-c20a-464f-9b0e-13a3a9e97384}",
            "about:debugging, This Firefox, Load Temporary Add-on", "firefox-esr"};
}

// The system-wide installation is tried before the user's own, and the first one that holds the
// application is returned.
std::string FlatpakFolder(const std::string& application)
{
    const char* home = std::getenv("HOME");
    for (const std::string& root : {std::string("/var/lib/flatpak"), std::string(home ? home : "/") +
                                                                         "/.local/share/flatpak"}) {
        if (Exists(root + "/app/" + application)) {
            return root + "/app/" + application;
        }
    }
    return "";
}

// The gecko id in the manifest of an unpacked extension folder; "" if none.
std::string GeckoIdOf(const std::string& folder)
{
    Json::Document manifest;
    if (!ReadJson(folder + "/manifest.json", manifest)) {
        return "";
    }
    const Json::Value* settings = Json::Member(manifest, "browser_specific_settings");
    const Json::Value* gecko = settings ? Json::Member(*settings, "gecko") : nullptr;
    const std::optional<std::string_view> id = gecko ? Json::String(*gecko, "id") : std::nullopt;
    // The id is only a view, so it is copied into a string before the manifest goes out of scope.
    return id ? std::string(*id) : "";
}

// The child's answers, read until one whole message came or time ran out.
std::string ReadAnswer(int fd)
{
    CFrameReader reader(1u << 20);
    std::deque<CFrameReader::Frame> frames;
    // One deadline covers the whole message, so a host that sends a byte now and then cannot
    // stretch the wait: if earlier rounds took 4 seconds, the next poll gets at most 6000 ms.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kProbeTimeoutMs);
    while (frames.empty()) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        pollfd wait{fd, POLLIN, 0};
        char buffer[4096];
        ssize_t got = 0;
        // Time running out, a failed poll, a failed read and the end of the file all give the
        // empty answer. The time is tested first because poll takes a negative timeout as no limit
        // at all.
        if (left.count() <= 0 || poll(&wait, 1, static_cast<int>(left.count())) <= 0 ||
            (got = read(fd, buffer, sizeof(buffer))) <= 0) {
            return "";
        }
        reader.Feed(buffer, static_cast<size_t>(got), frames);
    }
    return frames.front().bytes;
}

}  // namespace

// Returns 0 when at least one manifest passed and none failed. A browser without a manifest does
// not spoil that: Chromium ready and Firefox without a manifest gives 0, one good and one bad
// manifest gives 1, and no manifest anywhere gives 1.
int CDoctor::Run()
{
    const std::string plugin = CInstallLayout::Plugin();
    const AllowedOrigins origins = AllowedOrigins::FromSettings(CInstallLayout::ConfigFile());
    std::printf("qomet-native: %s\n", CInstallLayout::Executable().c_str());
    Line(Exists(plugin), "plug-in " + plugin + (Exists(plugin) ? "" : " is missing: install Qomet again"));
    const std::string extension = CInstallLayout::ExtensionFolder();
    Line(Exists(extension + "/manifest.json"), "extension " + extension);
    std::string listed;
    for (const std::string& origin : origins.origins()) {
        listed += " " + origin;
    }
    const char* variable = std::getenv(AllowedOrigins::kVariable);
    const std::string source = variable ? std::string(AllowedOrigins::kVariable) : CInstallLayout::ConfigFile();
    Line(!listed.empty(), "allowed origins (" + source + "):" +
                              (listed.empty() ? std::string(" none: no page may use the card (set "
                                                            "allowed_origins in " +
                                                            CInstallLayout::ConfigFile() + ")")
                                              : listed));
    bool anyReady = false;
    bool anyBroken = false;
    for (const CRegistration::Browser& browser : CRegistration::Select("all")) {
        std::printf("%s:\n", browser.name.c_str());
        // The extension is looked for only when some form of the browser was found. The manifests
        // below are checked either way, so a broken one left for an absent browser still makes the
        // status 1.
        if (CheckProgram(browser)) {
            CheckExtension(browser);
        }
        bool found = false;
        // The search does not stop at the first hit: a broken manifest in the system folder counts
        // even when the user's own is good.
        for (const std::string& folder : {browser.userFolder, browser.systemFolder}) {
            const std::string path = CRegistration::ManifestPath(folder);
            if (Exists(path)) {
                found = true;
                const bool ready = CheckManifest(browser, path);
                anyReady = anyReady || ready;
                anyBroken = anyBroken || !ready;
            }
        }
        if (!found) {
            Line(false, "no host manifest in " + browser.userFolder + " nor " + browser.systemFolder +
                            ": the extension cannot reach the card; run: qomet-native install --browser " +
                            browser.name);
        }
    }
    CReaderReport::Print();
    return anyReady && !anyBroken ? 0 : 1;
}

// The result says that the browser was found, not that it can be used: a snap or a flatpak prints
// as a failure but still returns true, so that its extension is checked too.
bool CDoctor::CheckProgram(const CRegistration::Browser& browser)
{
    const BrowserPlaces places = PlacesOf(browser);
    bool found = false;
    for (const std::string& program : places.programs) {
        if (Exists(program)) {
            Line(true, "browser " + program);
            found = true;
        }
    }
    const std::string debian = places.package.empty() ? std::string("the browser's own package")
                                                      : "Debian's package (apt install " + places.package + ")";
    if (!places.snap.empty() && Exists(places.snap)) {
        Line(false, "browser " + places.snap + " is a snap: it runs confined and cannot start " +
                        CInstallLayout::Executable() + "; use " + debian);
        found = true;
    }
    const std::string flatpak = FlatpakFolder(places.flatpak);
    if (!flatpak.empty()) {
        Line(false, "browser " + flatpak + " is a flatpak: it runs in its sandbox and cannot start " +
                        CInstallLayout::Executable() + "; use " + debian);
        found = true;
    }
    if (!found) {
        Note("not installed on this computer");
    }
    return found;
}

// Goes from the widest installation to the narrowest: the folder for all profiles first, and the
// user's profiles only when nothing is found there. A browser without such a folder gets a note,
// and its profiles are not searched.
void CDoctor::CheckExtension(const CRegistration::Browser& browser)
{
    const BrowserPlaces places = PlacesOf(browser);
    const std::string unpacked = "load " + CInstallLayout::ExtensionFolder() + " in " + places.loadBy;
    if (places.extensions.empty()) {
        Note("this browser takes extensions for every profile only from its store or by policy: " + unpacked);
        return;
    }
    DIR* folder = opendir(places.extensions.c_str());
    std::string installed;
    // A folder that cannot be opened leaves the entry null, so the loop is skipped and the search
    // goes on to the profiles.
    for (const dirent* entry = folder ? readdir(folder) : nullptr; entry && installed.empty();
         entry = readdir(folder)) {
        const std::string path = places.extensions + "/" + entry->d_name;
        // The dot test leaves out "." and ".." along with hidden entries. The gecko id is compared
        // for Chromium as well, so the manifest in its folder has to carry that id to be
        // recognised.
        if (entry->d_name[0] != '.' && GeckoIdOf(path) == QOMET_GECKO_ID) {
            installed = path;
        }
    }
    if (folder) {
        closedir(folder);
    }
    if (!installed.empty()) {
        Line(true, "the extension is installed for every profile: " + installed);
        return;
    }
    const std::vector<std::string> profiles = ProfilesWithExtension(browser);
    std::string names;
    for (const std::string& profile : profiles) {
        names += " " + profile;
    }
    Line(!profiles.empty(), profiles.empty() ? "the extension is not installed (nothing of it in " + places.extensions +
                                                   " nor in a profile): install the qomet package, or " + unpacked
                                             : "the extension is in these profiles only:" + names);
}

// The user's profiles of the browser that hold the extension: Chromium's
// settings name it by its ID, Firefox's add-on list by its gecko id.
std::vector<std::string> CDoctor::ProfilesWithExtension(const CRegistration::Browser& browser)
{
    // The host folder for this user is in the browser's own folder.
    const std::string own = browser.userFolder.substr(0, browser.userFolder.rfind('/'));
    // For a user folder such as /home/u/.mozilla/native-messaging-hosts, the browser's own folder
    // is /home/u/.mozilla and the profiles are looked for in its firefox subfolder. The other
    // browsers' profiles are looked for directly in their own folder.
    const std::string profiles = browser.gecko ? own + "/firefox" : own;
    std::vector<std::string> found;
    DIR* folder = opendir(profiles.c_str());
    for (const dirent* entry = folder ? readdir(folder) : nullptr; entry; entry = readdir(folder)) {
        const std::string profile = profiles + "/" + entry->d_name;
        const std::vector<std::string> files =
            browser.gecko ? std::vector<std::string>{profile + "/extensions.json"}
                          : std::vector<std::string>{profile + "/Preferences", profile + "/Secure Preferences"};
        // The files are searched as plain text, so a hit means that the quoted ID occurs in them,
        // not that the extension is enabled. A missing file reads as empty text and gives no hit,
        // which also passes over entries that are not profiles.
        for (const std::string& file : files) {
            std::ifstream in(file);
            const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            const std::string wanted = std::string("\"") + (browser.gecko ? QOMET_GECKO_ID : QOMET_EXTENSION_ID) + "\"";
            if (entry->d_name[0] != '.' && text.find(wanted) != std::string::npos) {
                found.push_back(profile);
                // Without this, a profile that names the extension in both of its settings files
                // would be listed twice.
                break;
            }
        }
    }
    if (folder) {
        closedir(folder);
    }
    return found;
}

// Carries on after a failed check, so that one run shows everything wrong with the manifest. Only
// a file that is no JSON object ends it early, as there is nothing more to read from it.
bool CDoctor::CheckManifest(const CRegistration::Browser& browser, const std::string& path)
{
    Line(true, "host manifest " + path);
    Json::Document manifest;
    if (!ReadJson(path, manifest) || !manifest.IsObject()) {
        Line(false, "the manifest is not JSON: run qomet-native install --browser " + browser.name + " again");
        return false;
    }
    bool ok = true;
    // A manifest without a name fails here too, because an empty optional does not equal any
    // value.
    const bool named = Json::String(manifest, "name") == std::string_view(CRegistration::kHostName);
    Line(named, std::string("host name ") + (named ? CRegistration::kHostName : "is wrong"));
    ok = ok && named;
    const std::string host(Json::String(manifest, "path").value_or(""));
    const bool runnable = !host.empty() && access(host.c_str(), X_OK) == 0;
    Line(runnable, "host program " + host + (runnable ? "" : " cannot be run: install again"));
    ok = ok && runnable;
    // Firefox lists add-on ids under the first key, Chromium and Chrome list extension origins
    // under the second. An entry has to equal the wanted name exactly.
    const char* key = browser.gecko ? "allowed_extensions" : "allowed_origins";
    const std::string wanted = CRegistration::ExtensionName(browser);
    bool allows = false;
    const Json::Value* allowed = Json::Member(manifest, key);
    if (allowed && allowed->IsArray()) {
        for (const Json::Value& entry : allowed->GetArray()) {
            allows = allows || (entry.IsString() && Json::View(entry) == wanted);
        }
    }
    Line(allows, std::string(allows ? "allows the extension " : "does not allow the extension ") + wanted);
    ok = ok && allows;
    // A program that cannot be run has already been reported, so it is not started for a second
    // failure.
    if (runnable) {
        const std::string problem = ProbeHost(host);
        Line(problem.empty(), problem.empty() ? "the host starts and answers" : "the host " + problem);
        ok = ok && problem.empty();
    }
    return ok;
}

// Returns an empty string when the host behaves, else the words that CheckManifest prints after
// "the host ". The steps are one request, one answer, the end of the host's input, and a wait for
// its exit.
std::string CDoctor::ProbeHost(const std::string& host)
{
    int toChild[2];
    int fromChild[2];
    // Close-on-exec keeps the parent's pipe ends out of the host: holding the write end of its own
    // input, it would not see that input end. The copies that dup2 makes below do not inherit the
    // flag and stay open.
    if (pipe2(toChild, O_CLOEXEC) != 0 || pipe2(fromChild, O_CLOEXEC) != 0) {
        return "cannot be started (no pipe)";
    }
    const pid_t child = fork();
    if (child == 0) {
        dup2(toChild[0], STDIN_FILENO);
        dup2(fromChild[1], STDOUT_FILENO);
        execl(host.c_str(), host.c_str(), "doctor-probe", static_cast<char*>(nullptr));
        // Reached only when execl fails. Unlike exit, _exit does not flush the stdio buffers
        // copied by fork, which could print earlier lines of the report a second time.
        _exit(127);
    }
    // The parent has to let go of the child's ends. With the write end of the answer pipe still
    // open here, a host that died would not show as end of file, and ReadAnswer would wait for its
    // full time.
    close(toChild[0]);
    close(fromChild[1]);
    // Writing to a host that has already ended would raise SIGPIPE and end this process. The
    // signal is ignored only after the fork, because an ignored signal stays ignored across exec
    // and the host would inherit that.
    const sighandler_t previous = signal(SIGPIPE, SIG_IGN);
    // Asks a host that has just started to close a page it was not asked to open; the check below
    // accepts only a reply with the error "no-page".
    CMessageWriter(toChild[1]).Write(R"({"id":1,"type":"close","page":"doctor"})");
    const std::string answer = ReadAnswer(fromChild[0]);
    // Ends the host's input before the wait, so that a host reading for more requests sees the end
    // of file instead of blocking until the deadline.
    close(toChild[1]);
    close(fromChild[0]);
    int status = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kProbeTimeoutMs);
    // Asks every 10 ms instead of blocking, so that a host that keeps running can be killed at the
    // deadline. The second waitpid then collects the killed process, and its status fails the
    // WIFEXITED test below.
    while (waitpid(child, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            kill(child, SIGKILL);
            waitpid(child, &status, 0);
            break;
        }
        usleep(10000);
    }
    signal(SIGPIPE, previous);
    Json::Document reply;
    Json::Error error;
    // An empty answer does not parse either, so silence and a wrong reply both end here and only
    // the message tells them apart.
    if (!Json::Parse(answer, reply, error) || Json::String(reply, "error") != std::string_view("no-page")) {
        return answer.empty() ? "started but did not answer" : "answered something unexpected: " + answer;
    }
    // Comes after the test of the answer, so a host that replied properly but had to be killed, or
    // ended with a status other than 0, is reported here.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        return "answered but did not end cleanly";
    }
    return "";
}
