/*
 * Carves blocks from the last chunk of a linked list by moving its used count forward, and starts
 * a new chunk when the worst-case padding might not fit. Oversized requests go to the front of the
 * list, so the chunk being filled stays last. Single blocks are not given back; freeAll walks the
 * list and releases everything together.
 */
#include "engine/core/maths/block_allocator.h"

#include <cstdlib>

#include "engine/core/maths/aligned_alloc.h"


namespace Ozra {

namespace {

// Works for powers of two only: 13 with alignment 8 gives 20 with its low three bits cleared, 16.
uintptr_t alignUp(uintptr_t p, std::size_t alignment) { return (p + alignment - 1) & ~uintptr_t(alignment - 1); }

void* mallocOrThrow(std::size_t size)
{
    void* p = std::malloc(size);
    if (!p) throwBadAlloc();
    return p;
}

}  // namespace

void* BlockAllocator::alloc(std::size_t size, std::size_t alignment)
{
    const std::size_t header = sizeof(ChunkHeader);
    const std::size_t chunk = static_cast<std::size_t>(chunkSize);
    // Oversized: a chunk of its own, in front of the list, never shared.
    if (size > chunk || header + alignment - 1 + size > chunk) {
        // Keeps the sum in the next line from wrapping to a small allocation.
        if (size > SIZE_MAX - alignment - header) throwBadAlloc();
        auto* own = static_cast<ChunkHeader*>(mallocOrThrow(size + alignment + header));
        own->used = kOwnChunk;
        own->next = first;
        first = own;
        // On an empty list this chunk is also the last; fits then turns it down, and the next
        // small request appends a shared chunk.
        if (!last) last = own;
        return reinterpret_cast<void*>(alignUp(reinterpret_cast<uintptr_t>(own) + header, alignment));
    }
    auto fits = [&](ChunkHeader* c) {
        return c && c->used != kOwnChunk && header + static_cast<std::size_t>(c->used) + alignment - 1 + size <= chunk;
    };
    if (!fits(last)) {
        auto* fresh = static_cast<ChunkHeader*>(mallocOrThrow(chunk));
        fresh->used = 0;
        fresh->next = nullptr;
        if (last)
            last->next = fresh;
        else
            first = fresh;
        last = fresh;
    }
    uintptr_t base = reinterpret_cast<uintptr_t>(last) + header;
    uintptr_t result = alignUp(base + static_cast<uintptr_t>(last->used), alignment);
    // The padding is counted as used: with base a multiple of 8, 5 bytes used and 12 wanted at
    // alignment 8, the block starts at 8 and used becomes 20.
    last->used = static_cast<int64_t>(result + size - base);
    return reinterpret_cast<void*>(result);
}

void BlockAllocator::freeAll()
{
    for (ChunkHeader* c = first; c;) {
        ChunkHeader* next = c->next;
        std::free(c);
        c = next;
    }
    first = last = nullptr;
}

}  // namespace Ozra
