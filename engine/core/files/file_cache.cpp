// The shared block cache of the file system.
#include "engine/core/files/file_cache.h"

#include <algorithm>
#include <cstring>

namespace Ozra {

FileCache::FileCache(int blockCount, int blockSize) : blockSize_(blockSize), blocks_(static_cast<size_t>(blockCount))
{
    for (Block& b : blocks_) b.data.reset(new uint8_t[static_cast<size_t>(blockSize)]);
}

uint64_t FileCache::read(IFile* key, uint64_t position, uint64_t count, void* destination)
{
    ScopedLock lock(section_);
    auto* out = static_cast<uint8_t*>(destination);
    uint64_t delivered = 0;
    while (count > 0) {
        // Find the block holding the position; remember the least recently used one.
        Block* hit = nullptr;
        Block* oldest = &blocks_[0];
        for (Block& b : blocks_) {
            if (b.key == key && position >= b.offset && position < b.offset + static_cast<uint64_t>(b.valid)) {
                hit = &b;
                break;
            }
            if (b.lastUse < oldest->lastUse) oldest = &b;
        }
        if (!hit) {
            hit = oldest;
            hit->key = key;
            hit->offset = position - position % static_cast<uint64_t>(blockSize_);
            key->seek(hit->offset);
            hit->valid = static_cast<int>(key->read(hit->data.get(), static_cast<uint32_t>(blockSize_)));
            bytesFromDisk_ += static_cast<uint64_t>(hit->valid);
            if (position >= hit->offset + static_cast<uint64_t>(hit->valid)) break;
        }
        uint64_t inBlock = position - hit->offset;
        uint64_t take = std::min<uint64_t>(count, static_cast<uint64_t>(hit->valid) - inBlock);
        std::memcpy(out + delivered, hit->data.get() + inBlock, static_cast<size_t>(take));
        delivered += take;
        position += take;
        count -= take;
        bytesServed_ += take;
        hit->lastUse = ++useCounter_;
    }
    return delivered;
}

void FileCache::forget(IFile* key)
{
    ScopedLock lock(section_);
    for (Block& b : blocks_) {
        if (b.key == key) {
            b.key = nullptr;
            b.lastUse = 0;
        }
    }
}

uint64_t FileCache::bytesFromDisk()
{
    ScopedLock lock(section_);
    return bytesFromDisk_;
}

uint64_t FileCache::bytesServed()
{
    ScopedLock lock(section_);
    return bytesServed_;
}

IFile* FileCache::blockKey(int index)
{
    ScopedLock lock(section_);
    return blocks_[static_cast<size_t>(index)].key;
}

uint64_t FileCache::blockOffset(int index)
{
    ScopedLock lock(section_);
    return blocks_[static_cast<size_t>(index)].offset;
}

}  // namespace Ozra
