/*
 * Formats each message into a buffer of exactly its length and hands it to the current sink, an
 * atomic pointer that can be swapped while other threads log.
 */
#include "platform/Log.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <vector>

namespace qlog {
namespace {

std::atomic<Sink> g_sink{&SystemSink};

void Write(int level, const char* format, va_list args)
{
    // Measuring uses up a va_list, so it runs on a copy and leaves `args` for the real formatting.
    va_list measure;
    va_copy(measure, args);
    const int length = std::vsnprintf(nullptr, 0, format, measure);
    va_end(measure);
    if (length < 0) {
        return;
    }
    std::vector<char> line(static_cast<size_t>(length) + 1);
    std::vsnprintf(line.data(), line.size(), format, args);
    g_sink.load()(level, line.data());
}

}  // namespace

void Debug(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    Write(kDebug, format, args);
    va_end(args);
}

void Error(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    Write(kError, format, args);
    va_end(args);
}

Sink SetSink(Sink sink)
{
    return g_sink.exchange(sink ? sink : &SystemSink);
}

}  // namespace qlog
