/*
 * Keeps saved state in memory as lists of raw values per key, to be read back by index or in
 * order. Each put copies its bytes into a chunk, adds a record to one shared blob list and links
 * that record to the end of its key's chain. Reads find the key through a hash table, with a
 * shortcut for the key used last, and follow the chain. Objects and snapshots are separate queues
 * with read cursors, and links map one key to another. Writing comes first, then rewind() before
 * the queues are read again from the start.
 */
#include "engine/core/scripting/state_store.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

// Appends one value in "%f" form (as the C locale prints it) followed by the given separator.
void appendFloat(std::string& text, float value, const char* separator) {
    char buffer[64];
    if (std::isfinite(value)) {
        // to_chars with a precision prints as "%.6f" does, without the formatting machinery.
        const std::to_chars_result r =
            std::to_chars(buffer, buffer + sizeof buffer, static_cast<double>(value), std::chars_format::fixed, 6);
        if (r.ec == std::errc()) {
            text.append(buffer, r.ptr);
            text.append(separator);
            return;
        }
    }
    // Infinities and NaNs come here and print as words. snprintf returns the length it wanted, not
    // what it wrote, so the count is capped at the 63 characters the buffer can hold.
    int n = std::snprintf(buffer, sizeof buffer, "%f%s", static_cast<double>(value), separator);
    if (n > 0) text.append(buffer, static_cast<size_t>(std::min<int>(n, sizeof buffer - 1)));
}

// Reads up to count numbers separated by white space, as sscanf's "%f %f ..." does for the text
// appendFloat writes; the first that does not parse ends the reading, leaving it and the rest.
void parseFloats(std::string_view text, float* out, int count) {
    const char* p = text.data();
    const char* end = p + text.size();
    for (int i = 0; i < count; ++i) {
        while (p < end && (*p == ' ' || (*p >= '\t' && *p <= '\r'))) ++p;
        float value = 0;
        const std::from_chars_result r = std::from_chars(p, end, value);
        // Elements not reached keep what the caller had in them: a text with two numbers read into
        // a matrix changes out[0] and out[1] only.
        if (r.ec == std::errc::invalid_argument) return;
        if (r.ec == std::errc::result_out_of_range) {
            // As strtof: an overflow reads as an infinity, an underflow as zero.
            value = std::strtof(std::string(p, r.ptr).c_str(), nullptr);
        }
        out[i] = value;
        p = r.ptr;
    }
}

// Chunks of blob bytes grow to this size; a larger blob gets a chunk of its own.
constexpr size_t kLargestChunk = 256 * 1024;

}  // namespace

// ---------------------------------------------------------------- key table

template <class V>
size_t StateStore::KeyTable<V>::home(uintptr_t key) const {
    // Keys are object addresses: the multiply spreads their low bits over the table.
    const uint64_t h = uint64_t(key) * 0x9E3779B97F4A7C15ull;
    // The mask works only while the slot count is a power of two, which at() and reserve() keep by
    // doubling from 16. The upper half of the product is used because its low bits depend on the
    // key's low bits alone: addresses aligned to 16 would otherwise all start at slot 0 of 16.
    return size_t(h >> 32) & (slots_.size() - 1);
}

// Gives the slot that holds key, or the free slot where it belongs. The loop has no other end, so
// the table must have slots and at least one of them free.
template <class V>
size_t StateStore::KeyTable<V>::probe(uintptr_t key) const {
    const size_t mask = slots_.size() - 1;
    size_t i = home(key);
    while (slots_[i].used && slots_[i].key != key) i = (i + 1) & mask;
    return i;
}

template <class V>
const V* StateStore::KeyTable<V>::find(uintptr_t key) const {
    // A table that was never filled has no slots, and probe() would index into nothing.
    if (size_ == 0) return nullptr;
    const Slot& slot = slots_[probe(key)];
    return slot.used ? &slot.value : nullptr;
}

// A missing key is added with a zero value. The ninth key in 16 slots makes the table 32, and
// since growing comes before the probe, a reference from an earlier call may be stale after this
// one.
template <class V>
V& StateStore::KeyTable<V>::at(uintptr_t key, bool* inserted) {
    // At most half full, so probes stay short.
    if ((size_ + 1) * 2 > slots_.size()) grow(std::max<size_t>(16, slots_.size() * 2));
    Slot& slot = slots_[probe(key)];
    if (inserted) *inserted = !slot.used;
    if (!slot.used) {
        slot = Slot{key, V{}, true};
        ++size_;
    }
    return slot.value;
}

