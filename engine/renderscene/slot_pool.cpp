/*
 * Hands out fixed-size slots from aligned pages and returns a page once its last used slot is
 * freed. Pages are linked from first_, and each page links its free slots by index inside the
 * slots themselves. alloc and free work on the head of that inner list, under lock_.
 */
#include "engine/renderscene/slot_pool.h"

#include <new>

namespace Ozra::RenderScene {

namespace {

uint8_t* slotAt(SlotPool::PageHeader* page, int32_t index)
{
    return reinterpret_cast<uint8_t*>(page) + SlotPool::kSlotsOffset + size_t(index) * SlotPool::kSlotSize;
}

// A free slot stores the index of the next free one in its first four bytes, -1 at the end,
// overwriting what was there.
int32_t& nextFreeOf(uint8_t* slot) { return *reinterpret_cast<int32_t*>(slot); }

}  // namespace

void* SlotPool::allocatePage() { return ::operator new(kPageSize, std::align_val_t(kPageSize), std::nothrow); }

void SlotPool::releasePage(void* page) { ::operator delete(page, std::align_val_t(kPageSize)); }

SlotPool::SlotPool(PageAllocator allocator, PageRelease release) : allocator_(allocator), release_(release) {}

SlotPool::~SlotPool()
{
    while (first_) {
        PageHeader* next = first_->next;
        // Pages go even if slots are in use, so no entry may outlive its pool.
        release_(first_);
        first_ = next;
    }
}

void* SlotPool::alloc()
{
    ScopedLock hold(lock_);
    PageHeader* page = current_;
    while (page && page->freeCount == 0) page = page->next;
    if (!page) {
        // Pages ahead of current_ may have got slots back, so the search restarts at the head
        // before a new page is made.
        page = first_;
        while (page && page->freeCount == 0) page = page->next;
    }
    if (!page) {
        void* memory = allocator_();
        if (!memory) return nullptr;
        page = static_cast<PageHeader*>(memory);
        page->owner = this;
        page->freeCount = kSlotsPerPage;
        page->firstFree = 0;
        for (int32_t i = 0; i < kSlotsPerPage; ++i) nextFreeOf(slotAt(page, i)) = i + 1 < kSlotsPerPage ? i + 1 : -1;
        page->next = first_;
        page->link = &first_;
        if (first_) first_->link = &page->next;
        first_ = page;
    }
    current_ = page;
    uint8_t* slot = slotAt(page, page->firstFree);
    page->firstFree = nextFreeOf(slot);
    --page->freeCount;
    return slot;
}

void SlotPool::free(void* slot)
{
    if (!slot) return;
    ScopedLock hold(lock_);
    auto* page = reinterpret_cast<PageHeader*>(reinterpret_cast<uintptr_t>(slot) & ~uintptr_t(kPageSize - 1));
    // In a 64-bit build the header takes 32 bytes: a slot at 0x5050 lies 80 bytes into page
    // 0x5000, and (80 - 32) / 48 gives index 1.
    auto index = int32_t((static_cast<uint8_t*>(slot) - slotAt(page, 0)) / ptrdiff_t(kSlotSize));
    nextFreeOf(static_cast<uint8_t*>(slot)) = page->firstFree;
    page->firstFree = index;
    if (++page->freeCount < kSlotsPerPage) return;
    *page->link = page->next;
    if (page->next) page->next->link = page->link;
    // current_ must not point to the page released next; first_ has already moved on if this page
    // was the head.
    if (current_ == page) current_ = first_;
    release_(page);
}

int32_t SlotPool::pageCount()
{
    ScopedLock hold(lock_);
    int32_t n = 0;
    for (PageHeader* p = first_; p; p = p->next) ++n;
    return n;
}

CullEntry* newCullEntry(SlotPool& pool, uint8_t kind, void* owner)
{
    void* slot = pool.alloc();
    if (!slot) return nullptr;
    return new (slot) CullEntry{{0, 0, 0, 0}, kind, 0, 1, 0, 0, nullptr, owner};
}

}  // namespace Ozra::RenderScene
