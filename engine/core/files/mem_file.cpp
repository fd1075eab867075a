/*
 * Reads and writes copy between the caller's buffer and the block at one shared position, and
 * available() cuts each count to the bytes left, so the block never grows.
 */
#include "engine/core/files/mem_file.h"

#include <algorithm>
#include <cstring>

namespace Ozra {

MemFile::MemFile(void* data, uint32_t size, int flags, std::string name) : MemFile(data, size, flags, std::move(name), nullptr)
{
}

MemFile::MemFile(void* data, uint32_t size, int flags, std::string name, std::shared_ptr<const void> owner)
    : data_(static_cast<uint8_t*>(data)), size_(size), flags_(flags), name_(std::move(name)), owner_(std::move(owner))
{
}

uint32_t MemFile::available(uint32_t count) const
{
    // Comes first because the subtraction below is unsigned: position 12 in a block of 10 would
    // wrap to a huge count.
    if (position_ >= size_) return 0;
    return uint32_t(std::min<uint64_t>(count, size_ - position_));
}

uint64_t MemFile::read(void* buffer, uint32_t count)
{
    const uint32_t n = available(count);
    if (n) std::memcpy(buffer, data_ + position_, n);
    position_ += n;
    return n;
}

uint64_t MemFile::write(const void* buffer, uint32_t count)
{
    if (!(flags_ & kFileWrite)) return 0;
    const uint32_t n = available(count);
    if (n) std::memcpy(data_ + position_, buffer, n);
    position_ += n;
    return n;
}

// The copy shares the block but starts at position 0.
IFile* MemFile::reopen() { return new MemFile(data_, size_, flags_, name_, owner_); }

}  // namespace Ozra
