#pragma once

#include <string>

namespace platform {

// The folder the plug-in's extension libraries would be loaded from.
std::string ExtensionFolder();

// The plug-in's configuration file.
std::string ConfigFile();

}  // namespace platform
