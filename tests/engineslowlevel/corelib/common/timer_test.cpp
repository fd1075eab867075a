/*
 * Checks the engine's clock and sleep against a fake time source, then the real clock after a
 * reset.
 */
#include "engineslowlevel/corelib/common/timer.h"

#include <gtest/gtest.h>

#include "platform/os/os.h"

namespace {

TEST(Timer, MillisecondsTruncateTheMicrosecondClock)
{
    int64_t now = 0;
    uint32_t slept = 0;
    plat::os::setTimeSourceForTests([&] { return now; }, [&](uint32_t ms) { slept += ms; });
    EXPECT_EQ(Ozra::clockMicroseconds(), 0);
    // 2999999 must give 2999, not 3000; ten days is 864000000000 microseconds, more than 32 bits
    // hold.
    struct Case {
        int64_t us, ms;
    } cases[] = {{2999999, 2999}, {1000, 1}, {999, 0}, {int64_t{10} * 24 * 3600 * 1000000, int64_t{10} * 24 * 3600 * 1000}};
    for (const Case& c : cases) {
        now = c.us;
        EXPECT_EQ(Ozra::timeMilliseconds(), c.ms) << c.us;
    }
    Ozra::sleepMs(7);
    EXPECT_EQ(slept, 7u);
    // The lambdas refer to this test's locals, so they must go before it returns.
    plat::os::setTimeSourceForTests(nullptr, nullptr);
}

TEST(Timer, RealClockStartsAtZeroAndMovesOn)
{
    plat::os::setTimeSourceForTests(nullptr, nullptr);  // restarts the zero
    EXPECT_EQ(Ozra::clockMicroseconds(), 0);
    int64_t t = 0;
    // Two quick readings can both be 0, hence the spin.
    while ((t = Ozra::clockMicroseconds()) == 0) {
    }
    EXPECT_GT(t, 0);
    EXPECT_LT(t, 1000000);
}

}  // namespace
