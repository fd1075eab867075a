// The Direct3D 9 stand-in's objects: the Direct3D object, the device, swap
// chains, textures, surfaces, buffers, declarations and shaders. One front end
// keeps the objects and enforces the rules the engine relies on; a back end
// (null or OpenGL, chosen once at start-up) executes.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/d3d/d3d.h"

namespace plat::d3d {

class Backend;
class IDirect3DDevice9;
class IDirect3DSwapChain9;
class IDirect3DBaseTexture9;

// What one draw asks for, as the device received it.
struct DrawParams {
    enum class Kind { Primitive, Indexed, UserPointer } kind;
    D3DPRIMITIVETYPE primitive;
    UINT primitiveCount;
    int32_t baseVertex;
    UINT minIndex;
    UINT vertexCount;
    UINT start;  // first vertex, or first index of an indexed draw
    UINT userStride;
};

// Which back end executes the devices of this process.
enum class BackendKind { Null, OpenGL };
// The back end Direct3D objects made now would use; plat::startPlatform
// (platform/platform.h) chooses it, the null back end until then.
BackendKind selectedBackend();

// Reference-counted base of every object. An object that belongs to a
// container (a texture level, a swap chain's back buffer) counts on it.
class D3DObject {
public:
    uint32_t AddRef();
    uint32_t Release();

    D3DObject(const D3DObject&) = delete;
    D3DObject& operator=(const D3DObject&) = delete;

    // Layer-internal from here on.
    D3DObject(IDirect3DDevice9* device, D3DRESOURCETYPE type, D3DObject* container);
    virtual ~D3DObject();
    // What the leak report prints about the object.
    virtual std::string describe() const = 0;
    IDirect3DDevice9* device_;
    D3DRESOURCETYPE type_;
    D3DObject* container_;
    std::atomic<int32_t> refs_{1};
    D3DPOOL pool_ = D3DPOOL_MANAGED;
    DWORD usage_ = 0;
    bool registered_ = false;   // in the device's table of live objects
    uintptr_t backendHandle_ = 0;  // the back end's object, if it keeps one
};

class IDirect3DSurface9 : public D3DObject {
public:
    HRESULT GetDesc(D3DSURFACE_DESC* desc);
    // Render-target and depth surfaces, and levels of default-pool textures
    // that are not dynamic, cannot be locked.
    HRESULT LockRect(D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags);
    HRESULT UnlockRect();

    // Layer-internal.
    IDirect3DSurface9(IDirect3DDevice9* device, D3DObject* container, const D3DSURFACE_DESC& desc);
    ~IDirect3DSurface9() override;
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

class IDirect3DBaseTexture9 : public D3DObject {
public:
    UINT GetLevelCount() const { return levels_; }

    // Layer-internal.
    using D3DObject::D3DObject;
    D3DFORMAT format_ = D3DFMT_UNKNOWN;
    UINT levels_ = 0;
};

class IDirect3DTexture9 : public IDirect3DBaseTexture9 {
public:
    HRESULT GetLevelDesc(UINT level, D3DSURFACE_DESC* desc);
    // Adds a reference to the texture.
    HRESULT GetSurfaceLevel(UINT level, IDirect3DSurface9** surface);
    HRESULT LockRect(UINT level, D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags);
    HRESULT UnlockRect(UINT level);

    // Layer-internal.
    using IDirect3DBaseTexture9::IDirect3DBaseTexture9;
    ~IDirect3DTexture9() override;
    std::string describe() const override;
    std::vector<IDirect3DSurface9*> surfaces_;
};

class IDirect3DCubeTexture9 : public IDirect3DBaseTexture9 {
public:
    HRESULT GetLevelDesc(UINT level, D3DSURFACE_DESC* desc);
    HRESULT GetCubeMapSurface(D3DCUBEMAP_FACES face, UINT level, IDirect3DSurface9** surface);
    HRESULT LockRect(D3DCUBEMAP_FACES face, UINT level, D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags);
    HRESULT UnlockRect(D3DCUBEMAP_FACES face, UINT level);

