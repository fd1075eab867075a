// Front end of the Direct3D 9 stand-in: object tables, reference counts and
// the Direct3D rules the engine relies on. The back end only executes.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/d3d/d3d_backend.h"
#include "platform/os/os.h"

namespace plat::d3d {

namespace {

// Read when Direct3DCreate9 makes an object, so a later selectBackend does not change a Direct3D
// object that already exists.
std::atomic<int> g_backendKind{int(BackendKind::Null)};
// The device destructor takes this while it holds its own mutex_, so code that holds it must not
// go on to lock a device.
std::mutex g_leakMutex;
std::string g_lastLeakReport;  // guarded by g_leakMutex

constexpr D3DMATRIX kIdentity = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};

// Locks a rectangle of surface-shaped memory; rect null locks everything.
HRESULT lockMemory(uint8_t* base, int32_t pitch, D3DFORMAT format, UINT width, UINT height, const RECT* rect,
                   D3DLOCKED_RECT* locked)
{
    if (!locked) return D3DERR_INVALIDCALL;
    size_t offset = 0;
    if (rect) {
        // Right and bottom are exclusive, and an empty or inverted rectangle is refused rather
        // than locked as nothing.
        if (rect->left < 0 || rect->top < 0 || rect->right > int32_t(width) || rect->bottom > int32_t(height) ||
            rect->left >= rect->right || rect->top >= rect->bottom)
            return D3DERR_INVALIDCALL;
        bool blocks = isBlockCompressed(format);
        // A corner inside a 4x4 block has no address of its own, so left and top must be multiples
        // of 4. Or-ing them tests both at once: left 8 with top 6 gives 14, whose low bits are not
        // zero. Right and bottom may fall inside a block.
        if (blocks && ((rect->left | rect->top) & 3)) return D3DERR_INVALIDCALL;
        // For DXT formats both helpers count in blocks: with DXT1, left 8 and top 4 give one block
        // row of pitch plus two 8-byte blocks. For a 4-byte pixel format with pitch 64, left 3 and
        // top 2 give 128 + 12 = 140.
        offset = size_t(rowCount(format, UINT(rect->top))) * size_t(pitch) + rowBytes(format, UINT(rect->left));
    }
    // A partial lock gets the pitch of the whole surface, so the caller steps from row to row by
    // Pitch and not by the width of its rectangle.
    locked->Pitch = pitch;
    locked->pBits = base + offset;
    return D3D_OK;
}

}  // namespace

void selectBackend(BackendKind kind) { g_backendKind = int(kind); }

BackendKind selectedBackend()
{
    return BackendKind(g_backendKind.load());
}

// The text belongs to the device destroyed last. It is empty when that device left nothing behind,
// because the destructor stores its report either way. The copy is made under the lock.
std::string lastLeakReport()
{
    std::lock_guard<std::mutex> lock(g_leakMutex);
    return g_lastLeakReport;
}

// Counts the levels of a mip chain down to 1x1x1 by halving the largest dimension, rounding down.
// 256x64x1 takes eight halvings and so has 9 levels; a size of 5 goes 5, 2, 1 and has 3. A size of
// zero still yields one level.
UINT fullChainLevels(UINT width, UINT height, UINT depth)
{
    UINT size = std::max({width, height, depth});
    UINT levels = 1;
    while (size > 1) {
        size >>= 1;
        ++levels;
    }
    return levels;
}

// ------------------------------------------------------- the Direct3D object

IDirect3D9* Direct3DCreate9(UINT sdkVersion)
{
    // A null result is the one sign of failure here, since the function returns no HRESULT.
    if (sdkVersion != D3D_SDK_VERSION) return nullptr;
    return new D3D9(selectedBackend());
}

uint32_t D3D9::AddRef() { return uint32_t(++refs_); }

uint32_t D3D9::Release()
{
    // The count is kept in a local because refs_ no longer exists once the object has deleted
    // itself.
    int32_t left = --refs_;
    if (left == 0) delete this;
    return uint32_t(std::max(left, 0));
}

// The answer depends on the back end this object was made with, on usage, on resource type and on
// format; the device type and the adapter format are ignored. Unsupported combinations give
// D3DERR_NOTAVAILABLE, which D3DDevice::checkFormat turns into D3DERR_INVALIDCALL for creation
// calls.
HRESULT D3D9::CheckDeviceFormat(UINT adapter, D3DDEVTYPE, D3DFORMAT, DWORD usage, D3DRESOURCETYPE type,
                                      D3DFORMAT format)
{
    if (adapter != 0) return D3DERR_INVALIDCALL;
    bool ok = kind_ == BackendKind::Null ? nullFormatSupported(usage, type, format)
                                         : glFormatSupported(usage, type, format);
    return ok ? D3D_OK : D3DERR_NOTAVAILABLE;
}

HRESULT D3D9::GetDeviceCaps(UINT adapter, D3DDEVTYPE, D3DCAPS9* caps)
{
    if (adapter != 0 || !caps) return D3DERR_INVALIDCALL;
    if (kind_ == BackendKind::Null)
        nullCaps(caps);
    else
        glCaps(caps);
    return D3D_OK;
}

