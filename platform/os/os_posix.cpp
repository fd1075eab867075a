// POSIX implementation of the operating-system layer.
#include "platform/os/os.h"

#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace plat::os {

// ---------------------------------------------------------------- threads

namespace {

// What a thread and its handle share; outlives a detached handle.
struct ThreadInfo {
    // Stays 0 until the thread's own code stores its kernel id; setThreadPriority spins on that 0.
    std::atomic<pid_t> tid{0};
    std::atomic<int> priority{0};
};

}  // namespace

// Owned by whoever called createThread until joinThread or detachThread deletes it; the pointer
// must not be used after either.
struct NativeThread {
    pthread_t id;
    std::shared_ptr<ThreadInfo> info;
};

namespace {

// On the heap because createThread can return before the new thread reads it. threadMain frees it;
// createThread does so only when no thread was started.
struct StartInfo {
    ThreadEntry entry;
    void* arg;
    std::shared_ptr<ThreadInfo> info;
};

thread_local std::shared_ptr<ThreadInfo> t_info;

ThreadInfo& currentInfo()
{
    if (!t_info) {
        t_info = std::make_shared<ThreadInfo>();
        t_info->tid = static_cast<pid_t>(syscall(SYS_gettid));
    }
    return *t_info;
}

void* threadMain(void* p)
{
    StartInfo start = std::move(*static_cast<StartInfo*>(p));
    delete static_cast<StartInfo*>(p);
    t_info = start.info;
    t_info->tid = static_cast<pid_t>(syscall(SYS_gettid));
    unsigned code = start.entry(start.arg);
    return reinterpret_cast<void*>(static_cast<uintptr_t>(code));
}

std::atomic<bool> g_failThreadCreation{false};

// Engine priority to a nice value: lower priority, nicer thread.
int niceForPriority(int priority)
{
    // Out-of-range priorities are clamped first: 1 gives nice -5, and 7 becomes 2 and gives -10.
    if (priority < -2) priority = -2;
    if (priority > 2) priority = 2;
    return -priority * 5;
}

bool applyNice(pid_t tid, int priority)
{
    // Raising priority needs privileges; a refusal leaves the thread as it is and is reported.
    if (setpriority(PRIO_PROCESS, static_cast<id_t>(tid), niceForPriority(priority)) == 0) return true;
    std::printf("thread %d: priority %d (nice %d) not applied: %s\n", int(tid), priority, niceForPriority(priority),
                std::strerror(errno));
    return false;
}

}  // namespace

NativeThread* createThread(ThreadEntry entry, void* arg, std::size_t stackBytes)
{
    if (g_failThreadCreation.load()) return nullptr;
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    if (stackBytes > 0) {
        // pthread_attr_setstacksize refuses sizes under the minimum, so small requests are raised
        // to it; 0 keeps the default size.
        if (stackBytes < static_cast<std::size_t>(PTHREAD_STACK_MIN)) stackBytes = static_cast<std::size_t>(PTHREAD_STACK_MIN);
        pthread_attr_setstacksize(&attr, stackBytes);
    }
    auto shared = std::make_shared<ThreadInfo>();
    auto* info = new StartInfo{entry, arg, shared};
    auto* t = new NativeThread{{}, shared};
    // threadMain may run before id is filled in here, so it works from info alone and does not
    // touch the handle.
    int rc = pthread_create(&t->id, &attr, threadMain, info);
    pthread_attr_destroy(&attr);
    if (rc != 0) {
        delete info;
        delete t;
        return nullptr;
    }
    return t;
}

bool joinThread(NativeThread* thread, unsigned* exitCode)
{
    if (!thread) return false;
    void* result = nullptr;
    int rc = pthread_join(thread->id, &result);
    // The handle goes even when the join failed, so the call cannot be repeated; exitCode is
    // written only on success.
    delete thread;
    if (rc != 0) return false;
    if (exitCode) *exitCode = static_cast<unsigned>(reinterpret_cast<uintptr_t>(result));
    return true;
}

void detachThread(NativeThread* thread)
{
    if (!thread) return;
    pthread_detach(thread->id);
    delete thread;
}

