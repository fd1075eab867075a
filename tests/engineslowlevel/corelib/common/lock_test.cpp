/*
 * Tests the atomic counters and the critical section with its scoped lock, using further threads
 * where one thread alone could not show a lost update or a held section.
 */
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
    // Each pass adds 1 + 1 - 1 = 1, so four threads end at 80,000 unless an update is lost.
    EXPECT_EQ(v, 4 * 20000);
}

// Whether another thread could enter the section right now.
bool otherThreadCanEnter(Ozra::CriticalSection& cs)
{
    bool entered = false;
    std::thread([&] {
        entered = cs.tryEnter();
        if (entered) cs.leave();
    }).join();
    return entered;
}

TEST(ScopedLock, ReleaseLeavesOnceAndTheSectionIsRecursive)
{
    Ozra::CriticalSection cs;
    {
        Ozra::ScopedLock outer(cs);
        Ozra::ScopedLock inner(cs);  // nested entry on one thread
        inner.release();
        // A second release must change nothing: leaving again would give up the outer hold, and
        // the other thread could enter.
        inner.release();
        EXPECT_FALSE(otherThreadCanEnter(cs));
    }
    EXPECT_TRUE(otherThreadCanEnter(cs));
}

}  // namespace
