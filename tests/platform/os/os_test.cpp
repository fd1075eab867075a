/*
 * Exercises the platform's OS layer on one thread where it can and on real threads where the
 * behaviour is about them. Waits with a timeout of 0 only poll, so the semaphore and event tests
 * step through counts and states without blocking. The clock source and the thread-creation
 * failure are switches that outlive a test, so the tests that set them put them back before they
 * end.
 */
#include "platform/os/os.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

using namespace plat::os;

TEST(CrtRand, MatchesTheFifteenBitGeneratorFromSeedOne)
{
    crtSrand(1);
    // x = 1 * 214013 + 2531011 = 2745024; (x >> 16) & 0x7FFF = 41.
    EXPECT_EQ(crtRand(), 41);
    // The whole 32-bit state carries over, not the 15 bits returned: 2745024 * 214013 + 2531011
    // wraps to 3357800067, whose upper half 51235 masked with 0x7FFF is 18467.
    EXPECT_EQ(crtRand(), 18467);
    EXPECT_EQ(crtRand(), 6334);
    for (int i = 0; i < 1000; ++i) {
        int r = crtRand();
        ASSERT_GE(r, 0);
        ASSERT_LE(r, kCrtRandMax);
    }
}

TEST(CrtRand, StateIsPerThread)
{
    crtSrand(1);
    crtRand();
    int other = -1;
    // This thread has already drawn its 41, so a shared state would give 18467 here; a new thread
    // starts as if seeded with 1. The join comes before the read of other.
    std::thread([&] { other = crtRand(); }).join();
    EXPECT_EQ(other, 41);
}

TEST(LanguageId, MapsLocaleNamesToWindowsIdentifiers)
{
    struct Case {
        const char* locale;
        uint32_t id;
    } cases[] = {
        {"en_US.UTF-8", 1033}, {"fr_FR", 1036}, {"de_DE.UTF-8@euro", 1031}, {"it_IT", 1040},
        {"ja_JP.UTF-8", 1041}, {"nl_NL", 1043},  {"pl_PL.UTF-8", 1045},      {"zh_TW", 1028},
        {"zh_HK.UTF-8", 1028}, {"zh_CN", 2052},  {"zh_SG", 2052},            {"es_ES.UTF-8", 10},
        {"es_MX", 10},         {"C", 0},         {"", 0},                    {"pt_BR", 0},
    };
    // Encoding and modifier suffixes do not change the result. The region decides for Chinese (TW
    // and HK against CN and SG) but not for Spanish, and a locale without a mapping gives 0.
    for (const Case& c : cases) EXPECT_EQ(languageIdFromLocale(c.locale), c.id) << c.locale;
}

TEST(CallQueue, AlertableWaitRunsQueuedCallsAndEndsEarly)
{
    std::shared_ptr<CallQueue> queue;
    Event ready, never;
    int ran = 0;
    WaitResult result = WaitResult::Signaled;
    std::thread t([&] {
        // The thread publishes its own queue before it sets ready, so the test reads the pointer
        // only after it is written. As never is not set, only a queued call can end the infinite
        // wait.
        queue = CallQueue::current();
        ready.set();
        result = never.wait(kInfinite, true);
    });
    ready.wait(kInfinite);
    ASSERT_TRUE(queue->queue([](uintptr_t p) { ++*reinterpret_cast<int*>(p); }, reinterpret_cast<uintptr_t>(&ran)));
    t.join();
    EXPECT_EQ(result, WaitResult::CallsRan);
    EXPECT_EQ(ran, 1);
    // The thread has ended: its queue refuses further calls.
    EXPECT_FALSE(queue->queue([](uintptr_t) {}, 0));
}

TEST(Semaphore, CountsAndRespectsItsMaximum)
{
    Semaphore s(0, 2);
    EXPECT_EQ(s.wait(0), WaitResult::Timeout);
    EXPECT_TRUE(s.release(2));
    // A release past the maximum fails as a whole and leaves the count at 2, which the two waits
    // that succeed and the third that times out confirm.
    EXPECT_FALSE(s.release(1));
    EXPECT_EQ(s.wait(0), WaitResult::Signaled);
    EXPECT_EQ(s.wait(0), WaitResult::Signaled);
    EXPECT_EQ(s.wait(0), WaitResult::Timeout);
}

TEST(Event, AutoResetLetsOneWaitThrough)
{
    // The first argument chooses manual reset, the second the initial state: e is used up by one
    // wait, m stays set through both.
    Event e(false, true);
    EXPECT_EQ(e.wait(0), WaitResult::Signaled);
    EXPECT_EQ(e.wait(0), WaitResult::Timeout);
    Event m(true, true);
    EXPECT_EQ(m.wait(0), WaitResult::Signaled);
    EXPECT_EQ(m.wait(0), WaitResult::Signaled);
}

TEST(Clock, DrivenClockStartsAtZeroAndSleepsThroughTheHook)
{
    int64_t now = 5000000;
    uint32_t slept = 0;
    // Both hooks share now by reference, so a sleep moves the clock it is measured with: 3 ms add
    // 3000 microseconds. The starting 5000000 counts as zero.
    setTimeSourceForTests([&] { return now; }, [&](uint32_t ms) { slept += ms; now += ms * 1000; });
    EXPECT_EQ(clockMicroseconds(), 0);
    sleepMs(3);
    EXPECT_EQ(slept, 3u);
    EXPECT_EQ(clockMicroseconds(), 3000);
    setTimeSourceForTests(nullptr, nullptr);
    EXPECT_EQ(clockMicroseconds(), 0);
}

// Once its zero is taken the real clock is read without the lock: readers on other threads
// while a test source comes and goes (the thread sanitizer watches), and the source's values
// while it is set.
TEST(Clock, RealClockReadOnManyThreadsWhileATestSourceComesAndGoes)
{
    setTimeSourceForTests(nullptr, nullptr);
    // No reader runs yet, so this read itself takes the zero and must be exactly 0.
    EXPECT_EQ(clockMicroseconds(), 0);
    std::atomic<bool> stop{false};
    std::vector<std::thread> readers;
    for (int i = 0; i < 3; ++i)
        readers.emplace_back([&] {
            while (!stop) (void)clockMicroseconds();
        });
    // Not changed while the readers run, since a reader may call the source at the same time.
    int64_t driven = 100;
    for (int round = 0; round < 50; ++round) {
        setTimeSourceForTests([&] { return driven; }, nullptr);
        EXPECT_EQ(clockMicroseconds(), 0);
        setTimeSourceForTests(nullptr, nullptr);
        // Not compared with 0 exactly: a reader may have taken the new zero first, and time has
        // passed since.
        EXPECT_GE(clockMicroseconds(), 0);
    }
    stop = true;
    for (std::thread& t : readers) t.join();
}

TEST(Threads, CreationFailureIsReported)
{
    failThreadCreationForTests(true);
    EXPECT_EQ(createThread([](void*) -> unsigned { return 0; }, nullptr, 0), nullptr);
    // Creation has to be allowed again before the second thread, whose return value 7 comes back
    // through joinThread.
    failThreadCreationForTests(false);
    NativeThread* t = createThread([](void*) -> unsigned { return 7; }, nullptr, 64 * 1024);
    ASSERT_NE(t, nullptr);
    unsigned code = 0;
    EXPECT_TRUE(joinThread(t, &code));
    EXPECT_EQ(code, 7u);
}
