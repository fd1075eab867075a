#include "engine/core/scripting/state_store.h"

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstring>

namespace {

// Appends one value in "%f" form followed by the given separator.
void appendFloat(std::string& text, float value, const char* separator) {
    char buffer[64];
    int n = std::snprintf(buffer, sizeof buffer, "%f%s", static_cast<double>(value), separator);
    if (n > 0) text.append(buffer, static_cast<size_t>(std::min<int>(n, sizeof buffer - 1)));
}

}  // namespace

void StateStore::clear() {
    entries_.clear();
    links_.clear();
    objects_.clear();
    objects_.shrink_to_fit();
    objectCursor_ = 0;
    snapshots_.clear();
    snapshots_.shrink_to_fit();
    snapshotCursor_ = 0;
}

void StateStore::pushObject(const char* label, uintptr_t key) {
    objects_.push_back(key);
}

void StateStore::pushObject(const void* object, const char* label) {
    objects_.push_back(reinterpret_cast<uintptr_t>(object));
}

uintptr_t StateStore::nextObject() {
    if (objectCursor_ >= objects_.size()) return 0;
    return objects_[objectCursor_++];
}

void StateStore::rewind() {
    objectCursor_ = 0;
    snapshotCursor_ = 0;
    for (auto& [key, entry] : entries_) entry.cursor = 0;
    links_.clear();
}

bool StateStore::hasEntry(uintptr_t key) const {
    return entries_.contains(key);
}

StateStore::Entry& StateStore::entry(uintptr_t key) {
    return entries_[key];
}

const StateStore::Entry* StateStore::findEntry(uintptr_t key) const {
    auto it = entries_.find(key);
    return it == entries_.end() ? nullptr : &it->second;
}

void StateStore::append(uintptr_t key, const void* data, size_t size) {
    const auto* bytes = static_cast<const uint8_t*>(data);
    Entry& e = entry(key);
    e.bytes.insert(e.bytes.end(), bytes, bytes + size);
    e.ends.push_back(static_cast<uint32_t>(e.bytes.size()));
}

bool StateStore::blob(uintptr_t key, int index, std::span<const uint8_t>& out) const {
    const Entry* e = findEntry(key);
    if (!e || index < 0 || static_cast<size_t>(index) >= e->ends.size()) return false;
    const size_t begin = index == 0 ? 0 : e->ends[static_cast<size_t>(index) - 1];
    out = std::span<const uint8_t>(e->bytes.data() + begin, e->ends[static_cast<size_t>(index)] - begin);
    return true;
}

void StateStore::putInt(uintptr_t key, int32_t value) {
    append(key, &value, sizeof value);
}

void StateStore::putBool(uintptr_t key, uint8_t value) {
    append(key, &value, sizeof value);
}

void StateStore::putText(uintptr_t key, std::string_view text) {
    append(key, text.data(), text.size());
}

void StateStore::putMatrix(uintptr_t key, const Ozra::float3x4& m) {
    std::string text;
    for (float v : m.m) appendFloat(text, v, " ");
    putText(key, text);
}

void StateStore::putFloat2(uintptr_t key, float a, float b) {
    std::string text;
    appendFloat(text, a, " ");
    appendFloat(text, b, "");
    putText(key, text);
}

int32_t StateStore::readInt(uintptr_t key, int index) const {
    int32_t value = 0;
    std::span<const uint8_t> b;
    if (blob(key, index, b)) std::memcpy(&value, b.data(), std::min(b.size(), sizeof value));
    return value;
}

float StateStore::readFloat(uintptr_t key, int index) const {
    return std::bit_cast<float>(readInt(key, index));
}

uint8_t StateStore::readBool(uintptr_t key, int index) const {
    std::span<const uint8_t> b;
    return blob(key, index, b) && !b.empty() ? b[0] : 0;
}

std::string StateStore::getText(uintptr_t key, int index) const {
    std::span<const uint8_t> b;
    return blob(key, index, b) ? std::string(b.begin(), b.end()) : std::string();
}

std::string_view StateStore::textView(uintptr_t key, int index) const {
    std::span<const uint8_t> b;
    if (!blob(key, index, b)) return {};
    return std::string_view(reinterpret_cast<const char*>(b.data()), b.size());
}

std::string& StateStore::readText(std::string& out, uintptr_t key, int index) const {
    out = getText(key, index);
    return out;
}

Ozra::float3x4& StateStore::readStoredMatrix(Ozra::float3x4& out, uintptr_t key, int index) const {
    std::string text = getText(key, index);
    float* m = out.m;
    std::sscanf(text.c_str(), "%f %f %f %f %f %f %f %f %f %f %f %f ", &m[0], &m[1], &m[2], &m[3], &m[4],
                &m[5], &m[6], &m[7], &m[8], &m[9], &m[10], &m[11]);
    return out;
}

void StateStore::readFloat2(float& a, float& b, uintptr_t key, int index) const {
    std::string text = getText(key, index);
    std::sscanf(text.c_str(), "%f %f", &a, &b);
}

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
    return links_.contains(key);
}

uintptr_t& StateStore::link(uintptr_t key) {
    return links_[key];
}

void StateStore::setLink(uintptr_t key, uintptr_t value) {
    links_[key] = value;
}

bool StateStore::isLinked(uintptr_t key) {
    return links_[key] != 0;
}

uintptr_t StateStore::getLink(uintptr_t key) {
    return links_[key];
}

uintptr_t StateStore::findLinkKey(uintptr_t value) const {
    for (const auto& [key, linked] : links_) {
        if (linked == value) return key;
    }
    return 0;
}

void StateStore::pushSnapshot(std::vector<uint8_t> buffer) {
    snapshots_.push_back(std::move(buffer));
}

std::span<const uint8_t> StateStore::nextSnapshot() {
    if (snapshotCursor_ >= snapshots_.size()) return {};
    return snapshots_[snapshotCursor_++];
}
