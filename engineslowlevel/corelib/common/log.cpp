/*
 * Formats each message in a stack buffer and writes it as a line to one shared, switchable stream.
 * Log messages pass the mute checks first, then go out through debugPrintf.
 */
#include "engineslowlevel/corelib/common/log.h"

#include <cstdarg>
#include <atomic>
#include <cstdio>
#include <cstring>

namespace Ozra {

namespace {

std::atomic<std::FILE*> g_debugOutput{nullptr};  // null: standard output

void vdebugPrintf(const char* format, va_list args)
{
    char buffer[4096];
    std::vsnprintf(buffer, sizeof buffer, format, args);
    std::FILE* stream = g_debugOutput.load();
    if (!stream) {
        // puts adds the line break itself; fputs below does not, hence the extra fputc.
        std::puts(buffer);
        return;
    }
    std::fputs(buffer, stream);
    std::fputc('\n', stream);
}

}  // namespace

void debugPrintf(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    vdebugPrintf(format, args);
    va_end(args);
}

void setDebugOutput(std::FILE* stream) { g_debugOutput = stream; }

LogRecord& programLog()
{
    // Built once, on the first call, so level 4 is muted before a caller sees the record.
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
    // A channel outside 0..31 has no mute flag and counts as unmuted.
    if (log.channel >= 0 && log.channel < LogRecord::kChannels && log.mutedChannel[log.channel]) return;
    char buffer[4096];
    va_list args;
    va_start(args, format);
    std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    // A message that ends in its own line break gets no second one.
    const size_t length = std::strlen(buffer);
    if (length > 0 && buffer[length - 1] == '\n') buffer[length - 1] = 0;
    // Passed as an argument, since the finished text may itself contain percent signs.
    debugPrintf("%s", buffer);
}

void showEngineLogOnStandardError()
{
    programLog().mutedLevel[4] = 0;
    setDebugOutput(stderr);
}

}  // namespace Ozra
