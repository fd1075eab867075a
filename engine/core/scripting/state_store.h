// The in-memory checkpoint store: every participant of a level writes its state under its own key
// when a checkpoint is reached and reads the same values back, in the same order, on a restart.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/maths/maths.h"

class StateStore {
private:
    static constexpr uint32_t kNone = UINT32_MAX;

    // A blob's bytes live in one of the store's chunks and never move; an entry's blobs are
    // chained in append order.
    struct Blob {
        const uint8_t* data;
        uint32_t size;
        uint32_t next;
    };

public:
    StateStore() = default;
    StateStore(const StateStore&) = delete;
    StateStore& operator=(const StateStore&) = delete;

    // Frees every blob and snapshot and empties the maps and lists.
    void clear();
    // Room for about this many more entries and blob bytes, so a participant that saves many values
    // at once grows the store once instead of value by value. Changes nothing that is stored.
    // Without a count of values, a few per entry are assumed.
    void reserve(size_t entries, size_t bytes, size_t values = 0);

    // Appends a participant to the saved-object list; the label is not kept. Callers name the
    // participant by key and label, or by object and label in either order.
    void pushObject(const char* label, uintptr_t key);
    void pushObject(const void* object, const char* label);
    template <class T>
    void pushObject(const char* label, T* object) {
        pushObject(label, reinterpret_cast<uintptr_t>(object));
    }
    // The key at the object cursor, which then advances; 0 past the last pushed key.
    uintptr_t nextObject();
    // Prepares a restore: object and snapshot cursors and every entry's cursor back to 0, links
    // emptied.
    void rewind();

    bool hasEntry(uintptr_t key) const;
    // The values appended so far, over every entry.
    size_t valueCount() const { return blobs_.size(); }
    // The values appended to key's entry; 0 without an entry.
    size_t valueCount(uintptr_t key) const;

    // Appenders: each adds one blob at the end of key's entry, creating the entry when absent.
    // A float goes through putInt as its bit pattern.
    void putInt(uintptr_t key, int32_t value);
    // 8 bytes: identities that are object addresses, which need all their bits.
    void putInt64(uintptr_t key, int64_t value);
    void putBool(uintptr_t key, uint8_t value);
    void putText(uintptr_t key, std::string_view text);
    // The 12 values in storage order as "%f " texts: six decimals survive a restore.
    void putMatrix(uintptr_t key, const Ozra::float3x4& m);
    void putFloat2(uintptr_t key, float a, float b);

    // Readers of blob index (0 = first appended) of key's entry. A blob that was never written
    // reads as 0 or an empty text; a short blob reads zero-filled.
    int32_t readInt(uintptr_t key, int index) const;
    int64_t readInt64(uintptr_t key, int index) const;
    float readFloat(uintptr_t key, int index) const;
    uint8_t readBool(uintptr_t key, int index) const;
    std::string getText(uintptr_t key, int index) const;
    // The same text without a copy, valid as long as the store holds it (its bytes never move).
    std::string_view textView(uintptr_t key, int index) const;
    std::string& readText(std::string& out, uintptr_t key, int index) const;
    // The blob's bytes without a copy (empty when never written); they stay in place until clear.
    std::span<const uint8_t> readBlob(uintptr_t key, int index) const;
    // Reads one entry's blobs in append order, from the first, without finding the entry again
    // for each value; past the last blob (or without an entry) every read gives 0 or an empty text.
    // Valid while the store is neither appended to nor cleared.
    class Sequence {
    public:
        int32_t readInt() { return fixed<int32_t>(); }
        int64_t readInt64() { return fixed<int64_t>(); }
        float readFloat() { return std::bit_cast<float>(readInt()); }
        uint8_t readBool() { return fixed<uint8_t>(); }
        std::string_view textView()
        {
            const std::span<const uint8_t> bytes = next();
            return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
        }
        // The values not read yet.
        size_t left() const { return left_; }