// Sizes for count keys in total, not count more. For 100 keys the capacity doubles from 16 until
// it reaches 256, the first that leaves half the slots free.
template <class V>
void StateStore::KeyTable<V>::reserve(size_t count) {
    size_t capacity = std::max<size_t>(16, slots_.size());
    while (count * 2 > capacity) capacity *= 2;
    if (capacity > slots_.size()) grow(capacity);
}

template <class V>
void StateStore::KeyTable<V>::grow(size_t capacity) {
    std::vector<Slot> old(capacity);
    // The swap has to come first: probe() then works on the new, empty slots, and each key gets a
    // new home because the mask has changed.
    old.swap(slots_);
    for (const Slot& s : old) {
        if (s.used) slots_[probe(s.key)] = s;
    }
}

// The slots stay allocated for refilling, unlike StateStore::clear(), which replaces the whole
// table.
template <class V>
void StateStore::KeyTable<V>::clear() {
    std::fill(slots_.begin(), slots_.end(), Slot{});
    size_ = 0;
}

// ---------------------------------------------------------------- store

void StateStore::clear() {
    // Assigning fresh members releases their memory, not only their contents.
    entries_ = decltype(entries_)();
    entryIndex_ = KeyTable<uint32_t>();
    lastKey_ = 0;
    // The shortcut must go together with the entries, or findEntry() would index an empty list.
    lastEntry_ = kNone;
    blobs_ = decltype(blobs_)();
    chunks_ = decltype(chunks_)();
    chunkFree_ = nullptr;
    chunkLeft_ = 0;
    nextChunkSize_ = 4096;
    links_ = KeyTable<uintptr_t>();
    objects_ = decltype(objects_)();
    objectCursor_ = 0;
    snapshots_ = decltype(snapshots_)();
    snapshotCursor_ = 0;
}

namespace {

// Room for more items without giving up the doubling of the list's growth (many small reserves
// in a row would otherwise copy the list each time).
template <class List>
void reserveMore(List& list, size_t more) {
    // A full list of 100 asked for one more gets room for 200, not 101.
    const size_t wanted = list.size() + more;
    if (wanted > list.capacity()) list.reserve(std::max(wanted, list.capacity() * 2));
}

}  // namespace

void StateStore::reserve(size_t entries, size_t bytes, size_t values) {
    reserveMore(entries_, entries);
    entryIndex_.reserve(entryIndex_.size() + entries);
    links_.reserve(links_.size() + entries);
    reserveMore(objects_, entries);
    reserveMore(blobs_, values ? values : entries * 4);
    // The next chunk holds all of it, so the bytes are not spread over many small chunks.
    if (bytes > chunkLeft_) nextChunkSize_ = std::max(nextChunkSize_, bytes);
}

void StateStore::pushObject(const char* label, uintptr_t key) {
    objects_.push_back(key);
}

void StateStore::pushObject(const void* object, const char* label) {
    objects_.push_back(reinterpret_cast<uintptr_t>(object));
}

// Returns 0 at the end of the queue, which a stored key of 0 cannot be told from.
uintptr_t StateStore::nextObject() {
    if (objectCursor_ >= objects_.size()) return 0;
    return objects_[objectCursor_++];
}

// Stored values, objects and snapshots stay; only the read positions and the links are reset.
void StateStore::rewind() {
    objectCursor_ = 0;
    snapshotCursor_ = 0;
    for (Entry& e : entries_) e.cursor = 0;
    links_.clear();
}

// Even this const lookup updates the last-key shortcut. The pointer is good until entry() adds
// another key, which may move the list.
StateStore::Entry* StateStore::findEntry(uintptr_t key) const {
    if (lastEntry_ != kNone && lastKey_ == key) return &entries_[lastEntry_];
    const uint32_t* index = entryIndex_.find(key);
    if (!index) return nullptr;
    lastKey_ = key;
    lastEntry_ = *index;
    return &entries_[*index];
}

