/*
 * Captures standard output and error to check how the debug and log printers end their lines, cut
 * long text and obey the mute flags of a LogRecord. The program's own record is either copied or
 * put back after use, so changed flags do not reach other tests.
 */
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

// A message given with its own line break ends in one line break, not a blank line.
TEST(LogPrintf, OwnLineBreakIsNotDoubled)
{
    // A fresh record starts unmuted, unlike the program's.
    Ozra::LogRecord log;
    testing::internal::CaptureStdout();
    Ozra::logPrintf(log, "Blob %s hash %s\n", "a.blb", "00ff");
    Ozra::logPrintf(log, "no break");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Blob a.blb hash 00ff\nno break\n");
}

// The tools send the debug output, the program log unmuted, to standard error.
TEST(DebugPrintf, ToolsShowTheEngineLogOnStandardError)
{
    Ozra::LogRecord& log = Ozra::programLog();
    const Ozra::LogRecord saved = log;
    // Muted on purpose: the reader line below appears only if the switch to standard error clears
    // this flag.
    log.mutedLevel[4] = 1;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    Ozra::showEngineLogOnStandardError();
    Ozra::logPrintf(log, "reader: %s", "refused");
    Ozra::debugPrintf("said");
    // The output target and the record are put back before the checks, so a failed one leaves
    // nothing redirected.
    Ozra::setDebugOutput(nullptr);
    log = saved;
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "reader: refused\nsaid\n");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

}  // namespace
