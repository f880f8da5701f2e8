/*
 * Derives the extension folder and the configuration path from where this library was loaded, so
 * both follow the install prefix. Each climbs from pluginFolder() with ".." and passes on its
 * empty string when the lookup fails.
 */
#include "platform/PluginFolder.h"

#include <dlfcn.h>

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

// <prefix>/etc/qomet/qomet.conf.
std::string ConfigFile()
{
    const std::string folder = pluginFolder();
    return folder.empty() ? folder : folder + "/../../../etc/qomet/qomet.conf";
}

}  // namespace platform
