// Condition variable over a caller's critical section, built from a
// semaphore and an event. Waits are alertable: calls queued to the waiting
// thread run during the wait and end it early.
#pragma once

#include <cstdint>

#include "engineslowlevel/corelib/common/lock.h"
#include "platform/os/os.h"

namespace Ozra {

class Cond {
public:
    Cond() = default;
    ~Cond() { destroy(); }
    void init(CriticalSection* externalLock);
    void destroy();
    void signal();
    // The caller holds the external lock.
    void broadcast();
    // The caller holds the external lock; it is released while waiting.
    // timeout in microseconds; 0 waits without limit. No result: callers
    // re-test their predicate.
    void wait(int64_t timeoutMicroseconds);

    Cond(const Cond&) = delete;
    Cond& operator=(const Cond&) = delete;

private:
    CriticalSection* externalLock_ = nullptr;
    int32_t waiters_ = 0;        // guarded by countLock_
    CriticalSection countLock_;
    plat::os::Semaphore* semaphore_ = nullptr;
    plat::os::Event* broadcastDone_ = nullptr;
    int32_t broadcasting_ = 0;   // guarded by countLock_
};

}  // namespace Ozra
