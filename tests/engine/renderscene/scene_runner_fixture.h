// A scene runner of the test's own: a task runner that the scene code posts to
// through postToTestRunner while a ScopedTestRunner lives, or that refuses
// posting (posting off) when none does.
#pragma once

#include <atomic>
#include <memory>

#include "engine/core/loop/task_runner.h"
#include "platform/os/os.h"

namespace renderscene_test {

class ScopedTestRunner {
public:
    ScopedTestRunner() : runner_("RenderScene")
    {
        runner_.start();
        current() = this;
    }
    ~ScopedTestRunner()
    {
        gate_.set();
        runner_.stop();
        current() = nullptr;
    }
    ScopedTestRunner(const ScopedTestRunner&) = delete;
    ScopedTestRunner& operator=(const ScopedTestRunner&) = delete;

    Ozra::TaskRunner& runner() { return runner_; }
    void waitIdle() { runner_.waitIdle(); }

    // Queues a task that holds the runner until release() (or the end of the runner).
    void hold()
    {
        gate_.reset();
        queue(&waitGate, this, "hold");
    }
    void release() { gate_.set(); }
    void queue(void (*function)(void*), void* argument, const char* label)
    {
        Ozra::Task task;
        task.function = function;
        task.argument = argument;
        task.label = label;
        runner_.queue(task);
    }
    // Counts posts and remembers the most tasks queued at once right after a post.
    std::atomic<int32_t> posts{0};
    std::atomic<int32_t> mostPending{0};

    static ScopedTestRunner*& current()
    {
        static ScopedTestRunner* runner = nullptr;
        return runner;
    }

private:
    static void waitGate(void* self) { static_cast<ScopedTestRunner*>(self)->gate_.wait(plat::os::kInfinite); }

    Ozra::TaskRunner runner_;
    plat::os::Event gate_{true, false};
};

// The FramePoster of the tests.
inline bool postToTestRunner(void (*function)(void*), void* argument, const char* label)
{
    ScopedTestRunner* r = ScopedTestRunner::current();
    if (!r) return false;
    r->queue(function, argument, label);
    ++r->posts;
    int32_t pending = r->runner().pendingCount();
    int32_t seen = r->mostPending.load();
    while (pending > seen && !r->mostPending.compare_exchange_weak(seen, pending)) {
    }
    return true;
}

}  // namespace renderscene_test
