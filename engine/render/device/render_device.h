// RenderDevice wraps the one Direct3D device of the process: creation with its
// swap chains and windows, the device's own textures, the vertex-declaration
// cache, and the state setters with a cache of bound state.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "engine/render/shaders/builtin_effects.h"
#include "engine/render/device/gpu_objects.h"
#include "engine/render/materials/material.h"
#include "engine/render/device/render_settings.h"
#include "engine/render/device/render_window.h"
#include "engineslowlevel/corelib/common/lock.h"
#include "platform/d3d/d3d_device.h"

namespace Ozra_render {

// Handles of device objects may carry a tag in bit 0 (on a colour target:
// write with sRGB conversion; on a sampled texture: read with it).
inline uintptr_t tagHandle(const void* object, bool tag) { return reinterpret_cast<uintptr_t>(object) | uintptr_t(tag); }
inline bool handleTag(uintptr_t handle) { return handle & 1; }
template <typename T>
T* handleObject(uintptr_t handle)
{
    return reinterpret_cast<T*>(handle & ~uintptr_t(1));
}

// Engine pixel format codes and their Direct3D formats; 0 for values not in the table.
plat::d3d::D3DFORMAT d3dFormatOf(uint32_t code);
uint32_t formatCodeOf(plat::d3d::D3DFORMAT format);

// One (attribute slot, element type) pair of a vertex stream. A stream's
// format (VertexStreamFormat) is an array of pairs ended by slot 255.
struct VertexStreamPair {
    uint32_t slot;
    uint32_t type;
};
using VertexStreamFormat = VertexStreamPair;
constexpr uint32_t kStreamFormatEnd = 255;
// The engine's packed three-component element type (4 bytes).
constexpr uint32_t kPackedElementType = 128;

uint32_t vertexElementSize(uint32_t type);
uint32_t vertexStreamSize(const VertexStreamFormat* format);
// Bytes of one level of a texture of a Direct3D format.
uint64_t textureLevelBytes(plat::d3d::D3DFORMAT format, uint32_t width, uint32_t height);

// A cached vertex declaration: 16 attribute slots and the Direct3D declaration made from them.
struct VertexDeclaration {
    static constexpr uint32_t kSlots = 16;
    static constexpr uint32_t kAbsent = 127;
    struct Element {
        uint32_t type;
        uint16_t stream;
        uint16_t offset;
    };
    Element elements[kSlots];
    std::vector<plat::d3d::D3DVERTEXELEMENT9> d3dElements;
    plat::d3d::IDirect3DVertexDeclaration9* declaration = nullptr;
};

struct BlendState {
    uint8_t enable;
    int32_t operation;
    int32_t source;
    int32_t destination;
    int32_t alphaSource;
    int32_t alphaDestination;
};

struct AlphaTestState {
    uint8_t enable;
    float reference;  // 0 to 1
    uint32_t function;
};

struct ViewportRect {
    int32_t x0, y0, x1, y1;
};

// The blend state of a 2D blend mode (0 to 6; others as 0).
const BlendState& lightBlendState(int32_t blendMode);

class RenderDevice {
public:
    enum DeviceTexture { kShadowMapRot, kAoRandomVectors, kNormalFit, kDevFont, kCubeIndirect, kDeviceTextureCount };
    // The bound-state cache marks an entry invalid with 1, which is never a real object.
    static constexpr uintptr_t kInvalid = 1;

    RenderDevice();
    ~RenderDevice();
    RenderDevice(const RenderDevice&) = delete;
    RenderDevice& operator=(const RenderDevice&) = delete;

    // Creates the device, its windows and textures; writes what the device
    // supports into the renderer's capability record.
    bool create(const RenderSettings& settings, RenderDeviceSettings& capabilities);

