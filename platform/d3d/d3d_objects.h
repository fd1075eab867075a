// The objects that implement the Direct3D 9 stand-in's interfaces
// (d3d_device.h): the shared reference count and resource fields, the device's
// state and object table, the CPU copy of resources. One front end keeps the
// objects and enforces the rules the engine relies on; a back end (null or
// OpenGL, chosen once at start-up) executes. Internal to platform/d3d.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/d3d/d3d_device.h"

namespace plat::d3d {

class Backend;
class D3DDevice;
class D3DSwapChain;
class D3DBaseTexture;

// Reference-counted base of every object. An object that belongs to a
// container (a texture level, a swap chain's back buffer) counts on it.
class D3DObject {
public:
    uint32_t AddRef();
    uint32_t Release();

    D3DObject(const D3DObject&) = delete;
    D3DObject& operator=(const D3DObject&) = delete;

    D3DObject(D3DDevice* device, D3DRESOURCETYPE type, D3DObject* container);
    virtual ~D3DObject();
    // What the leak report prints about the object.
    virtual std::string describe() const = 0;
    D3DDevice* device_;
    D3DRESOURCETYPE type_;
    D3DObject* container_;
    std::atomic<int32_t> refs_{1};
    D3DPOOL pool_ = D3DPOOL_MANAGED;
    DWORD usage_ = 0;
    bool registered_ = false;   // in the device's table of live objects
    uintptr_t backendHandle_ = 0;  // the back end's object, if it keeps one
};

// An object that implements the interface I on the count of its base B
// (D3DObject or one of its kinds).
template <class I, class B = D3DObject>
class D3DObjectOf : public I, public B {
public:
    using B::B;
    uint32_t AddRef() final { return D3DObject::AddRef(); }
    uint32_t Release() final { return D3DObject::Release(); }
};

class D3DSurface final : public D3DObjectOf<IDirect3DSurface9> {
public:
    HRESULT GetDesc(D3DSURFACE_DESC* desc) override;
    HRESULT LockRect(D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags) override;
    HRESULT UnlockRect() override;

    D3DSurface(D3DDevice* device, D3DObject* container, const D3DSURFACE_DESC& desc);
    ~D3DSurface() override;
    std::string describe() const override;
    bool lockable() const;
    D3DSURFACE_DESC desc_;
    std::vector<uint8_t> memory_;  // rows at pitch_; empty when the back end keeps the pixels
    int32_t pitch_ = 0;
    bool locked_ = false;
    bool readOnlyLock_ = false;  // the current lock does not write
    UINT level_ = 0;
    UINT face_ = 0;
};

// What the texture kinds share; the leak report and the back ends tell them apart by type_.
class D3DBaseTexture : public D3DObject {
public:
    using D3DObject::D3DObject;
    D3DFORMAT format_ = D3DFMT_UNKNOWN;
    UINT levels_ = 0;
};

class D3DTexture final : public D3DObjectOf<IDirect3DTexture9, D3DBaseTexture> {
public:
    UINT GetLevelCount() const override { return levels_; }
    HRESULT GetLevelDesc(UINT level, D3DSURFACE_DESC* desc) override;
    HRESULT GetSurfaceLevel(UINT level, IDirect3DSurface9** surface) override;
    HRESULT LockRect(UINT level, D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags) override;
    HRESULT UnlockRect(UINT level) override;

    using D3DObjectOf::D3DObjectOf;
    ~D3DTexture() override;
    std::string describe() const override;
    std::vector<D3DSurface*> surfaces_;
};

class D3DCubeTexture final : public D3DObjectOf<IDirect3DCubeTexture9, D3DBaseTexture> {
public:
    UINT GetLevelCount() const override { return levels_; }
    HRESULT GetLevelDesc(UINT level, D3DSURFACE_DESC* desc) override;
    HRESULT GetCubeMapSurface(D3DCUBEMAP_FACES face, UINT level, IDirect3DSurface9** surface) override;
    HRESULT LockRect(D3DCUBEMAP_FACES face, UINT level, D3DLOCKED_RECT* locked, const RECT* rect,
                     DWORD flags) override;
    HRESULT UnlockRect(D3DCUBEMAP_FACES face, UINT level) override;

