// Debug output and the engine log.
#pragma once

#include <cstdint>
#include <cstdio>

namespace Ozra {

// Formats (cut at 4095 characters) and writes the text and a line break to standard output.
void debugPrintf(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Where debugPrintf writes: standard output until a caller picks another stream (null: standard output again).
void setDebugOutput(std::FILE* stream);

// A log: its current channel and mute flags by level (0..4) and by channel.
struct LogRecord {
    static constexpr int kLevels = 5;
    static constexpr int kChannels = 32;
    int channel = 0;
    uint8_t mutedLevel[kLevels] = {};
    uint8_t mutedChannel[kChannels] = {};
};

// The program's log; level 4 is muted until start-up configuration unmutes it.
LogRecord& programLog();
// Writes at level 4 through debugPrintf unless level 4 or the current channel is muted.
void logPrintf(LogRecord& log, const char* format, ...) __attribute__((format(printf, 2, 3)));

// For the tools: unmutes level 4 of the program's log and sends the debug output
// to standard error, so a reader's reason shows beside the tool's own messages.
void showEngineLogOnStandardError();

}  // namespace Ozra
