// Tables that hand out small stable integer ids: HandleTable keeps pointers,
// SlotArray keeps records by value. The id of a thing is the index of its slot;
// freed ids are reused.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <new>
#include <utility>

#include "engine/core/maths/aligned_alloc.h"

namespace Ozra::RenderScene {

namespace slot_tables {

// The capacity an insertion into a full table grows to.
inline int32_t grownCapacity(int32_t capacity) { return 2 * (capacity > 4 ? capacity : 4); }

// The counts both tables keep: the slot the next insertion starts at, used slots, all slots.
class Counts {
public:
    int32_t count() const { return count_; }
    int32_t capacity() const { return capacity_; }
    int32_t next() const { return next_; }

protected:
    // Removal: a full table starts its next search at the freed id.
    void freed(int32_t id)
    {
        if (count_ == capacity_) next_ = id;
        --count_;
    }
    void emptied()
    {
        count_ = 0;
        next_ = 0;
    }

    int32_t next_ = 0;
    int32_t count_ = 0;
    int32_t capacity_ = 0;
};

}  // namespace slot_tables

// Pointers by id. A null entry is a free slot; the entry behind the last slot
// holds the marker 1 so that a scan for the next used entry needs no bounds check.
template <class T>
class HandleTable : public slot_tables::Counts {
public:
    HandleTable() = default;
    ~HandleTable() { std::free(entries_); }
    HandleTable(const HandleTable&) = delete;
    HandleTable& operator=(const HandleTable&) = delete;

    int32_t insert(T* pointer)
    {
        if (count_ == capacity_) grow();
        while (entries_[next_]) next_ = next_ + 1 == capacity_ ? 0 : next_ + 1;
        entries_[next_] = pointer;
        ++count_;
        return next_;
    }

    // Frees the slot; ids that are out of range or already free are ignored.
    void remove(int32_t id)
    {
        if (id < 0 || id >= capacity_ || !entries_[id]) return;
        entries_[id] = nullptr;
        freed(id);
    }

    // The pointer in slot id, or null for a free or out-of-range id.
    T* operator[](int32_t id) const { return id >= 0 && id < capacity_ ? entries_[id] : nullptr; }

    // Calls fn(id, pointer) for every used slot in ascending order.
    template <class Fn>
    void forEach(Fn&& fn) const
    {
        if (!entries_) return;
        for (int32_t i = nextUsed(0); i < capacity_; i = nextUsed(i + 1)) fn(i, entries_[i]);
    }

    // Frees every slot, keeping the storage.
    void clear()
    {
        for (int32_t i = 0; i < capacity_; ++i) entries_[i] = nullptr;
        emptied();
    }

private:
    static T* marker() { return reinterpret_cast<T*>(uintptr_t(1)); }

    int32_t nextUsed(int32_t i) const
    {
        while (!entries_[i]) ++i;  // the marker at capacity ends the scan
        return i;
    }

    void grow()
    {
        int32_t capacity = slot_tables::grownCapacity(capacity_);
        auto** entries = static_cast<T**>(std::malloc(sizeof(T*) * (size_t(capacity) + 1)));
        if (!entries) throwBadAlloc();
        for (int32_t i = 0; i < capacity; ++i) entries[i] = i < capacity_ ? entries_[i] : nullptr;
        entries[capacity] = marker();
        std::free(entries_);
        entries_ = entries;
        capacity_ = capacity;
    }

    T** entries_ = nullptr;
};

// Records by id, each slot with a used flag; only used slots hold a constructed record.
template <class T>
class SlotArray : public slot_tables::Counts {
public:
    SlotArray() = default;
    ~SlotArray()
    {
        clear();
        std::free(records_);
        std::free(used_);
    }
    SlotArray(const SlotArray&) = delete;
    SlotArray& operator=(const SlotArray&) = delete;

    int32_t insert(const T& source)
    {
        if (count_ == capacity_) grow();
        while (used_[next_]) next_ = next_ + 1 == capacity_ ? 0 : next_ + 1;
        new (&records_[next_]) T(source);
        used_[next_] = 1;
        ++count_;
        return next_;
    }

    // Destroys the record and frees the slot; ids that are out of range or free are ignored.
    void remove(int32_t id)
    {
        if (!isUsed(id)) return;
        records_[id].~T();
        used_[id] = 0;
        freed(id);
    }

    bool isUsed(int32_t id) const { return id >= 0 && id < capacity_ && used_[id]; }
    T& operator[](int32_t id) { return records_[id]; }
    const T& operator[](int32_t id) const { return records_[id]; }

    // Calls fn(id, record) for every used slot in ascending order.
    template <class Fn>
    void forEach(Fn&& fn)
    {
        for (int32_t i = 0; i < capacity_; ++i)
            if (used_[i]) fn(i, records_[i]);
    }

    // Destroys every record, keeping the storage.
    void clear()
    {
        for (int32_t i = 0; i < capacity_; ++i) {
            if (!used_[i]) continue;
            records_[i].~T();
            used_[i] = 0;
        }
        emptied();
    }

private:
    // Records keep their ids: each used record is copied to the same index of the new array.
    void grow()
    {
        int32_t capacity = slot_tables::grownCapacity(capacity_);
        auto* records = static_cast<T*>(std::aligned_alloc(alignof(T) > 16 ? alignof(T) : 16, roundUp(sizeof(T) * size_t(capacity))));
        auto* used = static_cast<uint8_t*>(std::calloc(size_t(capacity), 1));
        if (!records || !used) {
            std::free(records);
            std::free(used);
            throwBadAlloc();
        }
        for (int32_t i = 0; i < capacity_; ++i) {
            used[i] = used_[i];
            if (!used_[i]) continue;
            new (&records[i]) T(records_[i]);
            records_[i].~T();
        }
        std::free(records_);
        std::free(used_);
        records_ = records;
        used_ = used;
        capacity_ = capacity;
    }

    static size_t roundUp(size_t bytes)
    {
        size_t a = alignof(T) > 16 ? alignof(T) : 16;
        return (bytes + a - 1) / a * a;
    }

    T* records_ = nullptr;
    uint8_t* used_ = nullptr;
};

}  // namespace Ozra::RenderScene
