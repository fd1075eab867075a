/*
 * Keeps the size requests of one window and shows its picture, straight or turned for a rotated
 * screen. A request is only a packed atomic value until applyRequestedSize moves it into the
 * presentation parameters. For a turned picture blitRotated has to run first: it copies the back
 * buffer into a texture and draws that as a quad into the rotated back buffer, whose chain
 * presentRotated or presentRotatedPair then shows. At angle 0 both present the normal chain, so no
 * blit is needed.
 */
#include "engine/render/device/render_window.h"

#include <algorithm>

#include "engine/render/frame_renderer.h"
#include "engine/render/device/render_device.h"
#include "platform/d3d/d3dx.h"

namespace Ozra_render {

using namespace plat::d3d;

namespace {

// One corner of the rotation quad: position and texture coordinate (20 bytes).
struct QuadVertex {
    float x, y, z, u, v;
};
// DrawPrimitiveUP takes this size as its stride, and the vertex format in blitRotated is three
// position floats and two texture floats: 5 * 4 = 20 bytes. A new field or padding would make the
// device misread the corners.
static_assert(sizeof(QuadVertex) == 20);

void present(IDirect3DSwapChain9* chain, const RECT* source, HWND window)
{
    if (chain) chain->Present(source, nullptr, window, nullptr, 0);
}

}  // namespace

RenderWindow::~RenderWindow()
{
    // Surfaces before the chains and textures that contain them.
    releaseObject(backBuffer);
    releaseObject(swapChain);
    releaseObject(depthSurface);
    releaseObject(depthTexture);
    releaseObject(rotatedBackBuffer);
    releaseObject(rotatedSwapChain);
    releaseObject(rotationTexture);
}

void RenderWindow::setSize(int32_t width, int32_t height)
{
    // The casts through uint32_t keep a negative width from sign-extending into the bits of the
    // height. 800 by 600 is stored as 600 * 2^32 + 800.
    requested_.store(uint64_t(uint32_t(width)) | (uint64_t(uint32_t(height)) << 32));
}

void RenderWindow::requestedSize(int32_t* width, int32_t* height) const
{
    const uint64_t packed = requested_.load();
    *width = int32_t(uint32_t(packed));
    *height = int32_t(uint32_t(packed >> 32));
}

// Before the first setSize the request reads 0 by 0, which counts as pending once the back buffer
// has a size; applyRequestedSize turns such sizes away.
bool RenderWindow::sizeChangePending() const
{
    int32_t w = 0, h = 0;
    requestedSize(&w, &h);
    return uint32_t(w) != presentParams.BackBufferWidth || uint32_t(h) != presentParams.BackBufferHeight;
}

bool RenderWindow::applyRequestedSize()
{
    int32_t w = 0, h = 0;
    requestedSize(&w, &h);
    if (!sizeChangePending() || w <= 0 || h <= 0) return false;
    desc.width = w;
    desc.height = h;
    presentParams.BackBufferWidth = uint32_t(w);
    presentParams.BackBufferHeight = uint32_t(h);
    // The targets kept for this window have its old size, so they go now and not when the next
    // frame draws.
    if (IFrameRenderer* frame = frameRenderer()) frame->dropWindowTargets(this);
    return true;
}

void blitRotated(RenderWindow* window, int32_t angle)
{
    RenderDevice* rd = renderDevice();
    if (!rd || !window || !window->backBuffer || !window->rotationTexture || !window->rotatedBackBuffer) return;
    IDirect3DDevice9* device = rd->device();
    D3DSURFACE_DESC back{};
    window->backBuffer->GetDesc(&back);
    const float w = float(back.Width), h = float(back.Height);
    // The projection covers an s by s square so that either orientation fits. An 800 by 600 back
    // buffer gives s = 800, and a quarter turn draws a quad 600 wide and 800 high.
    const float s = std::max(w, h);

    IDirect3DSurface9* level0 = nullptr;
    if (SUCCEEDED(window->rotationTexture->GetSurfaceLevel(0, &level0))) {
        device->StretchRect(window->backBuffer, nullptr, level0, nullptr, D3DTEXF_POINT);
        level0->Release();
    }

    // Null shaders select the fixed-function pipeline, so the transforms below place the corners.
    // The states a frame may have left on are cleared, sRGB conversion on both read and write
    // included, so colours are copied unchanged.
    device->SetVertexShader(nullptr);
    device->SetPixelShader(nullptr);
    device->SetFVF(D3DFVF_XYZ | D3DFVF_TEX1);
    device->SetTexture(0, window->rotationTexture);
    device->SetTexture(1, nullptr);
    device->SetSamplerState(0, D3DSAMP_SRGBTEXTURE, 0);
    for (D3DRENDERSTATETYPE state : {D3DRS_ZENABLE, D3DRS_ALPHABLENDENABLE, D3DRS_ALPHATESTENABLE, D3DRS_STENCILENABLE,
                                     D3DRS_LIGHTING, D3DRS_FOGENABLE, D3DRS_SRGBWRITEENABLE})
        device->SetRenderState(state, 0);
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    device->SetDepthStencilSurface(nullptr);
    device->SetRenderTarget(0, window->rotatedBackBuffer);
    device->Clear(0, nullptr, D3DCLEAR_TARGET, 0x00FFFFFFu, 1.0f, 0);

    D3DXMATRIX identity{};
    for (int i = 0; i < 4; ++i) identity.m[i][i] = 1.0f;
    D3DXMATRIX projection;
    // Top is 0 and bottom is s, so y runs downwards and the quad is given in pixels from the top
    // left.
    D3DXMatrixOrthoOffCenterLH(&projection, 0, s, s, 0, 0, 1);
    device->SetTransform(D3DTS_WORLD, &identity);
    device->SetTransform(D3DTS_VIEW, &identity);
    device->SetTransform(D3DTS_PROJECTION, &projection);

    // Texture coordinates of the corners (top left, top right, bottom right,
    // bottom left): 90 turns the picture a quarter turn clockwise.
    static const float kCorners[4][4][2] = {
        {{0, 0}, {1, 0}, {1, 1}, {0, 1}},
        {{0, 1}, {0, 0}, {1, 0}, {1, 1}},
        {{1, 1}, {0, 1}, {0, 0}, {1, 0}},
        {{1, 0}, {1, 1}, {0, 1}, {0, 0}},
    };
    // Selects the row of kCorners. For 90 the top left corner samples (0, 1), the bottom left of
    // the source, which is a clockwise quarter turn.
    int turn = angle == 90 ? 1 : angle == 180 ? 2 : angle == 270 ? 3 : 0;
    bool quarter = turn == 1 || turn == 3;
    float qw = quarter ? h : w, qh = quarter ? w : h;
    // Direct3D 9 has pixel centres at whole coordinates but texel centres half a texel in; the
    // shift makes each pixel read one texel exactly.
    float du = 0.5f / w, dv = 0.5f / h;
    const float positions[4][2] = {{0, 0}, {qw, 0}, {qw, qh}, {0, qh}};
    QuadVertex quad[4];
    for (int i = 0; i < 4; ++i)
        quad[i] = {positions[i][0], positions[i][1], 0.5f, kCorners[turn][i][0] + du, kCorners[turn][i][1] + dv};

    rd->insideScene = 1;
    device->BeginScene();
    device->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, quad, sizeof(QuadVertex));
    device->EndScene();
    rd->insideScene = 0;
}

