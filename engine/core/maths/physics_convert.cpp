/*
 * Copies transforms between the engine's 3x4 matrices and Bullet's btTransform, and builds and
 * frees scaled copies of Bullet shapes. cloneScaledShape switches on the shape type and builds the
 * copy itself or through a helper; compounds and uniform-scaling wrappers come back into it for
 * their children. The caller owns the returned shape, but mesh copies still point at the source's
 * mesh, which must outlive them. deleteCollisionShape walks compounds the same way and leaves
 * alone what a wrapper points at.
 */
#include "engine/core/maths/physics_convert.h"

#include <btBulletCollisionCommon.h>
#include <BulletCollision/CollisionShapes/btScaledBvhTriangleMeshShape.h>
#include <BulletCollision/CollisionShapes/btUniformScalingShape.h>
#include <BulletCollision/CollisionShapes/btMultiSphereShape.h>

namespace Ozra {

void float3x4FromBtTransform(const btTransform& src, float3x4& dst)
{
    const btMatrix3x3& b = src.getBasis();
    const btVector3& o = src.getOrigin();
    // Row i starts at i * 4 and ends with the translation: for i = 1 the y origin lands in m[7].
    for (int i = 0; i < 3; ++i) {
        dst.m[i * 4] = b[i][0];
        dst.m[i * 4 + 1] = b[i][1];
        dst.m[i * 4 + 2] = b[i][2];
        dst.m[i * 4 + 3] = o[i];
    }
}

void float3x4ToBtTransform(const float3x4& src, btTransform& dst)
{
    btMatrix3x3& b = dst.getBasis();
    btVector3& o = dst.getOrigin();
    // Component writes keep each vector's fourth float.
    for (int i = 0; i < 3; ++i) {
        b[i][0] = src.m[i * 4];
        b[i][1] = src.m[i * 4 + 1];
        b[i][2] = src.m[i * 4 + 2];
        o[i] = src.m[i * 4 + 3];
    }
}

void float3x4ToQuaternion(const float3x4& m, quat& out)
{
    btTransform t;
    // btTransform's default constructor sets nothing and the conversion below skips the fourth
    // floats, so the identity gives them a value first.
    t.setIdentity();
    float3x4ToBtTransform(m, t);
    btQuaternion q;
    t.getBasis().getRotation(q);
    out = {q.x(), q.y(), q.z(), q.w()};
}

// Columns hold the images of the axes, so a rotated basis still gives the X scale: rows (0, -2,
// 0), (3, 0, 0), (0, 0, 1) have column 0 = (0, 3, 0) and return 3.
float basisScaleX(const btMatrix3x3& basis) { return basis.getColumn(0).length(); }

namespace {

btCollisionShape* cloneCapsule(const btCapsuleShape& capsule, float factor)
{
    int up = capsule.getUpAxis();
    const btVector3& dims = capsule.getImplicitShapeDimensions();
    // The up axis holds the half height without the caps, the other two the radius; (up + 2) % 3
    // picks index 2, 0 or 1 for up 0, 1 or 2. The constructors take the full height, hence the 2
    // below.
    btScalar radius = dims[(up + 2) % 3] * factor;
    btScalar height = 2.0f * dims[up] * factor;
    // Keep the source's axis class.
    if (up == 0) return new btCapsuleShapeX(radius, height);
    if (up == 1) return new btCapsuleShape(radius, height);
    return new btCapsuleShapeZ(radius, height);
}

btCollisionShape* cloneCylinder(const btCylinderShape& cylinder, float factor)
{
    // The constructors subtract the margin themselves, so they need the outer half extents.
    const btVector3 half = cylinder.getHalfExtentsWithMargin() * factor;
    // Keep the source's axis class.
    if (cylinder.getUpAxis() == 0) return new btCylinderShapeX(half);
    if (cylinder.getUpAxis() == 2) return new btCylinderShapeZ(half);
    return new btCylinderShape(half);
}

btCollisionShape* cloneCone(const btConeShape& cone, float factor)
{
    const btScalar radius = cone.getRadius() * factor, height = cone.getHeight() * factor;
    if (cone.getConeUpIndex() == 0) return new btConeShapeX(radius, height);
    if (cone.getConeUpIndex() == 2) return new btConeShapeZ(radius, height);
    return new btConeShape(radius, height);
}

btCollisionShape* cloneMultiSphere(const btMultiSphereShape& spheres, float factor)
{
    const int n = spheres.getSphereCount();
    btAlignedObjectArray<btVector3> positions;
    btAlignedObjectArray<btScalar> radii;
    for (int i = 0; i < n; ++i) {
        positions.push_back(spheres.getSpherePosition(i) * factor);
        radii.push_back(spheres.getSphereRadius(i) * factor);
    }
    // The constructor copies both arrays, so the local ones may go on return.
    return new btMultiSphereShape(n ? &positions[0] : nullptr, n ? &radii[0] : nullptr, n);
}

// A hull of its own (the points copied, its margin and scaling kept, times the factor), so
// scaling one instance's shape leaves the template and the other instances as they are.
btCollisionShape* cloneHull(const btConvexHullShape& hull, float factor)
{
    const int n = hull.getNumPoints();
    auto* out = new btConvexHullShape(n ? &hull.getUnscaledPoints()[0][0] : nullptr, n, int(sizeof(btVector3)));
    out->setMargin(hull.getMargin());
    // The points stay unscaled and the scale is held apart: a source scaling of 2 and a factor of
    // 3 give 6.
    out->setLocalScaling(hull.getLocalScaling() * factor);
    return out;
}

btCollisionShape* cloneCompound(const btCompoundShape& compound, float factor)
{
    auto* out = new btCompoundShape(true);
    for (int i = 0; i < compound.getNumChildShapes(); ++i) {
        btCollisionShape* child = cloneScaledShape(compound.getChildShape(i), factor);
        // A child that cannot be scaled is left out rather than added as a null shape.
        if (!child) continue;
        btTransform t = compound.getChildTransform(i);
        // Child origins must grow with the children, or the parts would overlap or drift apart: an
        // offset of 2 at factor 3 becomes 6. The rotation stays.
        t.setOrigin(t.getOrigin() * factor);
        out->addChildShape(t, child);
    }
    return out;
}

}  // namespace

btCollisionShape* cloneScaledShape(const btCollisionShape* shape, float factor)
{
    if (!shape) return nullptr;
    btCollisionShape* out = nullptr;
    switch (shape->getShapeType()) {
    case BOX_SHAPE_PROXYTYPE:
        out = new btBoxShape(static_cast<const btBoxShape*>(shape)->getHalfExtentsWithMargin() * factor);
        break;
    case CONVEX_HULL_SHAPE_PROXYTYPE:
        out = cloneHull(*static_cast<const btConvexHullShape*>(shape), factor);
        break;
    case SPHERE_SHAPE_PROXYTYPE: {
        auto* sphere = static_cast<const btSphereShape*>(shape);
        out = new btSphereShape(sphere->getImplicitShapeDimensions().x() * sphere->getLocalScaling().x() * factor);
        break;
    }
    case CAPSULE_SHAPE_PROXYTYPE:
        out = cloneCapsule(*static_cast<const btCapsuleShape*>(shape), factor);
        break;
    case UNIFORM_SCALING_SHAPE_PROXYTYPE: {
        // The child scaled by the factor alone (the old factor is not kept), as a copy of its own:
        // scaling a wrapper writes its child. A child of a kind that cannot be copied stays shared.
        auto* scaling = const_cast<btUniformScalingShape*>(static_cast<const btUniformScalingShape*>(shape));
        out = cloneScaledShape(scaling->getChildShape(), factor);
        if (!out) out = new btUniformScalingShape(scaling->getChildShape(), factor);
        break;
    }
    case TRIANGLE_MESH_SHAPE_PROXYTYPE:
        out = new btScaledBvhTriangleMeshShape(
            const_cast<btBvhTriangleMeshShape*>(static_cast<const btBvhTriangleMeshShape*>(shape)),
            btVector3(factor, factor, factor));
        break;
    case SCALED_TRIANGLE_MESH_SHAPE_PROXYTYPE: {
        auto* scaled = const_cast<btScaledBvhTriangleMeshShape*>(static_cast<const btScaledBvhTriangleMeshShape*>(shape));
        // Wraps the inner mesh, not the old wrapper, and factor replaces the old scale: a wrapper
        // at 2 cloned with 3 ends at 3.
        out = new btScaledBvhTriangleMeshShape(scaled->getChildShape(), btVector3(factor, factor, factor));
        break;
    }
    case CYLINDER_SHAPE_PROXYTYPE:
        out = cloneCylinder(*static_cast<const btCylinderShape*>(shape), factor);
        break;
    case CONE_SHAPE_PROXYTYPE:
        out = cloneCone(*static_cast<const btConeShape*>(shape), factor);
        break;
    case MULTI_SPHERE_SHAPE_PROXYTYPE:
        out = cloneMultiSphere(*static_cast<const btMultiSphereShape*>(shape), factor);
        break;
    case STATIC_PLANE_PROXYTYPE: {
        auto* plane = static_cast<const btStaticPlaneShape*>(shape);
        // A uniform scale keeps the normal and moves the plane along it.
        out = new btStaticPlaneShape(plane->getPlaneNormal(), plane->getPlaneConstant() * factor);
        break;
    }
    case COMPOUND_SHAPE_PROXYTYPE:
        out = cloneCompound(*static_cast<const btCompoundShape*>(shape), factor);
        break;
    default:
        return nullptr;
    }
    // For a uniform-scaling wrapper whose child was copied, this replaces the child's pointer, set
    // in the recursion, with the wrapper's.
    out->setUserPointer(shape->getUserPointer());
    return out;
}

void deleteCollisionShape(btCollisionShape* shape)
{
    if (!shape) return;
    if (shape->getShapeType() == COMPOUND_SHAPE_PROXYTYPE) {
        auto* compound = static_cast<btCompoundShape*>(shape);
        // btCompoundShape's destructor does not delete its children, so they go first, while the
        // compound can still list them. Each child must belong to this compound alone.
        for (int i = 0; i < compound->getNumChildShapes(); ++i) deleteCollisionShape(compound->getChildShape(i));
    }
    delete shape;
}

}  // namespace Ozra
