#pragma once

#include <string>
#include <vector>

// The system log as the test host plays it: a process that links the host
// library receives every syslog(3) line of the plug-in here instead of the
// system's log (the host's executables export syslog for that).
class CHostLog {
public:
    struct Line {
        int level;
        std::string text;
    };

    static std::vector<Line> Lines();
    static void Clear();
    // How many lines at `level` read exactly `text`.
    static int Count(int level, const std::string& text);
    // Whether some line at `level` starts with `prefix`.
    static bool HasPrefix(int level, const std::string& prefix);
    // Also write each line to standard error as it comes.
    static void SetEcho(bool echo);

    static void Add(int level, const char* text);
};