void presentRotated(RenderWindow* window, int32_t angle)
{
    if (!window) return;
    const int32_t w = int32_t(window->presentParams.BackBufferWidth);
    const int32_t h = int32_t(window->presentParams.BackBufferHeight);
    HWND target = window->presentParams.hDeviceWindow;
    if (angle == 0) {
        present(window->swapChain, nullptr, target);
    } else if (angle == 90 || angle == 270) {
        // A quarter turn swaps the sides: an 800 by 600 window presents the 600 by 800 area that
        // blitRotated filled from the top left.
        RECT source{0, 0, h, w};
        present(window->rotatedSwapChain, &source, target);
    } else if (angle == 180) {
        RECT source{0, 0, w, h};
        present(window->rotatedSwapChain, &source, target);
    }
}

void presentRotatedPair(RenderWindow* first, RenderWindow* second, int32_t angle)
{
    for (RenderWindow* window : {first, second}) {
        if (!window) continue;
        if (angle == 0) {
            present(window->swapChain, nullptr, window->presentParams.hDeviceWindow);
            continue;
        }
        const int32_t w = int32_t(window->presentParams.BackBufferWidth);
        const int32_t h = int32_t(window->presentParams.BackBufferHeight);
        // Angles other than 90 and 270 keep the sides as they are.
        RECT source = (angle == 90 || angle == 270) ? RECT{0, 0, h, w} : RECT{0, 0, w, h};
        present(window->rotatedSwapChain, &source, window->presentParams.hDeviceWindow);
    }
}

}  // namespace Ozra_render
