// Chunked bump allocator: serves many small records from 64 KB chunks and frees them all at once.
#pragma once

#include <cstddef>
#include <cstdint>

namespace Ozra {

class BlockAllocator {
public:
    // Every chunk starts with this header; the blocks follow it.
    struct ChunkHeader {
        int64_t used;       // bytes used after the header; kOwnChunk for an oversized request
        ChunkHeader* next;  // next chunk in the list
    };
    static constexpr int64_t kOwnChunk = -1;
    static constexpr int kDefaultChunkSize = 65536;

    explicit BlockAllocator(int chunkSize = kDefaultChunkSize) : chunkSize(chunkSize) {}
    ~BlockAllocator() { freeAll(); }
    BlockAllocator(const BlockAllocator&) = delete;
    BlockAllocator& operator=(const BlockAllocator&) = delete;

    // A block of size bytes aligned to alignment (a power of two); throws std::bad_alloc when
    // memory runs out. A request that cannot fit an empty chunk gets a chunk of its own.
    void* alloc(std::size_t size, std::size_t alignment);
    // Frees every chunk.
    void freeAll();

    int chunkSize;
    ChunkHeader* first = nullptr;
    ChunkHeader* last = nullptr;
};

}  // namespace Ozra
