// Base of the render resources the game drops through releaseRenderResource,
// and of the resources in the default pool that a device reset rebuilds.
#pragma once

#include <cstdint>
#include <vector>

#include "engineslowlevel/corelib/common/lock.h"

namespace Ozra_render {

class IRenderResource_Base {
public:
    virtual ~IRenderResource_Base() = default;
};

// A resource whose device object lives in the default pool: released before a
// reset and made again after it. Members of one global list, newest first.
class UnmanagedResource : public IRenderResource_Base {
public:
    // Bit 1: join the list. Bit 0: return with the list lock held, so the
    // derived constructor makes its device object before a reset can see it;
    // that constructor then calls unlockList.
    static constexpr uint32_t kLockHeld = 1;
    static constexpr uint32_t kListed = 2;

    explicit UnmanagedResource(uint32_t flags);
    ~UnmanagedResource() override;
    UnmanagedResource(const UnmanagedResource&) = delete;
    UnmanagedResource& operator=(const UnmanagedResource&) = delete;

    virtual void releaseDeviceObjects() {}
    virtual void recreateDeviceObjects() {}
    // Takes the resource out of the list (under its lock); nothing when it is not listed.
    void leaveList();

    // The unmanaged-resource lock: guards the list, held across a whole reset.
    static Ozra::CriticalSection& listLock();
    static void unlockList() { listLock().leave(); }
    // Calls releaseDeviceObjects from the newest to the oldest (caller holds the lock).
    static void releaseAll();
    // Calls recreateDeviceObjects from the oldest to the newest (caller holds the lock).
    static void recreateAll();
    static size_t listedCount();

private:
    UnmanagedResource* next_;      // guarded by listLock()
    UnmanagedResource* previous_;  // guarded by listLock()
};

// Deletes a dropped render resource now (true) or, while a frame handed to
// the render thread may still use it, after that frame is presented (false).
bool releaseRenderResource(IRenderResource_Base* resource);
// Opens a new frame of the release ring (game thread, at a threaded frame end).
void beginDeferredReleaseFrame();
// Retires the oldest open frame and deletes what was dropped during it (after present).
void endDeferredReleaseFrame();
// Deletes everything still queued and puts the ring back to its start (shut-down, tests).
void flushDeferredRelease();

}  // namespace Ozra_render