// Builds the device in two steps, because a constructor cannot return an error: the constructor
// sets up state, then open() starts the back end and makes the back buffer. The separate window
// and behaviour arguments are ignored; a window reaches the back end through the presentation
// parameters.
HRESULT D3D9::CreateDevice(UINT adapter, D3DDEVTYPE, HWND, DWORD, D3DPRESENT_PARAMETERS* params,
                                 IDirect3DDevice9** device)
{
    if (adapter != 0 || !params || !device) return D3DERR_INVALIDCALL;
    *device = nullptr;
    // A zero size is an error here; it is not replaced by the size of the window.
    if (params->BackBufferWidth == 0 || params->BackBufferHeight == 0) return D3DERR_INVALIDCALL;
    std::unique_ptr<Backend> backend = kind_ == BackendKind::Null ? makeNullBackend() : makeGlBackend();
    if (!backend) return D3DERR_NOTAVAILABLE;
    auto* created = new D3DDevice(this, std::move(backend), *params);
    HRESULT hr = created->open();
    // The caller's pointer was set to null above and is filled only after open() succeeds, so a
    // failed open never hands out a half-made device.
    if (FAILED(hr)) {
        created->Release();
        return hr;
    }
    *device = created;
    return D3D_OK;
}

// ------------------------------------------------------------------ device

D3DDevice::D3DDevice(D3D9* d3d, std::unique_ptr<Backend> backend,
                                   const D3DPRESENT_PARAMETERS& params)
    : d3d_(d3d), backend_(std::move(backend)), creatingThread_(os::currentThreadId())
{
    // This reference keeps d3d_ alive for checkFormat and GetDeviceCaps; the destructor gives it
    // back as its last step.
    d3d_->AddRef();
    D3DPRESENT_PARAMETERS p = params;
    // The default goes into a copy, so the caller's parameters keep D3DFMT_UNKNOWN.
    if (p.BackBufferFormat == D3DFMT_UNKNOWN) p.BackBufferFormat = D3DFMT_X8R8G8B8;
    // The chain starts with parameters alone. Its back buffer has to wait for open(), because
    // making a surface calls the back end.
    implicitChain_ = new D3DSwapChain(this, p, true);
    resetStateToDefaults();
}

// The order matters: the back end is opened first, then the back buffer gets its storage, and last
// it is bound as target 0, which also sets the first viewport.
HRESULT D3DDevice::open()
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    // D3DFMT_UNKNOWN stands for the device itself here, as an object without a format.
    if (backend_->creationFails(D3DFMT_UNKNOWN)) return D3DERR_NOTAVAILABLE;
    HRESULT hr = backend_->open(implicitChain_->params_);
    if (FAILED(hr)) return hr;
    const D3DPRESENT_PARAMETERS& p = implicitChain_->params_;
    D3DSURFACE_DESC desc{p.BackBufferFormat, D3DRTYPE_SURFACE, D3DUSAGE_RENDERTARGET, D3DPOOL_DEFAULT,
                         D3DMULTISAMPLE_NONE, 0, p.BackBufferWidth, p.BackBufferHeight};
    implicitChain_->backBuffer_ = new D3DSurface(this, nullptr, desc);
    if (!createSurfaceStorage(implicitChain_->backBuffer_)) return D3DERR_NOTAVAILABLE;
    // The binding adds the device's own reference to the one the chain holds; Reset takes both
    // into account. Locking again inside the call is fine because mutex_ is recursive.
    SetRenderTarget(0, implicitChain_->backBuffer_);
    return D3D_OK;
}

D3DDevice::~D3DDevice()
{
    {
        std::lock_guard<std::recursive_mutex> lock(mutex_);
        // The device's own bindings go first. Otherwise an object the engine had released, but
        // which was still bound, would be reported as a leak.
        unbindAll();
        // What the engine still holds is a leak: report it, then free it.
        std::string report;
        int count = 0;
        for (D3DObject* o : live_) {
            report += "  " + o->describe() + "\n";
            ++count;
        }
        // The chain and its back buffer are counted apart from live_. One reference is the
        // device's or the chain's own, so a count above 1 means that somebody else still holds
        // them.
        if (implicitChain_->refs_ > 1) {
            report += "  " + implicitChain_->describe() + "\n";
            ++count;
        }
        if (implicitChain_->backBuffer_ && implicitChain_->backBuffer_->refs_ > 1) {
            report += "  back buffer " + implicitChain_->backBuffer_->describe() + "\n";
            ++count;
        }
        if (count) {
            report = "d3d: " + std::to_string(count) + " objects alive at device release:\n" + report;
            std::fputs(report.c_str(), stderr);
        }
        {
            std::lock_guard<std::mutex> leakLock(g_leakMutex);
            // Stored even when empty, so that the report of an earlier device does not linger.
            g_lastLeakReport = report;
        }
        std::vector<D3DObject*> leaked;
        // The list is moved to a local and registered_ is cleared before each delete, so that an
        // object's destructor cannot change the list this loop walks.
        leaked.swap(live_);
        for (D3DObject* o : leaked) {
            o->registered_ = false;
            delete o;
        }
        delete implicitChain_;
        implicitChain_ = nullptr;
    }
    // The back end outlives the leaked objects and the chain, because destroying those may still
    // call into it.
    backend_.reset();
    // Last, because this may destroy the Direct3D object.
    d3d_->Release();
}

uint32_t D3DDevice::AddRef() { return uint32_t(++refs_); }

