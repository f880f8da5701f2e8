/*
 * Writes or removes the small JSON files through which browsers find the host. Command reads the
 * arguments, Select turns the browser choice into a list of folders, and Install or Uninstall then
 * acts on one browser at a time. Both take the file's path from ManifestPath, so what one writes
 * the other finds. The exit status is 0 when all went well, 1 when a browser failed and 2 for bad
 * arguments.
 */
#include "native/CRegistration.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "codes/JsonWriter.h"
#include "native/CInstallLayout.h"

namespace {

std::string Environment(const char* name, const std::string& fallback)
{
    // An empty variable counts as unset; otherwise an empty XDG_CONFIG_HOME would give paths that
    // start at /chromium.
    const char* value = std::getenv(name);
    return value && *value ? value : fallback;
}

std::string Home()
{
    return Environment("HOME", "/");
}

std::string ConfigHome()
{
    return Environment("XDG_CONFIG_HOME", Home() + "/.config");
}

// Makes the folder and its missing parents from the top down: /a/b gives mkdir of /a, then of /a/b
// once no further slash is found. The search starts at 1 to skip the leading slash. A part that
// exists already is no error; on any other failure errno is left for Install to print.
bool MakeFolders(const std::string& folder)
{
    for (size_t slash = folder.find('/', 1); ; slash = folder.find('/', slash + 1)) {
        const std::string part = folder.substr(0, slash);
        if (mkdir(part.c_str(), 0755) != 0 && errno != EEXIST) {
            return false;
        }
        if (slash == std::string::npos) {
            return true;
        }
    }
}

int BadArguments()
{
    CRegistration::Usage(stderr);
    return 2;
}

}  // namespace

void CRegistration::Usage(std::FILE* to)
{
    std::fprintf(to,
                 "usage: qomet-native install [--browser chromium|chrome|firefox|all] [--user|--system] [--root DIR]\n"
                 "       qomet-native --uninstall [--browser chromium|chrome|firefox|all] [--user|--system]\n"
                 "       qomet-native doctor\n"
                 "       qomet-native --help\n"
                 "\n"
                 "The card component of the Qomet browser extension. The browser starts it\n"
                 "itself; install registers it with the browsers (for this user, or with\n"
                 "--system for everyone; --root DIR writes into a package's staging root),\n"
                 "--uninstall removes that, and doctor tells for each browser what is in\n"
                 "place and what is missing. Pages may use the card only from the origins\n"
                 "listed under allowed_origins in %s\n"
                 "(or in the variable QOMET_ALLOWED_ORIGINS).\n",
                 CInstallLayout::ConfigFile().c_str());
}

std::vector<CRegistration::Browser> CRegistration::Select(const std::string& choice)
{
    const std::vector<Browser> all = {
        {"chromium", ConfigHome() + "/chromium/NativeMessagingHosts", "/etc/chromium/native-messaging-hosts", false},
        {"chrome", ConfigHome() + "/google-chrome/NativeMessagingHosts", "/etc/opt/chrome/native-messaging-hosts",
         false},
        {"firefox", Home() + "/.mozilla/native-messaging-hosts", "/usr/lib/mozilla/native-messaging-hosts", true},
    };
    std::vector<Browser> chosen;
    // A name that matches no row leaves the list empty, which Command answers as bad arguments.
    for (const Browser& browser : all) {
        if (choice == "all" || choice == browser.name) {
            chosen.push_back(browser);
        }
    }
    return chosen;
}

std::string CRegistration::ManifestPath(const std::string& folder)
{
    return folder + "/" + kHostName + ".json";
}

std::string CRegistration::ExtensionName(const Browser& browser)
{
    return browser.gecko ? QOMET_GECKO_ID : "chrome-extension://" QOMET_EXTENSION_ID "/";
}

