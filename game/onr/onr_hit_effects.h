// The directions a spray of splats leaves a hit in, apart from the runtime so they can be checked
// on their own.
#pragma once

#include <functional>
#include <vector>

#include "engine/core/maths/maths.h"

// One unit direction per splat ray, count in all: the first straight down the third axis, each
// other one drawn within angle / 2 degrees of direction (elevation, then azimuth, each from one
// draw of random over 0..32767).
std::vector<Ozra::float3> splatRayDirections(int count, float angleDegrees, const Ozra::float3& direction,
                                             const std::function<int()>& random);
