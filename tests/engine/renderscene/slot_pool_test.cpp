/*
 * Exercises the slot pool through page functions that count their calls and can be made to fail.
 * One test follows the pages from the first slot taken to the last one freed; the other checks
 * that a failed page passes a null up through the pool and newCullEntry. The counters are static
 * and shared by both tests, so each test makes a PageLog before its pool to start from zero.
 */
#include "engine/renderscene/slot_pool.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>

using Ozra::RenderScene::CullEntry;
using Ozra::RenderScene::newCullEntry;
using Ozra::RenderScene::SlotPool;

namespace {

// Page allocation that counts pages and can be told to fail.
struct PageLog {
    static inline int made = 0;
    static inline int released = 0;
    static inline bool fail = false;
    // A refused call leaves made alone, so made counts real pages.
    static void* allocate() { return fail ? nullptr : (++made, SlotPool::allocatePage()); }
    static void release(void* p)
    {
        ++released;
        SlotPool::releasePage(p);
    }
    PageLog() { made = released = 0, fail = false; }
};

}  // namespace

TEST(SlotPool, SlotsComeFromAlignedPagesAndThePageGoesWithItsLastSlot)
{
    static_assert(SlotPool::kSlotsOffset + SlotPool::kSlotsPerPage * SlotPool::kSlotSize <= SlotPool::kPageSize);
    PageLog log;
    SlotPool pool(&PageLog::allocate, &PageLog::release);
    std::vector<void*> slots;
    std::set<uintptr_t> pages;
    // One slot more than a page holds forces a second page.
    for (int i = 0; i < SlotPool::kSlotsPerPage + 1; ++i) {
        slots.push_back(pool.alloc());
        EXPECT_EQ(reinterpret_cast<uintptr_t>(slots.back()) % 16, 0u);
        // Clearing the low bits gives the page's base, which works because pages are aligned to
        // their own size.
        pages.insert(reinterpret_cast<uintptr_t>(slots.back()) & ~uintptr_t(SlotPool::kPageSize - 1));
    }
    EXPECT_EQ(pages.size(), 2u);
    EXPECT_EQ(PageLog::made, 2);
    // Free the whole first page: its last free releases it; the next alloc reuses the other page.
    for (int i = 0; i < SlotPool::kSlotsPerPage; ++i) pool.free(slots[i]);
    EXPECT_EQ(PageLog::released, 1);
    EXPECT_EQ(pool.pageCount(), 1);
    void* again = pool.alloc();
    EXPECT_EQ(PageLog::made, 2);
    pool.free(again);
    pool.free(slots.back());
    EXPECT_EQ(pool.pageCount(), 0);
    EXPECT_NE(pool.alloc(), nullptr);  // a new page is made
    EXPECT_EQ(PageLog::made, 3);
}

TEST(SlotPool, AFailedPageAllocationAnswersNullAndLeavesThePoolUsable)
{
    PageLog log;
    SlotPool pool(&PageLog::allocate, &PageLog::release);
    // Set after the PageLog is built, since its constructor clears the flag.
    PageLog::fail = true;
    EXPECT_EQ(pool.alloc(), nullptr);
    EXPECT_EQ(newCullEntry(pool, CullEntry::kLight, nullptr), nullptr);
    EXPECT_EQ(pool.pageCount(), 0);
    PageLog::fail = false;
    int owner = 0;
    CullEntry* e = newCullEntry(pool, CullEntry::kMeshInstance, &owner);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->kind, CullEntry::kMeshInstance);
    EXPECT_EQ(e->enabled, 1);
    EXPECT_EQ(e->stamp, 0u);
    EXPECT_EQ(e->node, nullptr);
    EXPECT_EQ(e->owner, &owner);
    EXPECT_EQ(e->sphere.w, 0.0f);
    pool.free(e);
}
