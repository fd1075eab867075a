// Operating-system layer: threads, locks, waits, the per-thread call queue,
// the clock, sleeps and small system queries. Everything above platform/
// reaches the operating system through this header (files have their own).
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

namespace plat::os {

// ---------------------------------------------------------------- threads

struct NativeThread;  // opaque; owned by whoever created it until joined or detached
using ThreadEntry = unsigned (*)(void* arg);

// Starts a thread running entry(arg) with the given stack size (0 = default).
// Returns null when the thread could not be created.
NativeThread* createThread(ThreadEntry entry, void* arg, std::size_t stackBytes);
// Waits for the thread, stores its exit code and frees the handle.
bool joinThread(NativeThread* thread, unsigned* exitCode);
// Lets the thread run on by itself and frees the handle.
void detachThread(NativeThread* thread);
// Priorities as the engine names them (-2 lowest .. 2 highest). On Linux a
// lower priority becomes a higher nice value; raising may be refused. False
// (with a printed message) when the system did not apply it; the priority is
// still recorded.
bool setThreadPriority(NativeThread* thread, int priority);
bool setCurrentThreadPriority(int priority);
// The last priority set on the calling thread (0 when never set).
int currentThreadPriority();
// The nice value the system holds for the calling thread (kNoNice when it cannot be read),
// and the nice value a priority asks for.
constexpr int kNoNice = 1000;
int currentThreadNice();
int niceValueForPriority(int priority);
// Names the calling thread; names longer than 15 bytes are cut.
void setCurrentThreadName(const char* name);
// The calling thread's name as the system holds it.
std::string currentThreadName();
uint64_t currentThreadId();
// Test hook: while set, createThread fails.
void failThreadCreationForTests(bool fail);

// ----------------------------------------------------------------- locks

// Recursive lock, as a Windows critical section is.
class CriticalSection {
public:
    void enter() { m_.lock(); }
    void leave() { m_.unlock(); }
    bool tryEnter() { return m_.try_lock(); }
    // For std::lock_guard and friends.
    void lock() { m_.lock(); }
    void unlock() { m_.unlock(); }

private:
    std::recursive_mutex m_;
};

// ----------------------------------------------------------------- waits

enum class WaitResult { Signaled, Timeout, CallsRan };
constexpr uint32_t kInfinite = 0xFFFFFFFFu;

// Something a thread can wait on; an alertable wait also ends when calls are
// queued to the waiting thread.
class Waitable {
public:
    virtual ~Waitable() = default;
    // Waits up to timeoutMs (kInfinite: no limit). An alertable wait runs the
    // calls queued to this thread and returns CallsRan when any were queued.
    WaitResult wait(uint32_t timeoutMs, bool alertable = false);

    // The lock and wake-up shared with call queues; shared so that a queuer
    // that read it can still notify after the waiter has gone.
    struct Core {
        std::mutex mutex;
        std::condition_variable cv;
    };

protected:
    // Consumes the signal when it is there; called with core_->mutex held.
    virtual bool tryAcquire() = 0;
    std::shared_ptr<Core> core_ = std::make_shared<Core>();
};

// Counting semaphore with a maximum count.
class Semaphore : public Waitable {
public:
    Semaphore(int32_t initial, int32_t maximum);
    // Adds count; fails (false) when that would pass the maximum.
    bool release(int32_t count = 1);

private:
    bool tryAcquire() override;
    int32_t count_;
    int32_t max_;
};

// Event: auto-reset (one waiter passes, then it resets) or manual-reset.
class Event : public Waitable {
public:
    explicit Event(bool manualReset = false, bool initialState = false);
    void set();
    void reset();

private:
    bool tryAcquire() override;
    bool manual_;
    bool state_;
};

// ------------------------------------------------------- interlocked words
// Windows semantics: the value after the change (exchange: the old value).
inline int32_t interlockedIncrement(int32_t* p) { return __atomic_add_fetch(p, 1, __ATOMIC_SEQ_CST); }
inline int32_t interlockedDecrement(int32_t* p) { return __atomic_sub_fetch(p, 1, __ATOMIC_SEQ_CST); }
inline int32_t interlockedExchange(int32_t* p, int32_t v) { return __atomic_exchange_n(p, v, __ATOMIC_SEQ_CST); }
inline int32_t interlockedCompareExchange(int32_t* p, int32_t v, int32_t cmp)
{
    __atomic_compare_exchange_n(p, &cmp, v, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST);
    return cmp;
}

// ------------------------------------------------------ per-thread calls
// The stand-in for asynchronous procedure calls: calls queued to a thread
// run on that thread when it drains its queue or waits alertably.

using QueuedCall = void (*)(uintptr_t arg);

class CallQueue {
public:
    // The calling thread's queue (made on first use); holders keep it alive,
    // and it is closed when its thread ends.
    static std::shared_ptr<CallQueue> current();
    // Queues a call; wakes the owner when it waits alertably. Thread-safe.
    // Refused (false) once the owning thread has ended.
    bool queue(QueuedCall call, uintptr_t arg);
    // Runs every queued call on the calling thread (must be the owner); returns how many ran.
    int drain();
    bool hasCalls();
    // Called after each queued call (the window thread uses it to wake its loop).
    void setWakeHook(std::function<void()> hook);
    // Marks the queue closed: later queue() calls are refused.
    void close();

private:
    friend class Waitable;
    std::mutex mutex_;                       // guards everything below
    std::deque<std::pair<QueuedCall, uintptr_t>> calls_;
    std::shared_ptr<Waitable::Core> waitingOn_;  // the core its owner waits on alertably
    std::function<void()> wakeHook_;
    bool closed_ = false;
};

// Sleeps up to ms (kInfinite: until calls arrive), ending early when calls are
// queued to this thread; runs them. Returns after running them or at the timeout.
void sleepAlertable(uint32_t ms);

// ----------------------------------------------------------------- clock

// Microseconds since the first call (the first call returns 0), from the
// monotonic clock, or from the time source set for tests.
int64_t clockMicroseconds();
// Sleeps ms milliseconds (or calls the test sleep hook).
void sleepMs(uint32_t ms);
// Test hooks: a driven clock and a sleep that does not sleep. Setting either
// restarts the zero of clockMicroseconds at the next call. Null restores the real one.
void setTimeSourceForTests(std::function<int64_t()> nowMicroseconds, std::function<void(uint32_t)> sleep);

// ---------------------------------------------------------- system queries

int processorCount();
// The Windows language identifier of a locale name such as "de_DE.UTF-8";
// every Spanish locale gives the neutral identifier 10; unknown gives 0.
uint32_t languageIdFromLocale(const char* locale);
// The user-interface language from LC_ALL, LC_MESSAGES, LANG (first set wins).
uint32_t uiLanguageId();

// ----------------------------------------------------------- C runtime rand
// The 15-bit generator of the C runtime the engine was written for:
// x = x * 214013 + 2531011; result (x >> 16) & 0x7FFF; state per thread, seed 1.
constexpr int kCrtRandMax = 0x7FFF;
int crtRand();
void crtSrand(uint32_t seed);

// ------------------------------------------------------------ process exit
// Held by writers of user files while they write, so that an immediate exit
// never cuts a file in half.
std::recursive_mutex& exitGuard();
// Flushes stdio, takes the exit guard and ends the process at once.
[[noreturn]] void exitProcess(int code);

}  // namespace plat::os
