#include "engine/core/scripting/exec_time_log.h"

#include <cinttypes>
#include <cstdio>
#include <memory>

#include "engine/core/files/file.h"
#include "engine/core/scripting/print_tags.h"
#include "engineslowlevel/corelib/common/timer.h"

namespace Ozra {

namespace {

constexpr int64_t kWriteIntervalUs = 2000000;

// Main thread only.
struct ExecTimeState {
    bool saveMessages = false;
    float thresholdMs = 3.0f;
    std::string logPath;      // the level name, then the log file's path
    std::string pendingLine;  // the last line waiting to be written
    bool fileOpened = false;  // the first write happened (the file was created)
    bool clockStarted = false;
    int64_t lastWrite = 0;
    const int64_t* nextStepTime = nullptr;
};

ExecTimeState& state()
{
    static ExecTimeState s;
    return s;
}

std::string formatMs(float ms)
{
    char text[64];
    std::snprintf(text, sizeof text, "%f", ms);
    return text;
}

// The last non-empty component of the path, keeping only [A-Za-z0-9_.-]: it becomes part of a file name.
std::string levelNameOf(const std::string& levelPath)
{
    size_t end = levelPath.find_last_not_of("/\\");
    if (end == std::string::npos) return std::string();
    size_t begin = levelPath.find_last_of("/\\", end);
    begin = begin == std::string::npos ? 0 : begin + 1;
    std::string name;
    for (char c : levelPath.substr(begin, end + 1 - begin)) {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '.' || c == '-')
            name += c;
    }
    return name;
}

}  // namespace

std::string formatInt64(int64_t value)
{
    char text[32];
    std::snprintf(text, sizeof text, "%" PRId64, value);
    return text;
}

void setExecTimeSettings(bool saveMessages, float thresholdMs, const std::string& levelPath)
{
    ExecTimeState& s = state();
    s.saveMessages = saveMessages;
    s.thresholdMs = thresholdMs;
    s.logPath = levelNameOf(levelPath);
}

void setExecTimeStepSource(const int64_t* nextStepTime) { state().nextStepTime = nextStepTime; }

const std::string& execTimeLogPath() { return state().logPath; }

void resetExecTimeLogForTests()
{
    const int64_t* step = state().nextStepTime;
    state() = ExecTimeState();
    state().nextStepTime = step;
}

void logLuaExecTime(const std::string& sender, const std::string& receiver, const std::string& messageType,
                    int64_t startTime, float* total)
{
    ExecTimeState& s = state();
    const float ms = float(clockMicroseconds() - startTime) / 1000.0f;
    // The line is made only when a tag prints it: most calls only add to the total.
    const int prints = int(isPrintfTagEnabled("lua_exec_time")) + int(ms > s.thresholdMs && isPrintfTagEnabled("lua_exec_time_ms"));
    if (prints > 0) {
        const std::string line =
            "Object: " + receiver + ", function_name: OnMessage -> " + messageType + ", time: " + formatMs(ms) + "\n";
        for (int i = 0; i < prints; ++i) std::fputs(line.c_str(), stdout);
    }
    if (total) *total += ms;
    if (s.saveMessages) {
        s.pendingLine = "Sender: " + sender + " -> type " + messageType + " , receiver: " + receiver +
                        " , TimeStep: " + formatInt64(s.nextStepTime ? *s.nextStepTime : 0) +
                        " , ExecTime: " + formatMs(ms) + " ms \n";
        flushExecTimeLog();
    }
}

int64_t flushExecTimeLog()
{
    ExecTimeState& s = state();
    const int64_t now = clockMicroseconds();
    if (!s.clockStarted) {
        s.clockStarted = true;
        s.lastWrite = now;
    }
    const int64_t since = now - s.lastWrite;
    if (since <= kWriteIntervalUs || !s.saveMessages) return since;
    s.lastWrite = now;

    int flags = kFileRead | kFileWrite;  // append to the file made by the first write
    if (!s.fileOpened) {
        s.logPath = "lua_exec_time/" + s.logPath + "_" + formatInt64(now) + ".txt";
        s.fileOpened = true;
        flags = kFileWrite;  // created anew, replacing an older one
    }
    std::unique_ptr<IFile> file(globalFileSystem().open(s.logPath, flags));
    if (!file) return since;  // tried again at the next due write
    file->seek(file->size());
    file->write(s.pendingLine.data(), uint32_t(s.pendingLine.size()));
    s.pendingLine.clear();
    return since;
}

}  // namespace Ozra
