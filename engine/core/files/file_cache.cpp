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
    const auto blockBytes = static_cast<uint64_t>(blockSize_);
    uint64_t delivered = 0;
    while (count > 0) {
        // Find the block holding the position; remember the least recently used one.
        Block* hit = find(key, position);
        if (!hit && position % blockBytes == 0 && count >= blockBytes) {
            // A run of missing whole blocks is read at once into the caller's memory, then kept.
            uint64_t got = readWholeBlocks(key, position, count, out + delivered);
            delivered += got;
            position += got;
            count -= got;
            if (got > 0) continue;
        }
        if (!hit && position % blockBytes == 0 && count < blockBytes && count * kSplitReadDivisor >= blockBytes) {
            // A large part of a block wanted from its start: that part needs no copy through the block.
            uint64_t got = readBlockSplit(key, position, count, out + delivered);
            delivered += got;
            break;  // all of count, or a short read at the end of the file
        }
        if (hit && position - hit->offset < static_cast<uint64_t>(hit->heldFrom)) {
            // Bytes this block does not hold: the whole block is read now.
            hit->valid = static_cast<int>(key->readAt(hit->offset, hit->data.get(), static_cast<uint32_t>(blockSize_)));
            hit->heldFrom = 0;
            bytesFromDisk_ += static_cast<uint64_t>(hit->valid);
            if (position >= hit->offset + static_cast<uint64_t>(hit->valid)) break;
        }
        if (!hit) {
            hit = oldestBlock();
            hit->heldFrom = 0;
            hit->key = key;
            hit->offset = position - position % blockBytes;
            hit->valid = static_cast<int>(key->readAt(hit->offset, hit->data.get(), static_cast<uint32_t>(blockSize_)));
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

FileCache::Block* FileCache::find(IFile* key, uint64_t position)
{
    for (Block& b : blocks_) {
        if (b.key == key && position >= b.offset && position < b.offset + static_cast<uint64_t>(b.valid)) return &b;
    }
    return nullptr;
}

FileCache::Block* FileCache::oldestBlock()
{
    Block* oldest = &blocks_[0];
    for (Block& b : blocks_) {
        if (b.lastUse < oldest->lastUse) oldest = &b;
    }
    return oldest;
}

uint64_t FileCache::readWholeBlocks(IFile* key, uint64_t position, uint64_t count, uint8_t* out)
{
    // The run: consecutive whole blocks from position that no block holds, at most one read's worth.
    const auto blockBytes = static_cast<uint64_t>(blockSize_);
    const uint64_t limit = std::min<uint64_t>(count, kMaxDirectRead) / blockBytes;
    uint64_t blocks = 1;
    while (blocks < limit && !find(key, position + blocks * blockBytes)) ++blocks;
    uint64_t got = key->readAt(position, out, static_cast<uint32_t>(blocks * blockBytes));
    // Only complete blocks are kept; a short end is read again through a block, as any miss is.
    uint64_t whole = got - got % blockBytes;
    const bool copy = whole < kUncopiedRun;
    for (uint64_t done = 0; done < whole; done += blockBytes) {
        Block* b = oldestBlock();
        b->key = key;
        b->offset = position + done;
        b->valid = blockSize_;
        b->heldFrom = copy ? 0 : blockSize_;
        if (copy) std::memcpy(b->data.get(), out + done, static_cast<size_t>(blockBytes));
        b->lastUse = ++useCounter_;
    }
    bytesFromDisk_ += whole;
    bytesServed_ += whole;
    return whole;
}

uint64_t FileCache::readBlockSplit(IFile* key, uint64_t position, uint64_t count, uint8_t* out)
{
    const auto direct = static_cast<uint32_t>(count);  // below the block size
    Block* b = oldestBlock();
    b->key = key;
    b->offset = position;
    const uint64_t got =
        key->readAtSplit(position, out, direct, b->data.get() + direct, static_cast<uint32_t>(blockSize_) - direct);
    b->valid = static_cast<int>(got);
    b->heldFrom = static_cast<int>(direct);
    b->lastUse = ++useCounter_;
    bytesFromDisk_ += got;
    const uint64_t delivered = std::min<uint64_t>(got, direct);
    bytesServed_ += delivered;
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