StateStore::Entry& StateStore::entry(uintptr_t key) {
    if (Entry* e = findEntry(key)) return *e;
    entryIndex_.at(key) = uint32_t(entries_.size());
    entries_.emplace_back();
    lastKey_ = key;
    lastEntry_ = uint32_t(entries_.size() - 1);
    return entries_.back();
}

bool StateStore::hasEntry(uintptr_t key) const {
    return findEntry(key) != nullptr;
}

size_t StateStore::valueCount(uintptr_t key) const {
    const Entry* e = findEntry(key);
    return e ? e->count : 0;
}

// What is left of the old chunk is given up. Chunks never move or shrink, so blob pointers stay
// valid until clear(). Sizes run 4096, 8192 and so on up to 256 KB; after a larger chunk asked for
// by reserve(), the next falls back to 256 KB. The bytes have no alignment, which is why readers
// copy them out.
uint8_t* StateStore::allocateBytes(size_t size) {
    if (size > chunkLeft_) {
        const size_t chunk = std::max(size, nextChunkSize_);
        chunks_.push_back(std::make_unique_for_overwrite<uint8_t[]>(chunk));
        chunkFree_ = chunks_.back().get();
        chunkLeft_ = chunk;
        nextChunkSize_ = std::min(std::max(nextChunkSize_ * 2, kLargestChunk / 64), kLargestChunk);
    }
    uint8_t* bytes = chunkFree_;
    chunkFree_ += size;
    chunkLeft_ -= size;
    return bytes;
}

// An empty value still gets a record, with null data, so it counts and keeps its index. Putting to
// A, B, A makes records 0, 1 and 2, with record 0 pointing on to 2.
void StateStore::append(uintptr_t key, const void* data, size_t size) {
    uint8_t* bytes = nullptr;
    if (size) {
        // Most values fit the current chunk: no call for them.
        if (size <= chunkLeft_) {
            bytes = chunkFree_;
            chunkFree_ += size;
            chunkLeft_ -= size;
        } else {
            bytes = allocateBytes(size);
        }
        std::memcpy(bytes, data, size);
    }
    const uint32_t id = uint32_t(blobs_.size());
    blobs_.push_back(Blob{bytes, uint32_t(size), kNone});
    Entry& e = lastEntry_ != kNone && lastKey_ == key ? entries_[lastEntry_] : entry(key);
    if (e.last == kNone)
        e.first = id;
    else
        blobs_[e.last].next = id;
    e.last = id;
    ++e.count;
}

// Resumes from the record this key was last read at, so reading in rising order takes one step per
// value. After index 5, index 7 takes two steps, while index 3 starts again from the first. That
// position is written even in a const read, so two threads may not read one store at once.
const StateStore::Blob* StateStore::blob(uintptr_t key, int index) const {
    Entry* e = findEntry(key);
    if (!e || index < 0 || uint32_t(index) >= e->count) return nullptr;
    uint32_t at = e->first;
    uint32_t i = 0;
    if (e->seenBlob != kNone && e->seenIndex <= uint32_t(index)) {
        at = e->seenBlob;
        i = e->seenIndex;
    }
    for (; i < uint32_t(index); ++i) at = blobs_[at].next;
    e->seenIndex = i;
    e->seenBlob = at;
    return &blobs_[at];
}

void StateStore::putInt(uintptr_t key, int32_t value) {
    append(key, &value, sizeof value);
}

void StateStore::putInt64(uintptr_t key, int64_t value) {
    append(key, &value, sizeof value);
}

void StateStore::putBool(uintptr_t key, uint8_t value) {
    append(key, &value, sizeof value);
}

void StateStore::putText(uintptr_t key, std::string_view text) {
    append(key, text.data(), text.size());
}

// Six decimals are kept, so 0.0000001 comes back as 0.
void StateStore::putMatrix(uintptr_t key, const Ozra::float3x4& m) {
    std::string text;
    text.reserve(12 * 16);
    for (float v : m.m) appendFloat(text, v, " ");
    putText(key, text);
}

void StateStore::putFloat2(uintptr_t key, float a, float b) {
    std::string text;
    appendFloat(text, a, " ");
    appendFloat(text, b, "");
    putText(key, text);
}

