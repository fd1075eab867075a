/*
 * Wraps Direct3D 9 colour and depth surfaces as render targets and binds them to the device. A
 * target makes its own texture, borrows a window's buffers or, for colour only, draws into a level
 * of an existing texture. The flags record which source applies, and recreateDeviceObjects reads
 * them to choose how to get the objects back. The constructors set the flags first, then obtain
 * the objects, and call unlockList last. A failed creation leaves the pointers null, which
 * bindTargets turns into a false result.
 */
#include "engine/render/pipeline/render_target.h"

#include "engine/render/device/render_device.h"
#include "engine/render/textures/render_texture.h"
#include "engine/render/device/render_window.h"
#include "engineslowlevel/corelib/common/log.h"

namespace Ozra_render {

using namespace plat::d3d;

namespace {

// Null passes through, so a source without the object yields a null field. Otherwise the stored
// pointer holds its own reference, balanced by a later releaseObject.
template <typename T>
T* addRef(T* object)
{
    if (object) object->AddRef();
    return object;
}

IDirect3DDevice9* d3dDevice()
{
    RenderDevice* device = renderDevice();
    return device ? device->device() : nullptr;
}

}  // namespace

// ------------------------------------------------------------ shared part

RT_Common::RT_Common(const char* name) : UnmanagedResource(kLockHeld | kListed), name_(name ? name : "") {}

RT_Common::~RT_Common()
{
    leaveList();
    releaseObject(texture);
    releaseObject(surface);
}

void RT_Common::releaseDeviceObjects()
{
    releaseObject(surface);
    releaseObject(texture);
}

// The sRGB write bit travels inside the handle, so the flag takes effect when the handle is next
// fetched, with no new surface. 0 stands for no surface.
uintptr_t RT_Common::surfaceHandle() const { return surface ? tagHandle(surface, flags & kSrgbWrite) : 0; }

uintptr_t RT_Common::textureHandle() const { return texture ? tagHandle(texture, flags & kSrgbRead) : 0; }

void RT_Common::reportFailure(const char* what, uint32_t w, uint32_t h, uint32_t f, long result) const
{
    // The mask keeps the code to eight hex digits where long has 64 bits: a sign-extended
    // 0xFFFFFFFF8876086C prints as 0x8876086C.
    Ozra::debugPrintf("%s \"%s\": cannot create its %ux%u texture of format %u (0x%08lX); not drawn into", what,
                      name_.c_str(), w, h, f, static_cast<unsigned long>(result) & 0xFFFFFFFFul);
}

// Every check runs before the single device call, so a false result leaves the current binding
// untouched. A null depth binds none.
bool bindTargets(const DepthStencilSurface* depth, const RenderTarget* target0, const RenderTarget* target1,
                 const RenderTarget* target2, const RenderTarget* target3)
{
    RenderDevice* device = renderDevice();
    if (!device || (depth && !depth->hasSurface())) return false;
    const RenderTarget* targets[4] = {target0, target1, target2, target3};
    uintptr_t handles[4] = {};
    // Stops at the first null target: with target0 and target2 given but target1 null, only
    // target0 is bound.
    for (int i = 0; i < 4 && targets[i]; ++i) {
        if (!targets[i]->hasSurface()) return false;
        handles[i] = targets[i]->surfaceHandle();
    }
    device->setRenderTargets(depth ? depth->surfaceHandle() : 0, handles[0], handles[1], handles[2], handles[3]);
    return true;
}

// ------------------------------------------------------------ colour targets

RenderTarget::RenderTarget(uint32_t w, uint32_t h, D3DFORMAT f, const char* name, uint32_t extraFlags)
    : RT_Common(name), width(w), height(h), format(f)
{
    flags = extraFlags | kOwnTexture;
    createOwn();
    unlockList();
}

RenderTarget::RenderTarget(RenderWindow* window, const char* name, uint32_t extraFlags)
    : RT_Common(name), sourceWindow(window)
{
    flags = extraFlags | kFromWindow;
    fetchFromWindow();
    unlockList();
}

RenderTarget::RenderTarget(IRenderTexture* renderTexture, int32_t face, const char* name, uint32_t extraFlags)
    : RT_Common(name), sourceTexture(renderTexture), cubeFace(face)
{
    flags = extraFlags | kFromTexture | (face >= 0 ? kCubeFace : 0);
    fetchFromTexture();
    unlockList();
}

// Makes a single-level texture in the default pool, which Direct3D 9 requires to be released
// before a device reset. Having no device is reported like a failed creation.
void RenderTarget::createOwn()
{
    IDirect3DDevice9* device = d3dDevice();
    IDirect3DTexture9* made = nullptr;
    const HRESULT hr = device ? device->CreateTexture(width, height, 1, D3DUSAGE_RENDERTARGET, format,
                                                      D3DPOOL_DEFAULT, &made, nullptr)
                              : D3DERR_INVALIDCALL;
    if (FAILED(hr) || !made) {
        reportFailure("RenderTarget", width, height, uint32_t(format), hr);
        return;
    }
    texture = made;
    // GetSurfaceLevel adds a reference, so surface and texture are released separately.
    if (FAILED(made->GetSurfaceLevel(0, &surface))) surface = nullptr;
}

// Only the surface is filled in: a window colour target has no texture, and its textureHandle is
// 0.
void RenderTarget::fetchFromWindow()
{
    if (sourceWindow) surface = addRef(sourceWindow->backBuffer);
}

void RenderTarget::fetchFromTexture()
{
    auto* source = dynamic_cast<RenderTexture*>(sourceTexture);
    IDirect3DBaseTexture9* base = source ? source->deviceTexture() : nullptr;
    if (!base) return;
    IDirect3DSurface9* level = nullptr;
    if (cubeFace >= 0) {
        auto* cube = dynamic_cast<IDirect3DCubeTexture9*>(base);
        if (!cube || FAILED(cube->GetCubeMapSurface(D3DCUBEMAP_FACES(cubeFace), 0, &level))) return;
    } else {
        auto* flat = dynamic_cast<IDirect3DTexture9*>(base);
        if (!flat || FAILED(flat->GetSurfaceLevel(0, &level))) return;
    }
    // Reached only once the level was obtained, so both fields are set or neither is. The level
    // already carries a reference from its getter, while the base texture needs one added.
    texture = addRef(base);
    surface = level;
}

// A negative face selects a flat texture, 0 or more a cube face. A null texture detaches the
// target but keeps its other flags.
void RenderTarget::setTextureSource(IRenderTexture* renderTexture, int32_t face, uint32_t extraFlags)
{
    releaseDeviceObjects();
    if (!renderTexture) {
        sourceTexture = nullptr;
        flags |= kDetached;
        return;
    }
    sourceTexture = renderTexture;
    cubeFace = face;
    // Assigned, not or-ed: this clears kDetached and any earlier source flag, and sRGB flags must
    // be passed again in extraFlags to survive.
    flags = (face >= 0 ? kFromTexture | kCubeFace : kFromTexture) | extraFlags;
    fetchFromTexture();
}

void RenderTarget::recreateDeviceObjects()
{
    // Tested first because a detached target still carries its old source flag, which would
    // otherwise bring its objects back.
    if (flags & kDetached) return;
    if (flags & kFromWindow) {
        releaseObject(surface);
        fetchFromWindow();
    } else if (flags & kFromTexture) {
        releaseDeviceObjects();
        fetchFromTexture();
    } else if ((flags & kOwnTexture) && !texture) {
        // createOwn overwrites the pointer, so a leftover surface would leak its reference. An own
        // texture that still exists is kept, along with its contents.
        releaseObject(surface);
        createOwn();
    }
}

// ------------------------------------------------------------ depth surfaces

DepthStencilSurface::DepthStencilSurface(uint32_t w, uint32_t h, D3DFORMAT f, const char* name)
    : RT_Common(name), width(w), height(h), format(f)
{
    flags = kOwnTexture;
    createOwn();
    unlockList();
}

DepthStencilSurface::DepthStencilSurface(RenderWindow* window) : RT_Common("window depth"), sourceWindow(window)
{
    flags = kFromWindow;
    fetchFromWindow();
    unlockList();
}

// Depth is created as a texture, not a plain depth surface, so that textureHandle can offer it for
// sampling. The format must therefore be one the device accepts for depth textures.
void DepthStencilSurface::createOwn()
{
    IDirect3DDevice9* device = d3dDevice();
    IDirect3DTexture9* made = nullptr;
    const HRESULT hr = device ? device->CreateTexture(width, height, 1, D3DUSAGE_DEPTHSTENCIL, format,
                                                      D3DPOOL_DEFAULT, &made, nullptr)
                              : D3DERR_INVALIDCALL;
    if (FAILED(hr) || !made) {
        reportFailure("DepthStencilSurface", width, height, uint32_t(format), hr);
        return;
    }
    texture = made;
    if (FAILED(made->GetSurfaceLevel(0, &surface))) surface = nullptr;
}

void DepthStencilSurface::fetchFromWindow()
{
    if (!sourceWindow) return;
    surface = addRef(sourceWindow->depthSurface);
    // Unlike a window's colour target, this one also takes the texture. If the window has none,
    // the field stays null and the surface can still be bound.
    texture = addRef(static_cast<IDirect3DBaseTexture9*>(sourceWindow->depthTexture));
}

// Window objects are always fetched afresh, since the window may have replaced its own. Own ones
// are remade only when the texture is gone.
void DepthStencilSurface::recreateDeviceObjects()
{
    if (flags & kFromWindow) {
        releaseDeviceObjects();
        fetchFromWindow();
    } else if (!texture) {
        releaseObject(surface);
        createOwn();
    }
}

}  // namespace Ozra_render
