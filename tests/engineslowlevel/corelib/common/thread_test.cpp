/*
 * Plugs lambdas into an engine thread and checks its life from start to end: name, exit code,
 * priority and state flags. A joinable thread stays with its owner until join(), while a detached
 * one deletes itself, so the tests follow it through events and must not touch the object once its
 * body may have returned. Bodies that wait on an event hold the thread at a known point while the
 * test looks at it.
 */
#include "engineslowlevel/corelib/common/thread.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "platform/os/os.h"

namespace {

using plat::os::Event;
using plat::os::kInfinite;

// A thread whose body the test plugs in.
class FnThread : public Ozra::Thread {
public:
    FnThread(const char* name, std::function<int()> body, Event* deleted = nullptr, bool* startedAtDelete = nullptr)
        : Thread(name), body_(std::move(body)), deleted_(deleted), startedAtDelete_(startedAtDelete)
    {
    }
    ~FnThread() override
    {
        // The flag is written before the event is set, because the waiting test may return at once
        // and take both variables off its stack.
        if (startedAtDelete_) *startedAtDelete_ = isStarted();
        if (deleted_) deleted_->set();
    }

protected:
    int run() override { return body_(); }

private:
    std::function<int()> body_;
    Event* deleted_;
    bool* startedAtDelete_;
};

TEST(Thread, JoinReturnsTheExitCodeAndTheNameIsCutToFifteenBytes)
{
    std::string seenName;
    Event release;
    FnThread t("Extreme BgLoader", [&] {
        seenName = plat::os::currentThreadName();
        // Keeps the body from returning, so that isRunning() and hasEnded() are checked on a live
        // thread.
        release.wait(kInfinite);
        return 42;
    });
    EXPECT_FALSE(t.hasEnded());
    ASSERT_TRUE(t.start(false));
    EXPECT_TRUE(t.isRunning());
    EXPECT_FALSE(t.hasEnded());
    release.set();
    EXPECT_EQ(t.join(), 42);
    // The name given has 16 bytes and loses its last one: Linux keeps 15 and a terminator.
    EXPECT_EQ(seenName, "Extreme BgLoade");
    EXPECT_FALSE(t.isStarted());
    EXPECT_FALSE(t.isRunning());
    EXPECT_EQ(t.join(), -1);  // nothing left to wait for
}

TEST(Thread, OwnerSeesTheEndWithoutJoining)
{
    FnThread t("poll", [] { return 0; });
    ASSERT_TRUE(t.start(false));
    while (!t.hasEnded()) std::this_thread::yield();
    // The body has ended, but the thread counts as started until join() collects it.
    EXPECT_TRUE(t.isStarted());
    EXPECT_EQ(t.join(), 0);
}

TEST(Thread, FailedCreationIsReportedAndReadsAsEnded)
{
    bool ran = false;
    FnThread t("frame", [&] {
        ran = true;
        return 0;
    });
    plat::os::failThreadCreationForTests(true);
    testing::internal::CaptureStdout();
    bool started = t.start(false);
    std::string out = testing::internal::GetCapturedStdout();
    // Switched off before the checks, so that threads made later can start again.
    plat::os::failThreadCreationForTests(false);
    EXPECT_FALSE(started);
    EXPECT_EQ(out, "Thread \"frame\" could not be started\n");
    // Start-up polling for the end of this thread goes on at once.
    EXPECT_TRUE(t.hasEnded());
    EXPECT_FALSE(t.isRunning());
    EXPECT_EQ(t.join(), -1);
    EXPECT_FALSE(ran);
}

TEST(Thread, DetachedThreadDeletesItselfWhenItsBodyReturns)
{
    Event deleted;
    bool startedAtDelete = true;
    auto* t = new FnThread("detached", [] { return 3; }, &deleted, &startedAtDelete);
    ASSERT_TRUE(t->start(true));
    ASSERT_EQ(deleted.wait(kInfinite), plat::os::WaitResult::Signaled);
    EXPECT_FALSE(startedAtDelete);
}

TEST(Thread, PriorityOfADetachedThreadIsSetOnlyByTheThreadItself)
{
    Event go, done;
    int before = 99, after = 99, niceBefore = 99, niceAfter = 99;
    bool applied = false;
    const int creatorNice = plat::os::currentThreadNice();
    FnThread* t = nullptr;
    t = new FnThread("prio", [&] {
        go.wait(kInfinite);
        before = plat::os::currentThreadPriority();
        niceBefore = plat::os::currentThreadNice();
        applied = t->setPriority(-1);
        after = plat::os::currentThreadPriority();
        niceAfter = plat::os::currentThreadNice();
        done.set();
        return 0;
    });
    ASSERT_TRUE(t->start(true));
    // The body still waits on go, so the object is sure to exist here; after go.set() it may
    // delete itself at any time.
    EXPECT_FALSE(t->setPriority(-2));  // from another thread, with no handle: nothing happens
    go.set();
    done.wait(kInfinite);
    EXPECT_EQ(before, 0);
    EXPECT_EQ(niceBefore, creatorNice);
    EXPECT_TRUE(applied);
    EXPECT_EQ(after, -1);
    // The system holds the nice value the priority asks for, not only the record.
    EXPECT_EQ(niceAfter, plat::os::niceValueForPriority(-1));
}

TEST(Thread, PriorityOfAJoinableThreadIsSetThroughItsHandle)
{
    Event go;
    int seen = 99, nice = 99;
    FnThread t("prio", [&] {
        go.wait(kInfinite);
        seen = plat::os::currentThreadPriority();
        nice = plat::os::currentThreadNice();
        return 0;
    });
    ASSERT_TRUE(t.start(false));
    // A joinable thread keeps its handle, so its owner can set the priority from outside. It is
    // done before go.set(), so that the body reads the new value.
    EXPECT_TRUE(t.setPriority(-2));
    go.set();
    t.join();
    EXPECT_EQ(seen, -2);
    EXPECT_EQ(nice, plat::os::niceValueForPriority(-2));
    EXPECT_EQ(nice, 10);
}

TEST(Thread, ThreadWithoutANameKeepsTheNameItInherits)
{
    std::string creator = plat::os::currentThreadName();
    std::string seen;
    FnThread t(nullptr, [&] {
        seen = plat::os::currentThreadName();
        return 0;
    });
    ASSERT_TRUE(t.start(false));
    // Besides ending the thread, join() makes its write to seen visible here.
    t.join();
    EXPECT_EQ(seen, creator);
}

}  // namespace