bool setThreadPriority(NativeThread* thread, int priority)
{
    if (!thread) return false;
    // The kernel id is written as the thread starts; wait for it briefly.
    while (thread->info->tid.load() == 0) sched_yield();
    thread->info->priority = priority;
    return applyNice(thread->info->tid.load(), priority);
}

bool setCurrentThreadPriority(int priority)
{
    currentInfo().priority = priority;
    return applyNice(currentInfo().tid.load(), priority);
}

int currentThreadPriority() { return currentInfo().priority.load(); }

int currentThreadNice()
{
    // getpriority may return -1 as a value: errno tells an error apart.
    errno = 0;
    int nice = getpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)));
    return errno == 0 ? nice : kNoNice;
}

int niceValueForPriority(int priority) { return niceForPriority(priority); }

void setCurrentThreadName(const char* name)
{
    if (!name) return;
    // Linux holds 15 characters and a terminator and refuses longer names. strncpy adds no
    // terminator when name fills the 15, hence the explicit one.
    char cut[16];
    std::strncpy(cut, name, 15);
    cut[15] = 0;
    pthread_setname_np(pthread_self(), cut);
}

std::string currentThreadName()
{
    char name[16] = {};
    pthread_getname_np(pthread_self(), name, sizeof name);
    return name;
}

uint64_t currentThreadId() { return static_cast<uint64_t>(syscall(SYS_gettid)); }

void failThreadCreationForTests(bool fail) { g_failThreadCreation = fail; }

// ------------------------------------------------------ per-thread calls

namespace {

// Owns the thread's queue; closes it when the thread ends.
struct ThreadQueueOwner {
    std::shared_ptr<CallQueue> queue;
    ~ThreadQueueOwner()
    {
        // Other threads may still hold the queue; once closed it refuses their calls instead of
        // collecting ones that would never run.
        if (queue) queue->close();
    }
};
thread_local ThreadQueueOwner t_queue;

}  // namespace

std::shared_ptr<CallQueue> CallQueue::current()
{
    if (!t_queue.queue) t_queue.queue = std::make_shared<CallQueue>();
    return t_queue.queue;
}

bool CallQueue::queue(QueuedCall call, uintptr_t arg)
{
    // Both are copied under the queue's lock and used after it is released. wait() locks the core
    // and then the queue, so locking the core while holding the queue could deadlock.
    std::shared_ptr<Waitable::Core> core;
    std::function<void()> hook;
    {
        std::lock_guard<std::mutex> lk(mutex_);
        if (closed_) return false;
        calls_.emplace_back(call, arg);
        core = waitingOn_;
        hook = wakeHook_;
    }
    if (core) {
        // Taking the waiter's lock orders this wake-up after its check of the queue.
        std::lock_guard<std::mutex> lk(core->mutex);
        core->cv.notify_all();
    }
    if (hook) hook();
    return true;
}

// Takes one call at a time and runs it unlocked, so a call may queue another. That one runs in the
// same drain: two calls, one of which adds a third, return 3.
int CallQueue::drain()
{
    int ran = 0;
    for (;;) {
        std::pair<QueuedCall, uintptr_t> c;
        {
            std::lock_guard<std::mutex> lk(mutex_);
            if (calls_.empty()) break;
            c = calls_.front();
            calls_.pop_front();
        }
        c.first(c.second);
        ++ran;
    }
    return ran;
}

bool CallQueue::hasCalls()
{
    std::lock_guard<std::mutex> lk(mutex_);
    return !calls_.empty();
}

void CallQueue::setWakeHook(std::function<void()> hook)
{
    std::lock_guard<std::mutex> lk(mutex_);
    wakeHook_ = std::move(hook);
}

// Pending calls are dropped without running, and queue() returns false from here on.
void CallQueue::close()
{
    std::lock_guard<std::mutex> lk(mutex_);
    closed_ = true;
    calls_.clear();
}

// ----------------------------------------------------------------- waits

