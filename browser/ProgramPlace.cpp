/*
 * Derives the install paths from the executable's own link: /opt/q/bin/x gives /opt/q/bin and
 * /opt/q/lib/mozilla/plugins.
 */
#include "browser/ProgramPlace.h"

#include <cstdlib>
#include <filesystem>

std::string ProgramPlace::binDir() {
    std::error_code error;
    const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", error);
    // With an unreadable link the folder is ".", and pluginDir() becomes "../lib/mozilla/plugins",
    // relative to the working directory.
    return error ? std::string(".") : exe.parent_path().string();
}

std::string ProgramPlace::pluginDir() {
    return (std::filesystem::path(binDir()) / ".." / "lib" / "mozilla" / "plugins").lexically_normal().string();
}

void ProgramPlace::addPluginDirToSearchPath() {
    std::string path = pluginDir();
    // An empty variable is treated as unset, so no stray colon ends the path.
    if (const char* existing = std::getenv("QTWEBKIT_PLUGIN_PATH"); existing && *existing) {
        path += ":";
        path += existing;
    }
    setenv("QTWEBKIT_PLUGIN_PATH", path.c_str(), 1);
}
