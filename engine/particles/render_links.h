// What the particle system needs of the layers below it: the texture source its
// layers load from, the render-queue operations the render build hands its quads
// to, and the simple scene's draw lock held for that hand-over.
#pragma once

#include <cstdint>
#include <string>

#include "engine/core/maths/maths.h"
#include "engineslowlevel/corelib/common/lock.h"

namespace Ozra_render {
class IRenderTexture;
}

namespace Ozra::Particles {

// A texture source: get answers a counted texture or null; release gives one back.
// A name that begins "[ABS]" is a path without that prefix; other names are taken
// relative to the source's own folder.
class ITextureSource {
public:
    virtual ~ITextureSource() = default;
    virtual Ozra_render::IRenderTexture* get(const std::string& name, uint32_t flags) = 0;
    virtual void release(Ozra_render::IRenderTexture* texture) = 0;
};

// One quad for the render queue.
struct ParticleQuad {
    float4 colour;
    float3 position;  // the quad's centre in world space
    float4 uvRect;    // uMin, vMin, uMax, vMax
    // Camera-facing: (cos θ, sin θ, half width, half height). Axis quad: (axis with
    // half length, half height).
    float4 shape;
    Ozra_render::IRenderTexture* texture;
    int32_t blendMode;
};

// The render-queue operations the render build uses.
class IParticleQueue {
public:
    virtual ~IParticleQueue() = default;
    // Axis quads, each turned to face the camera around its axis.
    virtual void addParticleQuads(int32_t count, const ParticleQuad* quads) = 0;
    // Camera-facing quads.
    virtual void addParticleBillboards(int32_t count, const ParticleQuad* quads) = 0;
    // One screen-space quad: four corners (x, y), a depth, four texture quadruples
    // (u, v, second u, second v), four colours, a texture, a second texture and the flags.
    virtual void addQuad2D(const float* corners, float depth, const float* texCoords, const float4* colours,
                           Ozra_render::IRenderTexture* texture, Ozra_render::IRenderTexture* second,
                           uint32_t flags) = 0;
};

// The simple scene's process-wide draw lock.
Ozra::CriticalSection& particleDrawLock();

}  // namespace Ozra::Particles
