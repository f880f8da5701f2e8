/*
 * Defines the process's own syslog functions, so that calls resolved to them end as entries in a
 * list that can be read and searched. The four C functions pass format and arguments through
 * AddFormatted to CHostLog::Add. One mutex guards both the list and the echo switch, so lines may
 * come from several threads.
 */
#include "host/CHostLog.h"

#include <syslog.h>

#include <cstdarg>
#include <cstdio>
#include <mutex>

namespace {

std::mutex g_lock;
std::vector<CHostLog::Line> g_lines;
bool g_echo = false;

void AddFormatted(int priority, const char* format, va_list args)
{
    char line[4096];
    // A longer message is cut to 4095 characters and a terminating zero.
    std::vsnprintf(line, sizeof(line), format, args);
    // LOG_PRI drops the facility bits, so levels compare as plain LOG_ERR or LOG_INFO.
    CHostLog::Add(LOG_PRI(priority), line);
}

}  // namespace

std::vector<CHostLog::Line> CHostLog::Lines()
{
    std::lock_guard<std::mutex> hold(g_lock);
    // A copy made under the lock, which later lines don't change.
    return g_lines;
}

void CHostLog::Clear()
{
    std::lock_guard<std::mutex> hold(g_lock);
    g_lines.clear();
}

int CHostLog::Count(int level, const std::string& text)
{
    std::lock_guard<std::mutex> hold(g_lock);
    int count = 0;
    for (const Line& line : g_lines) {
        count += line.level == level && line.text == text;
    }
    return count;
}

bool CHostLog::HasPrefix(int level, const std::string& prefix)
{
    std::lock_guard<std::mutex> hold(g_lock);
    for (const Line& line : g_lines) {
        if (line.level == level && line.text.compare(0, prefix.size(), prefix) == 0) {
            return true;
        }
    }
    return false;
}

void CHostLog::SetEcho(bool echo)
{
    std::lock_guard<std::mutex> hold(g_lock);
    g_echo = echo;
}

void CHostLog::Add(int level, const char* text)
{
    std::lock_guard<std::mutex> hold(g_lock);
    g_lines.push_back({level, text});
    if (g_echo) {
        // Written under the lock, so echoed lines keep the order of the list.
        std::fprintf(stderr, "[log %d] %s\n", level, text);
    }
}

// The system log functions, taken over for the plug-in loaded into this
// process (fortified builds call the _chk forms).
extern "C" {

void syslog(int priority, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    AddFormatted(priority, format, args);
    va_end(args);
}

void vsyslog(int priority, const char* format, va_list args)
{
    AddFormatted(priority, format, args);
}

void __syslog_chk(int priority, int, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    AddFormatted(priority, format, args);
    va_end(args);
}

void __vsyslog_chk(int priority, int, const char* format, va_list args)
{
    AddFormatted(priority, format, args);
}

}  // extern "C"