    void clear(uint8_t color, uint8_t depth, uint8_t stencil, uint32_t colorValue, float depthValue,
               uint32_t stencilValue);
    void setDepthTest(uint8_t enable, uint32_t ignored, uint32_t function);
    void setDepthWrite(uint8_t enable, uint32_t ignored);
    void setColorWriteMask(uint32_t mask);
    void setStencil(uint8_t enable, uint32_t function, uint32_t reference, uint32_t readMask, uint32_t failOp,
                    uint32_t depthFailOp, uint32_t passOp, uint32_t writeMask);
    // Both values are float bit patterns.
    void setDepthBias(uint32_t bias, uint32_t slopeScaledBias);
    void setAlphaTest(const AlphaTestState& state);
    void setBlend(const BlendState& state);
    void setCullMode(int32_t mode);
    void drawUP(uint32_t primitiveType, uint32_t primitiveCount, const void* vertices, uint32_t stride);
    void copySurfaceToTexture(const void* ignored, uintptr_t sourceSurface, uintptr_t destTexture);
    void setViewport(const ViewportRect& rect, float minDepth, float maxDepth);
    // The 2D draw set-up: binds a program of the 2D shader, "Tex0" and "Tex1"
    // from two texture handles (bit 0: gamma-coded; 0: none) and a blend mode.
    void applyLightBlend(const ShaderProgram* program, uintptr_t texture0, uintptr_t texture1, int32_t blendMode);
    void setVertexShader(const CompiledShader* shader);
    void setPixelShader(const CompiledShader* shader);
    void setVertexDeclaration(const VertexDeclaration* declaration);
    void setStreamSource(uint32_t stream, const VertexBuffer* buffer, uint32_t offset, uint32_t stride);
    void setIndexBuffer(const IndexBuffer* buffer);
    // Surface handles; bit 0 of target 0 asks for sRGB writes.
    void setRenderTargets(uintptr_t depth, uintptr_t target0, uintptr_t target1 = 0, uintptr_t target2 = 0,
                          uintptr_t target3 = 0);
    void resetState();
    void invalidateState();
    // Up to four stream formats; the first null ends the list. Null when
    // Direct3D rejects the declaration or a pair names a slot past 15.
    VertexDeclaration* findVertexDeclaration(const VertexStreamFormat* s0, const VertexStreamFormat* s1 = nullptr,
                                             const VertexStreamFormat* s2 = nullptr,
                                             const VertexStreamFormat* s3 = nullptr);
    bool isVertexTypeSupported(uint32_t type);
    plat::d3d::IDirect3DSurface9* dummyColorSurface(uint32_t width, uint32_t height);
    // Releases every dummy colour surface and empties the map (a reset needs them gone).
    void releaseDummyColorSurfaces();
    plat::d3d::IDirect3DBaseTexture9* loadDeviceTexture(const std::string& path);
    static uint64_t textureMemoryBytes(plat::d3d::IDirect3DTexture9* texture);
    // Releases the default-pool objects, resets the device with the main
    // window's parameters and rebuilds them; window thread only.
    bool reset();

    plat::d3d::IDirect3DDevice9* device() const { return device_; }
    const CompiledShader* currentVertexShader() const { return reinterpret_cast<const CompiledShader*>(vertexShader_); }
    const CompiledShader* currentPixelShader() const { return reinterpret_cast<const CompiledShader*>(pixelShader_); }
    RenderWindow* window(size_t slot) const { return slot < windows_.size() ? windows_[slot] : nullptr; }
    Material* fallbackMaterial() const { return fallbackMaterial_; }
    plat::d3d::D3DFORMAT dummyColorFormat() const { return dummyColorFormat_; }

    BuiltinEffects builtinEffects;
    // The device's own textures; handles, devfont's with bit 0 set.
    uintptr_t deviceTextures[kDeviceTextureCount] = {};
    uint32_t maxAnisotropy = 0;
    uint8_t mirrored = 0;      // set by the frame pipeline while it draws a mirrored view
    uint8_t insideScene = 0;   // set by the frame pipeline between BeginScene and EndScene
    int32_t frameNumber = 0;   // set by present, read by multi-buffered textures
    // Textures the sampler binding records; nothing compares them.
    uintptr_t boundTextures[8];

private:
    void describeWindow(RenderWindow* window, const RenderWindowDesc& desc, plat::d3d::D3DFORMAT format,
                        const RenderSettings& settings);
    void createDepthAndRotation(RenderWindow* window, int32_t renderMode);

    plat::d3d::IDirect3DDevice9* device_ = nullptr;
    plat::d3d::D3DFORMAT dummyColorFormat_ = plat::d3d::D3DFMT_A8R8G8B8;
    plat::d3d::D3DFORMAT depthFormat_ = plat::d3d::D3DFMT_D24S8;
    std::map<std::pair<uint32_t, uint32_t>, plat::d3d::IDirect3DSurface9*> dummySurfaces_;
    std::vector<RenderWindow*> windows_;
    Ozra::CriticalSection lock_;  // the device lock: guards declarations_
    std::vector<VertexDeclaration*> declarations_;
    Material* fallbackMaterial_ = nullptr;
    bool emptyViewportLogged_ = false;

    // Bound-state cache (kInvalid = unknown).
    int32_t cullMode_ = -1;
    uintptr_t vertexShader_ = kInvalid;
    uintptr_t pixelShader_ = kInvalid;
    uintptr_t declaration_ = kInvalid;
    uintptr_t streams_[8];
    uintptr_t indexBuffer_ = kInvalid;
    uintptr_t targets_[4];
    uintptr_t depthSurface_ = kInvalid;
};

// The device of the process (null before the renderer made it).
RenderDevice* renderDevice();
void setRenderDevice(RenderDevice* device);
// Tests: releases the process's Direct3D object while no device is alive, so
// the next device is made on the back end selected then.
void releaseDirect3DForTests();

// a + a random fraction of (b - a), from the 15-bit generator.
float randomRange(float a, float b);

}  // namespace Ozra_render
