// The shader side of the OpenGL back end: shader blobs compiled with the
// layer's prelude and epilogue, (vertex, pixel) pairs linked on first draw and
// cached, samplers bound to their units by name, the two constant blocks
// uploaded by the range that changed, and the user-pointer draw. Layer-internal;
// every call runs on the back end's executor thread.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <utility>

#include "platform/d3d/d3d_backend.h"

namespace plat::d3d {

// Texture units: pixel sampler n on unit n, vertex sampler n on unit 16 + n.
constexpr unsigned kGlVertexSamplerUnit = kPixelSamplerCount;

class GlShaders {
public:
    // Compiles a shader blob into the object's back-end handle; D3DERR_INVALIDCALL
    // (with the compiler's log on stderr) when it does not compile.
    HRESULT create(D3DObject& shader, bool vertex, const std::string& blob);
    void destroy(D3DObject& shader);
    // Makes the pair's program current, linking it on first use; false for a
    // pair without both shaders or one that does not link (logged once per pair).
    // shadowUnits receives the texture units the program reads through
    // sampler2DShadow (bit n for unit n): those compare depth.
    bool useProgram(const D3DVertexShader* vertexShader, const D3DPixelShader* pixelShader, uint32_t& shadowUnits);
    // Uploads the registers that changed since the last upload into the two blocks.
    void uploadConstants(const D3DDevice::State& state, unsigned vertexBlock, unsigned pixelBlock);
    // Deletes every GL object (the context is about to go).
    void release();
    // The current program was changed outside: the next useProgram makes its program current.
    void invalidate() { currentKnown_ = false; }

private:
    void makeCurrent(unsigned program);

    using Pair = std::pair<const void*, const void*>;
    struct Program {
        unsigned name;
        uint32_t shadowUnits;
    };
    std::map<Pair, Program> programs_;
    std::set<Pair> failed_;
    float vertexShadow_[kVertexConstantCount][4] = {};
    float pixelShadow_[kPixelConstantCount][4] = {};
    bool shadowValid_ = false;
    unsigned current_ = 0;  // the program made current last
    bool currentKnown_ = false;
};

}  // namespace plat::d3d
