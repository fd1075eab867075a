/*
 * Checks the bridge between the engine's matrices and Bullet: transforms in both directions,
 * rotation and scale read from a matrix, and cloning and deletion of collision shapes. The clone
 * tests build source shapes, call cloneScaledShape with factor 2, inspect the copy and hand it to
 * deleteCollisionShape. Simple shapes and hulls are copied, whereas a triangle mesh is wrapped and
 * stays shared with its source. Bullet shapes do not own their children or mesh data, so those
 * have to outlive the shapes that point to them.
 */
#include "engine/core/maths/physics_convert.h"

#include <gtest/gtest.h>

#include <btBulletCollisionCommon.h>
#include <BulletCollision/CollisionShapes/btScaledBvhTriangleMeshShape.h>
#include <BulletCollision/CollisionShapes/btUniformScalingShape.h>
#include <BulletCollision/CollisionShapes/btEmptyShape.h>
#include <BulletCollision/CollisionShapes/btMultiSphereShape.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace Ozra {
namespace {

TEST(PhysicsConvert, TransformRoundTripKeepsFourthFloats)
{
    // The last matrix is not a rotation: the conversion copies the twelve numbers as they are, so
    // they must come back exactly.
    const float3x4 cases[] = {
        float3x4::identity(),
        {{0, -1, 0, 5, 1, 0, 0, -6, 0, 0, 1, 7}},
        {{2, 0.5f, -1, 0.25f, 3, 4, 5, 6, 7, 8, 9, 10}},
    };
    for (const float3x4& m : cases) {
        btTransform t;
        // btVector3 holds a fourth float that takes no part in the transform. The markers put
        // there must survive, so the conversion may write just the first three of each row.
        for (int i = 0; i < 3; ++i) t.getBasis()[i][3] = 42.0f + static_cast<float>(i);
        t.getOrigin()[3] = 99.0f;
        float3x4ToBtTransform(m, t);
        float3x4 back;
        float3x4FromBtTransform(t, back);
        for (int i = 0; i < 12; ++i) EXPECT_EQ(back.m[i], m.m[i]);
        for (int i = 0; i < 3; ++i) EXPECT_EQ(t.getBasis()[i][3], 42.0f + static_cast<float>(i));
        EXPECT_EQ(t.getOrigin()[3], 99.0f);
        EXPECT_EQ(t.getBasis()[1][0], m.m[4]);  // basis rows are the engine's rows
    }
}

TEST(PhysicsConvert, QuaternionAndBasisScale)
{
    quat q{0, 0, std::sin(0.35f), std::cos(0.35f)};
    float3x4 m;
    float3x4::fromQuaternion(m, q);
    m.m[3] = 12.0f;
    quat out;
    // The rotation is 0.7 radians about z. The translation in entry 3 must not affect it, and the
    // sign is evened out because q and -q are one rotation.
    float3x4ToQuaternion(m, out);
    float sign = out.w < 0 ? -1.0f : 1.0f;
    EXPECT_NEAR(sign * out.z, q.z, 1e-5f);
    EXPECT_NEAR(sign * out.w, q.w, 1e-5f);
    EXPECT_NEAR(out.x, 0.0f, 1e-6f);

    // A quarter turn scaled by 3: the first diagonal entry is 0, so the scale has to come from the
    // length of an axis.
    btMatrix3x3 basis(0, 3, 0, -3, 0, 0, 0, 0, 3);
    EXPECT_NEAR(basisScaleX(basis), 3.0f, 1e-6f);
}

// Its address alone matters, as a recognisable user pointer.
int gUserTag = 0;

TEST(PhysicsConvert, CloneScaledShapesByType)
{
    struct Case {
        std::string name;
        std::unique_ptr<btCollisionShape> source;
        std::function<void(const btCollisionShape&)> check;
    };
    std::vector<btVector3> hullPoints = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    auto hull = std::make_unique<btConvexHullShape>(&hullPoints[0][0], 4, static_cast<int>(sizeof(btVector3)));
    // Raw pointers are taken now because the owners are moved into cases below, while the checks
    // still compare with the sources.
    btConvexHullShape* hullPtr = hull.get();
    // Declared before cases, and so destroyed after it: the uniform scaling shape points to inner
    // without owning it, as the mesh shape does to mesh.
    auto inner = std::make_unique<btBoxShape>(btVector3(1, 1, 1));

    btTriangleMesh mesh;
    mesh.addTriangle({0, 0, 0}, {1, 0, 0}, {0, 1, 0});
    auto bvh = std::make_unique<btBvhTriangleMeshShape>(&mesh, true);
    btBvhTriangleMeshShape* bvhPtr = bvh.get();

    std::vector<Case> cases;
    cases.push_back({"box", std::make_unique<btBoxShape>(btVector3(1, 2, 3)), [](const btCollisionShape& s) {
                         ASSERT_EQ(s.getShapeType(), BOX_SHAPE_PROXYTYPE);
                         btVector3 h = static_cast<const btBoxShape&>(s).getHalfExtentsWithMargin();
                         EXPECT_NEAR(h.x(), 2, 1e-5f);
                         EXPECT_NEAR(h.y(), 4, 1e-5f);
                         EXPECT_NEAR(h.z(), 6, 1e-5f);
                     }});
    cases.push_back({"sphere", std::make_unique<btSphereShape>(1.5f), [](const btCollisionShape& s) {
                         ASSERT_EQ(s.getShapeType(), SPHERE_SHAPE_PROXYTYPE);
                         EXPECT_NEAR(static_cast<const btSphereShape&>(s).getRadius(), 3.0f, 1e-5f);
                     }});
    // Capsules keep their axis class.
    auto capsuleCheck = [](int axis) {
        return [axis](const btCollisionShape& s) {
            ASSERT_EQ(s.getShapeType(), CAPSULE_SHAPE_PROXYTYPE);
            auto& c = static_cast<const btCapsuleShape&>(s);
            EXPECT_EQ(c.getUpAxis(), axis);
            EXPECT_NEAR(c.getRadius(), 1.0f, 1e-5f);
            EXPECT_NEAR(c.getHalfHeight() * 2.0f, 6.0f, 1e-5f);
        };
    };
    cases.push_back({"capsuleX", std::make_unique<btCapsuleShapeX>(0.5f, 3.0f), capsuleCheck(0)});
    cases.push_back({"capsuleY", std::make_unique<btCapsuleShape>(0.5f, 3.0f), capsuleCheck(1)});
    cases.push_back({"capsuleZ", std::make_unique<btCapsuleShapeZ>(0.5f, 3.0f), capsuleCheck(2)});
    // A hull is copied: scaling the copy leaves the source as it was.
    cases.push_back({"hull", std::move(hull), [hullPtr](const btCollisionShape& s) {
                         ASSERT_EQ(s.getShapeType(), CONVEX_HULL_SHAPE_PROXYTYPE);
                         auto& h = const_cast<btConvexHullShape&>(static_cast<const btConvexHullShape&>(s));
                         EXPECT_NE(&h, hullPtr);
                         // The factor lives in the local scaling and the stored points stay
                         // unscaled. The const_cast above allows rescaling the clone, to see that
                         // the source does not follow.
                         ASSERT_EQ(h.getNumPoints(), 4);
                         EXPECT_EQ(h.getUnscaledPoints()[1], btVector3(1, 0, 0));
                         EXPECT_EQ(h.getLocalScaling(), btVector3(2, 2, 2));
                         EXPECT_EQ(h.getMargin(), hullPtr->getMargin());
                         h.setLocalScaling(btVector3(0.5f, 0.5f, 0.5f));
                         EXPECT_EQ(hullPtr->getLocalScaling(), btVector3(1, 1, 1));
                     }});
    // The 5 is replaced, not multiplied: the result is a plain box with half extent 2, neither 5
    // nor 10.
    cases.push_back({"uniform", std::make_unique<btUniformScalingShape>(inner.get(), 5.0f),
                     [&inner](const btCollisionShape& s) {
                         // The child copied and scaled by the factor alone: the old factor is not kept.
                         ASSERT_EQ(s.getShapeType(), BOX_SHAPE_PROXYTYPE);
                         EXPECT_NE(&s, inner.get());
                         btVector3 h = static_cast<const btBoxShape&>(s).getHalfExtentsWithMargin();
                         EXPECT_NEAR(h.x(), 2, 1e-5f);
                     }});
    // The clone wraps the source mesh itself, so the source has to outlive it. Deleting the clone
    // must leave that mesh alone, as the next case uses it again.
    cases.push_back({"mesh", std::move(bvh), [bvhPtr](const btCollisionShape& s) {
                         ASSERT_EQ(s.getShapeType(), SCALED_TRIANGLE_MESH_SHAPE_PROXYTYPE);
                         auto& m = static_cast<const btScaledBvhTriangleMeshShape&>(s);
                         EXPECT_EQ(m.getChildShape(), bvhPtr);
                         EXPECT_EQ(m.getLocalScaling(), btVector3(2, 2, 2));
                     }});
    // Wrapping is not nested: the child is the inner mesh, and the scale is 2 instead of 7 or 14.
    cases.push_back({"scaledMesh",
                     std::make_unique<btScaledBvhTriangleMeshShape>(bvhPtr, btVector3(7, 7, 7)),
                     [bvhPtr](const btCollisionShape& s) {
                         ASSERT_EQ(s.getShapeType(), SCALED_TRIANGLE_MESH_SHAPE_PROXYTYPE);
                         auto& m = static_cast<const btScaledBvhTriangleMeshShape&>(s);
                         EXPECT_EQ(m.getChildShape(), bvhPtr);
                         EXPECT_EQ(m.getLocalScaling(), btVector3(2, 2, 2));
                     }});

    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.source->setUserPointer(&gUserTag);
        btCollisionShape* clone = cloneScaledShape(c.source.get(), 2.0f);
        ASSERT_NE(clone, nullptr);
        EXPECT_EQ(clone->getUserPointer(), &gUserTag);
        // An ASSERT failing in the lambda returns from the lambda alone, so the clone is still
        // deleted.
        c.check(*clone);
        deleteCollisionShape(clone);
    }
    // The scaled mesh must go before the mesh it wraps.
    cases.back().source.reset();

