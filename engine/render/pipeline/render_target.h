// The frame pipeline's own device surfaces: colour targets and depth-stencil
// surfaces. Each either owns a one-level texture it made, or borrows the
// surface of a render window or a render texture; all of them give their
// device objects up when the device is lost and take them back after a reset.
#pragma once

#include <cstdint>
#include <string>

#include "engine/render/device/render_resource.h"
#include "platform/d3d/d3d_device.h"

namespace Ozra_render {

class IRenderTexture;
class RenderWindow;

// What colour targets and depth surfaces share: the surface bound as a target,
// the texture behind it, the flag word, and the release of both.
class RT_Common : public UnmanagedResource {
public:
    static constexpr uint32_t kOwnTexture = 1;
    static constexpr uint32_t kFromWindow = 2;
    static constexpr uint32_t kFromTexture = 4;
    static constexpr uint32_t kCubeFace = 8;
    static constexpr uint32_t kSrgbWrite = 16;
    static constexpr uint32_t kSrgbRead = 32;
    static constexpr uint32_t kDetached = 64;

    // Leaves the list of unmanaged resources, then releases texture and surface.
    ~RT_Common() override;
    // Releases surface and texture and clears both.
    void releaseDeviceObjects() override;

    // The surface to bind, with the sRGB-write bit in bit 0; 0 while there is none.
    uintptr_t surfaceHandle() const;
    // The texture to sample, with the sRGB-read bit in bit 0; 0 while there is none.
    uintptr_t textureHandle() const;
    bool hasSurface() const { return surface != nullptr; }
    const std::string& name() const { return name_; }

    plat::d3d::IDirect3DSurface9* surface = nullptr;
    plat::d3d::IDirect3DBaseTexture9* texture = nullptr;
    uint32_t flags = 0;

protected:
    // Joins the list with the list lock held; the constructor of the derived
    // class makes its device objects, then calls unlockList.
    explicit RT_Common(const char* name);
    // A creation that failed: one message naming the surface, its size and format.
    void reportFailure(const char* what, uint32_t width, uint32_t height, uint32_t format, long result) const;

    // Kept for the messages of failed creations (a reset tries again).
    std::string name_;
};

class RenderTarget : public RT_Common {
public:
    // Makes an own texture of one level; flags gain kOwnTexture.
    RenderTarget(uint32_t width, uint32_t height, plat::d3d::D3DFORMAT format, const char* name, uint32_t flags);
    // Borrows the window's back buffer; flags gain kFromWindow.
    RenderTarget(RenderWindow* window, const char* name, uint32_t flags);
    // Borrows level 0 of a render texture, or of one of its cube faces (face >= 0,
    // flags gain kCubeFace); flags gain kFromTexture.
    RenderTarget(IRenderTexture* renderTexture, int32_t face, const char* name, uint32_t flags);

    // Points the target at another render texture: flags become kFromTexture
    // (| kCubeFace for a face) | extraFlags. A null texture leaves it without
    // surface and texture and marks it detached.
    void setTextureSource(IRenderTexture* renderTexture, int32_t face, uint32_t extraFlags);

    void recreateDeviceObjects() override;

    uint32_t width = 0, height = 0;
    plat::d3d::D3DFORMAT format = plat::d3d::D3DFMT_UNKNOWN;
    IRenderTexture* sourceTexture = nullptr;
    RenderWindow* sourceWindow = nullptr;
    int32_t cubeFace = -1;

private:
    void createOwn();
    void fetchFromWindow();
    void fetchFromTexture();
};

class DepthStencilSurface : public RT_Common {
public:
    // Makes an own depth texture of one level; flags := kOwnTexture.
    DepthStencilSurface(uint32_t width, uint32_t height, plat::d3d::D3DFORMAT format, const char* name);
    // Borrows the window's depth surface and depth texture; flags := kFromWindow.
    explicit DepthStencilSurface(RenderWindow* window);

    void recreateDeviceObjects() override;

    RenderWindow* sourceWindow = nullptr;
    uint32_t width = 0, height = 0;
    plat::d3d::D3DFORMAT format = plat::d3d::D3DFMT_UNKNOWN;

private:
    void createOwn();
    void fetchFromWindow();
};

// Binds a depth surface (or none) and up to four colour targets (null ends
// the list) as the device's targets. Nothing is bound, and the answer is
// false, when a given target or the depth surface has no surface (its
// creation failed, or it is detached): the pass that draws into it is skipped.
bool bindTargets(const DepthStencilSurface* depth, const RenderTarget* target0, const RenderTarget* target1 = nullptr,
                 const RenderTarget* target2 = nullptr, const RenderTarget* target3 = nullptr);

}  // namespace Ozra_render
