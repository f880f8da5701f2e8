#pragma once

#include <string>

// The command line: qomet-browser [--screenshot FILE] [URL].
class BrowserOptions {
public:
    static constexpr const char* kDefaultUrl = "http://127.0.0.1:8765/";

    // False (with a message in error()) when the line does not fit.
    bool parse(int argc, char** argv);

    const std::string& url() const { return url_; }
    const std::string& screenshot() const { return screenshot_; }
    bool help() const { return help_; }
    const std::string& error() const { return error_; }
    static const char* usage();

private:
    std::string url_ = kDefaultUrl;
    std::string screenshot_;
    std::string error_;
    bool help_ = false;
};
