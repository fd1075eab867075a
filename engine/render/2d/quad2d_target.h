// Where 2D quads go. The simple scene, which lives above the renderer, registers
// itself here and passes each quad on to the current frame's render queue;
// while nothing is registered quads are dropped.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/core/maths/maths.h"

namespace Ozra_render {

// One quad as addQuad2D takes it.
struct Quad2D {
    Ozra::float2 corners[4];
    float z;
    Ozra::float4 texCoords[4];
    Ozra::float4 colors[4];
    uintptr_t texture, secondTexture;
    uint32_t flags;
};

class IQuad2DTarget {
public:
    virtual ~IQuad2DTarget() = default;
    // The render queue's addQuad2D: four corners in the 0-to-1 screen space, a depth, four
    // (u, v, second u, second v), four colours, the texture words (IRenderTexture pointers, or 0)
    // and the flags (the 2D blend mode 0 to 6).
    virtual void addQuad2D(const Ozra::float2* corners, float z, const Ozra::float4* texCoords,
                           const Ozra::float4* colors, uintptr_t texture, uintptr_t secondTexture, uint32_t flags) = 0;
    // Several quads of one thread, in their order, as one hand-over: a target that serialises
    // its callers does it once for them all. By default, one addQuad2D each.
    virtual void addQuads2D(const Quad2D* quads, size_t count)
    {
        for (size_t i = 0; i < count; ++i) {
            const Quad2D& q = quads[i];
            addQuad2D(q.corners, q.z, q.texCoords, q.colors, q.texture, q.secondTexture, q.flags);
        }
    }
};

// The registered target, or null.
IQuad2DTarget* quad2DTarget();
// Registers the target (null unregisters); returns the one registered before.
IQuad2DTarget* setQuad2DTarget(IQuad2DTarget* target);
// Hands quads to the registered target in one hand-over; dropped while none is registered.
void addQuads2D(const Quad2D* quads, size_t count);

}  // namespace Ozra_render
