/*
 * Drives a runner that executes queued tasks on its own named thread, and checks queue order,
 * completion counters and shutdown. Tasks receive a raw pointer argument, so whatever they point
 * at must outlive their run. The log has no lock: tests read it only after waitIdle or after the
 * runner's destructor has joined the thread.
 */
#include "engine/core/loop/task_runner.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "platform/os/os.h"

using namespace Ozra;

namespace {

struct Log {
    std::vector<int> order;
    std::vector<std::string> threads;
};

struct Entry {
    Log* log;
    int value;
};

void record(void* arg)
{
    auto* e = static_cast<Entry*>(arg);
    e->log->order.push_back(e->value);
    e->log->threads.push_back(plat::os::currentThreadName());
}

TEST(TaskRunner, RunsTasksInQueueOrderOnItsNamedThreadAndCountsDone)
{
    TaskRunner runner("RenderScene");
    ASSERT_TRUE(runner.start());
    Log log;
    std::vector<Entry> entries;
    // The vector is filled before anything is queued, since growing it later would move entries
    // whose addresses the tasks hold.
    for (int i = 0; i < 20; ++i) entries.push_back({&log, i});
    int32_t counter = 0;
    for (auto& e : entries) runner.queue({&record, &e, "test", 0, &counter});
    runner.waitIdle();
    EXPECT_EQ(runner.pendingCount(), 0);
    ASSERT_EQ(log.order.size(), 20u);
    for (int i = 0; i < 20; ++i) EXPECT_EQ(log.order[i], i);
    EXPECT_EQ(log.threads.front(), "RenderScene");
    EXPECT_EQ(counter, 20);
    runner.stop();
    runner.stop();  // a second stop does nothing
}

TEST(TaskRunner, WaitCounterBlocksUntilATaskCountsThenTakesOne)
{
    TaskRunner runner("Render");
    ASSERT_TRUE(runner.start());
    plat::os::Event release;
    int32_t counter = 0;
    runner.queue({[](void* e) { static_cast<plat::os::Event*>(e)->wait(plat::os::kInfinite); }, &release, "block", 0,
                  &counter});
    std::atomic<bool> passed{false};
    std::thread waiter([&] {
        runner.waitCounter(&counter);
        passed = true;
    });
    // Gives the waiter time to reach waitCounter; the counter is still 0 because the task is
    // blocked.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(passed);
    release.set();
    waiter.join();
    EXPECT_TRUE(passed);
    // The finished task raised the counter to 1 and the waiter took that one back.
    EXPECT_EQ(counter, 0);
}

TEST(TaskRunner, StopRunsWhatWasQueuedBeforeItAndAnUnstartedRunnerStopsAtOnce)
{
    Log log;
    Entry a{&log, 1}, b{&log, 2};
    {
        TaskRunner runner("Render");
        ASSERT_TRUE(runner.start());
        runner.queue({&record, &a, "a", 0, nullptr});
        runner.queue({&record, &b, "b", 0, nullptr});
    }  // the destructor stops and joins
    EXPECT_EQ(log.order, (std::vector<int>{1, 2}));
    TaskRunner never("RenderScene");
    never.stop();
}

}  // namespace
