#pragma once

#include <cstdio>
#include <string>
#include <vector>

// The host's registration with the browsers: the host manifest each browser
// reads to find qomet-native and to know which extension may start it,
// written where that browser looks, for this user or for every user.
class CRegistration {
public:
    static constexpr const char* kHostName = "org.qomet.native";

    struct Browser {
        std::string name;        // chromium, chrome, firefox
        std::string userFolder;  // for this user
        std::string systemFolder;
        bool gecko;              // names the extension by its gecko id
    };

    // The browsers `choice` names ("all", or one name); empty when none.
    static std::vector<Browser> Select(const std::string& choice);
    static std::string ManifestPath(const std::string& folder);
    // The text of the manifest naming `hostPath` for that browser's kind of
    // extension ID.
    static std::string Manifest(const Browser& browser, const std::string& hostPath);
    // What the manifest must allow: the extension's origin or gecko id.
    static std::string ExtensionName(const Browser& browser);

    // What the program's commands are, and where pages are allowed.
    static void Usage(std::FILE* to);

    // `install [--browser B] [--user|--system] [--root DIR] [--uninstall]` and
    // `--uninstall [--browser B] [--user|--system]`; the exit status. --root
    // writes into a package's staging root, naming the host without it.
    static int Command(const std::vector<std::string>& args);

private:
    static bool Install(const Browser& browser, const std::string& folder, const std::string& hostPath);
    static bool Uninstall(const Browser& browser, const std::string& folder);
};
