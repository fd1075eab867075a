// The background loader: a thread that performs batches of load and unload
// requests so that the next screen can be prepared while the current one runs.
#pragma once

#include <deque>
#include <list>

#include "engine/core/loop/loadable.h"
#include "engineslowlevel/corelib/common/cond.h"
#include "engineslowlevel/corelib/common/thread.h"

namespace Ozra {

class ExtremeBgLoader : public Thread {
public:
    struct Request {
        Loadable* loadable;
        bool load;  // true: load, false: unload
    };

    ExtremeBgLoader();
    // Stops and joins the thread when the owner has not.
    ~ExtremeBgLoader() override;

    // The process-wide loader, made and started on first use; it is never
    // destroyed, so no static destructor can pull it from under its thread.
    static ExtremeBgLoader& instance();
    // Tests: stops and replaces the process-wide loader by a fresh one, which
    // the next instance() starts (the shut-down path leaves it stopped for good).
    static void resetInstanceForTests();

    // Starts the thread once (lowered priority, joinable). The program calls
    // it at start-up; instance() calls it too.
    bool ensureStarted();
    // Lets the batch in hand finish, then ends the thread and joins it. The
    // level-only shut-down path calls it; later flushes are refused.
    void stop();

    // The pending list belongs to the thread that prepares batches.
    void enqueue(Loadable* loadable, bool load);
    void clearPending();
    const std::list<Request>& pending() const { return pending_; }
    // Hands a copy of the pending list to the thread. False (nothing changes)
    // while a batch is still running or once the loader has stopped.
    bool flush();
    bool isBusy();

protected:
    int run() override;

private:
    CriticalSection queueLock_;
    Cond wake_;                     // on queueLock_
    bool busy_ = false;             // guarded by queueLock_
    bool stopping_ = false;         // guarded by queueLock_
    bool startedOnce_ = false;      // guarded by queueLock_
    std::deque<Request> workQueue_; // guarded by queueLock_
    std::list<Request> pending_;    // main thread only
};

}  // namespace Ozra
