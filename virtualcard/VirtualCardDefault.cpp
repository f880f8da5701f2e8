#include "virtualcard/VirtualCardDefault.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>

namespace {
struct PipeCloser {
    void operator()(FILE* pipe) const { pclose(pipe); }
};

std::string shellQuoted(const std::string& text) {
    std::string out = "'";
    for (char c : text) {
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return out + "'";
}
}  // namespace

void VirtualCardDefault::apply(const std::string& binDir) {
    if (userHasSettings()) {
        return;
    }
    const std::string helper = (std::filesystem::path(binDir) / "qomet-virtual-card").string();
    if (!std::filesystem::exists(helper)) {
        return;
    }
    if (!adoptSettings(shellQuoted(helper) + " env")) {
        std::fprintf(stderr, "the virtual card could not be prepared; the plug-in will find no card\n");
    }
}

bool VirtualCardDefault::userHasSettings() {
    for (const char* name : {"SOFTHSM2_CONF", "QOMET_PKCS11_CONF", "QOMET_PKCS11_STATE"}) {
        if (const char* value = std::getenv(name); value && *value) {
            return true;
        }
    }
    return false;
}

bool VirtualCardDefault::adoptSettings(const std::string& command) {
    std::unique_ptr<FILE, PipeCloser> pipe(popen(command.c_str(), "r"));
    if (!pipe) {
        return false;
    }
    char line[4096];
    bool any = false;
    while (std::fgets(line, sizeof line, pipe.get())) {
        std::string text(line);
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) {
            text.pop_back();
        }
        const auto equals = text.find('=');
        if (equals == std::string::npos || equals == 0) {
            continue;
        }
        setenv(text.substr(0, equals).c_str(), text.substr(equals + 1).c_str(), 1);
        any = true;
    }
    const int status = pclose(pipe.release());
    return any && status == 0;
}
