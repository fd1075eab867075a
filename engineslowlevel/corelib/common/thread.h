// Named engine threads: started once, run one body, joined by their owner or
// detached (a detached thread deletes itself when its body returns).
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "engineslowlevel/corelib/common/lock.h"
#include "platform/os/os.h"

namespace Ozra {

// The operating-system side of a thread: handle, id, name and the entry.
class PlatformThread {
public:
    virtual ~PlatformThread() = default;

protected:
    // Runs on the new thread.
    virtual unsigned entry() = 0;
    // The function the operating system starts: names the thread, calls entry.
    static unsigned startRoutine(void* self);

    plat::os::NativeThread* threadHandle_ = nullptr;  // null before start, after join, and when detached
    std::atomic<uint64_t> threadId_{0};               // written by the new thread, read by setPriority
    std::string threadName_;
};

class Thread : public PlatformThread {
public:
    Thread(const char* name, uint32_t stackSizeKB = 0);
    ~Thread() override;

    // Starts the body. False (with a message naming the thread) when the thread
    // could not be created; the thread then reads as ended and join returns -1.
    bool start(bool detached = false);
    // Waits for the body and returns its exit code; -1 when there is no thread to wait for.
    int join();
    // Through the handle; on a detached thread only when called by the thread itself.
    // False when there is no thread to set or the system refused the priority.
    bool setPriority(int priority);

    // Started and no longer running: the body has returned (or never ran).
    bool hasEnded();
    bool isRunning();
    bool isStarted();
    const char* name() const { return name_; }

protected:
    // The body; its result is the thread's exit code.
    virtual int run() = 0;

private:
    unsigned entry() override;

    CriticalSection stateLock_;  // also guards threadHandle_ between start, join and setPriority
    uint8_t running_ = 0;   // guarded by stateLock_
    uint8_t started_ = 0;   // guarded by stateLock_
    uint8_t detached_ = 0;  // guarded by stateLock_
    const char* name_;
    uint32_t stackSizeKB_;
};

}  // namespace Ozra
