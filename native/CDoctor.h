#pragma once

#include <string>

#include "native/CRegistration.h"

// `qomet-native doctor`: for each browser, whether its host manifest is
// found, names an existing qomet-native and this extension, and whether the
// host it names starts and answers; with what to do about each problem.
class CDoctor {
public:
    // The exit status: 0 when some browser is ready and no found
    // registration is broken.
    static int Run();

private:
    // Prints the checks of one manifest; true when all passed.
    static bool CheckManifest(const CRegistration::Browser& browser, const std::string& path);
    // Starts `host` and asks it something harmless; empty on success, else
    // what went wrong.
    static std::string ProbeHost(const std::string& host);
};
