// A worker thread that runs a first-in first-out list of tasks. Rendering uses
// two of them: the scene runner and the device runner.
#pragma once

#include <cstdint>
#include <list>

#include "engineslowlevel/corelib/common/cond.h"
#include "engineslowlevel/corelib/common/lock.h"
#include "engineslowlevel/corelib/common/thread.h"

namespace Ozra {

// One queued call. The label names the task for readers of the code; the runner ignores it.
struct Task {
    void (*function)(void* argument) = nullptr;
    void* argument = nullptr;
    const char* label = nullptr;
    uint32_t flags = 0;              // bit 0: the stop task
    int32_t* doneCounter = nullptr;  // incremented under the runner's lock after the call
};

class TaskRunner : public Thread {
public:
    static constexpr uint32_t kStopTask = 1;

    explicit TaskRunner(const char* name);
    ~TaskRunner() override;

    // Appends a copy of the task and wakes the runner.
    void queue(const Task& task);
    // Waits until every queued task has run.
    void waitIdle();
    // Waits until *counter is non-zero, then takes one from it (under the runner's lock).
    void waitCounter(int32_t* counter);
    // Queues the stop task behind the tasks already queued and joins the
    // thread; later calls do nothing.
    void stop();
    // Tasks queued and not yet finished.
    int32_t pendingCount();

protected:
    int run() override;

private:
    CriticalSection lock_;
    std::list<Task> tasks_;  // guarded by lock_
    int32_t count_ = 0;      // guarded by lock_
    Cond done_;              // broadcast after every task
    Cond work_;              // signalled when a task is queued
    bool stopped_ = false;   // guarded by lock_
};

}  // namespace Ozra
