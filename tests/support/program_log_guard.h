// Restores the program log's mute flags and channel when a test ends, so a
// test that unmutes it (or runs start-up, which does) leaves it as it was.
#pragma once

#include "engineslowlevel/corelib/common/log.h"

namespace test_support {

class ProgramLogGuard {
public:
    ProgramLogGuard() : saved_(Ozra::programLog()) {}
    ~ProgramLogGuard() { Ozra::programLog() = saved_; }
    ProgramLogGuard(const ProgramLogGuard&) = delete;
    ProgramLogGuard& operator=(const ProgramLogGuard&) = delete;

private:
    Ozra::LogRecord saved_;
};

}  // namespace test_support
