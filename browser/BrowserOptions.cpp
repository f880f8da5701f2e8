/*
 * Reads the arguments in one pass from left to right and stops at the first error, so fields set
 * before it keep their values.
 */
#include "browser/BrowserOptions.h"

#include <string_view>

bool BrowserOptions::parse(int argc, char** argv) {
    bool haveUrl = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            help_ = true;
        } else if (arg == "--screenshot") {
            if (i + 1 >= argc) {
                error_ = "--screenshot needs a file name";
                return false;
            }
            // The next argument is consumed whatever it looks like: "--screenshot --help" names a
            // file "--help" and does not ask for help.
            screenshot_ = argv[++i];
        } else if (!arg.empty() && arg[0] == '-') {
            error_ = "unknown option " + std::string(arg);
            return false;
        } else if (haveUrl) {
            error_ = "only one URL, please";
            return false;
        } else {
            // An empty argument also lands here, since only a leading '-' marks an option; it
            // replaces the default and counts as the one URL.
            url_ = std::string(arg);
            haveUrl = true;
        }
    }
    return true;
}

const char* BrowserOptions::usage() {
    return "usage: qomet-browser [--screenshot FILE] [URL]\n"
           "  URL                the page to open (default http://127.0.0.1:8765/, the demo bank)\n"
           "  --screenshot FILE  save a picture of the window once the page has loaded, then quit\n";
}