    using D3DObjectOf::D3DObjectOf;
    ~D3DCubeTexture() override;
    std::string describe() const override;
    D3DSurface* surface(UINT face, UINT level) const { return surfaces_[face * levels_ + level]; }
    std::vector<D3DSurface*> surfaces_;  // face-major
};

class D3DVolumeTexture final : public D3DObjectOf<IDirect3DVolumeTexture9, D3DBaseTexture> {
public:
    UINT GetLevelCount() const override { return levels_; }
    HRESULT GetLevelDesc(UINT level, D3DVOLUME_DESC* desc) override;
    HRESULT LockBox(UINT level, D3DLOCKED_BOX* locked, const D3DBOX* box, DWORD flags) override;
    HRESULT UnlockBox(UINT level) override;

    using D3DObjectOf::D3DObjectOf;
    ~D3DVolumeTexture() override;
    std::string describe() const override;
    struct Level {
        D3DVOLUME_DESC desc;
        int32_t rowPitch, slicePitch;
        std::vector<uint8_t> memory;
        bool locked;
        bool readOnlyLock;
    };
    std::vector<Level> volumes_;
};

// What vertex and index buffers share: bytes in memory, locked one range at a time.
class D3DBuffer : public D3DObject {
public:
    // size 0 locks from offset to the end.
    HRESULT Lock(UINT offset, UINT size, void** data, DWORD flags);
    HRESULT Unlock();

    using D3DObject::D3DObject;
    ~D3DBuffer() override;
    std::string describe() const override;
    // The bytes written since the back end last took them, as one range; discard tells that a
    // lock let the rest go. Taken by a back end's draw, while the drawing thread holds the
    // device lock (the back end may run it on a thread of its own).
    struct Writes {
        size_t begin = 0, end = 0;
        bool discard = false;
    };
    Writes takeWrites();

    std::vector<uint8_t> memory_;
    bool locked_ = false;
    Writes lock_;     // the open lock's range (end == begin for a read-only lock)
    Writes written_;  // unlocked writes the back end has not taken
};

class D3DVertexBuffer final : public D3DObjectOf<IDirect3DVertexBuffer9, D3DBuffer> {
public:
    HRESULT Lock(UINT offset, UINT size, void** data, DWORD flags) override
    {
        return D3DBuffer::Lock(offset, size, data, flags);
    }
    HRESULT Unlock() override { return D3DBuffer::Unlock(); }
    HRESULT GetDesc(D3DVERTEXBUFFER_DESC* desc) override;

    using D3DObjectOf::D3DObjectOf;
    DWORD fvf_ = 0;
};

class D3DIndexBuffer final : public D3DObjectOf<IDirect3DIndexBuffer9, D3DBuffer> {
public:
    HRESULT Lock(UINT offset, UINT size, void** data, DWORD flags) override
    {
        return D3DBuffer::Lock(offset, size, data, flags);
    }
    HRESULT Unlock() override { return D3DBuffer::Unlock(); }
    HRESULT GetDesc(D3DINDEXBUFFER_DESC* desc) override;