// Chromium and Chrome look for allowed_origins holding an origin that ends in a slash, Firefox for
// allowed_extensions holding a bare ID. The key and ExtensionName hang on the same flag and must
// change together.
std::string CRegistration::Manifest(const Browser& browser, const std::string& hostPath)
{
    JsonWriter manifest;
    manifest.StartObject()
        .Member("name", kHostName)
        .Member("description", "Qomet card component for the browser extension")
        .Member("path", hostPath)
        .Member("type", "stdio")
        .Key(browser.gecko ? "allowed_extensions" : "allowed_origins")
        .StartArray()
        .String(ExtensionName(browser))
        .EndArray()
        .EndObject();
    return manifest.TakeText();
}

bool CRegistration::Install(const Browser& browser, const std::string& folder, const std::string& hostPath)
{
    const std::string path = ManifestPath(folder);
    if (!MakeFolders(folder)) {
        std::fprintf(stderr, "%s: cannot make %s: %s\n", browser.name.c_str(), folder.c_str(), std::strerror(errno));
        return false;
    }
    std::ofstream out(path, std::ios::trunc);
    out << Manifest(browser, hostPath) << '\n';
    // The flush pushes the buffered text out, so this one test catches a failed open as well as a
    // failed write.
    if (!out.flush()) {
        std::fprintf(stderr, "%s: cannot write %s\n", browser.name.c_str(), path.c_str());
        return false;
    }
    std::printf("%s: %s\n", browser.name.c_str(), path.c_str());
    return true;
}

bool CRegistration::Uninstall(const Browser& browser, const std::string& folder)
{
    const std::string path = ManifestPath(folder);
    if (unlink(path.c_str()) == 0) {
        std::printf("%s: removed %s\n", browser.name.c_str(), path.c_str());
        return true;
    }
    // A manifest that was not there counts as success, so uninstalling twice still exits with 0.
    if (errno == ENOENT) {
        std::printf("%s: no %s\n", browser.name.c_str(), path.c_str());
        return true;
    }
    std::fprintf(stderr, "%s: cannot remove %s: %s\n", browser.name.c_str(), path.c_str(), std::strerror(errno));
    return false;
}

int CRegistration::Command(const std::vector<std::string>& args)
{
    std::string choice = "all";
    bool system = false;
    bool uninstall = false;
    std::string root;
    for (size_t i = 0; i < args.size(); ++i) {
        // An option without its value, such as a last --browser, falls through to the final test
        // and is refused like an unknown word.
        if (args[i] == "--browser" && i + 1 < args.size()) {
            choice = args[++i];
        } else if (args[i] == "--root" && i + 1 < args.size()) {
            // weakly_canonical also takes a root whose last parts do not exist yet. Trailing
            // slashes are dropped because the folders appended below begin with one, and because
            // the length of the root is what gets cut from the host's path.
            root = std::filesystem::weakly_canonical(std::filesystem::absolute(args[++i])).string();
            while (root.size() > 1 && root.back() == '/') {
                root.pop_back();
            }
        } else if (args[i] == "--user" || args[i] == "--system") {
            system = args[i] == "--system";
        } else if (args[i] == "--uninstall") {
            uninstall = true;
        } else if (args[i] != "install") {
            return BadArguments();
        }
    }
    const std::vector<Browser> browsers = Select(choice);
    if (browsers.empty()) {
        return BadArguments();
    }
    // A package is built in a staging root: the manifests go into it and name
    // the host where it will be installed, without that root.
    std::string host = CInstallLayout::Executable();
    // Comparing with the slash added keeps the root /tmp/stage from matching /tmp/stage2. With
    // that root, /tmp/stage/usr/bin/x loses its first 10 characters and becomes /usr/bin/x.
    if (!root.empty() && host.compare(0, root.size() + 1, root + "/") == 0) {
        host.erase(0, root.size());
    }
    bool ok = true;
    for (const Browser& browser : browsers) {
        const std::string folder = root + (system ? browser.systemFolder : browser.userFolder);
        // The call stands before `&& ok`, so a failure with one browser does not keep the next
        // from being handled.
        ok = (uninstall ? Uninstall(browser, folder) : Install(browser, folder, host)) && ok;
    }
    return ok ? 0 : 1;
}