uint32_t D3DDevice::Release()
{
    int32_t left = --refs_;
    if (left == 0) delete this;
    return uint32_t(std::max(left, 0));
}

int D3DDevice::samplerSlot(DWORD sampler)
{
    if (sampler < kPixelSamplerCount) return int(sampler);
    if (sampler >= D3DVERTEXTEXTURESAMPLER0 && sampler < D3DVERTEXTEXTURESAMPLER0 + kVertexSamplerCount)
        return int(kPixelSamplerCount + sampler - D3DVERTEXTEXTURESAMPLER0);
    return -1;
}

// Covers render and sampler states, FVF, transforms and shader constants. Bound objects and the
// viewport are left alone: unbindAll and SetRenderTarget look after those, and Reset calls all
// three.
void D3DDevice::resetStateToDefaults()
{
    State& s = state_;
    // States not named below start at 0, which leaves alpha test, blending, fog and stencil off.
    // Unused numbers are cleared too, since GetRenderState can read them.
    std::fill(std::begin(s.renderStates), std::end(s.renderStates), 0u);
    DWORD* rs = s.renderStates;
    rs[D3DRS_ZENABLE] = 0;  // no automatic depth surface
    rs[D3DRS_ZWRITEENABLE] = 1;
    rs[D3DRS_SRCBLEND] = D3DBLEND_ONE;
    rs[D3DRS_DESTBLEND] = D3DBLEND_ZERO;
    rs[D3DRS_CULLMODE] = D3DCULL_CCW;
    rs[D3DRS_ZFUNC] = D3DCMP_LESSEQUAL;
    rs[D3DRS_ALPHAFUNC] = D3DCMP_ALWAYS;
    rs[D3DRS_STENCILFAIL] = rs[D3DRS_STENCILZFAIL] = rs[D3DRS_STENCILPASS] = D3DSTENCILOP_KEEP;
    rs[D3DRS_STENCILFUNC] = D3DCMP_ALWAYS;
    rs[D3DRS_STENCILMASK] = rs[D3DRS_STENCILWRITEMASK] = 0xFFFFFFFFu;
    rs[D3DRS_LIGHTING] = 1;
    // One bit per channel, so red, green, blue and alpha are all written.
    rs[D3DRS_COLORWRITEENABLE] = 0xF;
    rs[D3DRS_BLENDOP] = rs[D3DRS_BLENDOPALPHA] = D3DBLENDOP_ADD;
    rs[D3DRS_SRCBLENDALPHA] = D3DBLEND_ONE;
    rs[D3DRS_DESTBLENDALPHA] = D3DBLEND_ZERO;
    for (auto& sampler : s.samplerStates) {
        std::fill(std::begin(sampler), std::end(sampler), 0u);
        sampler[D3DSAMP_ADDRESSU] = sampler[D3DSAMP_ADDRESSV] = sampler[D3DSAMP_ADDRESSW] = D3DTADDRESS_WRAP;
        sampler[D3DSAMP_MAGFILTER] = sampler[D3DSAMP_MINFILTER] = D3DTEXF_POINT;
        sampler[D3DSAMP_MIPFILTER] = D3DTEXF_NONE;
        sampler[D3DSAMP_MAXANISOTROPY] = 1;
    }
    s.fvf = 0;
    s.world = s.view = s.projection = kIdentity;
    std::memset(s.vertexConstants, 0, sizeof s.vertexConstants);
    std::memset(s.pixelConstants, 0, sizeof s.pixelConstants);
    // The flags record which registers were written since the last reset; setConstants raises them
    // and nothing else here lowers them.
    std::fill(std::begin(s.vertexConstantSet), std::end(s.vertexConstantSet), false);
    std::fill(std::begin(s.pixelConstantSet), std::end(s.pixelConstantSet), false);
}

namespace {

// Points a device binding at a new object, moving the device's reference.
template <typename T>
void rebind(T*& slot, T* object)
{
    // Binding the same object again must leave its count unchanged.
    if (slot == object) return;
    // The new reference is taken before the old one is dropped, so the new object stays alive even
    // if the old one held the last other reference to it.
    if (object) object->AddRef();
    T* old = slot;
    slot = object;
    // Release may destroy the old object, so the slot already points at the new one by now and no
    // stale pointer is left in the state.
    if (old) old->Release();
}

}  // namespace

// Drops the references the device holds through its state. The caller must hold mutex_. Target 0
// ends up empty, which SetRenderTarget itself refuses to do and SetViewport cannot work with, so a
// device that lives on needs a new target 0 afterwards.
void D3DDevice::unbindAll()
{
    State& s = state_;
    for (auto& t : s.textures) rebind(t, static_cast<D3DBaseTexture*>(nullptr));
    for (auto& t : s.targets) rebind(t, static_cast<D3DSurface*>(nullptr));
    rebind(s.depth, static_cast<D3DSurface*>(nullptr));
    rebind(s.vertexShader, static_cast<D3DVertexShader*>(nullptr));
    rebind(s.pixelShader, static_cast<D3DPixelShader*>(nullptr));
    rebind(s.declaration, static_cast<D3DVertexDeclaration*>(nullptr));
    for (auto& st : s.streams) rebind(st.buffer, static_cast<D3DVertexBuffer*>(nullptr));
    rebind(s.indices, static_cast<D3DIndexBuffer*>(nullptr));
}

