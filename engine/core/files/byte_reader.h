// Bounds-checked little-endian reading of fixed-layout file data.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace Ozra {

// Little-endian loads from raw bytes; the caller has checked that the bytes exist.
inline uint16_t loadU16LE(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }
inline uint32_t loadU32LE(const uint8_t* p)
{
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}
inline int32_t loadI32LE(const uint8_t* p) { return int32_t(loadU32LE(p)); }
inline float loadF32LE(const uint8_t* p)
{
    uint32_t bits = loadU32LE(p);
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
}

// Reads values from a byte range front to back. Every read checks the bytes left; the first
// read that does not fit fails, leaves the position where it was and makes the reader failed.
class ByteReader {
public:
    ByteReader(const void* data, std::size_t size) : data_(static_cast<const uint8_t*>(data)), size_(size) {}

    std::size_t size() const { return size_; }
    std::size_t position() const { return pos_; }
    std::size_t remaining() const { return size_ - pos_; }
    bool failed() const { return failed_; }

    bool readU32(uint32_t& out)
    {
        if (!fits(4)) return false;
        out = loadU32LE(data_ + pos_);
        pos_ += 4;
        return true;
    }
    bool readI32(int32_t& out)
    {
        uint32_t v;
        if (!readU32(v)) return false;
        out = int32_t(v);
        return true;
    }
    bool readU16(uint16_t& out)
    {
        if (!fits(2)) return false;
        out = loadU16LE(data_ + pos_);
        pos_ += 2;
        return true;
    }
    bool readF32(float& out)
    {
        if (!fits(4)) return false;
        out = loadF32LE(data_ + pos_);
        pos_ += 4;
        return true;
    }
    bool readBytes(void* out, std::size_t count)
    {
        if (!fits(count)) return false;
        if (count) std::memcpy(out, data_ + pos_, count);
        pos_ += count;
        return true;
    }
    // Points at the next count bytes without copying them and steps over them.
    bool view(std::size_t count, const uint8_t*& out)
    {
        if (!fits(count)) return false;
        out = data_ + pos_;
        pos_ += count;
        return true;
    }
    bool skip(std::size_t count)
    {
        if (!fits(count)) return false;
        pos_ += count;
        return true;
    }

private:
    bool fits(std::size_t count)
    {
        if (failed_ || count > size_ - pos_) {
            failed_ = true;
            return false;
        }
        return true;
    }

    const uint8_t* data_;
    std::size_t size_;
    std::size_t pos_ = 0;
    bool failed_ = false;
};

}  // namespace Ozra
