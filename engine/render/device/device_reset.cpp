#include <memory>

#include "engine/core/input/low_entry.h"
#include "engine/render/frame_renderer.h"
#include "engine/render/device/render_device.h"
#include "engine/render/device/render_dx9.h"
#include "engine/render/device/render_resource.h"
#include "engineslowlevel/corelib/common/log.h"

namespace Ozra_render {

using namespace plat::d3d;

namespace {

// A device call sent to the window thread. Shared by the caller and the
// queued call; the last of the two to let go deletes it, and a call whose
// caller gave up (the window thread ended) no longer runs.
struct WindowThreadCall {
    WindowThreadCall(void (*c)(void*), void* a) : call(c), argument(a) {}
    void (*call)(void*);
    void* argument;
    plat::os::Event done;
    std::atomic<bool> abandoned{false};
    std::atomic<int> holders{2};

    void letGo()
    {
        if (--holders == 0) delete this;
    }
};

void runQueued(uintptr_t arg)
{
    auto* c = reinterpret_cast<WindowThreadCall*>(arg);
    if (!c->abandoned) c->call(c->argument);
    c->done.set();
    c->letGo();
}

}  // namespace

bool runOnWindowThread(uint64_t windowThread, void (*call)(void*), void* argument)
{
    if (plat::os::currentThreadId() == windowThread) {
        call(argument);
        return true;
    }
    std::shared_ptr<plat::os::CallQueue> calls = Ozra::windowThreadCalls();
    if (!calls) return false;
    auto* c = new WindowThreadCall(call, argument);
    // Queueing wakes the window thread's message loop (WM_COMMAND 0, -1), which runs it.
    if (!calls->queue(&runQueued, reinterpret_cast<uintptr_t>(c))) {
        delete c;
        return false;
    }
    calls.reset();
    // Wait, but not past the window thread's end: a call it never ran is refused.
    for (;;) {
        if (c->done.wait(20) == plat::os::WaitResult::Signaled) {
            c->letGo();
            return true;
        }
        if (!Ozra::windowThreadCalls() || Ozra::lowEntry().hasEnded()) {
            c->abandoned = true;
            // It may have run just now; then it counts.
            bool ran = c->done.wait(0) == plat::os::WaitResult::Signaled;
            c->letGo();
            return ran;
        }
    }
}

bool RenderDevice::reset()
{
    Ozra::debugPrintf("Reinitializing dx9 context");
    resetState();

    // Each object is released once and its pointer cleared, so a retry after a
    // failed reset releases only what was made again.
    RenderWindow* main = windows_[0];
    releaseObject(main->backBuffer);
    releaseObject(main->depthSurface);
    releaseObject(main->depthTexture);
    releaseDummyColorSurfaces();

    Ozra::ScopedLock lock(UnmanagedResource::listLock());
    UnmanagedResource::releaseAll();

    HRESULT hr = device_->Reset(&main->presentParams);
    if (FAILED(hr)) {
        Ozra::debugPrintf("D3D reset failed: %x", static_cast<unsigned>(hr));
        return false;
    }
    Ozra::debugPrintf("D3D reset succeded");

    if (main->swapChain) main->swapChain->GetBackBuffer(0, D3DBACKBUFFER_TYPE_MONO, &main->backBuffer);
    const D3DPRESENT_PARAMETERS& p = main->presentParams;
    if (SUCCEEDED(device_->CreateTexture(p.BackBufferWidth, p.BackBufferHeight, 1, D3DUSAGE_DEPTHSTENCIL,
                                         depthFormat_, D3DPOOL_DEFAULT, &main->depthTexture, nullptr)))
        main->depthTexture->GetSurfaceLevel(0, &main->depthSurface);

    UnmanagedResource::recreateAll();
    lock.release();
    invalidateState();
    return true;
}

namespace {

struct CooperativeLevelCall {
    HRESULT result = D3DERR_DEVICELOST;
    static void run(void* self)
    {
        auto* c = static_cast<CooperativeLevelCall*>(self);
        RenderDevice* device = renderDevice();
        c->result = device && device->device() ? device->device()->TestCooperativeLevel() : D3DERR_DEVICELOST;
    }
};

struct ResetCall {
    bool result = false;
    static void run(void* self)
    {
        RenderDevice* device = renderDevice();
        static_cast<ResetCall*>(self)->result = device && device->reset();
    }
};

}  // namespace

bool Render_DX9::isDeviceLost()
{
    RenderDevice* device = renderDevice();
    if (!device) return false;
    RenderWindow* main = device->window(0);
    // A new window size needs a reset to take effect.
    if (main && main->sizeChangePending()) return true;
    if (!deviceLost_) return false;
    CooperativeLevelCall call;
    if (!runOnWindowThread(windowThread_, &CooperativeLevelCall::run, &call)) return false;
    if (call.result == D3D_OK) {
        deviceLost_ = 0;
        return false;
    }
    return call.result == D3DERR_DEVICENOTRESET;
}

bool Render_DX9::resetDevice()
{
    RenderDevice* device = renderDevice();
    if (!device) return false;
    if (RenderWindow* main = device->window(0)) main->applyRequestedSize();
    ResetCall call;
    if (!runOnWindowThread(windowThread_, &ResetCall::run, &call)) return false;
    if (call.result) deviceLost_ = 0;
    return call.result;
}

}  // namespace Ozra_render