// The list holds plain pointers without a reference: it shows what exists but does not keep it
// alive. An object must therefore be unregistered before it is gone.
void D3DDevice::registerObject(D3DObject* object)
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    live_.push_back(object);
    object->registered_ = true;
}

void D3DDevice::unregisterObject(D3DObject* object)
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    auto it = std::find(live_.begin(), live_.end(), object);
    // An object that is not in the list is accepted, so the call does no harm once the list has
    // been emptied.
    if (it != live_.end()) live_.erase(it);
    object->registered_ = false;
}

bool D3DDevice::creationFails(D3DFORMAT format) { return backend_->creationFails(format); }

// Checks a format before a resource is made with it. Just the render-target and depth-stencil bits
// go into the query, so usage 0x201 (dynamic render target) is asked as 0x1.
HRESULT D3DDevice::checkFormat(DWORD usage, D3DRESOURCETYPE type, D3DFORMAT format) const
{
    if (!formatInfo(format)) return D3DERR_INVALIDCALL;
    DWORD query = usage & (D3DUSAGE_RENDERTARGET | D3DUSAGE_DEPTHSTENCIL);
    return d3d_->CheckDeviceFormat(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, query, type, format) == D3D_OK
               ? D3D_OK
               : D3DERR_INVALIDCALL;
}

// Gives a surface its pitch, its zeroed memory if the back end wants the pixels kept in memory,
// and then its back-end object. The result is a plain bool, and callers pick the error:
// D3DERR_NOTAVAILABLE for a back buffer, D3DERR_OUTOFVIDEOMEMORY for a texture level.
bool D3DDevice::createSurfaceStorage(D3DSurface* surface)
{
    const D3DSURFACE_DESC& d = surface->desc_;
    // Set even for a surface that gets no memory.
    surface->pitch_ = paddedPitch(d.Format, d.Width);
    // The row count is in blocks for DXT formats, and a format without bytes per row gets no
    // memory at all.
    if (backend_->keepsMemory(*surface) && rowBytes(d.Format, d.Width) > 0)
        surface->memory_.assign(size_t(surface->pitch_) * rowCount(d.Format, d.Height), 0);
    return SUCCEEDED(backend_->createSurface(*surface));
}

// Makes the surfaces of a flat or cube texture face by face, so a level sits at face * levels_ +
// level: with 3 levels, face 2 level 1 is at index 7. The texture must be one of these two kinds,
// since whatever is not a cube is taken as flat.
HRESULT D3DDevice::makeLevels(D3DBaseTexture* texture, UINT width, UINT height, UINT faces)
{
    auto* cube = dynamic_cast<D3DCubeTexture*>(texture);
    auto* flat = dynamic_cast<D3DTexture*>(texture);
    for (UINT face = 0; face < faces; ++face) {
        for (UINT level = 0; level < texture->levels_; ++level) {
            // Each side halves per level but stops at 1, so 8x2 goes on as 4x1, 2x1 and 1x1.
            D3DSURFACE_DESC desc{texture->format_, D3DRTYPE_SURFACE, texture->usage_, texture->pool_,
                                 D3DMULTISAMPLE_NONE, 0, std::max(1u, width >> level), std::max(1u, height >> level)};
            auto* s = new D3DSurface(this, texture, desc);
            s->level_ = level;
            s->face_ = face;
            if (cube)
                cube->surfaces_.push_back(s);
            else
                flat->surfaces_.push_back(s);
            // The surface is already in the texture's list at this point, so after a failure the
            // texture still knows every surface made so far.
            if (!createSurfaceStorage(s)) return D3DERR_OUTOFVIDEOMEMORY;
        }
    }
    return D3D_OK;
}

// ------------------------------------------------------- loss and reset

HRESULT D3DDevice::TestCooperativeLevel()
{
    if (os::currentThreadId() != creatingThread_) return D3DERR_INVALIDCALL;
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    return backend_->cooperativeLevel();
}

// Replaces the back buffer and returns the state to its defaults. The checks come before the first
// change, so a call they refuse leaves the device as it was. A default-pool object in live_ blocks
// the reset even if a device binding is all that keeps it alive, because the unbinding happens
// later; the engine has to unbind such objects itself.
HRESULT D3DDevice::Reset(D3DPRESENT_PARAMETERS* params)
{
    if (os::currentThreadId() != creatingThread_) return D3DERR_INVALIDCALL;
    if (!params || params->BackBufferWidth == 0 || params->BackBufferHeight == 0) return D3DERR_INVALIDCALL;
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    // Only a device that is still lost is turned away; D3DERR_DEVICENOTRESET passes, being the
    // condition a reset is meant to end.
    if (backend_->cooperativeLevel() == D3DERR_DEVICELOST) return D3DERR_DEVICELOST;
    // Every default-pool resource must be gone, the back buffer included.
    for (D3DObject* o : live_)
        if (o->pool_ == D3DPOOL_DEFAULT) return D3DERR_INVALIDCALL;
    D3DSurface* back = implicitChain_->backBuffer_;
    int32_t deviceHeld = 0;
    // Counts the target slots that hold the back buffer, each of which owns one reference.
    for (D3DSurface* t : state_.targets) deviceHeld += t == back;
    // One reference is the chain's. Bound as target 0 alone, the back buffer may have 2; a surface
    // the engine got from GetRenderTarget and did not release makes it 3, and the reset is
    // refused.
    if (back && back->refs_ > 1 + deviceHeld) return D3DERR_INVALIDCALL;

    // Must come before the delete below, or the target slots would point at a freed surface.
    unbindAll();
    inScene_ = false;
    if (back) {
        // Deleted directly, because the count check and the unbinding leave just the chain's own
        // reference.
        delete back;
        implicitChain_->backBuffer_ = nullptr;
    }
    D3DPRESENT_PARAMETERS p = *params;
    if (p.BackBufferFormat == D3DFMT_UNKNOWN) p.BackBufferFormat = D3DFMT_X8R8G8B8;
    implicitChain_->params_ = p;
    D3DSURFACE_DESC desc{p.BackBufferFormat, D3DRTYPE_SURFACE, D3DUSAGE_RENDERTARGET, D3DPOOL_DEFAULT,
                         D3DMULTISAMPLE_NONE, 0, p.BackBufferWidth, p.BackBufferHeight};
    implicitChain_->backBuffer_ = new D3DSurface(this, nullptr, desc);
    if (!createSurfaceStorage(implicitChain_->backBuffer_)) return D3DERR_NOTAVAILABLE;
    // The back end is told after the new back buffer exists, as its interface promises.
    backend_->deviceReset();
    resetStateToDefaults();
    SetRenderTarget(0, implicitChain_->backBuffer_);
    return D3D_OK;
}

