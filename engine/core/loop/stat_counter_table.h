// Named statistics counters: a fixed table of 64 entries that game code
// changes through the handle it got at registration.
#pragma once

#include <cstdint>

namespace Ozra {

// One counter; its handle is its address. A null name marks a free entry.
struct StatCounter {
    int32_t value;     // changed with atomicIncrement / atomicDecrement or plain adds
    const char* name;  // null: free
    uint8_t kind;      // given at registration (0 or 1)
};

class StatCounterTable {
public:
    static constexpr int kEntries = 64;

    // The process-wide table, made on first use.
    static StatCounterTable& instance();

    // Takes the first free entry (the value is kept as it is); null when all are in use.
    StatCounter* add(const char* name, uint8_t kind);
    // Frees the entry.
    void remove(StatCounter* handle);

    StatCounter* entry(int index) { return &entries_[index]; }

private:
    StatCounter entries_[kEntries] = {};  // registration and removal happen on the main thread only
};

}  // namespace Ozra
