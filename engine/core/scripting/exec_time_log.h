// Timing of the OnMessage calls of object scripts: a running total, printed lines
// under the print tags "lua_exec_time" and "lua_exec_time_ms", and, when
// save_messages is on, at most one line every two seconds in a per-level log
// under "lua_exec_time/".
#pragma once

#include <cstdint>
#include <string>

namespace Ozra {

// Stores the settings and takes the level name (the last path component) from levelPath.
void setExecTimeSettings(bool saveMessages, float thresholdMs, const std::string& levelPath);
// Called right after an OnMessage call that began at startTime (clock microseconds);
// adds its milliseconds to *total.
void logLuaExecTime(const std::string& sender, const std::string& receiver, const std::string& messageType,
                    int64_t startTime, float* total);
// Writes the pending line when two seconds have passed since the last write;
// returns the microseconds since the last write.
int64_t flushExecTimeLog();
// A signed 64-bit value in decimal.
std::string formatInt64(int64_t value);

// The main loop's next step time, printed with each saved line; set by the program
// (null prints 0).
void setExecTimeStepSource(const int64_t* nextStepTime);
// The current log path: the level name until the first write, then the file's path.
const std::string& execTimeLogPath();
void resetExecTimeLogForTests();

}  // namespace Ozra