// The rectangles, window and dirty region are ignored: the whole implicit chain is presented, and
// the back end's result, such as a lost device, goes straight to the caller.
HRESULT D3DDevice::Present(const RECT*, const RECT*, HWND, const void*)
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    return backend_->present(*implicitChain_);
}

HRESULT D3DDevice::GetDeviceCaps(D3DCAPS9* caps) { return d3d_->GetDeviceCaps(0, D3DDEVTYPE_HAL, caps); }

// ----------------------------------------------------------- targets

HRESULT D3DDevice::SetRenderTarget(DWORD index, IDirect3DSurface9* publicSurface)
{
    D3DSurface* surface = impl(publicSurface);
    if (index >= kRenderTargetCount) return D3DERR_INVALIDCALL;
    // Slot 0 may not be emptied, because SetViewport reads the size of that surface without a
    // test. The other slots accept null to unbind.
    if (index == 0 && !surface) return D3DERR_INVALIDCALL;
    if (surface && !(surface->desc_.Usage & D3DUSAGE_RENDERTARGET)) return D3DERR_INVALIDCALL;
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    rebind(state_.targets[index], surface);
    // Setting target 0 makes the viewport cover it.
    if (index == 0) state_.viewport = {0, 0, surface->desc_.Width, surface->desc_.Height, 0.0f, 1.0f};
    return D3D_OK;
}

// The caller receives a reference and must release it; one kept on the back buffer makes Reset
// fail. An empty slot sets the output to null and returns D3DERR_NOTFOUND.
HRESULT D3DDevice::GetRenderTarget(DWORD index, IDirect3DSurface9** surface)
{
    if (index >= kRenderTargetCount || !surface) return D3DERR_INVALIDCALL;
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    *surface = state_.targets[index];
    if (!*surface) return D3DERR_NOTFOUND;
    (*surface)->AddRef();
    return D3D_OK;
}

// Null unbinds the depth surface, after which Clear refuses the depth and stencil flags.
HRESULT D3DDevice::SetDepthStencilSurface(IDirect3DSurface9* publicSurface)
{
    D3DSurface* surface = impl(publicSurface);
    if (surface && !(surface->desc_.Usage & D3DUSAGE_DEPTHSTENCIL)) return D3DERR_INVALIDCALL;
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    rebind(state_.depth, surface);
    return D3D_OK;
}

HRESULT D3DDevice::Clear(DWORD rectCount, const RECT* rects, DWORD flags, D3DCOLOR color, float z,
                                DWORD stencil)
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    // No flags at all is an error, and so is a bit outside the three known ones.
    if (flags == 0 || (flags & ~(D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL))) return D3DERR_INVALIDCALL;
    if ((flags & (D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL)) && !state_.depth) return D3DERR_INVALIDCALL;
    if (rectCount && !rects) return D3DERR_INVALIDCALL;
    const D3DVIEWPORT9& v = state_.viewport;
    // The cast to signed lets the viewport be compared with the caller's rectangles, which may
    // start at negative positions.
    RECT view{int32_t(v.X), int32_t(v.Y), int32_t(v.X + v.Width), int32_t(v.Y + v.Height)};
    // Without rectangles the viewport is cleared; rectangles are cut to it.
    if (rectCount == 0) {
        backend_->clear(state_, view, flags, color, z, stencil);
        return D3D_OK;
    }
    for (DWORD i = 0; i < rectCount; ++i) {
        // With a view of 100,50 to 300,200, a rectangle 0,0 to 150,400 is cut to 100,50 to
        // 150,200.
        RECT r{std::max(rects[i].left, view.left), std::max(rects[i].top, view.top),
               std::min(rects[i].right, view.right), std::min(rects[i].bottom, view.bottom)};
        // A rectangle that misses the viewport is skipped and does not fail the call.
        if (r.left < r.right && r.top < r.bottom) backend_->clear(state_, r, flags, color, z, stencil);
    }
    return D3D_OK;
}