    using D3DObjectOf::D3DObjectOf;
    D3DFORMAT format_ = D3DFMT_INDEX16;
};

class D3DVertexDeclaration final : public D3DObjectOf<IDirect3DVertexDeclaration9> {
public:
    using D3DObjectOf::D3DObjectOf;
    std::string describe() const override;
    std::vector<D3DVERTEXELEMENT9> elements_;  // without the end marker
};

class D3DVertexShader final : public D3DObjectOf<IDirect3DVertexShader9> {
public:
    using D3DObjectOf::D3DObjectOf;
    ~D3DVertexShader() override;
    std::string describe() const override;
    std::string source_;
};

class D3DPixelShader final : public D3DObjectOf<IDirect3DPixelShader9> {
public:
    using D3DObjectOf::D3DObjectOf;
    ~D3DPixelShader() override;
    std::string describe() const override;
    std::string source_;
};

class D3DSwapChain final : public D3DObjectOf<IDirect3DSwapChain9> {
public:
    HRESULT GetBackBuffer(UINT index, D3DBACKBUFFER_TYPE type, IDirect3DSurface9** surface) override;
    HRESULT GetPresentParameters(D3DPRESENT_PARAMETERS* params) override;
    HRESULT Present(const RECT* source, const RECT* dest, HWND window, const void* dirtyRegion,
                    DWORD flags) override;

    D3DSwapChain(D3DDevice* device, const D3DPRESENT_PARAMETERS& params, bool implicit);
    ~D3DSwapChain() override;
    std::string describe() const override;
    D3DPRESENT_PARAMETERS params_;
    bool implicit_;
    D3DSurface* backBuffer_ = nullptr;
};

// The adapter of the selected back end.
class D3D9 final : public IDirect3D9 {
public:
    uint32_t AddRef() override;
    uint32_t Release() override;
    HRESULT CheckDeviceFormat(UINT adapter, D3DDEVTYPE type, D3DFORMAT adapterFormat, DWORD usage,
                              D3DRESOURCETYPE resourceType, D3DFORMAT format) override;
    HRESULT GetDeviceCaps(UINT adapter, D3DDEVTYPE type, D3DCAPS9* caps) override;
    HRESULT CreateDevice(UINT adapter, D3DDEVTYPE type, HWND focusWindow, DWORD behaviorFlags,
                         D3DPRESENT_PARAMETERS* params, IDirect3DDevice9** device) override;

    explicit D3D9(BackendKind kind) : kind_(kind) {}
    BackendKind kind_;
    std::atomic<int32_t> refs_{1};
};

// The device: the front end that keeps the state and the object table and
// hands validated work to its back end.
class D3DDevice final : public IDirect3DDevice9 {
public:
    uint32_t AddRef() override;
    uint32_t Release() override;

    // Device loss and reset; both only on the thread that created the device.
    HRESULT TestCooperativeLevel() override;
    HRESULT Reset(D3DPRESENT_PARAMETERS* params) override;
    HRESULT Present(const RECT* source, const RECT* dest, HWND window, const void* dirtyRegion) override;
    HRESULT GetDeviceCaps(D3DCAPS9* caps) override;

    HRESULT GetSwapChain(UINT index, IDirect3DSwapChain9** chain) override;
    HRESULT CreateAdditionalSwapChain(D3DPRESENT_PARAMETERS* params, IDirect3DSwapChain9** chain) override;

    // Resources; any thread may create, lock and release them.
    HRESULT CreateTexture(UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                          IDirect3DTexture9** texture, void* sharedHandle) override;
    HRESULT CreateCubeTexture(UINT edge, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                              IDirect3DCubeTexture9** texture, void* sharedHandle) override;
    HRESULT CreateVolumeTexture(UINT width, UINT height, UINT depth, UINT levels, DWORD usage,
                                D3DFORMAT format, D3DPOOL pool, IDirect3DVolumeTexture9** texture,
                                void* sharedHandle) override;
    HRESULT CreateOffscreenPlainSurface(UINT width, UINT height, D3DFORMAT format, D3DPOOL pool,
                                        IDirect3DSurface9** surface, void* sharedHandle) override;
    HRESULT CreateVertexBuffer(UINT length, DWORD usage, DWORD fvf, D3DPOOL pool,
                               IDirect3DVertexBuffer9** buffer, void* sharedHandle) override;
    HRESULT CreateIndexBuffer(UINT length, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                              IDirect3DIndexBuffer9** buffer, void* sharedHandle) override;
    HRESULT CreateVertexDeclaration(const D3DVERTEXELEMENT9* elements,
                                    IDirect3DVertexDeclaration9** declaration) override;
    // A shader blob and its length in bytes (see IDirect3DVertexShader9).
    HRESULT CreateVertexShader(const void* blob, UINT length, IDirect3DVertexShader9** shader) override;
    HRESULT CreatePixelShader(const void* blob, UINT length, IDirect3DPixelShader9** shader) override;

