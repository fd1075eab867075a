// The runtime's own LS commands PRINT, GO_TO_FRAME, SET_PATH and SET_PATH_AI.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "game/onr/timeline/command_obj.h"

class LsTimeline;
class OnRSystem;

// PRINT(text): prints its first argument.
class PrintCO : public CommandObj {
public:
    CommandObjInstance* parse(const std::string& text) override;
};

class PrintCOI : public CommandObjInstance {
public:
    explicit PrintCOI(std::string text) : text(std::move(text)) {}
    void execute() override;
    std::string text;
};

// GO_TO_FRAME(time[, flag]): seeks the timeline.
class GoToFrameCO : public CommandObj {
public:
    explicit GoToFrameCO(LsTimeline* timeline) : timeline(timeline) {}
    CommandObjInstance* parse(const std::string& text) override;
    LsTimeline* timeline;
};

class GoToFrameCOI : public CommandObjInstance {
public:
    GoToFrameCOI(LsTimeline* timeline, int64_t time, bool flag) : timeline(timeline), time(time), flag(flag) {}
    void execute() override;
    LsTimeline* timeline;
    int64_t time;
    bool flag;
};

// SET_PATH(label): the branch the next fork plays.
class SetPathCO : public CommandObj {
public:
    explicit SetPathCO(LsTimeline* timeline) : timeline(timeline) {}
    CommandObjInstance* parse(const std::string& text) override;
    LsTimeline* timeline;
};

class SetPathCOI : public CommandObjInstance {
public:
    SetPathCOI(LsTimeline* timeline, std::string label) : timeline(timeline), label(std::move(label)) {}
    void execute() override;
    LsTimeline* timeline;
    std::string label;
};

// SET_PATH_AI(key): the preferred path from LS_VALUES[key] of the shared Lua state, read when run.
class SetPathIfCO : public CommandObj {
public:
    explicit SetPathIfCO(OnRSystem* runtime) : runtime(runtime) {}
    CommandObjInstance* parse(const std::string& text) override;
    OnRSystem* runtime;
};

class SetPathIfCOI : public CommandObjInstance {
public:
    SetPathIfCOI(OnRSystem* runtime, std::string key) : runtime(runtime), key(std::move(key)) {}
    // A missing or non-table LS_VALUES, an erring lookup or a value that is no string change
    // nothing; the Lua stack is left as found.
    void execute() override;
    OnRSystem* runtime;
    std::string key;
};
