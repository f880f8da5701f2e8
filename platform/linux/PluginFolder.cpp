#include "platform/PluginFolder.h"

#include <dlfcn.h>

#include <string>

namespace platform {

// <prefix>/lib/qomet/Plugins, beside the folder the browser loads us from
// (<prefix>/lib/mozilla/plugins).
std::string ExtensionFolder()
{
    Dl_info info{};
    if (!dladdr(reinterpret_cast<void*>(&ExtensionFolder), &info) || !info.dli_fname) {
        return std::string();
    }
    std::string library(info.dli_fname);
    const size_t slash = library.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string(".") : library.substr(0, slash);
    return folder + "/../../qomet/Plugins";
}

}  // namespace platform
