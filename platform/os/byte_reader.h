// Bounds-checked little-endian reading of fixed-layout file data, for every file reader.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>

namespace plat::os {

// Little-endian loads from raw bytes; the caller has checked that the bytes exist.
inline uint16_t loadU16LE(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }
inline uint32_t loadU32LE(const uint8_t* p)
{
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}
inline int32_t loadI32LE(const uint8_t* p) { return int32_t(loadU32LE(p)); }
inline uint64_t loadU64LE(const uint8_t* p) { return uint64_t(loadU32LE(p)) | (uint64_t(loadU32LE(p + 4)) << 32); }
inline float loadF32LE(const uint8_t* p)
{
    uint32_t bits = loadU32LE(p);
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
}

// Reads values from a byte range front to back. Every read checks the bytes left; the first
// read that does not fit fails, leaves the position where it was and makes the reader failed,
// so a run of reads can be checked once at its end.
class ByteReader {
public:
    ByteReader(const void* data, std::size_t size) : data_(static_cast<const uint8_t*>(data)), size_(size) {}
    explicit ByteReader(std::span<const uint8_t> bytes) : ByteReader(bytes.data(), bytes.size()) {}

    std::size_t size() const { return size_; }
    std::size_t position() const { return pos_; }
    std::size_t remaining() const { return size_ - pos_; }
    bool failed() const { return failed_; }

    bool readU8(uint8_t& out) { return readValue<uint8_t, 1>(out, [](const uint8_t* p) { return *p; }); }
    bool readU16(uint16_t& out) { return readValue<uint16_t, 2>(out, loadU16LE); }
    bool readU32(uint32_t& out) { return readValue<uint32_t, 4>(out, loadU32LE); }
    bool readI32(int32_t& out) { return readValue<int32_t, 4>(out, loadI32LE); }
    bool readU64(uint64_t& out) { return readValue<uint64_t, 8>(out, loadU64LE); }
    bool readF32(float& out) { return readValue<float, 4>(out, loadF32LE); }

    // Copies the next count bytes out.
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
    bool view(std::size_t count, std::span<const uint8_t>& out)
    {
        const uint8_t* p;
        if (!view(count, p)) return false;
        out = {p, count};
        return true;
    }
    // Text up to the next zero byte, which is stepped over too; fails when no zero byte follows.
    bool readCString(std::string_view& out)
    {
        const void* zero = failed_ || pos_ == size_ ? nullptr : std::memchr(data_ + pos_, 0, size_ - pos_);
        if (!zero) {
            failed_ = true;
            return false;
        }
        const std::size_t length = std::size_t(static_cast<const uint8_t*>(zero) - (data_ + pos_));
        out = {reinterpret_cast<const char*>(data_ + pos_), length};
        pos_ += length + 1;
        return true;
    }
    bool skip(std::size_t count)
    {
        if (!fits(count)) return false;
        pos_ += count;
        return true;
    }
    // Moves to a position from the start; the end itself is a valid position.
    bool seek(std::size_t position)
    {
        if (failed_ || position > size_) {
            failed_ = true;
            return false;
        }
        pos_ = position;
        return true;
    }

    // Random access for formats whose parts point at each other by offset: the value at
    // offset, or 0 when it does not fit. Neither the position nor the failed state changes.
    uint16_t u16At(uint64_t offset) const { return fitsAt(offset, 2) ? loadU16LE(data_ + offset) : 0; }
    uint32_t u32At(uint64_t offset) const { return fitsAt(offset, 4) ? loadU32LE(data_ + offset) : 0; }

private:
    bool fits(std::size_t count)
    {
        if (failed_ || count > size_ - pos_) {
            failed_ = true;
            return false;
        }
        return true;
    }
    bool fitsAt(uint64_t offset, std::size_t count) const { return offset <= size_ && size_ - offset >= count; }

    template <class T, std::size_t N, class Load>
    bool readValue(T& out, Load load)
    {
        if (!fits(N)) return false;
        out = load(data_ + pos_);
        pos_ += N;
        return true;
    }

    const uint8_t* data_;
    std::size_t size_;
    std::size_t pos_ = 0;
    bool failed_ = false;
};

}  // namespace plat::os