HRESULT D3DDevice::StretchRect(IDirect3DSurface9* publicSource, const RECT* sourceRect, IDirect3DSurface9* publicDest,
                                      const RECT* destRect, D3DTEXTUREFILTERTYPE filter)
{
    D3DSurface* source = impl(publicSource);
    D3DSurface* dest = impl(publicDest);
    if (!source || !dest || source == dest) return D3DERR_INVALIDCALL;
    const D3DSURFACE_DESC& s = source->desc_;
    const D3DSURFACE_DESC& d = dest->desc_;
    // Both surfaces must be in the default pool, and the destination must be a render target.
    if (s.Pool != D3DPOOL_DEFAULT || d.Pool != D3DPOOL_DEFAULT || !(d.Usage & D3DUSAGE_RENDERTARGET))
        return D3DERR_INVALIDCALL;
    if ((s.Usage | d.Usage) & D3DUSAGE_DEPTHSTENCIL) return D3DERR_INVALIDCALL;
    if (isBlockCompressed(s.Format) || isBlockCompressed(d.Format)) return D3DERR_INVALIDCALL;
    const FormatInfo* si = formatInfo(s.Format);
    const FormatInfo* di = formatInfo(d.Format);
    // Formats of different pixel sizes convert when both are plain colour formats.
    if (!si || !di) return D3DERR_INVALIDCALL;
    // A8R8G8B8 to A16B16G16R16F passes, although the pixels have 4 and 8 bytes, because both
    // convert through floats. Formats with equal pixel sizes are not tested for this.
    if (si->bytesPerPixel != di->bytesPerPixel && !(isConvertibleColour(s.Format) && isConvertibleColour(d.Format)))
        return D3DERR_INVALIDCALL;
    RECT sr = sourceRect ? *sourceRect : RECT{0, 0, int32_t(s.Width), int32_t(s.Height)};
    RECT dr = destRect ? *destRect : RECT{0, 0, int32_t(d.Width), int32_t(d.Height)};
    // Unlike in Clear, a rectangle that reaches outside its surface is an error and is not cut.
    // The two rectangles may differ in size; the filter is handed to the back end for that.
    auto inside = [](const RECT& r, const D3DSURFACE_DESC& desc) {
        return r.left >= 0 && r.top >= 0 && r.left < r.right && r.top < r.bottom && r.right <= int32_t(desc.Width) &&
               r.bottom <= int32_t(desc.Height);
    };
    if (!inside(sr, s) || !inside(dr, d)) return D3DERR_INVALIDCALL;
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    backend_->stretchRect(*source, sr, *dest, dr, filter);
    return D3D_OK;
}

HRESULT D3DDevice::GetRenderTargetData(IDirect3DSurface9* publicRenderTarget, IDirect3DSurface9* publicDestSurface)
{
    D3DSurface* renderTarget = impl(publicRenderTarget);
    D3DSurface* destSurface = impl(publicDestSurface);
    if (!renderTarget || !destSurface) return D3DERR_INVALIDCALL;
    const D3DSURFACE_DESC& s = renderTarget->desc_;
    const D3DSURFACE_DESC& d = destSurface->desc_;
    // The copy neither scales nor converts, so size and format must match exactly, and the
    // destination needs memory for the back end to write into.
    if (!(s.Usage & D3DUSAGE_RENDERTARGET) || d.Pool != D3DPOOL_SYSTEMMEM || s.Width != d.Width ||
        s.Height != d.Height || s.Format != d.Format || destSurface->memory_.empty())
        return D3DERR_INVALIDCALL;
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    backend_->readRenderTarget(*renderTarget, *destSurface);
    return D3D_OK;
}

HRESULT D3DDevice::lockSurface(D3DSurface* s, D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags)
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    // One lock at a time: a second one is refused even if both are read-only.
    if (!s->lockable() || s->locked_) return D3DERR_INVALIDCALL;
    if (backend_->lockFails()) return D3DERR_INVALIDCALL;
    HRESULT hr = lockMemory(s->memory_.data(), s->pitch_, s->desc_.Format, s->desc_.Width, s->desc_.Height, rect,
                            locked);
    if (SUCCEEDED(hr)) {
        // Marked after lockMemory accepted the rectangle, so a refused lock needs no unlock.
        s->locked_ = true;
        // Kept for unlockSurface, which has no flags of its own to go by.
        s->readOnlyLock_ = flags & D3DLOCK_READONLY;
    }
    return hr;
}

HRESULT D3DDevice::unlockSurface(D3DSurface* s)
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    if (!s->locked_) return D3DERR_INVALIDCALL;
    s->locked_ = false;
    // The back end gets the surface without the locked rectangle, which is not remembered. After a
    // read-only lock the bytes count as unchanged and it is not told.
    if (!s->readOnlyLock_) backend_->surfaceUnlocked(*s);
    return D3D_OK;
}

// ------------------------------------------------------------- state

HRESULT D3DDevice::SetViewport(const D3DVIEWPORT9* viewport)
{
    if (!viewport) return D3DERR_INVALIDCALL;
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    // The viewport must fit the current target 0. Binding a target there resets the viewport, so a
    // custom one has to be set after the target.
    const D3DSURFACE_DESC& t = state_.targets[0]->desc_;
    // The sums are made in 64 bits: X 0xFFFFFFFF with Width 2 would wrap to 1 in 32 bits and pass.
    if (viewport->Width == 0 || viewport->Height == 0 || uint64_t(viewport->X) + viewport->Width > t.Width ||
        uint64_t(viewport->Y) + viewport->Height > t.Height)
        return D3DERR_INVALIDCALL;
    state_.viewport = *viewport;
    return D3D_OK;
}

