// The scene's page allocator for CullEntry records: pages of one 4096-byte
// block each, aligned so that a slot finds its page by masking its address.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/core/maths/maths.h"
#include "engineslowlevel/corelib/common/lock.h"

namespace Ozra::RenderScene {

// The render-thread stand-in of a cullable object (mesh instance, light, portal, zone).
// Two pointers do not fit the 32 bytes of a 32-bit build: the record is 48 bytes here.
struct alignas(16) CullEntry {
    static constexpr uint8_t kMeshInstance = 1;
    static constexpr uint8_t kLight = 2;
    static constexpr uint8_t kPortal = 4;
    static constexpr uint8_t kZone = 8;

    float4 sphere;
    uint8_t kind;
    uint8_t viewBits;  // views of the current stamp that found the owner visible
    uint8_t enabled;   // 1 when the entry takes part in frustum queries
    uint8_t moved;     // 1 while the tree keeps a move of the entry to place (LooseOctree::update)
    uint32_t stamp;    // the query key of the last collection
    void* node;        // the tree node whose list holds the entry, or null
    void* owner;       // the object the entry stands for
    int32_t index = 0;  // its place in the node's list (in what was padding; the size stays)
    uint8_t wideCopy = 0;  // 1 while the node's list keeps an endless radius for it (it moved within the node)
};
static_assert(sizeof(CullEntry) == 48);

// Slots of 32 bytes in a 32-bit build, sizeof(CullEntry) here; a page holds what fits behind its header.
class SlotPool {
public:
    static constexpr size_t kPageSize = 4096;
    struct PageHeader {
        SlotPool* owner;
        int32_t freeCount;
        int32_t firstFree;
        PageHeader* next;
        PageHeader** link;  // the pointer that points to this page, for unlinking
    };
    static constexpr size_t kSlotSize = sizeof(CullEntry);
    static constexpr size_t kSlotsOffset = (sizeof(PageHeader) + 15) & ~size_t(15);
    static constexpr int32_t kSlotsPerPage = int32_t((kPageSize - kSlotsOffset) / kSlotSize);

    // Page allocation: kPageSize bytes aligned to kPageSize, or null; and its release.
    using PageAllocator = void* (*)();
    using PageRelease = void (*)(void*);
    static void* allocatePage();
    static void releasePage(void* page);

    SlotPool(PageAllocator allocator = &allocatePage, PageRelease release = &releasePage);
    ~SlotPool();
    SlotPool(const SlotPool&) = delete;
    SlotPool& operator=(const SlotPool&) = delete;

    // A free slot of kSlotSize bytes; null (nothing changed) when no new page can be made.
    void* alloc();
    // Gives a slot back; the page is released when it holds no used slot any more.
    void free(void* slot);
    // Pages currently held.
    int32_t pageCount();

private:
    CriticalSection lock_;
    PageHeader* first_ = nullptr;    // guarded by lock_
    PageHeader* current_ = nullptr;  // guarded by lock_
    PageAllocator allocator_;
    PageRelease release_;
};

// A new entry taken from the pool (sphere 0, enabled, stamp 0, in no node), or null.
CullEntry* newCullEntry(SlotPool& pool, uint8_t kind, void* owner);

}  // namespace Ozra::RenderScene
