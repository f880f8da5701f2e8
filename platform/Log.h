#pragma once

// The bridge's diagnostics: one line per call, to the system log at debug or
// error level. Callers write the line's own prefix ("plugin: ", "main: ",
// "event: ") into the format.
namespace qlog {

enum Level { kError = 3, kDebug = 7 };

void Debug(const char* format, ...) __attribute__((format(printf, 1, 2)));
void Error(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Where formatted lines go. The default writes to the system log; tests that
// link this library directly put their own in its place.
using Sink = void (*)(int level, const char* line);
Sink SetSink(Sink sink);
void SystemSink(int level, const char* line);

}  // namespace qlog
