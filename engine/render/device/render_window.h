// One output of the device: a window with its presentation parameters, swap
// chain, back buffer and depth buffer, and the rotated chain of the emulated
// screens. Device creation fills it; resets and presentation work on it.
#pragma once

#include <atomic>
#include <cstdint>

#include "engine/render/device/render_settings.h"
#include "platform/d3d/d3d_device.h"

namespace Ozra_render {

// Releases a device object when there is one and clears the pointer, so a
// second release (a retried reset, a destructor after it) does nothing.
template <typename T>
void releaseObject(T*& object)
{
    if (object) object->Release();
    object = nullptr;
}

class RenderWindow : public IRenderWindow {
public:
    RenderWindow() = default;
    // Releases every device object it holds.
    ~RenderWindow() override;
    RenderWindow(const RenderWindow&) = delete;
    RenderWindow& operator=(const RenderWindow&) = delete;

    const RenderWindowDesc* description() override { return &desc; }
    // Records the requested size (from any thread); the next device reset applies it.
    void setSize(int32_t width, int32_t height) override;
    void requestedSize(int32_t* width, int32_t* height) const override;
    // True when the requested size differs from the back buffer's.
    bool sizeChangePending() const;
    // Copies a pending size into the presentation parameters and lets the
    // frame pipeline drop its buffers for this window; true when it changed.
    bool applyRequestedSize();

    // Its width and height are the size last applied to the presentation
    // parameters; the render side alone touches it after creation.
    RenderWindowDesc desc;
    plat::d3d::D3DPRESENT_PARAMETERS presentParams{};
    plat::d3d::IDirect3DSwapChain9* swapChain = nullptr;
    plat::d3d::IDirect3DSurface9* backBuffer = nullptr;
    plat::d3d::IDirect3DSurface9* depthSurface = nullptr;
    plat::d3d::IDirect3DTexture9* depthTexture = nullptr;
    plat::d3d::D3DPRESENT_PARAMETERS rotatedPresentParams{};
    plat::d3d::IDirect3DSwapChain9* rotatedSwapChain = nullptr;
    plat::d3d::IDirect3DTexture9* rotationTexture = nullptr;
    plat::d3d::IDirect3DSurface9* rotatedBackBuffer = nullptr;

private:
    // Requested width in the low 32 bits, height in the high 32 bits, so a
    // reader never sees the width of one request with the height of another.
    std::atomic<uint64_t> requested_{0};
};

// Copies the window's back buffer into its rotated chain, turned by angle
// degrees clockwise (0, 90, 180 or 270; other values draw unrotated).
void blitRotated(RenderWindow* window, int32_t angle);
// Shows the window's normal chain (0) or its rotated chain (90, 180, 270); other angles show nothing.
void presentRotated(RenderWindow* window, int32_t angle);
// Shows both windows (the second when given): normal chains at 0, rotated chains otherwise.
void presentRotatedPair(RenderWindow* first, RenderWindow* second, int32_t angle);

}  // namespace Ozra_render