HRESULT D3DDevice::GetViewport(D3DVIEWPORT9* viewport)
{
    if (!viewport) return D3DERR_INVALIDCALL;
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    *viewport = state_.viewport;
    return D3D_OK;
}

HRESULT D3DDevice::SetRenderState(D3DRENDERSTATETYPE state, DWORD value)
{
    // The number is checked because it indexes the array; the value is stored as given.
    if (state >= kRenderStateCount) return D3DERR_INVALIDCALL;
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    state_.renderStates[state] = value;
    return D3D_OK;
}

HRESULT D3DDevice::GetRenderState(D3DRENDERSTATETYPE state, DWORD* value)
{
    if (state >= kRenderStateCount || !value) return D3DERR_INVALIDCALL;
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    *value = state_.renderStates[state];
    return D3D_OK;
}

HRESULT D3DDevice::SetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD value)
{
    int slot = samplerSlot(sampler);
    // The slot is tested first because samplerSlot returns -1 for a number outside both ranges.
    if (slot < 0 || type >= kSamplerStateCount) return D3DERR_INVALIDCALL;
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    state_.samplerStates[slot][type] = value;
    return D3D_OK;
}

HRESULT D3DDevice::GetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD* value)
{
    int slot = samplerSlot(sampler);
    if (slot < 0 || type >= kSamplerStateCount || !value) return D3DERR_INVALIDCALL;
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    *value = state_.samplerStates[slot][type];
    return D3D_OK;
}

HRESULT D3DDevice::SetTexture(DWORD sampler, IDirect3DBaseTexture9* publicTexture)
{
    D3DBaseTexture* texture = impl(publicTexture);
    int slot = samplerSlot(sampler);
    if (slot < 0) return D3DERR_INVALIDCALL;
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    // The binding holds a reference, so the engine may release a texture that is still bound. Null
    // empties the slot.
    rebind(state_.textures[slot], texture);
    return D3D_OK;
}

HRESULT D3DDevice::SetTransform(D3DTRANSFORMSTATETYPE state, const D3DMATRIX* matrix)
{
    if (!matrix) return D3DERR_INVALIDCALL;
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    switch (state) {
    case D3DTS_WORLD: state_.world = *matrix; break;
    case D3DTS_VIEW: state_.view = *matrix; break;
    case D3DTS_PROJECTION: state_.projection = *matrix; break;
    default: return D3DERR_INVALIDCALL;
    }
    return D3D_OK;
}

HRESULT D3DDevice::SetVertexShader(IDirect3DVertexShader9* publicShader)
{
    D3DVertexShader* shader = impl(publicShader);
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    rebind(state_.vertexShader, shader);
    return D3D_OK;
}

HRESULT D3DDevice::SetPixelShader(IDirect3DPixelShader9* publicShader)
{
    D3DPixelShader* shader = impl(publicShader);
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    rebind(state_.pixelShader, shader);
    return D3D_OK;
}

namespace {

// N is deduced from the arrays, so one function serves the 256 vertex and the 224 pixel registers
// with the right limit for each. The caller holds mutex_.
template <size_t N>
HRESULT setConstants(float (&registers)[N][4], bool (&written)[N], UINT start, const float* data, UINT count)
{
    // Written as a subtraction because start + count could wrap. For 256 registers, start 250
    // leaves room for 6, so a count of 7 is refused. A count of 0 passes and changes nothing.
    if (!data || start >= N || count > N - start) return D3DERR_INVALIDCALL;
    std::memcpy(registers[start], data, size_t(count) * 4 * sizeof(float));
    std::fill(written + start, written + start + count, true);
    return D3D_OK;
}

}  // namespace

HRESULT D3DDevice::SetVertexShaderConstantF(UINT start, const float* data, UINT count)
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    return setConstants(state_.vertexConstants, state_.vertexConstantSet, start, data, count);
}

HRESULT D3DDevice::SetPixelShaderConstantF(UINT start, const float* data, UINT count)
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    return setConstants(state_.pixelConstants, state_.pixelConstantSet, start, data, count);
}

HRESULT D3DDevice::SetVertexDeclaration(IDirect3DVertexDeclaration9* publicDeclaration)
{
    D3DVertexDeclaration* declaration = impl(publicDeclaration);
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    rebind(state_.declaration, declaration);
    // A declaration and an FVF code exclude each other, and the one set last wins. Null removes
    // the declaration but leaves the FVF code as it is.
    if (declaration) state_.fvf = 0;
    return D3D_OK;
}

HRESULT D3DDevice::SetFVF(DWORD fvf)
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    state_.fvf = fvf;
    // The counterpart of SetVertexDeclaration: a non-zero code removes the declaration, while zero
    // leaves it bound.
    if (fvf) rebind(state_.declaration, static_cast<D3DVertexDeclaration*>(nullptr));
    return D3D_OK;
}