    // Targets and copies.
    HRESULT SetRenderTarget(DWORD index, IDirect3DSurface9* surface) override;
    HRESULT GetRenderTarget(DWORD index, IDirect3DSurface9** surface) override;
    HRESULT SetDepthStencilSurface(IDirect3DSurface9* surface) override;
    HRESULT Clear(DWORD rectCount, const RECT* rects, DWORD flags, D3DCOLOR color, float z,
                  DWORD stencil) override;
    HRESULT StretchRect(IDirect3DSurface9* source, const RECT* sourceRect, IDirect3DSurface9* dest,
                        const RECT* destRect, D3DTEXTUREFILTERTYPE filter) override;
    HRESULT GetRenderTargetData(IDirect3DSurface9* renderTarget, IDirect3DSurface9* destSurface) override;

    // State.
    HRESULT SetViewport(const D3DVIEWPORT9* viewport) override;
    HRESULT GetViewport(D3DVIEWPORT9* viewport) override;
    HRESULT SetRenderState(D3DRENDERSTATETYPE state, DWORD value) override;
    HRESULT GetRenderState(D3DRENDERSTATETYPE state, DWORD* value) override;
    HRESULT SetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD value) override;
    HRESULT GetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD* value) override;
    HRESULT SetTexture(DWORD sampler, IDirect3DBaseTexture9* texture) override;
    HRESULT SetTransform(D3DTRANSFORMSTATETYPE state, const D3DMATRIX* matrix) override;
    HRESULT SetVertexShader(IDirect3DVertexShader9* shader) override;
    HRESULT SetPixelShader(IDirect3DPixelShader9* shader) override;
    HRESULT SetVertexShaderConstantF(UINT start, const float* data, UINT count) override;
    HRESULT SetPixelShaderConstantF(UINT start, const float* data, UINT count) override;
    HRESULT SetVertexDeclaration(IDirect3DVertexDeclaration9* declaration) override;
    HRESULT SetFVF(DWORD fvf) override;
    HRESULT SetStreamSource(UINT stream, IDirect3DVertexBuffer9* buffer, UINT offset, UINT stride) override;
    HRESULT SetIndices(IDirect3DIndexBuffer9* buffer) override;

    // Drawing, only between BeginScene and EndScene.
    HRESULT BeginScene() override;
    HRESULT EndScene() override;
    HRESULT DrawPrimitive(D3DPRIMITIVETYPE type, UINT startVertex, UINT primitiveCount) override;
    HRESULT DrawIndexedPrimitive(D3DPRIMITIVETYPE type, int32_t baseVertex, UINT minIndex,
                                 UINT vertexCount, UINT startIndex, UINT primitiveCount) override;
    HRESULT DrawPrimitiveUP(D3DPRIMITIVETYPE type, UINT primitiveCount, const void* vertices,
                            UINT stride) override;

    struct Stream {
        D3DVertexBuffer* buffer = nullptr;
        UINT offset = 0;
        UINT stride = 0;
    };
    // Every state the device holds; draws record a copy of it.
    struct State {
        DWORD renderStates[kRenderStateCount];
        DWORD samplerStates[kPixelSamplerCount + kVertexSamplerCount][kSamplerStateCount];
        D3DBaseTexture* textures[kPixelSamplerCount + kVertexSamplerCount] = {};
        D3DSurface* targets[kRenderTargetCount] = {};
        D3DSurface* depth = nullptr;
        D3DVIEWPORT9 viewport{};
        D3DVertexShader* vertexShader = nullptr;
        D3DPixelShader* pixelShader = nullptr;
        D3DVertexDeclaration* declaration = nullptr;
        DWORD fvf = 0;
        Stream streams[kStreamCount];
        D3DIndexBuffer* indices = nullptr;
        D3DMATRIX world{}, view{}, projection{};
        float vertexConstants[kVertexConstantCount][4] = {};
        float pixelConstants[kPixelConstantCount][4] = {};
        // Registers written since creation or the last reset.
        bool vertexConstantSet[kVertexConstantCount] = {};
        bool pixelConstantSet[kPixelConstantCount] = {};
    };

    D3DDevice(D3D9* d3d, std::unique_ptr<Backend> backend, const D3DPRESENT_PARAMETERS& params);
    ~D3DDevice() override;
    HRESULT open();
    // Slot of a sampler number in the state arrays, or -1.
    static int samplerSlot(DWORD sampler);
    void resetStateToDefaults();
    void unbindAll();
    void registerObject(D3DObject* object);
    void unregisterObject(D3DObject* object);
    HRESULT prepareDraw(const char* what);
    HRESULT checkFormat(DWORD usage, D3DRESOURCETYPE type, D3DFORMAT format) const;
    bool createSurfaceStorage(D3DSurface* surface);
    HRESULT makeLevels(D3DBaseTexture* texture, UINT width, UINT height, UINT faces);
    // Counts one creation against the back end's injected failures (of any
    // format, or of the format given).
    bool creationFails(D3DFORMAT format = D3DFMT_UNKNOWN);
    HRESULT lockSurface(D3DSurface* surface, D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags);
    HRESULT unlockSurface(D3DSurface* surface);

    D3D9* d3d_;
    std::unique_ptr<Backend> backend_;
    std::atomic<int32_t> refs_{1};
    uint64_t creatingThread_;
    std::recursive_mutex mutex_;  // guards every field below: the device is multithreaded
    std::vector<D3DObject*> live_;  // every live object but the implicit swap chain
    D3DSwapChain* implicitChain_ = nullptr;
    bool inScene_ = false;
    State state_;
};

