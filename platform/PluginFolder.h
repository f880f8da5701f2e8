#pragma once

#include <string>

namespace platform {

// The folder the plug-in's extension libraries would be loaded from.
std::string ExtensionFolder();

// The plug-in's configuration file.
std::string ConfigFile();

// The configuration file of an installation under `prefix`: <prefix>/etc/qomet/qomet.conf,
// and /etc/qomet/qomet.conf for the system's own prefix /usr.
std::string ConfigFileOf(const std::string& prefix);

}  // namespace platform