WaitResult Waitable::wait(uint32_t timeoutMs, bool alertable)
{
    std::shared_ptr<CallQueue> q = alertable ? CallQueue::current() : nullptr;
    std::shared_ptr<Core> core = core_;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    WaitResult result = WaitResult::Timeout;
    {
        std::unique_lock<std::mutex> lk(core->mutex);
        if (q) {
            // Registering comes before the first look at the queue: a call queued earlier is found
            // by hasCalls, a later one finds the core and notifies it.
            std::lock_guard<std::mutex> ql(q->mutex_);
            q->waitingOn_ = core;
        }
        for (;;) {
            // The object is tried before the calls, so when both are ready the result is Signaled
            // and the calls stay queued.
            if (tryAcquire()) {
                result = WaitResult::Signaled;
                break;
            }
            if (q && q->hasCalls()) {
                result = WaitResult::CallsRan;
                break;
            }
            if (timeoutMs == kInfinite) {
                core->cv.wait(lk);
            } else if (core->cv.wait_until(lk, deadline) == std::cv_status::timeout) {
                // A signal may land between the time running out and the lock being retaken; this
                // last try keeps it from being reported as a timeout.
                if (tryAcquire()) result = WaitResult::Signaled;
                break;
            }
        }
        if (q) {
            std::lock_guard<std::mutex> ql(q->mutex_);
            q->waitingOn_.reset();
        }
    }
    // Calls run with the lock left and waitingOn_ cleared, so they may signal this object or start
    // an alertable wait of their own.
    if (result == WaitResult::CallsRan) q->drain();
    return result;
}

Semaphore::Semaphore(int32_t initial, int32_t maximum) : count_(initial), max_(maximum) {}

// Wake-ups are sent after the lock is left, so that a woken waiter does not find it still held
// and go back to sleep on it; the local core stays valid if the waiter then destroys the object.
bool Semaphore::release(int32_t count)
{
    std::shared_ptr<Core> core = core_;
    {
        std::lock_guard<std::mutex> lk(core->mutex);
        // All or nothing: with a maximum of 10 and a count of 8, releasing 3 adds none and returns
        // false. Subtracting avoids the overflow that count_ + count could have.
        if (count <= 0 || count > max_ - count_) return false;
        count_ += count;
    }
    core->cv.notify_all();
    return true;
}

bool Semaphore::tryAcquire()
{
    if (count_ <= 0) return false;
    --count_;
    return true;
}

Event::Event(bool manualReset, bool initialState) : manual_(manualReset), state_(initialState) {}

void Event::set()
{
    std::shared_ptr<Core> core = core_;
    {
        std::lock_guard<std::mutex> lk(core->mutex);
        state_ = true;
    }
    // Every waiter wakes, but for an auto-reset event the first to retake the lock clears state_
    // and the others wait on.
    core->cv.notify_all();
}

void Event::reset()
{
    std::lock_guard<std::mutex> lk(core_->mutex);
    state_ = false;
}

bool Event::tryAcquire()
{
    if (!state_) return false;
    if (!manual_) state_ = false;
    return true;
}

void sleepAlertable(uint32_t ms)
{
    // Nothing sets this event, so the wait ends when the time is up or, early, once queued calls
    // have run.
    Event never;
    never.wait(ms, true);
}

// ----------------------------------------------------------------- clock

namespace {

constexpr int64_t kNoZero = INT64_MIN;

struct TimeSource {
    std::mutex mutex;
    std::function<int64_t()> now;
    std::function<void(uint32_t)> sleep;
    bool haveZero = false;
    int64_t zero = 0;
    // The zero of the monotonic clock once it is taken and while no test source is set: the
    // clock is then read without the lock. kNoZero otherwise.
    std::atomic<int64_t> monotonicZero{kNoZero};
};

TimeSource& timeSource()
{
    static TimeSource* s = new TimeSource;  // used until the very end of the process
    return *s;
}

int64_t monotonicMicroseconds()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

}  // namespace

