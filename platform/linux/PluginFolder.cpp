#include "platform/PluginFolder.h"

#include <dlfcn.h>

#include <filesystem>
#include <string>

namespace platform {

namespace {

// The folder the browser loaded us from (<prefix>/lib/mozilla/plugins).
std::string pluginFolder()
{
    Dl_info info{};
    if (!dladdr(reinterpret_cast<void*>(&ExtensionFolder), &info) || !info.dli_fname) {
        return std::string();
    }
    std::string library(info.dli_fname);
    // A path without a slash gives ".", the current folder.
    const size_t slash = library.rfind('/');
    return slash == std::string::npos ? std::string(".") : library.substr(0, slash);
}

}  // namespace

// <prefix>/lib/qomet/Plugins.
std::string ExtensionFolder()
{
    const std::string folder = pluginFolder();
    return folder.empty() ? folder : folder + "/../../qomet/Plugins";
}

// The plug-in lives in <prefix>/lib/mozilla/plugins.
std::string ConfigFile()
{
    const std::string folder = pluginFolder();
    return folder.empty() ? folder : ConfigFileOf(folder + "/../../..");
}

// The packages install under /usr, and the system's settings are in /etc there.
std::string ConfigFileOf(const std::string& prefix)
{
    const std::filesystem::path normal = std::filesystem::path(prefix).lexically_normal();
    if (normal == "/usr" || normal == "/usr/") {
        return "/etc/qomet/qomet.conf";
    }
    return prefix + "/etc/qomet/qomet.conf";
}

}  // namespace platform
