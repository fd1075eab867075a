// Where 2D quads go. The simple scene, which lives above the renderer, registers
// itself here and passes each quad on to the current frame's render queue;
// while nothing is registered quads are dropped.
#pragma once

#include <cstdint>

#include "engine/core/maths/maths.h"

namespace Ozra_render {

class IQuad2DTarget {
public:
    virtual ~IQuad2DTarget() = default;
    // The render queue's addQuad2D: four corners in the 0-to-1 screen space, a depth, four
    // (u, v, second u, second v), four colours, the texture words (IRenderTexture pointers, or 0)
    // and the flags (the 2D blend mode 0 to 6).
    virtual void addQuad2D(const Ozra::float2* corners, float z, const Ozra::float4* texCoords,
                           const Ozra::float4* colors, uintptr_t texture, uintptr_t secondTexture, uint32_t flags) = 0;
};

// The registered target, or null.
IQuad2DTarget* quad2DTarget();
// Registers the target (null unregisters); returns the one registered before.
IQuad2DTarget* setQuad2DTarget(IQuad2DTarget* target);

}  // namespace Ozra_render
