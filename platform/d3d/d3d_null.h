// Test controls of the null back end: injected device loss, failing
// creations and locks, format-support profiles, the draw log, and read
// access to every surface.
#pragma once

#include <atomic>
#include <string>
#include <utility>
#include <vector>

#include "platform/d3d/d3d_device.h"

namespace plat::d3d {

// What CheckDeviceFormat answers on the null back end, by usage.
struct NullFormatProfile {
    std::vector<D3DFORMAT> renderTargets;
    std::vector<D3DFORMAT> depthStencils;
    std::vector<D3DFORMAT> textures;
    std::vector<D3DFORMAT> srgbRead;
    std::vector<D3DFORMAT> srgbWrite;
    std::vector<uint8_t> unsupportedDeclTypes;  // declarations with these types fail
};
// A device with everything the engine asks for.
NullFormatProfile fullNullProfile();
// The full profile cut so that the renderer's start-up picks HDR mode 0 (no
// A2R10G10B10 target), 1 (no A16B16G16R16F target) or 4 (both), and native
// depth only when INTZ is offered as a depth-stencil format.
NullFormatProfile nullHdrProfile(int hdrMode, bool nativeDepth);

struct NullControls {
    // Present answers device-lost; TestCooperativeLevel answers lost until
    // resetAllowed, then not-reset. A successful Reset clears both.
    std::atomic<bool> deviceLost{false};
    std::atomic<bool> resetAllowed{false};
    // The next n resource creations (or device creations) fail.
    std::atomic<int> failCreations{0};
    std::atomic<bool> failDeviceCreation{false};
    // Every texture or surface creation of these formats fails (out of video memory).
    std::vector<D3DFORMAT> failFormats;
    // The next n locks fail.
    std::atomic<int> failLocks{0};
    DWORD maxAnisotropy = 16;
    DWORD maxVertexShader30InstructionSlots = 32768;
    NullFormatProfile profile = fullNullProfile();
};
// The process-wide controls; resetNullControls restores the defaults.
NullControls& nullControls();
void resetNullControls();

// One draw as the null device saw it. Object pointers identify what was bound.
struct DrawRecord {
    struct Stream {
        const IDirect3DVertexBuffer9* buffer;
        UINT offset;
        UINT stride;
    };
    DrawParams params;
    std::vector<uint8_t> userVertices;
    const IDirect3DVertexShader9* vertexShader;
    const IDirect3DPixelShader9* pixelShader;
    const IDirect3DVertexDeclaration9* declaration;
    DWORD fvf;
    Stream streams[kStreamCount];
    const IDirect3DIndexBuffer9* indices;
    const IDirect3DSurface9* targets[kRenderTargetCount];
    const IDirect3DSurface9* depth;
    D3DVIEWPORT9 viewport;
    std::vector<DWORD> renderStates;  // indexed by D3DRENDERSTATETYPE
    const IDirect3DBaseTexture9* textures[kPixelSamplerCount + kVertexSamplerCount];
    std::vector<DWORD> samplerStates;  // slot * kSamplerStateCount + state
    struct ConstantRange {
        UINT start;
        std::vector<float> values;  // 4 per register
    };
    std::vector<ConstantRange> vertexConstants;  // the registers written so far
    std::vector<ConstantRange> pixelConstants;
    // Registers the draw's shaders read that hold a NaN or an infinity (see
    // shaderReadsOf); each is also said once per shader and register on stderr.
    struct NonFiniteConstant {
        bool vertex;
        UINT reg;
        std::string name;  // the source's "@register" name for it, or empty
    };
    std::vector<NonFiniteConstant> nonFiniteConstants;
    D3DMATRIX world, view, projection;

    DWORD renderState(D3DRENDERSTATETYPE state) const { return renderStates[state]; }
    DWORD samplerState(DWORD sampler, D3DSAMPLERSTATETYPE type) const;
};
// One clear as the null device did it (a clear with rectangles gives one per
// rectangle, cut to the viewport), and where it fell among the draws.
struct ClearRecord {
    size_t drawsBefore;  // the draws logged before it
    RECT rect;
    DWORD flags;
    D3DCOLOR color;
    float z;
    DWORD stencil;
    const IDirect3DSurface9* targets[kRenderTargetCount];
    const IDirect3DSurface9* depth;
};
// One surface copy (StretchRect) and where it fell among the draws.
struct CopyRecord {
    size_t drawsBefore;
    const IDirect3DSurface9* source;
    RECT sourceRect;
    const IDirect3DSurface9* dest;
    RECT destRect;
};

// What a shader blob reads of the float constants, as far as its source says:
// the registers named VC(n) (vertex) or PC(n) (pixel) in the lines its own
// #define, #ifdef, #ifndef, #else and #endif leave in (an #if or #elif counts
// as taken), and the names its "// @register Name vs|ps cN" lines give them.
// An index that is not a plain number counts as its leading number.
struct ShaderReads {
    std::vector<UINT> registers;  // ascending
    std::vector<std::pair<UINT, std::string>> names;
};
ShaderReads shaderReadsOf(bool vertex, const std::string& blob);

// The draws, clears and copies of a device on the null back end (empty on other back ends).
std::vector<DrawRecord> nullDrawLog(IDirect3DDevice9* device);
std::vector<ClearRecord> nullClearLog(IDirect3DDevice9* device);
std::vector<CopyRecord> nullCopyLog(IDirect3DDevice9* device);
// Empties all three logs.
void clearNullDrawLog(IDirect3DDevice9* device);

// Any surface's pixels, rows packed (null back end; render targets included).
std::vector<uint8_t> nullSurfaceBytes(IDirect3DSurface9* surface);
// One 32-bit pixel of a 4-byte format.
uint32_t nullSurfacePixel(IDirect3DSurface9* surface, UINT x, UINT y);

}  // namespace plat::d3d
