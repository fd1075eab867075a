#include "engineslowlevel/corelib/common/lock.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

TEST(Atomics, IncrementReturnsTheOldValueAndDecrementTheNewOne)
{
    int32_t v = 0;
    EXPECT_EQ(Ozra::atomicIncrement(&v), 0);
    EXPECT_EQ(v, 1);
    EXPECT_EQ(Ozra::atomicDecrement(&v), 0);
    EXPECT_EQ(Ozra::atomicDecrement(&v), -1);
}

TEST(Atomics, ConcurrentChangesAreNeverLost)
{
    int32_t v = 0;
    std::vector<std::thread> threads;
    for (int i = 0; i < 4; ++i) {
        threads.emplace_back([&] {
            for (int n = 0; n < 20000; ++n) {
                Ozra::atomicIncrement(&v);
                Ozra::atomicIncrement(&v);
                Ozra::atomicDecrement(&v);
            }
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(v, 4 * 20000);
}

TEST(ScopedLock, ReleaseLeavesOnceAndTheSectionIsRecursive)
{
    Ozra::CriticalSection cs;
    {
        Ozra::ScopedLock outer(cs);
        Ozra::ScopedLock inner(cs);  // nested entry on one thread
        inner.release();
        inner.release();
        bool otherGotIt = true;
        std::thread([&] {
            otherGotIt = cs.tryEnter();
            if (otherGotIt) cs.leave();
        }).join();
        EXPECT_FALSE(otherGotIt);
    }
    bool free = false;
    std::thread([&] {
        free = cs.tryEnter();
        if (free) cs.leave();
    }).join();
    EXPECT_TRUE(free);
}

}  // namespace
