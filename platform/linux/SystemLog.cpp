/*
 * Passes log lines to syslog under a fixed "%s", so percent signs stay text.
 */
#include "platform/Log.h"

#include <syslog.h>

namespace qlog {

void SystemSink(int level, const char* line)
{
    syslog(level, "%s", line);
}

}  // namespace qlog
