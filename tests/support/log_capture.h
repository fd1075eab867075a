// What a piece of test code writes to the program log, with the log unmuted for the call.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "tests/support/scoped_state.h"

namespace test_support {

template <class F>
std::string logged(F body)
{
    ProgramLogGuard guard;
    Ozra::programLog().mutedLevel[4] = 0;
    testing::internal::CaptureStdout();
    body();
    return testing::internal::GetCapturedStdout();
}

}  // namespace test_support
