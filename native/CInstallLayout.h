#pragma once

#include <string>

// Where the installed parts are, found from this program's own place
// (<prefix>/bin/qomet-native), so that an installation works wherever its
// prefix is.
class CInstallLayout {
public:
    static std::string Executable();
    static std::string Prefix();
    // The plug-in the host loads: QOMET_PLUGIN when set (tests), else the
    // installed one.
    static std::string Plugin();
    static std::string ConfigFile();
    static std::string ExtensionFolder();
};
