// The runtime's slow-motion LS commands: SLOW_MOTION(factor) and
// SLOW_MOTION_DIFFICULTY(f1, f2, f3, f4), one factor per difficulty level 1 to 4.
#pragma once

#include <string>

#include "game/onr/timeline/command_obj.h"

class OnRSystem;

// SLOW_MOTION(factor): the same factor at every difficulty.
class SlowMotionCO : public CommandObj {
public:
    explicit SlowMotionCO(OnRSystem* runtime) : runtime(runtime) {}
    // Null unless exactly one argument that reads as a finite number.
    CommandObjInstance* parse(const std::string& text) override;
    OnRSystem* runtime;
};

// SLOW_MOTION_DIFFICULTY(f1, f2, f3, f4).
class SlowMotionWithDifficulty : public CommandObj {
public:
    explicit SlowMotionWithDifficulty(OnRSystem* runtime) : runtime(runtime) {}
    // Null unless exactly four arguments that read as finite numbers.
    CommandObjInstance* parse(const std::string& text) override;
    OnRSystem* runtime;
};

class SlowMotionCOI : public CommandObjInstance {
public:
    SlowMotionCOI(OnRSystem* runtime, const float (&factors)[4])
        : runtime(runtime), factors{factors[0], factors[1], factors[2], factors[3]}
    {
    }
    // The factor of the difficulty when the line runs: below 1 it makes or updates the
    // timeline's one request; 1 or more ends that request. Other requests stay.
    void execute() override;
    OnRSystem* runtime;
    float factors[4];
};
