/*
 * Checks an installation from the command line and prints one marked line for each finding. Run
 * looks at the plug-in, the extension folder, the allowed origins and then the manifests of each
 * browser; CheckManifest judges one manifest, and ProbeHost starts the program it names and
 * exchanges one real message with it over two pipes. Results travel back as booleans and problem
 * texts. The exit status rests on the manifests alone: the plug-in, extension and origin lines are
 * printed but do not change it.
 */
#include "native/CDoctor.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <deque>
#include <fstream>

#include "native/CFrameReader.h"
#include "native/CInstallLayout.h"
#include "native/CMessageWriter.h"
#include "platform/AllowedOrigins.h"

namespace {

constexpr int kProbeTimeoutMs = 10000;

bool Exists(const std::string& path)
{
    return access(path.c_str(), F_OK) == 0;
}

void Line(bool ok, const std::string& text)
{
    std::printf("  [%s] %s\n", ok ? "ok" : "!!", text.c_str());
}

// The child's answers, read until one whole message came or time ran out.
std::string ReadAnswer(int fd)
{
    // An answer over 1 MiB arrives as an oversized frame with empty bytes, so the caller sees it
    // as no answer.
    CFrameReader reader(1u << 20);
    std::deque<CFrameReader::Frame> frames;
    // One deadline covers the whole loop, so a child that sends its answer in small pieces cannot
    // stretch the wait: after 4000 ms, the next poll gets at most 6000.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kProbeTimeoutMs);
    while (frames.empty()) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        pollfd wait{fd, POLLIN, 0};
        char buffer[4096];
        ssize_t got = 0;
        // The time left is tested first because a negative timeout would make poll wait without
        // limit. A timeout, an error and the end of the child's output all give the empty answer.
        if (left.count() <= 0 || poll(&wait, 1, static_cast<int>(left.count())) <= 0 ||
            (got = read(fd, buffer, sizeof(buffer))) <= 0) {
            return "";
        }
        reader.Feed(buffer, static_cast<size_t>(got), frames);
    }
    return frames.front().bytes;
}

}  // namespace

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
    Line(!listed.empty(), "allowed origins:" + (listed.empty() ? std::string(" none: no page may use the card (set "
                                                                             "allowed_origins in " +
                                                                             CInstallLayout::ConfigFile() + ")")
                                                               : listed));
    // Two flags are needed: a working user manifest beside a broken system one sets both and gives
    // 1, and no manifest anywhere leaves anyReady false, which also gives 1. A browser without a
    // manifest does not count as broken.
    bool anyReady = false;
    bool anyBroken = false;
    for (const CRegistration::Browser& browser : CRegistration::Select("all")) {
        std::printf("%s:\n", browser.name.c_str());
        bool found = false;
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
    return anyReady && !anyBroken ? 0 : 1;
}

bool CDoctor::CheckManifest(const CRegistration::Browser& browser, const std::string& path)
{
    Line(true, "host manifest " + path);
    std::ifstream in(path);
    // With exceptions off, malformed text gives a discarded value, which fails the object test
    // below just as a valid JSON list does.
    const nlohmann::json manifest = nlohmann::json::parse(in, nullptr, false);
    if (!manifest.is_object()) {
        Line(false, "the manifest is not JSON: run qomet-native install --browser " + browser.name + " again");
        return false;
    }
    // Gathers the results instead of returning at the first failure, so that one run shows every
    // problem of this manifest.
    bool ok = true;
    const bool named = manifest.value("name", "") == CRegistration::kHostName;
    Line(named, std::string("host name ") + (named ? CRegistration::kHostName : "is wrong"));
    ok = ok && named;
    const std::string host = manifest.value("path", "");
    const bool runnable = !host.empty() && access(host.c_str(), X_OK) == 0;
    Line(runnable, "host program " + host + (runnable ? "" : " cannot be run: install again"));
    ok = ok && runnable;
    // Gecko browsers list the extensions that may connect under a different key from the others.
    // The entry must match the wanted name exactly.
    const char* key = browser.gecko ? "allowed_extensions" : "allowed_origins";
    const std::string wanted = CRegistration::ExtensionName(browser);
    bool allows = false;
    if (manifest.contains(key) && manifest[key].is_array()) {
        for (const auto& entry : manifest[key]) {
            allows = allows || (entry.is_string() && entry.get<std::string>() == wanted);
        }
    }
    Line(allows, std::string(allows ? "allows the extension " : "does not allow the extension ") + wanted);
    ok = ok && allows;
    if (runnable) {
        const std::string problem = ProbeHost(host);
        Line(problem.empty(), problem.empty() ? "the host starts and answers" : "the host " + problem);
        ok = ok && problem.empty();
    }
    return ok;
}

std::string CDoctor::ProbeHost(const std::string& host)
{
    int toChild[2];
    int fromChild[2];
    // Close-on-exec removes the child's original pipe ends at execl, while the dup2 copies stay.
    // Otherwise the child would hold a write end of its own input and never see that input end.
    if (pipe2(toChild, O_CLOEXEC) != 0 || pipe2(fromChild, O_CLOEXEC) != 0) {
        return "cannot be started (no pipe)";
    }
    const pid_t child = fork();
    if (child == 0) {
        dup2(toChild[0], STDIN_FILENO);
        dup2(fromChild[1], STDOUT_FILENO);
        execl(host.c_str(), host.c_str(), "doctor-probe", static_cast<char*>(nullptr));
        // Reached only when execl failed. _exit skips the exit handlers and buffered output copied
        // from the parent.
        _exit(127);
    }
    // The parent must drop its copy of the child's output end, or a child that dies early would
    // not show as end of input and ReadAnswer would wait its full time.
    close(toChild[0]);
    close(fromChild[1]);
    // A child that has already ended would otherwise kill this process through SIGPIPE during the
    // write. It is set after the fork so that the child does not inherit it.
    const sighandler_t previous = signal(SIGPIPE, SIG_IGN);
    // No page has been opened, so CNativeHost answers "no-page" to this, and does so without
    // loading the plug-in.
    CMessageWriter(toChild[1]).Write(R"({"id":1,"type":"close","page":"doctor"})");
    const std::string answer = ReadAnswer(fromChild[0]);
    // The end of its input is what tells the host to finish, so this has to come before the wait
    // below.
    close(toChild[1]);
    close(fromChild[0]);
    int status = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kProbeTimeoutMs);
    while (waitpid(child, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            kill(child, SIGKILL);
            // Collects the killed child. Its status then says it was ended by a signal, so
            // WIFEXITED is false below.
            waitpid(child, &status, 0);
            break;
        }
        usleep(10000);
    }
    signal(SIGPIPE, previous);
    const nlohmann::json reply = nlohmann::json::parse(answer, nullptr, false);
    if (!reply.is_object() || reply.value("error", "") != "no-page") {
        return answer.empty() ? "started but did not answer" : "answered something unexpected: " + answer;
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        return "answered but did not end cleanly";
    }
    return "";
}