    // A shape type that cannot be scaled gives null, which callers have to handle.
    btEmptyShape empty;
    EXPECT_EQ(cloneScaledShape(&empty, 2.0f), nullptr);
}

TEST(PhysicsConvert, CylindersConesMultiSpheresAndPlanesAreCopiedScaled)
{
    btCylinderShapeZ cylinder(btVector3(1, 2, 3));
    btConeShapeX cone(1.0f, 4.0f);
    const btVector3 positions[2] = {{0, 0, 1}, {0, 0, -1}};
    const btScalar radii[2] = {0.5f, 0.25f};
    btMultiSphereShape spheres(positions, radii, 2);
    btStaticPlaneShape plane(btVector3(0, 0, 1), 3.0f);
    for (btCollisionShape* source : std::initializer_list<btCollisionShape*>{&cylinder, &cone, &spheres, &plane}) {
        source->setUserPointer(&gUserTag);
        btCollisionShape* clone = cloneScaledShape(source, 2.0f);
        ASSERT_NE(clone, nullptr) << source->getName();
        EXPECT_EQ(clone->getShapeType(), source->getShapeType());
        EXPECT_EQ(clone->getUserPointer(), &gUserTag);
        btVector3 lo, hi, sourceLo, sourceHi;
        // A plane is unbounded, so its box says nothing useful; its constant is compared instead,
        // 3 * 2 = 6.
        if (source != &plane) {
            clone->getAabb(btTransform::getIdentity(), lo, hi);
            source->getAabb(btTransform::getIdentity(), sourceLo, sourceHi);
            // Within the collision margin, which does not scale.
            EXPECT_NEAR(hi.z(), 2 * sourceHi.z(), 0.1f) << source->getName();
            EXPECT_NEAR(hi.x(), 2 * sourceHi.x(), 0.1f) << source->getName();
        } else {
            EXPECT_EQ(static_cast<btStaticPlaneShape*>(clone)->getPlaneConstant(), 6.0f);
        }
        deleteCollisionShape(clone);
    }
    EXPECT_EQ(static_cast<const btCylinderShape*>(&cylinder)->getUpAxis(), 2);
}

