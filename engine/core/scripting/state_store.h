// The in-memory checkpoint store: every participant of a level writes its state under its own key
// when a checkpoint is reached and reads the same values back, in the same order, on a restart.
#pragma once

#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/maths/maths.h"

class StateStore {
public:
    StateStore() = default;

    // Frees every blob and snapshot and empties the maps and lists.
    void clear();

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

    // Appenders: each adds one blob at the end of key's entry, creating the entry when absent.
    // A float goes through putInt as its bit pattern.
    void putInt(uintptr_t key, int32_t value);
    void putBool(uintptr_t key, uint8_t value);
    void putText(uintptr_t key, std::string_view text);
    // The 12 values in storage order as "%f " texts: six decimals survive a restore.
    void putMatrix(uintptr_t key, const Ozra::float3x4& m);
    void putFloat2(uintptr_t key, float a, float b);

    // Readers of blob index (0 = first appended) of key's entry. A blob that was never written
    // reads as 0 or an empty text; a short blob reads zero-filled.
    int32_t readInt(uintptr_t key, int index) const;
    float readFloat(uintptr_t key, int index) const;
    uint8_t readBool(uintptr_t key, int index) const;
    std::string getText(uintptr_t key, int index) const;
    // The same text without a copy, valid until key's entry is appended to.
    std::string_view textView(uintptr_t key, int index) const;
    std::string& readText(std::string& out, uintptr_t key, int index) const;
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
    uintptr_t& link(uintptr_t key);     // inserts 0 when absent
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
    // An entry's blobs back to back in one buffer; blob i ends at ends[i].
    struct Entry {
        int cursor = 0;
        std::vector<uint8_t> bytes;
        std::vector<uint32_t> ends;
    };

    void append(uintptr_t key, const void* data, size_t size);
    // Blob index of key's entry; false when there is none.
    bool blob(uintptr_t key, int index, std::span<const uint8_t>& out) const;
    Entry& entry(uintptr_t key);
    const Entry* findEntry(uintptr_t key) const;

    std::map<uintptr_t, Entry> entries_;
    std::map<uintptr_t, uintptr_t> links_;
    std::vector<uintptr_t> objects_;
    size_t objectCursor_ = 0;
    std::vector<std::vector<uint8_t>> snapshots_;
    size_t snapshotCursor_ = 0;
};
