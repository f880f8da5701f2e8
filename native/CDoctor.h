#pragma once

#include <string>
#include <vector>

#include "native/CRegistration.h"

// `qomet-native doctor`: which origins may use the card; for each browser,
// whether it is here and can start a host, whether the extension is
// installed for every profile, whether its host manifest is found, names an
// existing qomet-native and this extension, and whether the host it names
// starts and answers; with what to do about each problem.
class CDoctor {
public:
    // The exit status: 0 when some browser is ready and no found
    // registration is broken.
    static int Run();

private:
    // Where the browser's program is, and whether it is a confined (snap,
    // flatpak) one that cannot start qomet-native; false when it is not here.
    static bool CheckProgram(const CRegistration::Browser& browser);
    // Whether the extension is installed for every profile of the browser.
    static void CheckExtension(const CRegistration::Browser& browser);
    static std::vector<std::string> ProfilesWithExtension(const CRegistration::Browser& browser);
    // Prints the checks of one manifest; true when all passed.
    static bool CheckManifest(const CRegistration::Browser& browser, const std::string& path);
    // Starts `host` and asks it something harmless; empty on success, else
    // what went wrong.
    static std::string ProbeHost(const std::string& host);
};
