#include "engineslowlevel/corelib/common/cond.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "engineslowlevel/corelib/common/log.h"

namespace {

using Ozra::Cond;
using Ozra::CriticalSection;
using Ozra::ScopedLock;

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

TEST(Cond, BroadcastWithoutWaitersReturnsAtOnce)
{
    Guarded g;
    ScopedLock l(g.lock);
    g.cond.broadcast();
    g.cond.signal();
    g.cond.broadcast();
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

// A waiter whose wait ends for another reason (here a queued call) after a
// broadcast counted it must still let the broadcaster return.
TEST(Cond, BroadcastReturnsWhenItsLastWaiterWokeForAnotherReason)
{
    Guarded g;
    std::shared_ptr<plat::os::CallQueue> queue;
    plat::os::Event ready, broadcastNow, broadcastDone;
    std::thread waiter([&] {
        queue = plat::os::CallQueue::current();
        ScopedLock l(g.lock);
        ++g.waiting;
        ready.set();
        g.cond.wait(0);
    });
    ready.wait(plat::os::kInfinite);
    g.awaitWaiters(1);
    g.lock.leave();
    std::thread broadcaster([&] {
        broadcastNow.wait(plat::os::kInfinite);
        ScopedLock l(g.lock);
        g.cond.broadcast();
        broadcastDone.set();
    });
    // The call runs on the waiter inside its wait, before it leaves the waiter
    // count: it starts the broadcast and gives it time to count the waiter.
    struct Ctx {
        plat::os::Event* go;
    } ctx{&broadcastNow};
    queue->queue(
        [](uintptr_t p) {
            reinterpret_cast<Ctx*>(p)->go->set();
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        },
        reinterpret_cast<uintptr_t>(&ctx));
    if (broadcastDone.wait(10000) != plat::os::WaitResult::Signaled) {
        ADD_FAILURE() << "broadcast never returned";
        plat::os::exitProcess(1);
    }
    waiter.join();
    broadcaster.join();
}

TEST(Cond, QueuedCallEndsTheWaitAndIsLogged)
{
    Guarded g;
    std::shared_ptr<plat::os::CallQueue> queue;
    plat::os::Event ready;
    int calls = 0;
    Ozra::LogRecord& log = Ozra::programLog();
    uint8_t muted = log.mutedLevel[4];
    log.mutedLevel[4] = 0;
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
    log.mutedLevel[4] = muted;
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(out, "spurious thread wakeup in Cond::wait, sorry\n");
}

}  // namespace
