// The block cache shared by every cached file of the process.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/core/files/file.h"
#include "engineslowlevel/corelib/common/lock.h"

namespace Ozra {

// Whole blocks of files, replaced least recently used first (the lowest index on ties).
// A file is known by its key: the IFile the blocks are read from.
class FileCache {
public:
    FileCache(int blockCount, int blockSize);

    // Copies up to count bytes of key's file at position into destination, reading
    // missing blocks from the file; returns the bytes delivered. Holds the lock throughout.
    uint64_t read(IFile* key, uint64_t position, uint64_t count, void* destination);
    // Frees every block of key, so they are the first taken on the next miss.
    void forget(IFile* key);

    int blockSize() const { return blockSize_; }
    int blockCount() const { return static_cast<int>(blocks_.size()); }
    uint64_t bytesFromDisk();
    uint64_t bytesServed();
    // The key and file offset a block holds (for tests and statistics).
    IFile* blockKey(int index);
    uint64_t blockOffset(int index);

private:
    struct Block {
        IFile* key = nullptr;  // null when free
        std::unique_ptr<uint8_t[]> data;
        uint64_t offset = 0;
        int valid = 0;
        uint64_t lastUse = 0;
        // data holds the bytes from here to valid; those before it went straight to a caller
        // and are read again (the whole block) when a later read hits them.
        int heldFrom = 0;
    };

    static constexpr uint64_t kMaxDirectRead = 16u * 1024 * 1024;
    // Runs of missing blocks this long are not copied into the cache: their blocks are claimed
    // as if kept, and one is read from the file again only when a later read hits it.
    static constexpr uint64_t kUncopiedRun = 1024 * 1024;
    // A miss at a block's start asking for this part of a block or more is read into the
    // caller's memory with the block's rest, rather than copied out of the block.
    static constexpr int kSplitReadDivisor = 4;

    Block* find(IFile* key, uint64_t position);
    Block* oldestBlock();
    // Reads missing whole blocks at position straight into out and keeps a copy of each (or
    // claims them unfilled for a long run); returns the bytes of complete blocks delivered.
    uint64_t readWholeBlocks(IFile* key, uint64_t position, uint64_t count, uint8_t* out);
    // Reads the missing block starting at position with one read: its first count bytes (less
    // than a block) straight into out, the rest into the block, which then holds only that rest.
    // Returns the bytes delivered to out.
    uint64_t readBlockSplit(IFile* key, uint64_t position, uint64_t count, uint8_t* out);

    CriticalSection section_;  // guards everything below
    int blockSize_;
    uint64_t useCounter_ = 0;
    uint64_t bytesFromDisk_ = 0;
    uint64_t bytesServed_ = 0;
    std::vector<Block> blocks_;
};

}  // namespace Ozra
