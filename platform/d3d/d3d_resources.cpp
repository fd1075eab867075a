// Objects of the Direct3D 9 stand-in: surfaces, textures, buffers, declarations,
// shaders and swap chains. Locks and creation rules live with the device.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <utility>

#include "platform/d3d/d3d_backend.h"

namespace plat::d3d {

// A non-null container makes this object a part of another one: AddRef and Release then act on the
// container's count, and the container's destructor is what deletes the part. A null container
// means the object lives by its own refs_.
D3DObject::D3DObject(D3DDevice* device, D3DRESOURCETYPE type, D3DObject* container)
    : device_(device), type_(type), container_(container)
{
}

D3DObject::~D3DObject()
{
    // An object that finish deletes after a failed creation was not registered by it, so the
    // device is told only about objects it was given.
    if (registered_) device_->unregisterObject(this);
}

uint32_t D3DObject::AddRef()
{
    // A part shares its container's lifetime. With a texture at count 1, GetSurfaceLevel raises
    // the texture to 2, and releasing that surface brings the texture back to 1; the surface's own
    // refs_ stays untouched.
    if (container_) return container_->AddRef();
    return uint32_t(++refs_);
}

uint32_t D3DObject::Release()
{
    if (container_) return container_->Release();
    int32_t left = --refs_;
    if (left == 0) {
        // Destruction calls into the device and the back end, so it runs under the device mutex.
        // The mutex is recursive, so a thread already holding it can drop a last reference here.
        std::lock_guard<std::recursive_mutex> lock(device_->mutex_);
        delete this;
    }
    // The object may be gone by now, so only the local count is read. A count below zero is
    // reported as 0 instead of wrapping: -1 would otherwise come back as 4294967295.
    return uint32_t(std::max(left, 0));
}

D3DSurface::D3DSurface(D3DDevice* device, D3DObject* container, const D3DSURFACE_DESC& desc)
    : D3DObjectOf(device, D3DRTYPE_SURFACE, container), desc_(desc)
{
    // Pool and usage are repeated in the common fields so that they agree with desc_ from the
    // start.
    pool_ = desc.Pool;
    usage_ = desc.Usage;
}

D3DSurface::~D3DSurface()
{
    // Also runs for the level surfaces a texture deletes, after the back end has heard
    // textureReleased for that texture. The test allows for a device whose backend_ is already
    // null.
    if (device_->backend_) device_->backend_->destroySurface(*this);
}

std::string D3DSurface::describe() const
{
    char text[160];
    std::snprintf(text, sizeof text, "surface %ux%u %s %s pool (refs %d)", desc_.Width, desc_.Height,
                  formatName(desc_.Format), poolName(desc_.Pool), refs_.load());
    return text;
}

// Tells whether the CPU may map this surface. Render targets and depth surfaces are refused first,
// whatever their pool, and a surface without bytes in memory_ is refused last.
bool D3DSurface::lockable() const
{
    if (desc_.Usage & (D3DUSAGE_RENDERTARGET | D3DUSAGE_DEPTHSTENCIL)) return false;
    // A part of a texture or swap chain in the default pool needs dynamic usage to be locked. A
    // standalone surface has no container and passes this test, so a plain offscreen surface in
    // the default pool stays lockable if it has memory.
    if (container_ && desc_.Pool == D3DPOOL_DEFAULT && !(desc_.Usage & D3DUSAGE_DYNAMIC)) return false;
    return !memory_.empty();
}

HRESULT D3DSurface::GetDesc(D3DSURFACE_DESC* desc)
{
    if (!desc) return D3DERR_INVALIDCALL;
    *desc = desc_;
    return D3D_OK;
}

HRESULT D3DSurface::LockRect(D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags)
{
    // Locks made through a 2D or cube texture's LockRect end here too, so the rules for surface
    // locks are kept in one place, in the device.
    return device_->lockSurface(this, locked, rect, flags);
}

HRESULT D3DSurface::UnlockRect() { return device_->unlockSurface(this); }

D3DTexture::~D3DTexture()
{
    // The back end is told first, while the level surfaces still exist. They are then deleted
    // directly, because calling Release on one would only lower the count of this texture.
    if (device_->backend_) device_->backend_->textureReleased(*this);
    for (D3DSurface* s : surfaces_) delete s;
}

std::string D3DTexture::describe() const
{
    char text[160];
    // With no surfaces the description falls back to a zeroed one, so a texture whose levels were
    // not made still prints, as 0x0. The reference keeps the temporary alive until the end of the
    // function.
    const D3DSURFACE_DESC& d = surfaces_.empty() ? D3DSURFACE_DESC{} : surfaces_[0]->desc_;
    std::snprintf(text, sizeof text, "texture %ux%u %u levels %s %s pool (refs %d)", d.Width, d.Height, levels_,
                  formatName(format_), poolName(pool_), refs_.load());
    return text;
}

HRESULT D3DTexture::GetLevelDesc(UINT level, D3DSURFACE_DESC* desc)
{
    // The index is checked against levels_, not against the vector, so surfaces_ must hold at
    // least levels_ entries by the time a caller gets the texture.
    if (level >= levels_) return D3DERR_INVALIDCALL;
    return surfaces_[level]->GetDesc(desc);
}

HRESULT D3DTexture::GetSurfaceLevel(UINT level, IDirect3DSurface9** surface)
{
    if (!surface || level >= levels_) return D3DERR_INVALIDCALL;
    // The reference handed out is counted on the texture, which is where the surface's own AddRef
    // would put it. The caller's later Release on the surface undoes it.
    AddRef();
    *surface = surfaces_[level];
    return D3D_OK;
}

HRESULT D3DTexture::LockRect(UINT level, D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags)
{
    if (level >= levels_) return D3DERR_INVALIDCALL;
    return surfaces_[level]->LockRect(locked, rect, flags);
}

HRESULT D3DTexture::UnlockRect(UINT level)
{
    if (level >= levels_) return D3DERR_INVALIDCALL;
    return surfaces_[level]->UnlockRect();
}

D3DCubeTexture::~D3DCubeTexture()
{
    // Same order as for a 2D texture: back end first, then the surfaces of all faces, which
    // surfaces_ holds in one list.
    if (device_->backend_) device_->backend_->textureReleased(*this);
    for (D3DSurface* s : surfaces_) delete s;
}

std::string D3DCubeTexture::describe() const
{
    char text[160];
    UINT edge = surfaces_.empty() ? 0 : surfaces_[0]->desc_.Width;
    std::snprintf(text, sizeof text, "cube texture %u %u levels %s %s pool (refs %d)", edge, levels_,
                  formatName(format_), poolName(pool_), refs_.load());
    return text;
}

HRESULT D3DCubeTexture::GetLevelDesc(UINT level, D3DSURFACE_DESC* desc)
{
    if (level >= levels_) return D3DERR_INVALIDCALL;
    // Faces are created with the same edge and level count, so face 0 can answer for the other
    // five.
    return surface(0, level)->GetDesc(desc);
}

HRESULT D3DCubeTexture::GetCubeMapSurface(D3DCUBEMAP_FACES face, UINT level, IDirect3DSurface9** out)
{
    // Faces are numbered 0 to 5, so 6 is the first value refused. The check must come before
    // surface(face, level), which is used to pick an entry from the list.
    if (!out || face > 5 || level >= levels_) return D3DERR_INVALIDCALL;
    AddRef();
    *out = surface(face, level);
    return D3D_OK;
}

HRESULT D3DCubeTexture::LockRect(D3DCUBEMAP_FACES face, UINT level, D3DLOCKED_RECT* locked, const RECT* rect,
                                        DWORD flags)
{
    if (face > 5 || level >= levels_) return D3DERR_INVALIDCALL;
    return surface(face, level)->LockRect(locked, rect, flags);
}

HRESULT D3DCubeTexture::UnlockRect(D3DCUBEMAP_FACES face, UINT level)
{
    if (face > 5 || level >= levels_) return D3DERR_INVALIDCALL;
    return surface(face, level)->UnlockRect();
}

D3DVolumeTexture::~D3DVolumeTexture()
{
    // No surfaces to delete here: volume levels are plain values in volumes_, each with its own
    // memory and lock state, and go away with the vector.
    if (device_->backend_) device_->backend_->textureReleased(*this);
}

std::string D3DVolumeTexture::describe() const
{
    char text[160];
    D3DVOLUME_DESC d = volumes_.empty() ? D3DVOLUME_DESC{} : volumes_[0].desc;
    std::snprintf(text, sizeof text, "volume texture %ux%ux%u %u levels %s %s pool (refs %d)", d.Width, d.Height,
                  d.Depth, levels_, formatName(format_), poolName(pool_), refs_.load());
    return text;
}

HRESULT D3DVolumeTexture::GetLevelDesc(UINT level, D3DVOLUME_DESC* desc)
{
    if (!desc || level >= levels_) return D3DERR_INVALIDCALL;
    *desc = volumes_[level].desc;
    return D3D_OK;
}

HRESULT D3DVolumeTexture::LockBox(UINT level, D3DLOCKED_BOX* locked, const D3DBOX* box, DWORD flags)
{
    // Unlike surfaces, volume levels are locked here and not in the device, so this method takes
    // the device mutex itself.
    std::lock_guard<std::recursive_mutex> lock(device_->mutex_);
    if (!locked || level >= levels_) return D3DERR_INVALIDCALL;
    Level& v = volumes_[level];
    // A level takes one lock at a time, even for reading, and a second one fails until UnlockBox.
    // All checks run before locked is set, so a refused call leaves the level as it was.
    if (v.locked || v.memory.empty()) return D3DERR_INVALIDCALL;
    if (device_->backend_->lockFails()) return D3DERR_INVALIDCALL;
    size_t offset = 0;
    if (box) {
        // Right, Bottom and Back are exclusive ends. In a level 8 wide, Left 4 and Right 8 is
        // accepted, while Left 4 and Right 4 is empty and refused.
        if (box->Left >= box->Right || box->Top >= box->Bottom || box->Front >= box->Back ||
            box->Right > v.desc.Width || box->Bottom > v.desc.Height || box->Back > v.desc.Depth)
            return D3DERR_INVALIDCALL;
        // Compressed formats store 4x4 blocks, so a box must start on a block corner for the
        // offset to mean anything. Left 4, Top 8 gives 12 & 3 = 0 and passes; Left 4, Top 2 gives
        // 6 & 3 = 2 and is refused.
        if (isBlockCompressed(format_) && ((box->Left | box->Top) & 3)) return D3DERR_INVALIDCALL;
        // Skips whole slices, then the rows above Top, then the bytes left of Left. The helpers
        // are given a position instead of a size, which lets the same code count block rows for
        // compressed formats and pixel rows for others.
        offset = size_t(box->Front) * size_t(v.slicePitch) + size_t(rowCount(format_, box->Top)) * size_t(v.rowPitch) +
                 rowBytes(format_, box->Left);
    }
    v.locked = true;
    // Remembered until UnlockBox, which gets no flags of its own and needs to know whether the
    // contents may have changed.
    v.readOnlyLock = flags & D3DLOCK_READONLY;
    locked->RowPitch = v.rowPitch;
    locked->SlicePitch = v.slicePitch;
    locked->pBits = v.memory.data() + offset;
    return D3D_OK;
}

HRESULT D3DVolumeTexture::UnlockBox(UINT level)
{
    std::lock_guard<std::recursive_mutex> lock(device_->mutex_);
    if (level >= levels_ || !volumes_[level].locked) return D3DERR_INVALIDCALL;
    volumes_[level].locked = false;
    // The back end hears about the level only after a lock that could write; a read-only lock
    // leaves nothing to upload.
    if (!volumes_[level].readOnlyLock) device_->backend_->volumeUnlocked(*this, level);
    return D3D_OK;
}

// The base destructor, which unregisters the object, runs after this one, so registered_ still
// tells the truth here.
D3DBuffer::~D3DBuffer()
{
    // The back end may keep a copy of the bytes (the device is alive while the buffer is registered).
    if (registered_ && backendHandle_) device_->backend_->bufferReleased(*this);
}

// Maps part of the buffer's system memory and notes which bytes may be written. The note goes into
// lock_ and reaches written_ only in Unlock, so takeWrites does not report a range still being
// filled.
HRESULT D3DBuffer::Lock(UINT offset, UINT size, void** data, DWORD flags)
{
    std::lock_guard<std::recursive_mutex> lock(device_->mutex_);
    if (!data || locked_) return D3DERR_INVALIDCALL;
    if (device_->backend_->lockFails()) return D3DERR_INVALIDCALL;
    size_t length = memory_.size();
    // Size 0 means up to the end: in a 256-byte buffer, offset 64 gives 192 bytes. The min keeps
    // an offset past the end from wrapping the subtraction; it yields 0 instead.
    if (size == 0) size = UINT(length - std::min<size_t>(offset, length));
    // The second part catches an offset exactly at the end. With 256 bytes and offset 256 the sum
    // is not too large, but there is nothing left to map.
    if (size_t(offset) + size > length || (size == 0 && offset >= length)) return D3DERR_INVALIDCALL;
    locked_ = true;
    const bool writes = !(flags & D3DLOCK_READONLY);
    // A read-only lock is stored as an empty range, begin equal to end, which Unlock takes as
    // nothing written. Discard counts only together with writing.
    lock_ = {offset, writes ? size_t(offset) + size : offset, writes && (flags & D3DLOCK_DISCARD) != 0};
    *data = memory_.data() + offset;
    return D3D_OK;
}

HRESULT D3DBuffer::Unlock()
{
    std::lock_guard<std::recursive_mutex> lock(device_->mutex_);
    if (!locked_) return D3DERR_INVALIDCALL;
    locked_ = false;
    if (lock_.end > lock_.begin) {
        // Ranges merge into one span covering both. Writes to 0..64 and 128..192 become 0..192, so
        // bytes between them are included although they were not locked. An empty written_ must be
        // replaced, or its begin of 0 would stretch the span to the start.
        if (written_.end > written_.begin) {
            written_.begin = std::min(written_.begin, lock_.begin);
            written_.end = std::max(written_.end, lock_.end);
        } else {
            written_.begin = lock_.begin;
            written_.end = lock_.end;
        }
        // Once any write since the last takeWrites asked for discard, the merged range keeps
        // asking for it.
        written_.discard = written_.discard || lock_.discard;
    }
    return D3D_OK;
}

// Returns the pending range and clears it in one step, so the next call sees only later writes. It
// takes no lock itself; Lock and Unlock change this state under the device mutex, so callers
// should hold it.
D3DBuffer::Writes D3DBuffer::takeWrites() { return std::exchange(written_, Writes{}); }

std::string D3DBuffer::describe() const
{
    char text[128];
    std::snprintf(text, sizeof text, "%s buffer %zu bytes %s pool (refs %d)",
                  type_ == D3DRTYPE_VERTEXBUFFER ? "vertex" : "index", memory_.size(), poolName(pool_), refs_.load());
    return text;
}

HRESULT D3DVertexBuffer::GetDesc(D3DVERTEXBUFFER_DESC* desc)
{
    if (!desc) return D3DERR_INVALIDCALL;
    *desc = {D3DFORMAT(100), D3DRTYPE_VERTEXBUFFER, usage_, pool_, UINT(memory_.size()), fvf_};
    return D3D_OK;
}

HRESULT D3DIndexBuffer::GetDesc(D3DINDEXBUFFER_DESC* desc)
{
    if (!desc) return D3DERR_INVALIDCALL;
    *desc = {format_, D3DRTYPE_INDEXBUFFER, usage_, pool_, UINT(memory_.size())};
    return D3D_OK;
}

std::string D3DVertexDeclaration::describe() const
{
    return "vertex declaration of " + std::to_string(elements_.size()) + " elements (refs " +
           std::to_string(refs_.load()) + ")";
}

D3DVertexShader::~D3DVertexShader()
{
    // finish deletes a shader whose createShader call failed, so destroyShader must also cope with
    // a shader the back end did not accept.
    if (device_->backend_) device_->backend_->destroyShader(*this);
}

D3DPixelShader::~D3DPixelShader()
{
    if (device_->backend_) device_->backend_->destroyShader(*this);
}

std::string D3DVertexShader::describe() const { return "vertex shader (refs " + std::to_string(refs_.load()) + ")"; }
std::string D3DPixelShader::describe() const { return "pixel shader (refs " + std::to_string(refs_.load()) + ")"; }

// Makes the chain without a back buffer; the creator sets backBuffer_ afterwards, and
// GetBackBuffer fails until then.
D3DSwapChain::D3DSwapChain(D3DDevice* device, const D3DPRESENT_PARAMETERS& params, bool implicit)
    : D3DObjectOf(device, D3DRTYPE_SURFACE, nullptr), params_(params), implicit_(implicit)
{
    pool_ = D3DPOOL_DEFAULT;
}

// The back buffer is deleted directly, since for an additional chain its Release would lead back
// to this object's count.
D3DSwapChain::~D3DSwapChain() { delete backBuffer_; }

std::string D3DSwapChain::describe() const
{
    char text[128];
    std::snprintf(text, sizeof text, "%s swap chain %ux%u (refs %d)", implicit_ ? "implicit" : "additional",
                  params_.BackBufferWidth, params_.BackBufferHeight, refs_.load());
    return text;
}

HRESULT D3DSwapChain::GetBackBuffer(UINT index, D3DBACKBUFFER_TYPE, IDirect3DSurface9** surface)
{
    if (!surface || index != 0 || !backBuffer_) return D3DERR_INVALIDCALL;
    // Counted through the surface, not the chain, because the two kinds differ: an additional
    // chain's back buffer passes the reference on to the chain, the implicit one's keeps its own
    // count.
    backBuffer_->AddRef();
    *surface = backBuffer_;
    return D3D_OK;
}

HRESULT D3DSwapChain::GetPresentParameters(D3DPRESENT_PARAMETERS* params)
{
    if (!params) return D3DERR_INVALIDCALL;
    *params = params_;
    return D3D_OK;
}

// The rectangles, window and flags are ignored; the back end gets the whole chain.
HRESULT D3DSwapChain::Present(const RECT*, const RECT*, HWND, const void*, DWORD)
{
    std::lock_guard<std::recursive_mutex> lock(device_->mutex_);
    return device_->backend_->present(*this);
}

// ------------------------------------------------------------ creation

namespace {

// Checks what every texture creation shares; returns the level count to make.
HRESULT checkTextureRequest(UINT width, UINT height, UINT depth, UINT& levels, DWORD usage, D3DFORMAT format,
                            D3DPOOL pool)
{
    if (width == 0 || height == 0 || depth == 0) return D3DERR_INVALIDCALL;
    // levels is both input and output. 0 asks for the full chain and is replaced by its length, so
    // callers must use the changed value from here on; more levels than the size allows is an
    // error.
    UINT full = fullChainLevels(width, height, depth);
    if (levels > full) return D3DERR_INVALIDCALL;
    if (levels == 0) levels = full;
    // Render targets and depth textures belong in the default pool, cannot be both at once, and
    // dynamic usage cannot be combined with the managed pool.
    if ((usage & (D3DUSAGE_RENDERTARGET | D3DUSAGE_DEPTHSTENCIL)) && pool != D3DPOOL_DEFAULT) return D3DERR_INVALIDCALL;
    if ((usage & D3DUSAGE_RENDERTARGET) && (usage & D3DUSAGE_DEPTHSTENCIL)) return D3DERR_INVALIDCALL;
    if ((usage & D3DUSAGE_DYNAMIC) && pool == D3DPOOL_MANAGED) return D3DERR_INVALIDCALL;
    const FormatInfo* info = formatInfo(format);
    // Index formats are known to the format table but describe index buffers, so they need their
    // own refusal.
    if (!info || format == D3DFMT_INDEX16 || format == D3DFMT_INDEX32) return D3DERR_INVALIDCALL;
    // Depth formats and depth usage must come together; either one without the other is refused.
    if (info->depth && !(usage & D3DUSAGE_DEPTHSTENCIL)) return D3DERR_INVALIDCALL;
    if ((usage & D3DUSAGE_DEPTHSTENCIL) && !info->depth) return D3DERR_INVALIDCALL;
    return D3D_OK;
}

// A texture object of the given kind, before its levels are made.
template <typename T>
T* newTexture(D3DDevice* device, D3DRESOURCETYPE type, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool)
{
    auto* t = new T(device, type, nullptr);
    t->pool_ = pool;
    t->usage_ = usage;
    t->format_ = format;
    t->levels_ = levels;
    return t;
}

// Hands a new object to the caller, or frees it when its creation failed.
template <typename T, typename I>
HRESULT finish(D3DDevice* device, T* object, HRESULT hr, I** out)
{
    // On failure the object goes away by delete, not Release, as no caller has seen it. The
    // creators have already set the output to null, so it stays null.
    if (FAILED(hr)) {
        delete object;
        return hr;
    }
    device->registerObject(object);
    *out = object;
    return D3D_OK;
}

}  // namespace

HRESULT D3DDevice::CreateTexture(UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format,
                                        D3DPOOL pool, IDirect3DTexture9** texture, void*)
{
    if (!texture) return D3DERR_INVALIDCALL;
    *texture = nullptr;
    // Argument checks touch no device state and run before the mutex is taken. The simulated or
    // real shortage test comes last, so a malformed request reports an invalid call and not
    // missing memory.
    HRESULT hr = checkTextureRequest(width, height, 1, levels, usage, format, pool);
    if (FAILED(hr)) return hr;
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    if (FAILED(checkFormat(usage, D3DRTYPE_TEXTURE, format))) return D3DERR_INVALIDCALL;
    if (creationFails(format)) return D3DERR_OUTOFVIDEOMEMORY;
    auto* t = newTexture<D3DTexture>(this, D3DRTYPE_TEXTURE, levels, usage, format, pool);
    return finish(this, t, makeLevels(t, width, height, 1), texture);
}

HRESULT D3DDevice::CreateCubeTexture(UINT edge, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                                            IDirect3DCubeTexture9** texture, void*)
{
    if (!texture) return D3DERR_INVALIDCALL;
    *texture = nullptr;
    HRESULT hr = checkTextureRequest(edge, edge, 1, levels, usage, format, pool);
    if (FAILED(hr)) return hr;
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    if (FAILED(checkFormat(usage, D3DRTYPE_CUBETEXTURE, format))) return D3DERR_INVALIDCALL;
    if (creationFails(format)) return D3DERR_OUTOFVIDEOMEMORY;
    auto* t = newTexture<D3DCubeTexture>(this, D3DRTYPE_CUBETEXTURE, levels, usage, format, pool);
    // The last argument of makeLevels is the number of faces: 6 here, 1 for a 2D texture.
    return finish(this, t, makeLevels(t, edge, edge, 6), texture);
}

HRESULT D3DDevice::CreateVolumeTexture(UINT width, UINT height, UINT depth, UINT levels, DWORD usage,
                                              D3DFORMAT format, D3DPOOL pool, IDirect3DVolumeTexture9** texture, void*)
{
    if (!texture) return D3DERR_INVALIDCALL;
    *texture = nullptr;
    HRESULT hr = checkTextureRequest(width, height, depth, levels, usage, format, pool);
    if (FAILED(hr)) return hr;
    // The shared check lets these usages through for the default pool, but volumes accept neither.
    if (usage & (D3DUSAGE_RENDERTARGET | D3DUSAGE_DEPTHSTENCIL)) return D3DERR_INVALIDCALL;
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    if (FAILED(checkFormat(usage, D3DRTYPE_VOLUMETEXTURE, format))) return D3DERR_INVALIDCALL;
    if (creationFails(format)) return D3DERR_OUTOFVIDEOMEMORY;
    auto* t = newTexture<D3DVolumeTexture>(this, D3DRTYPE_VOLUMETEXTURE, levels, usage, format, pool);
    for (UINT level = 0; level < levels; ++level) {
        D3DVolumeTexture::Level v{};
        // Each level halves all three sizes but stops at 1. For 8x4x2, level 1 is 4x2x1 and level
        // 2 is 2x1x1.
        v.desc = {format, D3DRTYPE_VOLUME, usage, pool, std::max(1u, width >> level), std::max(1u, height >> level),
                  std::max(1u, depth >> level)};
        v.rowPitch = paddedPitch(format, v.desc.Width);
        v.slicePitch = v.rowPitch * int32_t(rowCount(format, v.desc.Height));
        // The bytes start zeroed and cover all slices of the level; LockBox hands out pointers
        // into this block, so it must not be resized while locked.
        v.memory.assign(size_t(v.slicePitch) * v.desc.Depth, 0);
        t->volumes_.push_back(std::move(v));
    }
    registerObject(t);
    *texture = t;
    return D3D_OK;
}

HRESULT D3DDevice::CreateOffscreenPlainSurface(UINT width, UINT height, D3DFORMAT format, D3DPOOL pool,
                                                      IDirect3DSurface9** surface, void*)
{
    if (!surface) return D3DERR_INVALIDCALL;
    *surface = nullptr;
    const FormatInfo* info = formatInfo(format);
    // Plain surfaces cannot hold depth formats or live in the managed pool.
    if (width == 0 || height == 0 || !info || info->depth || pool == D3DPOOL_MANAGED) return D3DERR_INVALIDCALL;
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    if (creationFails(format)) return D3DERR_OUTOFVIDEOMEMORY;
    D3DSURFACE_DESC desc{format, D3DRTYPE_SURFACE, 0, pool, D3DMULTISAMPLE_NONE, 0, width, height};
    auto* s = new D3DSurface(this, nullptr, desc);
    HRESULT hr = createSurfaceStorage(s) ? D3D_OK : D3DERR_OUTOFVIDEOMEMORY;
    return finish(this, s, hr, surface);
}

HRESULT D3DDevice::CreateVertexBuffer(UINT length, DWORD usage, DWORD fvf, D3DPOOL pool,
                                             IDirect3DVertexBuffer9** buffer, void*)
{
    if (!buffer) return D3DERR_INVALIDCALL;
    *buffer = nullptr;
    if (length == 0 || ((usage & D3DUSAGE_DYNAMIC) && pool == D3DPOOL_MANAGED)) return D3DERR_INVALIDCALL;
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    if (creationFails()) return D3DERR_OUTOFVIDEOMEMORY;
    auto* b = new D3DVertexBuffer(this, D3DRTYPE_VERTEXBUFFER, nullptr);
    b->pool_ = pool;
    b->usage_ = usage;
    b->fvf_ = fvf;
    // This memory is what Lock maps, and its size is what GetDesc reports as the buffer's length.
    b->memory_.assign(length, 0);
    return finish(this, b, D3D_OK, buffer);
}

HRESULT D3DDevice::CreateIndexBuffer(UINT length, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                                            IDirect3DIndexBuffer9** buffer, void*)
{
    if (!buffer) return D3DERR_INVALIDCALL;
    *buffer = nullptr;
    if (length == 0 || (format != D3DFMT_INDEX16 && format != D3DFMT_INDEX32) ||
        ((usage & D3DUSAGE_DYNAMIC) && pool == D3DPOOL_MANAGED))
        return D3DERR_INVALIDCALL;
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    if (creationFails()) return D3DERR_OUTOFVIDEOMEMORY;
    auto* b = new D3DIndexBuffer(this, D3DRTYPE_INDEXBUFFER, nullptr);
    b->pool_ = pool;
    b->usage_ = usage;
    b->format_ = format;
    b->memory_.assign(length, 0);
    return finish(this, b, D3D_OK, buffer);
}

HRESULT D3DDevice::CreateVertexDeclaration(const D3DVERTEXELEMENT9* elements,
                                                  IDirect3DVertexDeclaration9** declaration)
{
    if (!elements || !declaration) return D3DERR_INVALIDCALL;
    *declaration = nullptr;
    std::vector<D3DVERTEXELEMENT9> list;
    // The array has no length; an element with Stream 0xFF ends it and is not copied. At most 64
    // elements are accepted: a 65th before the end marker fails the call, which also bounds the
    // walk.
    for (const D3DVERTEXELEMENT9* e = elements; e->Stream != 0xFF; ++e) {
        if (e->Stream >= kStreamCount || e->Type >= D3DDECLTYPE_UNUSED || list.size() >= 64) return D3DERR_INVALIDCALL;
        if (!backend_->declarationTypeSupported(e->Type)) return D3DERR_INVALIDCALL;
        // A usage and index pair may occur once in the whole declaration, even across streams. Two
        // texture coordinates with indices 0 and 1 are fine, two with index 0 are not.
        for (const D3DVERTEXELEMENT9& other : list)
            if (other.Usage == e->Usage && other.UsageIndex == e->UsageIndex) return D3DERR_INVALIDCALL;
        list.push_back(*e);
    }
    if (list.empty()) return D3DERR_INVALIDCALL;
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    if (creationFails()) return D3DERR_OUTOFVIDEOMEMORY;
    // D3DRESOURCETYPE has no value for declarations or shaders, so they carry the surface type;
    // type_ alone does not identify a surface.
    auto* d = new D3DVertexDeclaration(this, D3DRTYPE_SURFACE, nullptr);
    d->elements_ = std::move(list);
    return finish(this, d, D3D_OK, declaration);
}

namespace {

// Compares only the first bytes, and checks length first so that a short blob is not read past its
// end. The headers used are 13 characters long, so a 12-byte blob fails.
bool shaderHeaderIs(const void* blob, UINT length, const char* header)
{
    size_t n = std::strlen(header);
    return blob && length >= n && std::memcmp(blob, header, n) == 0;
}

}  // namespace

HRESULT D3DDevice::CreateVertexShader(const void* blob, UINT length, IDirect3DVertexShader9** shader)
{
    if (!shader) return D3DERR_INVALIDCALL;
    *shader = nullptr;
    if (!shaderHeaderIs(blob, length, "//!d3dsh vs 1")) return D3DERR_INVALIDCALL;
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    if (creationFails()) return D3DERR_OUTOFVIDEOMEMORY;
    auto* s = new D3DVertexShader(this, D3DRTYPE_SURFACE, nullptr);
    // Copied by length, so the blob needs no terminating zero and the caller may free it after the
    // call.
    s->source_.assign(static_cast<const char*>(blob), length);
    // The back end builds the shader now, so its error code reaches the caller from here. The flag
    // is true for vertex shaders and false for pixel shaders.
    return finish(this, s, backend_->createShader(*s, true, s->source_), shader);
}

HRESULT D3DDevice::CreatePixelShader(const void* blob, UINT length, IDirect3DPixelShader9** shader)
{
    if (!shader) return D3DERR_INVALIDCALL;
    *shader = nullptr;
    if (!shaderHeaderIs(blob, length, "//!d3dsh ps 1")) return D3DERR_INVALIDCALL;
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    if (creationFails()) return D3DERR_OUTOFVIDEOMEMORY;
    auto* s = new D3DPixelShader(this, D3DRTYPE_SURFACE, nullptr);
    s->source_.assign(static_cast<const char*>(blob), length);
    return finish(this, s, backend_->createShader(*s, false, s->source_), shader);
}

HRESULT D3DDevice::GetSwapChain(UINT index, IDirect3DSwapChain9** chain)
{
    // Index 0, the implicit chain, is the only one reachable here; additional chains are known
    // only through the pointer their creator returned.
    if (!chain || index != 0) return D3DERR_INVALIDCALL;
    implicitChain_->AddRef();
    *chain = implicitChain_;
    return D3D_OK;
}

HRESULT D3DDevice::CreateAdditionalSwapChain(D3DPRESENT_PARAMETERS* params, IDirect3DSwapChain9** chain)
{
    if (!params || !chain) return D3DERR_INVALIDCALL;
    *chain = nullptr;
    if (params->BackBufferWidth == 0 || params->BackBufferHeight == 0) return D3DERR_INVALIDCALL;
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    if (creationFails()) return D3DERR_OUTOFVIDEOMEMORY;
    // Works on a copy, so the default format filled in below shows in the chain's
    // GetPresentParameters but not in the caller's structure.
    D3DPRESENT_PARAMETERS p = *params;
    if (p.BackBufferFormat == D3DFMT_UNKNOWN) p.BackBufferFormat = D3DFMT_X8R8G8B8;
    auto* c = new D3DSwapChain(this, p, false);
    D3DSURFACE_DESC desc{p.BackBufferFormat, D3DRTYPE_SURFACE, D3DUSAGE_RENDERTARGET, D3DPOOL_DEFAULT,
                         D3DMULTISAMPLE_NONE, 0, p.BackBufferWidth, p.BackBufferHeight};
    // Its back buffer keeps the chain alive (the implicit one counts alone, for Reset).
    c->backBuffer_ = new D3DSurface(this, c, desc);
    // The back buffer is attached before its storage is made, so if that fails, deleting the chain
    // in finish frees the surface as well.
    HRESULT hr = createSurfaceStorage(c->backBuffer_) ? D3D_OK : D3DERR_OUTOFVIDEOMEMORY;
    return finish(this, c, hr, chain);
}

}  // namespace plat::d3d