// The number of levels of a full mip chain for the given sizes.
UINT fullChainLevels(UINT width, UINT height, UINT depth = 1);

// The layer's object behind an interface pointer, and back; null stays null.
inline D3DDevice* impl(IDirect3DDevice9* p) { return static_cast<D3DDevice*>(p); }
inline D3DSurface* impl(IDirect3DSurface9* p) { return static_cast<D3DSurface*>(p); }
inline D3DTexture* impl(IDirect3DTexture9* p) { return static_cast<D3DTexture*>(p); }
inline D3DCubeTexture* impl(IDirect3DCubeTexture9* p) { return static_cast<D3DCubeTexture*>(p); }
inline D3DVolumeTexture* impl(IDirect3DVolumeTexture9* p) { return static_cast<D3DVolumeTexture*>(p); }
inline D3DBaseTexture* impl(IDirect3DBaseTexture9* p) { return dynamic_cast<D3DBaseTexture*>(p); }
inline D3DVertexBuffer* impl(IDirect3DVertexBuffer9* p) { return static_cast<D3DVertexBuffer*>(p); }
inline D3DIndexBuffer* impl(IDirect3DIndexBuffer9* p) { return static_cast<D3DIndexBuffer*>(p); }
inline D3DVertexDeclaration* impl(IDirect3DVertexDeclaration9* p) { return static_cast<D3DVertexDeclaration*>(p); }
inline D3DVertexShader* impl(IDirect3DVertexShader9* p) { return static_cast<D3DVertexShader*>(p); }
inline D3DPixelShader* impl(IDirect3DPixelShader9* p) { return static_cast<D3DPixelShader*>(p); }
inline D3DSwapChain* impl(IDirect3DSwapChain9* p) { return static_cast<D3DSwapChain*>(p); }
inline const IDirect3DBaseTexture9* interfaceOf(const D3DBaseTexture* p)
{
    return dynamic_cast<const IDirect3DBaseTexture9*>(p);
}

}  // namespace plat::d3d
