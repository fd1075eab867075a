/*
 * Checks how the block allocator places requests in a linked list of chunks, and how it and the
 * aligned allocation functions behave at extreme sizes. Small requests share the chunk at last
 * until it is full, while oversized ones get a chunk of their own that is not shared. The tests
 * follow first, last and next to see which chunk served a request.
 */
#include "engine/core/maths/block_allocator.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <new>

#include "engine/core/maths/aligned_alloc.h"

namespace Ozra {
namespace {

// True when the block lies wholly between the end of the chunk's header and the end of its
// chunkBytes, which count from the header's start.
bool inChunk(const BlockAllocator::ChunkHeader* chunk, const void* p, std::size_t size, std::size_t chunkBytes)
{
    auto base = reinterpret_cast<uintptr_t>(chunk) + sizeof(BlockAllocator::ChunkHeader);
    auto at = reinterpret_cast<uintptr_t>(p);
    return at >= base && at + size <= reinterpret_cast<uintptr_t>(chunk) + chunkBytes;
}

TEST(BlockAllocator, BlocksAreAlignedInsideTheSharedChunkAndDoNotOverlap)
{
    BlockAllocator a;
    struct Case {
        std::size_t size, alignment;
    } cases[] = {{1, 1}, {3, 4}, {16, 16}, {5, 64}, {100, 8}, {7, 2}};
    std::vector<std::pair<unsigned char*, std::size_t>> blocks;
    for (const Case& c : cases) {
        auto* p = static_cast<unsigned char*>(a.alloc(c.size, c.alignment));
        EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % c.alignment, 0u);
        EXPECT_TRUE(inChunk(a.first, p, c.size, BlockAllocator::kDefaultChunkSize));
        // Each block is filled with its own index, so an overlap with a later block would show up
        // as a wrong byte below.
        std::memset(p, static_cast<int>(blocks.size()), c.size);
        blocks.emplace_back(p, c.size);
    }
    // Every block still holds its own pattern.
    for (std::size_t i = 0; i < blocks.size(); ++i)
        for (std::size_t k = 0; k < blocks[i].second; ++k) ASSERT_EQ(blocks[i].first[k], i);
    EXPECT_EQ(a.first, a.last);
}

TEST(BlockAllocator, OversizedRequestsGetTheirOwnChunkAndSmallOnesStayShared)
{
    BlockAllocator a(1024);
    void* small1 = a.alloc(32, 16);
    BlockAllocator::ChunkHeader* shared = a.first;
    // Larger than a chunk, and too large for an empty chunk once the header and alignment count.
    for (std::size_t size : {std::size_t(5000), std::size_t(1024 - 8)}) {
        auto* big = static_cast<unsigned char*>(a.alloc(size, 16));
        std::memset(big, 0xAB, size);  // the whole block is usable
        // The big block's chunk goes to the front of the list, while last keeps pointing at the
        // shared one so that small requests can go on filling it.
        EXPECT_EQ(a.first->used, BlockAllocator::kOwnChunk);
        EXPECT_NE(a.first, shared);
        EXPECT_EQ(a.last, shared);
        void* small2 = a.alloc(32, 16);
        EXPECT_TRUE(inChunk(shared, small2, 32, 1024));
        EXPECT_GT(small2, small1);
        small1 = small2;
    }
}

TEST(BlockAllocator, OversizedFirstRequestThenSmallOnesStartASharedChunk)
{
    BlockAllocator a(256);
    a.alloc(1000, 8);
    // With no shared chunk yet, the oversized chunk is both first and last, but the next small
    // request must still open a new one.
    EXPECT_EQ(a.first, a.last);
    void* p = a.alloc(16, 8);
    EXPECT_NE(a.last, a.first);
    EXPECT_TRUE(inChunk(a.last, p, 16, 256));
    a.freeAll();
    EXPECT_EQ(a.first, nullptr);
    EXPECT_EQ(a.last, nullptr);
    // freeAll leaves the allocator usable: the next request starts a new list.
    EXPECT_NE(a.alloc(16, 8), nullptr);
}

TEST(BlockAllocator, FullChunkMovesToANewOne)
{
    BlockAllocator a(256);
    a.alloc(200, 8);
    BlockAllocator::ChunkHeader* firstChunk = a.first;
    // 200 and 100 bytes together exceed 256 even before the header is counted, so this request
    // needs a second chunk.
    void* p = a.alloc(100, 8);
    EXPECT_EQ(a.first, firstChunk);
    EXPECT_EQ(firstChunk->next, a.last);
    EXPECT_TRUE(inChunk(a.last, p, 100, 256));
}

TEST(Allocation, ImpossibleRequestsThrowBadAlloc)
{
    BlockAllocator a;
    // Adding the header or alignment to a size this close to SIZE_MAX would wrap round to a small
    // number, so it has to be refused rather than served with a short block.
    EXPECT_THROW(a.alloc(SIZE_MAX - 4, 16), std::bad_alloc);
    EXPECT_THROW(alignedNew(SIZE_MAX - 2), std::bad_alloc);
    try {
        alignedNew(SIZE_MAX);
        FAIL();
    } catch (const std::bad_alloc& e) {
        // The text of what() differs between standard libraries, so this pins the exact message
        // and not just the exception type.
        EXPECT_STREQ(e.what(), "bad allocation");
    }
}

TEST(Allocation, AlignedNewGivesSixteenByteAlignedBlocks)
{
    for (std::size_t size : {0, 1, 15, 16, 17, 1000}) {
        void* p = alignedNew(size);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 16, 0u);
        alignedDelete(p);
    }
    struct Obj : AlignedObject {
        float v[3];
    };
    Obj* o = new Obj;
    EXPECT_EQ(reinterpret_cast<uintptr_t>(o) % 16, 0u);
    delete o;
}

}  // namespace
}  // namespace Ozra