int64_t clockMicroseconds()
{
    TimeSource& s = timeSource();
    const int64_t zero = s.monotonicZero.load(std::memory_order_acquire);
    if (zero != kNoZero) return monotonicMicroseconds() - zero;
    std::lock_guard<std::mutex> lk(s.mutex);
    // The source runs with the lock held, so it must not call back into the clock or sleepMs.
    int64_t now = s.now ? s.now() : monotonicMicroseconds();
    // The first reading becomes the zero: a source giving 5000 and then 7500 yields 0 and 2500.
    if (!s.haveZero) {
        s.haveZero = true;
        s.zero = now;
    }
    if (!s.now) s.monotonicZero.store(s.zero, std::memory_order_release);
    return now - s.zero;
}

void sleepMs(uint32_t ms)
{
    TimeSource& s = timeSource();
    std::function<void(uint32_t)> hook;
    {
        std::lock_guard<std::mutex> lk(s.mutex);
        hook = s.sleep;
    }
    if (hook) {
        hook(ms);
        return;
    }
    timespec ts{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
    // Sleeps the rest after an interrupting signal.
    while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
    }
}

void setTimeSourceForTests(std::function<int64_t()> nowMicroseconds, std::function<void(uint32_t)> sleep)
{
    TimeSource& s = timeSource();
    std::lock_guard<std::mutex> lk(s.mutex);
    // Sends readers back to the locked path, where the next reading takes a new zero. An empty
    // nowMicroseconds returns to the monotonic clock.
    s.monotonicZero.store(kNoZero, std::memory_order_release);
    s.now = std::move(nowMicroseconds);
    s.sleep = std::move(sleep);
    s.haveZero = false;
}

// ---------------------------------------------------------- system queries

int processorCount()
{
    long n = sysconf(_SC_NPROCESSORS_ONLN);
    return n > 0 ? static_cast<int>(n) : 1;
}

uint32_t languageIdFromLocale(const char* locale)
{
    if (!locale || !*locale) return 0;
    std::string l(locale);
    // Drop the encoding and modifier: "de_DE.UTF-8@euro" -> "de_DE".
    l = l.substr(0, l.find_first_of(".@"));
    std::string lang = l.substr(0, l.find('_'));
    std::string region = l.find('_') == std::string::npos ? "" : l.substr(l.find('_') + 1);
    if (lang == "en") return 1033;
    if (lang == "fr") return 1036;
    if (lang == "de") return 1031;
    if (lang == "it") return 1040;
    if (lang == "ja") return 1041;
    if (lang == "nl") return 1043;
    if (lang == "pl") return 1045;
    if (lang == "es") return 10;
    // Chinese needs a region: "zh_TW.UTF-8" gives 1028, while a bare "zh" falls through to 0.
    if (lang == "zh") {
        if (region == "TW" || region == "HK") return 1028;
        if (region == "CN" || region == "SG") return 2052;
    }
    return 0;
}

uint32_t uiLanguageId()
{
    for (const char* var : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* v = std::getenv(var);
        // The first variable that is not empty decides, even when it maps to 0: LC_ALL=C hides
        // LANG=de_DE.
        if (v && *v) return languageIdFromLocale(v);
    }
    return 0;
}

// ----------------------------------------------------------- C runtime rand

namespace {
// Each thread has its own sequence, starting from 1 unless crtSrand is called on that thread.
thread_local uint32_t t_randState = 1;
}

int crtRand()
{
    // Unsigned arithmetic wraps modulo 2^32. From state 1 the new state is 2745024, whose bits 16
    // to 30 give 41.
    t_randState = t_randState * 214013u + 2531011u;
    return static_cast<int>((t_randState >> 16) & 0x7FFF);
}

void crtSrand(uint32_t seed) { t_randState = seed; }

// ------------------------------------------------------------ process exit

std::recursive_mutex& exitGuard()
{
    static std::recursive_mutex* m = new std::recursive_mutex;  // never destroyed: exit may race static destructors
    return *m;
}

void exitProcess(int code)
{
    std::fflush(nullptr);
    // Waits for whoever holds the guard and never unlocks it; being recursive, it lets a holder
    // exit too.
    exitGuard().lock();
    // _exit skips stdio's own flush, so output written while waiting for the guard is flushed
    // here.
    std::fflush(nullptr);
    _exit(code);
}

}  // namespace plat::os
