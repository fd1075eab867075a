// A fuzz input read front to back: bytes, and texts of the input's own bytes; past its end
// everything reads 0 or empty.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

struct FuzzInput {
    const uint8_t* data;
    size_t size;
    size_t at = 0;
    uint8_t byte() { return at < size ? data[at++] : 0; }
    bool more() const { return at < size; }
    // Up to most bytes of the input as a text, its length taken from the byte before them.
    std::string raw(size_t most)
    {
        const size_t length = std::min<size_t>(byte() % (most + 1), size - std::min(at, size));
        std::string out(reinterpret_cast<const char*>(data + at), length);
        at += length;
        return out;
    }
};