TEST(PhysicsConvert, CompoundCloneScalesChildrenAndOrigins)
{
    // Bullet's compound does not delete its children, so these can live on the stack.
    btCompoundShape compound;
    btBoxShape a(btVector3(1, 1, 1)), b(btVector3(0.5f, 2, 0.5f));
    btTransform ta(btQuaternion(btVector3(0, 0, 1), 0.7f), btVector3(1, 2, 3));
    btTransform tb(btQuaternion::getIdentity(), btVector3(-4, 0, 0));
    compound.addChildShape(ta, &a);
    compound.addChildShape(tb, &b);
    btEmptyShape empty;  // cannot be scaled: left out
    compound.addChildShape(tb, &empty);

    auto* clone = static_cast<btCompoundShape*>(cloneScaledShape(&compound, 2.0f));
    ASSERT_NE(clone, nullptr);
    // Three children went in and two come out. Origins are scaled with the shapes, (1, 2, 3) to
    // (2, 4, 6), or the parts would no longer fit together; rotations stay as they are.
    ASSERT_EQ(clone->getNumChildShapes(), 2);
    EXPECT_EQ(clone->getChildTransform(0).getOrigin(), btVector3(2, 4, 6));
    EXPECT_EQ(clone->getChildTransform(1).getOrigin(), btVector3(-8, 0, 0));
    btQuaternion r0 = clone->getChildTransform(0).getRotation();
    EXPECT_NEAR(r0.getAngle(), 0.7f, 1e-5f);
    auto* c0 = static_cast<btBoxShape*>(clone->getChildShape(0));
    auto* c1 = static_cast<btBoxShape*>(clone->getChildShape(1));
    EXPECT_NEAR(c0->getHalfExtentsWithMargin().x(), 2.0f, 1e-5f);
    EXPECT_NEAR(c1->getHalfExtentsWithMargin().y(), 4.0f, 1e-5f);
    deleteCollisionShape(clone);
}

