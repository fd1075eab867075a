#include "engineslowlevel/corelib/common/thread.h"

#include "engineslowlevel/corelib/common/log.h"

namespace Ozra {

unsigned PlatformThread::startRoutine(void* self)
{
    auto* t = static_cast<PlatformThread*>(self);
    t->threadId_ = plat::os::currentThreadId();
    if (!t->threadName_.empty()) plat::os::setCurrentThreadName(t->threadName_.c_str());
    return t->entry();
}

Thread::Thread(const char* name, uint32_t stackSizeKB) : name_(name), stackSizeKB_(stackSizeKB) {}

Thread::~Thread()
{
    bool detached;
    {
        ScopedLock lock(stateLock_);
        detached = detached_;
    }
    if (!detached) {
        // Waits out a trampoline that is still inside its final update.
        ScopedLock lock(stateLock_);
        // A thread that ended without being joined still holds its handle.
        if (threadHandle_) plat::os::detachThread(threadHandle_);
        threadHandle_ = nullptr;
    }
}

bool Thread::start(bool detached)
{
    // Held while the thread is created, so its trampoline cannot clear running
    // (or a detached thread delete itself) before started is set.
    ScopedLock lock(stateLock_);
    detached_ = detached;
    running_ = 1;
    // The name is in place before the thread can read it.
    if (name_) threadName_ = name_;
    threadHandle_ = plat::os::createThread(&PlatformThread::startRoutine, static_cast<PlatformThread*>(this),
                                           static_cast<std::size_t>(stackSizeKB_) * 1024);
    started_ = 1;
    if (!threadHandle_) {
        // Reads as ended, so nobody waits for a body that never runs.
        running_ = 0;
        debugPrintf("Thread \"%s\" could not be started", name_ ? name_ : "");
        return false;
    }
    if (detached) {
        plat::os::detachThread(threadHandle_);
        threadHandle_ = nullptr;
    }
    return true;
}

int Thread::join()
{
    plat::os::NativeThread* handle;
    {
        ScopedLock lock(stateLock_);
        handle = threadHandle_;
    }
    if (!handle) return -1;
    unsigned code = 0;
    bool ok = plat::os::joinThread(handle, &code);
    ScopedLock lock(stateLock_);
    threadHandle_ = nullptr;
    started_ = 0;
    return ok ? static_cast<int>(code) : -1;
}

bool Thread::setPriority(int priority)
{
    // Under the state lock: a detached thread setting its own priority at once
    // must not see the handle that start is about to give up.
    ScopedLock lock(stateLock_);
    if (threadHandle_) return plat::os::setThreadPriority(threadHandle_, priority);
    if (threadId_ != 0 && threadId_ == plat::os::currentThreadId())
        return plat::os::setCurrentThreadPriority(priority);
    return false;
}

bool Thread::hasEnded()
{
    ScopedLock lock(stateLock_);
    return started_ && !running_;
}

bool Thread::isRunning()
{
    ScopedLock lock(stateLock_);
    return running_;
}

bool Thread::isStarted()
{
    ScopedLock lock(stateLock_);
    return started_;
}

unsigned Thread::entry()
{
    int result = run();
    bool detached;
    {
        ScopedLock lock(stateLock_);
        running_ = 0;
        detached = detached_;
        if (detached) started_ = 0;
    }
    if (detached) delete this;
    return static_cast<unsigned>(result);
}

}  // namespace Ozra
