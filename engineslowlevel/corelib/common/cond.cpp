#include "engineslowlevel/corelib/common/cond.h"

#include "engineslowlevel/corelib/common/log.h"

namespace Ozra {

void Cond::init(CriticalSection* externalLock)
{
    destroy();
    externalLock_ = externalLock;
    waiters_ = 0;
    broadcasting_ = 0;
    semaphore_ = new plat::os::Semaphore(0, 0x7FFFFFFF);
    broadcastDone_ = new plat::os::Event(false, false);
}

void Cond::destroy()
{
    delete semaphore_;
    delete broadcastDone_;
    semaphore_ = nullptr;
    broadcastDone_ = nullptr;
}

void Cond::wait(int64_t timeoutMicroseconds)
{
    {
        ScopedLock lock(countLock_);
        ++waiters_;
    }
    externalLock_->leave();
    uint32_t ms = plat::os::kInfinite;
    if (timeoutMicroseconds > 0) {
        int64_t whole = timeoutMicroseconds / 1000;
        ms = whole < plat::os::kInfinite ? static_cast<uint32_t>(whole) : plat::os::kInfinite - 1;
    }
    plat::os::WaitResult r = semaphore_->wait(ms, true);
    bool last;
    {
        ScopedLock lock(countLock_);
        --waiters_;
        last = broadcasting_ && waiters_ == 0;
    }
    // The last waiter out ends a broadcast, however its wait ended: a waiter
    // that timed out or was woken by a queued call during a broadcast would
    // otherwise leave the broadcaster waiting for ever.
    if (last) broadcastDone_->set();
    if (r == plat::os::WaitResult::CallsRan) logPrintf(programLog(), "spurious thread wakeup in Cond::wait, sorry");
    externalLock_->enter();
}

void Cond::signal()
{
    bool haveWaiters;
    {
        ScopedLock lock(countLock_);
        haveWaiters = waiters_ > 0;
    }
    if (haveWaiters) semaphore_->release(1);
}

void Cond::broadcast()
{
    int32_t count = 0;
    {
        ScopedLock lock(countLock_);
        if (waiters_ > 0) {
            broadcasting_ = 1;
            count = waiters_;
        }
    }
    if (count == 0) return;
    semaphore_->release(count);
    broadcastDone_->wait(plat::os::kInfinite);
    ScopedLock lock(countLock_);
    broadcasting_ = 0;
}

}  // namespace Ozra
