/*
 * Keeps a linked list of resources whose device objects are dropped and rebuilt together, and a
 * ring of three slots that holds back deletions until the frame in progress has ended. Listed
 * resources join in their constructor and leave in their destructor. Frame begin and frame end
 * each advance an index of their own, so the calls must come in pairs. List and ring have separate
 * locks.
 */
#include "engine/render/device/render_resource.h"

namespace Ozra_render {

namespace {

// The list of unmanaged resources; head is the newest. Guarded by listLock().
UnmanagedResource* g_head = nullptr;
UnmanagedResource* g_tail = nullptr;
size_t g_count = 0;

}  // namespace

Ozra::CriticalSection& UnmanagedResource::listLock()
{
    static Ozra::CriticalSection* lock = new Ozra::CriticalSection;  // outlives static destructors
    return *lock;
}

UnmanagedResource::UnmanagedResource(uint32_t flags) : next_(this), previous_(this)
{
    // With kLockHeld the lock is still held when the constructor returns; releasing it is left to
    // the creator.
    if (flags & kLockHeld) listLock().enter();
    if (flags & kListed) {
        Ozra::ScopedLock lock(listLock());
        next_ = g_head;
        previous_ = nullptr;
        if (g_head) g_head->previous_ = this;
        else g_tail = this;
        g_head = this;
        ++g_count;
    }
}

UnmanagedResource::~UnmanagedResource() { leaveList(); }

void UnmanagedResource::leaveList()
{
    Ozra::ScopedLock lock(listLock());
    // A link to itself means "not listed". The sole listed entry has null links instead, so the
    // two cannot be confused, and leaving twice is harmless.
    if (next_ == this) return;  // not listed
    if (previous_) previous_->next_ = next_;
    else g_head = next_;
    if (next_) next_->previous_ = previous_;
    else g_tail = previous_;
    --g_count;
    next_ = previous_ = this;
}

void UnmanagedResource::releaseAll()
{
    // Runs from newest to oldest, and recreateAll the other way. next_ is read after the call, so
    // releaseDeviceObjects must not unlist or delete its own object.
    for (UnmanagedResource* r = g_head; r; r = r->next_) r->releaseDeviceObjects();
}

void UnmanagedResource::recreateAll()
{
    for (UnmanagedResource* r = g_tail; r; r = r->previous_) r->recreateDeviceObjects();
}

size_t UnmanagedResource::listedCount()
{
    Ozra::ScopedLock lock(listLock());
    return g_count;
}

namespace {

// Three frames in flight at most; busy slots collect what is dropped meanwhile.
struct ReleaseRing {
    Ozra::CriticalSection lock;  // guards everything below
    uint8_t busy[3] = {};
    std::vector<IRenderResource_Base*> pending[3];
    int submit = 0;
    int retire = 0;
};

ReleaseRing& ring()
{
    static ReleaseRing* r = new ReleaseRing;  // outlives static destructors
    return *r;
}

}  // namespace

bool releaseRenderResource(IRenderResource_Base* resource)
{
    if (!resource) return true;
    ReleaseRing& r = ring();
    Ozra::ScopedLock lock(r.lock);
    if (r.busy[r.submit]) {
        r.pending[r.submit].push_back(resource);
        return false;
    }
    delete resource;
    return true;
}

void beginDeferredReleaseFrame()
{
    ReleaseRing& r = ring();
    Ozra::ScopedLock lock(r.lock);
    // From the reset state the first begin and the first end both move to slot 1, so they meet on
    // the same slot.
    r.submit = (r.submit + 1) % 3;
    r.busy[r.submit] = 1;
}

void endDeferredReleaseFrame()
{
    ReleaseRing& r = ring();
    Ozra::ScopedLock lock(r.lock);
    r.retire = (r.retire + 1) % 3;
    r.busy[r.retire] = 0;
    std::vector<IRenderResource_Base*> dropped;
    // The swap empties the slot first, so the loop's vector cannot change under it if a destructor
    // drops another resource.
    dropped.swap(r.pending[r.retire]);
    for (IRenderResource_Base* resource : dropped) delete resource;
}

void flushDeferredRelease()
{
    ReleaseRing& r = ring();
    Ozra::ScopedLock lock(r.lock);
    for (int i = 0; i < 3; ++i) {
        r.busy[i] = 0;
        std::vector<IRenderResource_Base*> dropped;
        dropped.swap(r.pending[i]);
        for (IRenderResource_Base* resource : dropped) delete resource;
    }
    // Both indices return to 0 together; otherwise later ends would retire the wrong slots.
    r.submit = 0;
    r.retire = 0;
}

}  // namespace Ozra_render
