// What a back end of the Direct3D 9 stand-in executes for the front end.
// Only the layer includes this header.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/d3d/d3d_objects.h"

namespace plat::d3d {

// Chooses the back end for Direct3D objects made later; plat::startPlatform only.
void selectBackend(BackendKind kind);

// One draw as the front end validated it; the state is the device's at the draw.
struct DrawCall {
    DrawParams params;
    const void* userVertices;
    const D3DDevice::State* state;
};

class Backend {
public:
    virtual ~Backend() = default;
    // Device creation with the implicit swap chain's parameters.
    virtual HRESULT open(const D3DPRESENT_PARAMETERS& params) = 0;
    // Whether the front end keeps the surface's pixels in memory (the back end keeps the rest).
    virtual bool keepsMemory(const D3DSurface& surface) const = 0;
    virtual HRESULT createSurface(D3DSurface& surface) = 0;
    virtual void destroySurface(D3DSurface& surface) = 0;
    // Clears the bound targets and depth surface inside rect, every channel.
    virtual void clear(const D3DDevice::State& state, const RECT& rect, DWORD flags, D3DCOLOR color,
                       float z, DWORD stencil) = 0;
    virtual void stretchRect(D3DSurface& source, const RECT& sourceRect, D3DSurface& dest,
                             const RECT& destRect, D3DTEXTUREFILTERTYPE filter) = 0;
    // Copies a render target's pixels into the memory of a system-memory surface.
    virtual void readRenderTarget(D3DSurface& source, D3DSurface& dest) = 0;
    virtual HRESULT present(D3DSwapChain& chain) = 0;
    virtual HRESULT cooperativeLevel() = 0;
    // Called after the front end reset the device (new back buffer made).
    virtual void deviceReset() = 0;
    virtual void draw(const DrawCall& call) = 0;
    // A buffer whose backend handle is set is being destroyed.
    virtual void bufferReleased(D3DBuffer& buffer) {}
    // A texture level in memory was written (unlocked after a lock that was not read-only):
    // the back end takes its bytes now.
    virtual void surfaceUnlocked(D3DSurface&) {}
    virtual void volumeUnlocked(D3DVolumeTexture&, UINT) {}
    // A texture is being destroyed (before its levels are).
    virtual void textureReleased(D3DBaseTexture&) {}
    // Tests: a level of a texture as the back end holds it, as A8R8G8B8 bytes; false when it holds none.
    virtual bool readTextureLevel(D3DBaseTexture&, UINT, UINT, std::vector<uint8_t>&) { return false; }
    // Injected failures (the null back end's test controls); format is
    // D3DFMT_UNKNOWN for objects without one.
    virtual bool creationFails(D3DFORMAT) { return false; }
    virtual bool lockFails() { return false; }
    virtual bool declarationTypeSupported(uint8_t type) const = 0;
    // A shader's back-end object, made from its blob; a failure fails the creation.
    virtual HRESULT createShader(D3DObject& shader, bool vertex, const std::string& blob) { return D3D_OK; }
    virtual void destroyShader(D3DObject& shader) {}
};

// The vertices (or indices) that count primitives of a type take.
UINT verticesOf(D3DPRIMITIVETYPE type, UINT count);

// Row pitch of surfaces in memory: rows keep spare bytes, so that code
// assuming packed rows fails its tests.
int32_t paddedPitch(D3DFORMAT format, UINT width);
// Names for the leak report.
const char* poolName(D3DPOOL pool);
const char* formatName(D3DFORMAT format);

// Format support of each back end, asked through D3D9::CheckDeviceFormat.
bool nullFormatSupported(DWORD usage, D3DRESOURCETYPE type, D3DFORMAT format);
bool glFormatSupported(DWORD usage, D3DRESOURCETYPE type, D3DFORMAT format);
void nullCaps(D3DCAPS9* caps);
void glCaps(D3DCAPS9* caps);

// The GLSL the OpenGL back end compiles for a shader blob: the prelude
// (constant blocks, inputs or outputs), the blob's body, and the epilogue
// (pixel-centre fix-up of positions, or the alpha test).
std::string glslOfShaderBlob(bool vertex, std::string_view blob);

std::unique_ptr<Backend> makeNullBackend();
std::unique_ptr<Backend> makeGlBackend();

}  // namespace plat::d3d
