#pragma once

#include <string>

// Where the running program is installed, so that it finds its plug-in and
// helpers relative to itself: <prefix>/bin/qomet-browser.
class ProgramPlace {
public:
    // The folder of the executable (from /proc/self/exe).
    static std::string binDir();
    // <prefix>/lib/mozilla/plugins beside that folder.
    static std::string pluginDir();
    // Puts pluginDir() first on QTWEBKIT_PLUGIN_PATH; must run before the
    // engine starts, which reads the variable once.
    static void addPluginDirToSearchPath();
};