    // Layer-internal.
    using IDirect3DBaseTexture9::IDirect3DBaseTexture9;
    ~IDirect3DCubeTexture9() override;
    std::string describe() const override;
    IDirect3DSurface9* surface(UINT face, UINT level) const { return surfaces_[face * levels_ + level]; }
    std::vector<IDirect3DSurface9*> surfaces_;  // face-major
};

class IDirect3DVolumeTexture9 : public IDirect3DBaseTexture9 {
public:
    HRESULT GetLevelDesc(UINT level, D3DVOLUME_DESC* desc);
    HRESULT LockBox(UINT level, D3DLOCKED_BOX* locked, const D3DBOX* box, DWORD flags);
    HRESULT UnlockBox(UINT level);

    // Layer-internal.
    using IDirect3DBaseTexture9::IDirect3DBaseTexture9;
    ~IDirect3DVolumeTexture9() override;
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

    // Layer-internal.
    using D3DObject::D3DObject;
    ~D3DBuffer() override;
    std::string describe() const override;
    std::vector<uint8_t> memory_;
    bool locked_ = false;
    std::atomic<uint32_t> version_{0};  // counts unlocks: a back end's copy is stale when it differs
};

class IDirect3DVertexBuffer9 : public D3DBuffer {
public:
    HRESULT GetDesc(D3DVERTEXBUFFER_DESC* desc);

    // Layer-internal.
    using D3DBuffer::D3DBuffer;
    DWORD fvf_ = 0;
};

class IDirect3DIndexBuffer9 : public D3DBuffer {
public:
    HRESULT GetDesc(D3DINDEXBUFFER_DESC* desc);

    // Layer-internal.
    using D3DBuffer::D3DBuffer;
    D3DFORMAT format_ = D3DFMT_INDEX16;
};

class IDirect3DVertexDeclaration9 : public D3DObject {
public:
    // Layer-internal.
    using D3DObject::D3DObject;
    std::string describe() const override;
    std::vector<D3DVERTEXELEMENT9> elements_;  // without the end marker
};

// A shader is a text blob: a header line "//!d3dsh vs 1" or "//!d3dsh ps 1"
// followed by GLSL written with Direct3D conventions.
class IDirect3DVertexShader9 : public D3DObject {
public:
    // Layer-internal.
    using D3DObject::D3DObject;
    ~IDirect3DVertexShader9() override;
    std::string describe() const override;
    std::string source_;
};

class IDirect3DPixelShader9 : public D3DObject {
public:
    // Layer-internal.
    using D3DObject::D3DObject;
    ~IDirect3DPixelShader9() override;
    std::string describe() const override;
    std::string source_;
};

class IDirect3DSwapChain9 : public D3DObject {
public:
    // Adds a reference to the swap chain.
    HRESULT GetBackBuffer(UINT index, D3DBACKBUFFER_TYPE type, IDirect3DSurface9** surface);
    HRESULT GetPresentParameters(D3DPRESENT_PARAMETERS* params);
    HRESULT Present(const RECT* source, const RECT* dest, HWND window, const void* dirtyRegion, DWORD flags);

    // Layer-internal.
    IDirect3DSwapChain9(IDirect3DDevice9* device, const D3DPRESENT_PARAMETERS& params, bool implicit);
    ~IDirect3DSwapChain9() override;
    std::string describe() const override;
    D3DPRESENT_PARAMETERS params_;
    bool implicit_;
    IDirect3DSurface9* backBuffer_ = nullptr;
};

// The adapter: format support, capabilities, device creation. One per process.
class IDirect3D9 {
public:
    uint32_t AddRef();
    uint32_t Release();
    HRESULT CheckDeviceFormat(UINT adapter, D3DDEVTYPE type, D3DFORMAT adapterFormat, DWORD usage,
                              D3DRESOURCETYPE resourceType, D3DFORMAT format);
    HRESULT GetDeviceCaps(UINT adapter, D3DDEVTYPE type, D3DCAPS9* caps);
    HRESULT CreateDevice(UINT adapter, D3DDEVTYPE type, HWND focusWindow, DWORD behaviorFlags,
                         D3DPRESENT_PARAMETERS* params, IDirect3DDevice9** device);

