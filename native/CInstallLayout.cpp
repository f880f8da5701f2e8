/*
 * Derives the installed paths from the running program's own link in /proc, by cutting off the
 * last two path components.
 */
#include "native/CInstallLayout.h"

#include <unistd.h>

#include <climits>
#include <cstdlib>

#include "platform/PluginFolder.h"

std::string CInstallLayout::Executable()
{
    char path[PATH_MAX];
    // readlink adds no terminating zero, so the length it returns bounds the string.
    const ssize_t length = readlink("/proc/self/exe", path, sizeof(path) - 1);
    return length > 0 ? std::string(path, static_cast<size_t>(length)) : "qomet-native";
}

std::string CInstallLayout::Prefix()
{
    const std::string exe = Executable();
    // /usr/bin/qomet-native gives /usr/bin here, then /usr.
    const std::string bin = exe.substr(0, exe.rfind('/'));
    return bin.substr(0, bin.rfind('/'));
}

std::string CInstallLayout::Plugin()
{
    const char* chosen = std::getenv("QOMET_PLUGIN");
    // An empty variable counts as unset.
    return chosen && *chosen ? chosen : Prefix() + "/" QOMET_PLUGIN_DIR "/libqomet.so";
}

std::string CInstallLayout::ConfigFile()
{
    return platform::ConfigFileOf(Prefix());
}

std::string CInstallLayout::ExtensionFolder()
{
    return Prefix() + "/share/qomet/extension";
}