// A box that records its destruction.
struct LoggedBox : btBoxShape {
    // log is kept by reference and written by the destructor, so the vector must outlive the
    // shape.
    LoggedBox(std::vector<std::string>& log, std::string name) : btBoxShape(btVector3(1, 1, 1)), log(log), name(std::move(name)) {}
    ~LoggedBox() override { log.push_back(name); }
    std::vector<std::string>& log;
    std::string name;
};

// The entry is written in the destructor body, so names that come earlier in the log belong to
// shapes deleted before this compound.
struct LoggedCompound : btCompoundShape {
    LoggedCompound(std::vector<std::string>& log, std::string name) : log(log), name(std::move(name)) {}
    ~LoggedCompound() override { log.push_back(name); }
    std::vector<std::string>& log;
    std::string name;
};

TEST(PhysicsConvert, DeleteCompoundDeletesChildrenRecursivelyFirst)
{
    std::vector<std::string> log;
    // On the heap because deleteCollisionShape deletes what it is given, and a compound's children
    // before the compound. Children go in order, a nested compound with its own contents: first,
    // then leaf and nested, then outer.
    auto* outer = new LoggedCompound(log, "outer");
    auto* nested = new LoggedCompound(log, "nested");
    nested->addChildShape(btTransform::getIdentity(), new LoggedBox(log, "leaf"));
    outer->addChildShape(btTransform::getIdentity(), new LoggedBox(log, "first"));
    outer->addChildShape(btTransform::getIdentity(), nested);
    deleteCollisionShape(outer);
    EXPECT_EQ(log, (std::vector<std::string>{"first", "leaf", "nested", "outer"}));
    // Null is accepted, so callers need no check of their own.
    deleteCollisionShape(nullptr);
}

}  // namespace
}  // namespace Ozra
