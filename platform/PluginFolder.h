#pragma once

#include <string>

namespace platform {

// The folder the plug-in's extension libraries would be loaded from.
std::string ExtensionFolder();

}  // namespace platform