HRESULT D3DDevice::SetStreamSource(UINT stream, IDirect3DVertexBuffer9* publicBuffer, UINT offset, UINT stride)
{
    D3DVertexBuffer* buffer = impl(publicBuffer);
    if (stream >= kStreamCount) return D3DERR_INVALIDCALL;
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    rebind(state_.streams[stream].buffer, buffer);
    // Offset and stride are stored even when the buffer is null.
    state_.streams[stream].offset = offset;
    state_.streams[stream].stride = stride;
    return D3D_OK;
}

HRESULT D3DDevice::SetIndices(IDirect3DIndexBuffer9* publicBuffer)
{
    D3DIndexBuffer* buffer = impl(publicBuffer);
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    // The buffer's size is not looked at here; DrawIndexedPrimitive compares it with the range a
    // draw needs.
    rebind(state_.indices, buffer);
    return D3D_OK;
}

// ------------------------------------------------------------- drawing

UINT verticesOf(D3DPRIMITIVETYPE type, UINT count)
{
    // Lists take separate vertices per primitive, while strips and fans share them: 3 triangles
    // need 9 vertices as a list and 5 as a strip.
    switch (type) {
    case D3DPT_POINTLIST: return count;
    case D3DPT_LINELIST: return count * 2;
    case D3DPT_LINESTRIP: return count + 1;
    case D3DPT_TRIANGLELIST: return count * 3;
    // Triangle strips and fans: two vertices to start, then one per triangle.
    default: return count + 2;
    }
}

HRESULT D3DDevice::BeginScene()
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    // Scenes do not nest. Reset also ends an open scene, so BeginScene is needed again after it.
    if (inScene_) return D3DERR_INVALIDCALL;
    inScene_ = true;
    return D3D_OK;
}

HRESULT D3DDevice::EndScene()
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    if (!inScene_) return D3DERR_INVALIDCALL;
    inScene_ = false;
    return D3D_OK;
}

// The checks common to the draw calls: an open scene and a vertex layout, from either a
// declaration or an FVF code. The caller must hold mutex_ and keep it through the draw, so that
// the state cannot change in between.
HRESULT D3DDevice::prepareDraw(const char*)
{
    if (!inScene_) return D3DERR_INVALIDCALL;
    if (!state_.declaration && !state_.fvf) return D3DERR_INVALIDCALL;
    return D3D_OK;
}

HRESULT D3DDevice::DrawPrimitive(D3DPRIMITIVETYPE type, UINT startVertex, UINT primitiveCount)
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    HRESULT hr = prepareDraw("DrawPrimitive");
    // A failure from prepareDraw takes precedence over the error for an empty draw.
    if (FAILED(hr) || primitiveCount == 0) return FAILED(hr) ? hr : D3DERR_INVALIDCALL;
    // The call points at the live state_ and not at a copy, so it is valid only while the lock is
    // held.
    DrawCall call{{DrawParams::Kind::Primitive, type, primitiveCount, 0, 0, verticesOf(type, primitiveCount),
                   startVertex, 0},
                  nullptr, &state_};
    backend_->draw(call);
    return D3D_OK;
}

HRESULT D3DDevice::DrawIndexedPrimitive(D3DPRIMITIVETYPE type, int32_t baseVertex, UINT minIndex,
                                               UINT vertexCount, UINT startIndex, UINT primitiveCount)
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    HRESULT hr = prepareDraw("DrawIndexedPrimitive");
    if (FAILED(hr)) return hr;
    if (primitiveCount == 0 || !state_.indices) return D3DERR_INVALIDCALL;
    size_t indexBytes = state_.indices->format_ == D3DFMT_INDEX32 ? 4 : 2;
    // Two list triangles from startIndex 6 with 16-bit indices need (6 + 6) * 2 = 24 bytes, so a
    // 24-byte buffer just passes. This bounds the range of indices read, not the vertex numbers
    // stored in them.
    if ((size_t(startIndex) + verticesOf(type, primitiveCount)) * indexBytes > state_.indices->memory_.size())
        return D3DERR_INVALIDCALL;
    DrawCall call{{DrawParams::Kind::Indexed, type, primitiveCount, baseVertex, minIndex, vertexCount, startIndex, 0},
                  nullptr, &state_};
    backend_->draw(call);
    return D3D_OK;
}

HRESULT D3DDevice::DrawPrimitiveUP(D3DPRIMITIVETYPE type, UINT primitiveCount, const void* vertices,
                                          UINT stride)
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    HRESULT hr = prepareDraw("DrawPrimitiveUP");
    if (FAILED(hr)) return hr;
    if (primitiveCount == 0 || !vertices || stride == 0) return D3DERR_INVALIDCALL;
    // The vertices are passed as the caller's own pointer, which must stay readable until the draw
    // returns.
    DrawCall call{{DrawParams::Kind::UserPointer, type, primitiveCount, 0, 0, verticesOf(type, primitiveCount), 0,
                   stride},
                  vertices, &state_};
    backend_->draw(call);
    // A user-pointer draw leaves stream 0 unbound.
    rebind(state_.streams[0].buffer, static_cast<D3DVertexBuffer*>(nullptr));
    // A later DrawPrimitive that reads stream 0 needs a new SetStreamSource. A refused call
    // returns earlier and leaves the stream bound.
    state_.streams[0].offset = state_.streams[0].stride = 0;
    return D3D_OK;
}

}  // namespace plat::d3d
