// Where the render system's debug lines go. The simple scene, which lives above
// the renderer, registers itself here and passes each line on to the current
// frame's render queue; while nothing is registered lines are dropped.
#pragma once

#include <cstdint>

#include "engine/core/maths/maths.h"

namespace Ozra_render {

class IDebugLineTarget {
public:
    virtual ~IDebugLineTarget() = default;
    // The render queue's addLine: two points, their colours and the line's flag word as mode.
    virtual void drawLine(const Ozra::float3& a, const Ozra::float3& b, const Ozra::float4& colorA,
                          const Ozra::float4& colorB, uint32_t mode) = 0;
};

// The registered target, or null.
IDebugLineTarget* debugLineTarget();
// Registers the target (null unregisters); returns the one registered before.
IDebugLineTarget* setDebugLineTarget(IDebugLineTarget* target);

}  // namespace Ozra_render