    private:
        friend class StateStore;
        std::span<const uint8_t> next()
        {
            if (left_ == 0) return {};
            const Blob& b = (*blobs_)[at_];
            at_ = b.next;
            --left_;
            return {b.data, b.size};
        }
        // A short blob reads zero-filled.
        template <class T>
        T fixed()
        {
            T value{};
            const std::span<const uint8_t> bytes = next();
            if (bytes.size() >= sizeof value)
                std::memcpy(&value, bytes.data(), sizeof value);
            else if (!bytes.empty())
                std::memcpy(&value, bytes.data(), bytes.size());
            return value;
        }
        const std::vector<Blob>* blobs_ = nullptr;
        uint32_t at_ = kNone;
        size_t left_ = 0;
    };
    Sequence sequence(uintptr_t key) const;
    // Parses a blob written by putMatrix; values that do not parse keep what out held.
    Ozra::float3x4& readStoredMatrix(Ozra::float3x4& out, uintptr_t key, int index) const;
    // Parses a blob written by putFloat2; values that do not parse keep what they held.
    void readFloat2(float& a, float& b, uintptr_t key, int index) const;

    // The entry's read cursor; each of these creates the entry when absent.
    int getCursor(uintptr_t key);
    void setCursor(uintptr_t key, int value);
    void resetCursor(uintptr_t key);

    // Links from saved keys to the objects that now play their part.
    bool hasLink(uintptr_t key) const;  // does not insert
    uintptr_t& link(uintptr_t key);     // inserts 0 when absent; valid until the next insertion
    void setLink(uintptr_t key, uintptr_t value);
    bool isLinked(uintptr_t key);       // value != 0, inserting 0 when absent
    uintptr_t getLink(uintptr_t key);   // inserts 0 when absent
    // The smallest key whose value equals value; 0 when none.
    uintptr_t findLinkKey(uintptr_t value) const;

    // Body snapshots: raw buffers owned by the store, read back in push order.
    void pushSnapshot(std::vector<uint8_t> buffer);
    // The next snapshot, which advances the snapshot cursor; empty past the last one.
    std::span<const uint8_t> nextSnapshot();

private:
    // A hash table from keys to values without removal of single keys: one flat array of slots,
    // so a checkpoint of many participants allocates per growth, not per key.
    template <class V>
    class KeyTable {
    public:
        struct Slot {
            uintptr_t key = 0;
            V value{};
            bool used = false;
        };
        const V* find(uintptr_t key) const;
        // The key's value, inserted as V{} when absent; valid until the next insertion.
        V& at(uintptr_t key, bool* inserted = nullptr);
        void reserve(size_t count);
        void clear();
        size_t size() const { return size_; }
        const std::vector<Slot>& slots() const { return slots_; }

    private:
        size_t home(uintptr_t key) const;
        // The slot holding key, or the empty slot where it would go.
        size_t probe(uintptr_t key) const;
        void grow(size_t capacity);

        std::vector<Slot> slots_;
        size_t size_ = 0;
    };

    struct Entry {
        int cursor = 0;
        uint32_t first = kNone;
        uint32_t last = kNone;
        uint32_t count = 0;
        // The blob last read by index: readers walk forward from it, so reading an entry in order
        // costs one step per value.
        uint32_t seenIndex = 0;
        uint32_t seenBlob = kNone;
    };

    Entry* findEntry(uintptr_t key) const;
    Entry& entry(uintptr_t key);
    void append(uintptr_t key, const void* data, size_t size);
    const Blob* blob(uintptr_t key, int index) const;
    uint8_t* allocateBytes(size_t size);

    mutable std::vector<Entry> entries_;
    KeyTable<uint32_t> entryIndex_;
    // The entry used last: a participant appends and reads several values in a row.
    mutable uintptr_t lastKey_ = 0;
    mutable uint32_t lastEntry_ = kNone;
    std::vector<Blob> blobs_;
    std::vector<std::unique_ptr<uint8_t[]>> chunks_;
    uint8_t* chunkFree_ = nullptr;
    size_t chunkLeft_ = 0;
    size_t nextChunkSize_ = 4096;

    KeyTable<uintptr_t> links_;
    std::vector<uintptr_t> objects_;
    size_t objectCursor_ = 0;
    std::vector<std::vector<uint8_t>> snapshots_;
    size_t snapshotCursor_ = 0;
};