    // Layer-internal.
    explicit IDirect3D9(BackendKind kind) : kind_(kind) {}
    BackendKind kind_;
    std::atomic<int32_t> refs_{1};
};

// Makes the Direct3D object of the selected back end; null for another SDK version.
IDirect3D9* Direct3DCreate9(UINT sdkVersion);

class IDirect3DDevice9 {
public:
    uint32_t AddRef();
    uint32_t Release();

    // Device loss and reset; both only on the thread that created the device.
    HRESULT TestCooperativeLevel();
    HRESULT Reset(D3DPRESENT_PARAMETERS* params);
    HRESULT Present(const RECT* source, const RECT* dest, HWND window, const void* dirtyRegion);
    HRESULT GetDeviceCaps(D3DCAPS9* caps);

    HRESULT GetSwapChain(UINT index, IDirect3DSwapChain9** chain);
    HRESULT CreateAdditionalSwapChain(D3DPRESENT_PARAMETERS* params, IDirect3DSwapChain9** chain);

    // Resources; any thread may create, lock and release them.
    HRESULT CreateTexture(UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                          IDirect3DTexture9** texture, void* sharedHandle);
    HRESULT CreateCubeTexture(UINT edge, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                              IDirect3DCubeTexture9** texture, void* sharedHandle);
    HRESULT CreateVolumeTexture(UINT width, UINT height, UINT depth, UINT levels, DWORD usage, D3DFORMAT format,
                                D3DPOOL pool, IDirect3DVolumeTexture9** texture, void* sharedHandle);
    HRESULT CreateOffscreenPlainSurface(UINT width, UINT height, D3DFORMAT format, D3DPOOL pool,
                                        IDirect3DSurface9** surface, void* sharedHandle);
    HRESULT CreateVertexBuffer(UINT length, DWORD usage, DWORD fvf, D3DPOOL pool, IDirect3DVertexBuffer9** buffer,
                               void* sharedHandle);
    HRESULT CreateIndexBuffer(UINT length, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                              IDirect3DIndexBuffer9** buffer, void* sharedHandle);
    HRESULT CreateVertexDeclaration(const D3DVERTEXELEMENT9* elements, IDirect3DVertexDeclaration9** declaration);
    // A shader blob and its length in bytes (see IDirect3DVertexShader9).
    HRESULT CreateVertexShader(const void* blob, UINT length, IDirect3DVertexShader9** shader);
    HRESULT CreatePixelShader(const void* blob, UINT length, IDirect3DPixelShader9** shader);

    // Targets and copies.
    HRESULT SetRenderTarget(DWORD index, IDirect3DSurface9* surface);
    HRESULT GetRenderTarget(DWORD index, IDirect3DSurface9** surface);
    HRESULT SetDepthStencilSurface(IDirect3DSurface9* surface);
    HRESULT Clear(DWORD rectCount, const RECT* rects, DWORD flags, D3DCOLOR color, float z, DWORD stencil);
    HRESULT StretchRect(IDirect3DSurface9* source, const RECT* sourceRect, IDirect3DSurface9* dest,
                        const RECT* destRect, D3DTEXTUREFILTERTYPE filter);
    HRESULT GetRenderTargetData(IDirect3DSurface9* renderTarget, IDirect3DSurface9* destSurface);

    // State.
    HRESULT SetViewport(const D3DVIEWPORT9* viewport);
    HRESULT GetViewport(D3DVIEWPORT9* viewport);
    HRESULT SetRenderState(D3DRENDERSTATETYPE state, DWORD value);
    HRESULT GetRenderState(D3DRENDERSTATETYPE state, DWORD* value);
    HRESULT SetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD value);
    HRESULT GetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD* value);
    HRESULT SetTexture(DWORD sampler, IDirect3DBaseTexture9* texture);
    HRESULT SetTransform(D3DTRANSFORMSTATETYPE state, const D3DMATRIX* matrix);
    HRESULT SetVertexShader(IDirect3DVertexShader9* shader);
    HRESULT SetPixelShader(IDirect3DPixelShader9* shader);
    HRESULT SetVertexShaderConstantF(UINT start, const float* data, UINT count);
    HRESULT SetPixelShaderConstantF(UINT start, const float* data, UINT count);
    HRESULT SetVertexDeclaration(IDirect3DVertexDeclaration9* declaration);
    HRESULT SetFVF(DWORD fvf);
    HRESULT SetStreamSource(UINT stream, IDirect3DVertexBuffer9* buffer, UINT offset, UINT stride);
    HRESULT SetIndices(IDirect3DIndexBuffer9* buffer);

