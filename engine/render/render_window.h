// One output of the device: a window with its presentation parameters, swap
// chain, back buffer and depth buffer, and the rotated chain of the emulated
// screens. Device creation fills it; the presentation code works on it.
#pragma once

#include "engine/render/render_settings.h"
#include "platform/d3d/d3d_objects.h"

namespace Ozra_render {

class RenderWindow {
public:
    RenderWindow() = default;
    // Releases every device object it holds.
    ~RenderWindow();
    RenderWindow(const RenderWindow&) = delete;
    RenderWindow& operator=(const RenderWindow&) = delete;

    RenderWindowDesc description;
    plat::d3d::D3DPRESENT_PARAMETERS presentParams{};
    plat::d3d::IDirect3DSwapChain9* swapChain = nullptr;
    plat::d3d::IDirect3DSurface9* backBuffer = nullptr;
    plat::d3d::IDirect3DSurface9* depthSurface = nullptr;
    plat::d3d::IDirect3DTexture9* depthTexture = nullptr;
    plat::d3d::D3DPRESENT_PARAMETERS rotatedPresentParams{};
    plat::d3d::IDirect3DSwapChain9* rotatedSwapChain = nullptr;
    plat::d3d::IDirect3DTexture9* rotationTexture = nullptr;
    plat::d3d::IDirect3DSurface9* rotatedBackBuffer = nullptr;
};

}  // namespace Ozra_render
