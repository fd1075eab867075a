#include "engineslowlevel/corelib/common/cond.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

#include "engineslowlevel/corelib/common/log.h"
#include "tests/support/scoped_state.h"

namespace {

using Ozra::Cond;
using Ozra::CriticalSection;
using Ozra::ScopedLock;
using test_support::ProgramLogGuard;

struct Guarded {
    CriticalSection lock;
    Cond cond;
    int waiting = 0;  // guarded by lock
    bool flag = false;
    Guarded() { cond.init(&lock); }

    // Blocks (with the lock held) until n threads are inside cond.wait.
    void awaitWaiters(int n)
    {
        for (;;) {
            lock.enter();
            if (waiting == n) return;
            lock.leave();
            std::this_thread::yield();
        }
    }
};

// Waits for a step that a hang never reaches; a stuck thread cannot be joined,
// so the process stops with the failure (on stderr too: stdout may be captured).
void awaitOrStop(plat::os::Event& step, const char* failure)
{
    if (step.wait(10000) == plat::os::WaitResult::Signaled) return;
    ADD_FAILURE() << failure;
    std::fprintf(stderr, "%s\n", failure);
    plat::os::exitProcess(1);
}

TEST(Cond, ZeroTimeoutWaitsUntilSignalled)
{
    Guarded g;
    plat::os::Event returned;
    std::thread waiter([&] {
        ScopedLock l(g.lock);
        ++g.waiting;
        while (!g.flag) g.cond.wait(0);
        --g.waiting;
        returned.set();
    });
    g.awaitWaiters(1);
    g.lock.leave();
    // Still waiting after a while: 0 is no limit, not an immediate return.
    EXPECT_EQ(returned.wait(30), plat::os::WaitResult::Timeout);
    {
        ScopedLock l(g.lock);
        g.flag = true;
    }
    g.cond.signal();
    waiter.join();
}

TEST(Cond, MicrosecondTimeoutWaitsWholeMilliseconds)
{
    Guarded g;
    ScopedLock l(g.lock);
    auto start = std::chrono::steady_clock::now();
    g.cond.wait(1500);  // 1 ms
    auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_GE(waited, std::chrono::milliseconds(1));
    EXPECT_LT(waited, std::chrono::milliseconds(500));
    // The lock is held again on return.
    EXPECT_TRUE(g.lock.tryEnter());
    g.lock.leave();
}

// With nobody waiting, broadcast and signal return at once and leave no wake-up
// behind: a later wait still runs to its timeout.
TEST(Cond, BroadcastWithoutWaitersReturnsAtOnce)
{
    Guarded g;
    plat::os::Event returned;
    std::thread caller([&] {
        ScopedLock l(g.lock);
        g.cond.broadcast();
        g.cond.signal();
        g.cond.broadcast();
        returned.set();
    });
    awaitOrStop(returned, "broadcast without waiters never returned");
    caller.join();

    ScopedLock l(g.lock);
    auto start = std::chrono::steady_clock::now();
    g.cond.wait(20000);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(20));
}

TEST(Cond, BroadcastWakesEveryWaiter)
{
    Guarded g;
    std::vector<std::thread> waiters;
    std::atomic<int> woken{0};
    for (int i = 0; i < 4; ++i) {
        waiters.emplace_back([&] {
            ScopedLock l(g.lock);
            ++g.waiting;
            while (!g.flag) g.cond.wait(0);
            ++woken;
        });
    }
    g.awaitWaiters(4);
    g.flag = true;
    g.cond.broadcast();
    g.lock.leave();
    for (auto& t : waiters) t.join();
    EXPECT_EQ(woken, 4);
}

// The last waiter out of a broadcast is one whose wait a queued call ended:
// the broadcast still returns. The call holds its waiter in the count until the
// broadcast has woken the other waiter, so the broadcast always counts both.
// The broadcaster leaves the lock free here so that the woken waiter can
// report; neither waiter waits again, which is what holding it would guard.
TEST(Cond, BroadcastReturnsWhenItsLastWaiterWokeForAnotherReason)
{
    Guarded g;
    ProgramLogGuard logGuard;
    Ozra::programLog().mutedLevel[4] = 0;
    std::shared_ptr<plat::os::CallQueue> queue;
    plat::os::Event queueKnown, broadcastNow, signalledWoke, broadcastDone;
    testing::internal::CaptureStdout();
    std::thread calledWaiter([&] {
        queue = plat::os::CallQueue::current();
        queueKnown.set();
        ScopedLock l(g.lock);
        ++g.waiting;
        g.cond.wait(0);  // ended by the queued call
    });
    std::thread signalledWaiter([&] {
        ScopedLock l(g.lock);
        ++g.waiting;
        g.cond.wait(0);  // ended by the broadcast
        signalledWoke.set();
    });
    queueKnown.wait(plat::os::kInfinite);
    g.awaitWaiters(2);
    g.lock.leave();
    std::thread broadcaster([&] {
        broadcastNow.wait(plat::os::kInfinite);
        g.cond.broadcast();
        broadcastDone.set();
    });
    struct Steps {
        plat::os::Event* go;
        plat::os::Event* otherWoke;
    } steps{&broadcastNow, &signalledWoke};
    queue->queue(
        [](uintptr_t p) {
            auto* s = reinterpret_cast<Steps*>(p);
            s->go->set();
            awaitOrStop(*s->otherWoke, "the broadcast never woke the other waiter");
        },
        reinterpret_cast<uintptr_t>(&steps));
    awaitOrStop(broadcastDone, "broadcast never returned");
    calledWaiter.join();
    signalledWaiter.join();
    broadcaster.join();
    // The called waiter's wait ended through the call, not the broadcast.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "spurious thread wakeup in Cond::wait, sorry\n");
}

TEST(Cond, QueuedCallEndsTheWaitAndIsLogged)
{
    Guarded g;
    std::shared_ptr<plat::os::CallQueue> queue;
    plat::os::Event ready;
    int calls = 0;
    ProgramLogGuard logGuard;
    Ozra::programLog().mutedLevel[4] = 0;
    testing::internal::CaptureStdout();
    std::thread waiter([&] {
        queue = plat::os::CallQueue::current();
        ScopedLock l(g.lock);
        ++g.waiting;
        ready.set();
        g.cond.wait(0);  // no predicate: one wait, ended by the call
    });
    ready.wait(plat::os::kInfinite);
    g.awaitWaiters(1);
    g.lock.leave();
    queue->queue([](uintptr_t p) { ++*reinterpret_cast<int*>(p); }, reinterpret_cast<uintptr_t>(&calls));
    waiter.join();
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(out, "spurious thread wakeup in Cond::wait, sorry\n");
}

}  // namespace
