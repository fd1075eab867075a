#include "engineslowlevel/corelib/common/log.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(DebugPrintf, WritesALineAndCutsAt4095Characters)
{
    std::string longText(5000, 'x');
    testing::internal::CaptureStdout();
    Ozra::debugPrintf("%d/%s", 7, "seven");
    Ozra::debugPrintf("%s", longText.c_str());
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, "7/seven\n" + std::string(4095, 'x') + "\n");
}

TEST(LogPrintf, SilentUntilUnmuted)
{
    Ozra::LogRecord log = Ozra::programLog();
    testing::internal::CaptureStdout();
    Ozra::logPrintf(log, "muted");
    log.mutedLevel[4] = 0;
    Ozra::logPrintf(log, "heard %d", 1);
    log.mutedChannel[0] = 1;
    Ozra::logPrintf(log, "muted channel");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "heard 1\n");
}

}  // namespace