// A missing value reads as 0. A shorter one fills only the first bytes and a longer one is cut to
// four.
int32_t StateStore::readInt(uintptr_t key, int index) const {
    int32_t value = 0;
    if (const Blob* b = blob(key, index); b && b->size) std::memcpy(&value, b->data, std::min<size_t>(b->size, sizeof value));
    return value;
}

int64_t StateStore::readInt64(uintptr_t key, int index) const {
    int64_t value = 0;
    if (const Blob* b = blob(key, index); b && b->size) std::memcpy(&value, b->data, std::min<size_t>(b->size, sizeof value));
    return value;
}

// Points at the store's own list instead of copying it, so it must not outlive the store.
StateStore::Sequence StateStore::sequence(uintptr_t key) const {
    Sequence sequence;
    sequence.blobs_ = &blobs_;
    if (const Entry* e = findEntry(key)) {
        sequence.at_ = e->first;
        sequence.left_ = e->count;
    }
    return sequence;
}

// Takes the four stored bytes as a float's bits: 0x3F800000 reads as 1.0. Numbers put as text need
// readFloat2().
float StateStore::readFloat(uintptr_t key, int index) const {
    return std::bit_cast<float>(readInt(key, index));
}

uint8_t StateStore::readBool(uintptr_t key, int index) const {
    const Blob* b = blob(key, index);
    return b && b->size ? b->data[0] : 0;
}

std::span<const uint8_t> StateStore::readBlob(uintptr_t key, int index) const {
    const Blob* b = blob(key, index);
    return b ? std::span<const uint8_t>(b->data, b->size) : std::span<const uint8_t>();
}

std::string StateStore::getText(uintptr_t key, int index) const {
    const std::span<const uint8_t> bytes = readBlob(key, index);
    if (bytes.empty()) return std::string();
    return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

// The view points into the chunk itself: later puts leave it valid, clear() does not.
std::string_view StateStore::textView(uintptr_t key, int index) const {
    const std::span<const uint8_t> bytes = readBlob(key, index);
    return std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

std::string& StateStore::readText(std::string& out, uintptr_t key, int index) const {
    out = getText(key, index);
    return out;
}

Ozra::float3x4& StateStore::readStoredMatrix(Ozra::float3x4& out, uintptr_t key, int index) const {
    parseFloats(textView(key, index), out.m, 12);
    return out;
}

void StateStore::readFloat2(float& a, float& b, uintptr_t key, int index) const {
    // Starting from the caller's values lets a missing or broken number leave its variable
    // unchanged.
    float values[2] = {a, b};
    parseFloats(textView(key, index), values, 2);
    a = values[0];
    b = values[1];
}

// Asking for the cursor of an unknown key adds an entry, so hasEntry() is true for it afterwards.
int StateStore::getCursor(uintptr_t key) {
    return entry(key).cursor;
}

void StateStore::setCursor(uintptr_t key, int value) {
    entry(key).cursor = value;
}

void StateStore::resetCursor(uintptr_t key) {
    entry(key).cursor = 0;
}

bool StateStore::hasLink(uintptr_t key) const {
    return links_.find(key) != nullptr;
}

uintptr_t& StateStore::link(uintptr_t key) {
    return links_.at(key);
}

void StateStore::setLink(uintptr_t key, uintptr_t value) {
    links_.at(key) = value;
}

// Unlike hasLink(), this adds a zero link for an unknown key, as link() and getLink() do.
bool StateStore::isLinked(uintptr_t key) {
    return links_.at(key) != 0;
}

uintptr_t StateStore::getLink(uintptr_t key) {
    return links_.at(key);
}

// Scans every slot. Taking the smallest key makes the answer independent of slot order when
// several keys share a value; 0 means none was found.
uintptr_t StateStore::findLinkKey(uintptr_t value) const {
    bool found = false;
    uintptr_t smallest = 0;
    for (const auto& slot : links_.slots()) {
        if (slot.used && slot.value == value && (!found || slot.key < smallest)) {
            smallest = slot.key;
            found = true;
        }
    }
    return smallest;
}

void StateStore::pushSnapshot(std::vector<uint8_t> buffer) {
    snapshots_.push_back(std::move(buffer));
}

// An empty span marks the end, but an empty snapshot looks the same.
std::span<const uint8_t> StateStore::nextSnapshot() {
    if (snapshotCursor_ >= snapshots_.size()) return {};
    return snapshots_[snapshotCursor_++];
}