    // Drawing, only between BeginScene and EndScene.
    HRESULT BeginScene();
    HRESULT EndScene();
    HRESULT DrawPrimitive(D3DPRIMITIVETYPE type, UINT startVertex, UINT primitiveCount);
    HRESULT DrawIndexedPrimitive(D3DPRIMITIVETYPE type, int32_t baseVertex, UINT minIndex, UINT vertexCount,
                                 UINT startIndex, UINT primitiveCount);
    HRESULT DrawPrimitiveUP(D3DPRIMITIVETYPE type, UINT primitiveCount, const void* vertices, UINT stride);

    IDirect3DDevice9(const IDirect3DDevice9&) = delete;
    IDirect3DDevice9& operator=(const IDirect3DDevice9&) = delete;

    // Layer-internal from here on.
    struct Stream {
        IDirect3DVertexBuffer9* buffer = nullptr;
        UINT offset = 0;
        UINT stride = 0;
    };
    // Every state the device holds; draws record a copy of it.
    struct State {
        DWORD renderStates[kRenderStateCount];
        DWORD samplerStates[kPixelSamplerCount + kVertexSamplerCount][kSamplerStateCount];
        IDirect3DBaseTexture9* textures[kPixelSamplerCount + kVertexSamplerCount] = {};
        IDirect3DSurface9* targets[kRenderTargetCount] = {};
        IDirect3DSurface9* depth = nullptr;
        D3DVIEWPORT9 viewport{};
        IDirect3DVertexShader9* vertexShader = nullptr;
        IDirect3DPixelShader9* pixelShader = nullptr;
        IDirect3DVertexDeclaration9* declaration = nullptr;
        DWORD fvf = 0;
        Stream streams[kStreamCount];
        IDirect3DIndexBuffer9* indices = nullptr;
        D3DMATRIX world{}, view{}, projection{};
        float vertexConstants[kVertexConstantCount][4] = {};
        float pixelConstants[kPixelConstantCount][4] = {};
        // Registers written since creation or the last reset.
        bool vertexConstantSet[kVertexConstantCount] = {};
        bool pixelConstantSet[kPixelConstantCount] = {};
    };

    IDirect3DDevice9(IDirect3D9* d3d, std::unique_ptr<Backend> backend, const D3DPRESENT_PARAMETERS& params);
    ~IDirect3DDevice9();
    HRESULT open();
    // Slot of a sampler number in the state arrays, or -1.
    static int samplerSlot(DWORD sampler);
    void resetStateToDefaults();
    void unbindAll();
    void registerObject(D3DObject* object);
    void unregisterObject(D3DObject* object);
    HRESULT prepareDraw(const char* what);
    HRESULT checkFormat(DWORD usage, D3DRESOURCETYPE type, D3DFORMAT format) const;
    bool createSurfaceStorage(IDirect3DSurface9* surface);
    HRESULT makeLevels(IDirect3DBaseTexture9* texture, UINT width, UINT height, UINT faces);
    // Counts one creation against the back end's injected failures.
    bool creationFails();
    HRESULT lockSurface(IDirect3DSurface9* surface, D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags);
    HRESULT unlockSurface(IDirect3DSurface9* surface);

    IDirect3D9* d3d_;
    std::unique_ptr<Backend> backend_;
    std::atomic<int32_t> refs_{1};
    uint64_t creatingThread_;
    std::recursive_mutex mutex_;  // guards every field below: the device is multithreaded
    std::vector<D3DObject*> live_;  // every live object but the implicit swap chain
    IDirect3DSwapChain9* implicitChain_ = nullptr;
    bool inScene_ = false;
    State state_;
};

// The number of levels of a full mip chain for the given sizes.
UINT fullChainLevels(UINT width, UINT height, UINT depth = 1);

// The report of objects still alive when the last device of the process was
// released (empty when none); it is also printed to standard error.
std::string lastLeakReport();

}  // namespace plat::d3d
