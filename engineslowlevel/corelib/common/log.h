// Debug output and the engine log.
#pragma once

#include <cstdint>

namespace Ozra {

// Formats (cut at 4095 characters) and writes the text and a line break to standard output.
void debugPrintf(const char* format, ...) __attribute__((format(printf, 1, 2)));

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

}  // namespace Ozra
