/*
 * Runs queued calls one after another on its own thread, with one lock guarding the list, the
 * count and the done counters. A task stays at the front of the list while it runs, so an empty
 * list means that nothing is running either. Waiters of both kinds share one condition, which is
 * why it is broadcast and they test again after waking.
 */
#include "engine/core/loop/task_runner.h"

namespace Ozra {

TaskRunner::TaskRunner(const char* name) : Thread(name)
{
    done_.init(&lock_);
    work_.init(&lock_);
}

TaskRunner::~TaskRunner()
{
    stop();
}

void TaskRunner::queue(const Task& task)
{
    ScopedLock lock(lock_);
    tasks_.push_back(task);
    ++count_;
    work_.signal();
}

void TaskRunner::waitIdle()
{
    ScopedLock lock(lock_);
    while (!tasks_.empty()) done_.wait(0);
}

void TaskRunner::waitCounter(int32_t* counter)
{
    ScopedLock lock(lock_);
    while (*counter == 0) done_.wait(0);
    --*counter;
}

void TaskRunner::stop()
{
    {
        ScopedLock lock(lock_);
        if (stopped_ || !isStarted()) return;
        stopped_ = true;
        Task stopTask;
        stopTask.flags = kStopTask;
        stopTask.label = "stop";
        tasks_.push_back(stopTask);
        ++count_;
        work_.signal();
    }
    // Joined outside the lock, because run needs the lock to reach the stop task.
    join();
}

int32_t TaskRunner::pendingCount()
{
    ScopedLock lock(lock_);
    return count_;
}

int TaskRunner::run()
{
    lock_.enter();
    for (;;) {
        while (tasks_.empty()) work_.wait(0);
        Task task = tasks_.front();
        if (task.flags & kStopTask) {
            // Also drops tasks queued behind the stop task; they never run.
            tasks_.clear();
            count_ = 0;
            done_.broadcast();
            lock_.leave();
            return 0;
        }
        // The call runs unlocked, so a task may itself queue more work.
        lock_.leave();
        task.function(task.argument);
        lock_.enter();
        if (task.doneCounter) ++*task.doneCounter;
        tasks_.pop_front();
        --count_;
        done_.broadcast();
    }
}

}  // namespace Ozra
