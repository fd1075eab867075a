// Conversions between engine transforms and the physics library's transforms, and uniformly
// scaled copies of collision shapes.
#pragma once

#include "engine/core/maths/maths.h"

class btTransform;
class btMatrix3x3;
class btCollisionShape;

namespace Ozra {

// dst row i = (basis row i, origin component i).
void float3x4FromBtTransform(const btTransform& src, float3x4& dst);
// Basis rows from the 3x3 part, origin from the translation; the fourth floats are left as they were.
void float3x4ToBtTransform(const float3x4& src, btTransform& dst);
// The rotation of m as the physics library computes it from the basis.
void float3x4ToQuaternion(const float3x4& m, quat& out);
// Length of the first column of a physics basis.
float basisScaleX(const btMatrix3x3& basis);
// A new shape that is shape scaled uniformly by factor, carrying its user pointer; null for a
// shape type that cannot be scaled. Convex hulls (also inside a uniform-scaling wrapper) are
// copied, so each copy scales on its own; triangle-mesh wrappers reference (do not own) the
// source's mesh.
btCollisionShape* cloneScaledShape(const btCollisionShape* shape, float factor);
// Deletes a compound shape's children recursively, then the shape itself.
void deleteCollisionShape(btCollisionShape* shape);

}  // namespace Ozra
