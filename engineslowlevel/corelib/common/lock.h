// Critical sections, the scoped lock over them and the interlocked counters.
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/os/os.h"

namespace Ozra {

// Recursive, as the engine's locks are throughout (nested loads re-enter).
using CriticalSection = plat::os::CriticalSection;

// Holds a critical section from construction until release or destruction.
class ScopedLock {
public:
    explicit ScopedLock(CriticalSection* section) : section_(section), held_(section != nullptr)
    {
        if (section_) section_->enter();
    }
    explicit ScopedLock(CriticalSection& section) : ScopedLock(&section) {}
    ~ScopedLock() { release(); }
    void release()
    {
        if (held_) {
            held_ = false;
            section_->leave();
        }
    }
    ScopedLock(const ScopedLock&) = delete;
    ScopedLock& operator=(const ScopedLock&) = delete;

private:
    CriticalSection* section_;
    bool held_;
};

// One locked read-modify-write each: increment returns the value before,
// decrement the value after.
inline int32_t atomicIncrement(int32_t* p) { return std::atomic_ref<int32_t>(*p).fetch_add(1); }
inline int32_t atomicDecrement(int32_t* p) { return std::atomic_ref<int32_t>(*p).fetch_sub(1) - 1; }

}  // namespace Ozra
