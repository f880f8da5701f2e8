// qomet-native: the native-messaging host through which the browser
// extension carries a page's calls to the plug-in. Started by the browser
// with no command (its arguments name the extension); `install`,
// `--uninstall` and `doctor` look after its registration with the browsers;
// `--help` tells so.

#include <fcntl.h>
#include <malloc.h>
#include <syslog.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

#include "virtualcard/VirtualCardDefault.h"
#include "native/CDoctor.h"
#include "native/CInstallLayout.h"
#include "native/CNativeHost.h"
#include "native/CRegistration.h"

namespace {

// The largest block kept in the heap when freed; larger messages are rare.
constexpr int kKeptBlock = 8 << 20;

int ServeBrowser()
{
    openlog("qomet-native", LOG_PID, LOG_USER);
    std::signal(SIGPIPE, SIG_IGN);
    // A large message (an order of 1 MiB is 2 MiB of hex) and what the
    // plug-in makes of it stay in the heap from one message to the next:
    // by default each such block is mapped afresh, every page of it faulted
    // in and zeroed for each message, and given back as soon as it is freed.
    mallopt(M_MMAP_THRESHOLD, kKeptBlock);
    mallopt(M_TRIM_THRESHOLD, 2 * kKeptBlock);
    // Standard output carries the messages only: it is kept for them, and
    // what anything else prints goes to standard error.
    const int messages = fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
    if (messages < 0 || dup2(STDERR_FILENO, STDOUT_FILENO) < 0) {
        std::perror("qomet-native");
        return 1;
    }
    // Line by line, so that the traces reach the browser's log as they happen.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    // The demo's virtual card, as in qomet-browser, unless card settings are given.
    const std::string exe = CInstallLayout::Executable();
    VirtualCardDefault::apply(exe.substr(0, exe.rfind('/')));
    CNativeHost host(messages, CInstallLayout::Plugin(), AllowedOrigins::FromSettings(CInstallLayout::ConfigFile()));
    return host.Run(STDIN_FILENO);
}

}  // namespace

int main(int argc, char** argv)
{
    const std::vector<std::string> args(argv + 1, argv + argc);
    if (!args.empty() && (args[0] == "install" || args[0] == "--uninstall")) {
        return CRegistration::Command(args);
    }
    if (!args.empty() && args[0] == "doctor") {
        return CDoctor::Run();
    }
    if (!args.empty() && (args[0] == "--help" || args[0] == "-h" || args[0] == "help")) {
        CRegistration::Usage(stdout);
        return 0;
    }
    return ServeBrowser();
}
