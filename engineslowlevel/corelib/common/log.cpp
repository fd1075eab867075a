#include "engineslowlevel/corelib/common/log.h"

#include <cstdarg>
#include <cstdio>

namespace Ozra {

namespace {

void vdebugPrintf(const char* format, va_list args)
{
    char buffer[4096];
    std::vsnprintf(buffer, sizeof buffer, format, args);
    std::puts(buffer);
}

}  // namespace

void debugPrintf(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    vdebugPrintf(format, args);
    va_end(args);
}

LogRecord& programLog()
{
    static LogRecord log = [] {
        LogRecord r;
        r.mutedLevel[4] = 1;
        return r;
    }();
    return log;
}

void logPrintf(LogRecord& log, const char* format, ...)
{
    if (log.mutedLevel[4]) return;
    if (log.channel >= 0 && log.channel < LogRecord::kChannels && log.mutedChannel[log.channel]) return;
    va_list args;
    va_start(args, format);
    vdebugPrintf(format, args);
    va_end(args);
}

}  // namespace Ozra
