/*
 * Tests placed physical objects: how their bodies take mass, scale, hits, layers and hinge
 * damping, and how their state is saved and restored. Most tests describe a type with the physics
 * file writer, place instances of it in a World, and then look at the Bullet bodies directly.
 * setInteractive(0) comes first where bodies have to move, since it makes them dynamic. The
 * restore tests write objects to a StateStore, rewind it and read them back in the same order,
 * because the objects share one store.
 */
#include "game/scene/physics/physical_obj_instance.h"

#include <gtest/gtest.h>

#include <cmath>

#include "engine/core/scripting/state_store.h"
#include "game/scene/physics/physics_settings.h"
#include "tests/game/scene/physics/physics_fixtures.h"

using physics_test::box;
using physics_test::World;
using ozra_writers::physicsAt;
using ozra_writers::physicsName;
using Writer = ozra_writers::PhysicsFileWriter;

namespace {

Ozra::float3x4 scaled(float s)
{
    Ozra::float3x4 m = Ozra::float3x4::identity();
    // The matrix is stored in rows of four, so its diagonal sits at 0, 5 and 10.
    m.m[0] = m.m[5] = m.m[10] = s;
    return m;
}

// Dynamic unit boxes "n0", "n1", ... along x, each joined to the next by a hinge; layer i % layers.
PhysicalObjLoader* chain(World& world, int count, int hinges, int layers = 1)
{
    std::vector<physics_test::NodePlace> nodes;
    for (int i = 0; i < count; ++i) nodes.push_back({"n" + std::to_string(i), {float(i) * 1.5f, 0, 5}, i % layers});
    return world.type(nodes, [&](Writer& w) {
        std::vector<btRigidBody*> bodies;
        for (int i = 0; i < count; ++i)
            bodies.push_back(w.body(w.shape(box()), 2, physicsAt(float(i) * 1.5f, 0, 5), physicsName({"n" + std::to_string(i), "2"}).c_str()));
        for (int h = 0; h < hinges; ++h) {
            // Hinges beyond the number of neighbouring pairs start again at the first pair. With
            // three boxes and nine hinges, five join the first two boxes and four the last two.
            const int i = h % (count - 1);
            // The boxes stand 1.5 apart, so the two frames meet halfway between their centres.
            w.constraint(new btHingeConstraint(*bodies[size_t(i)], *bodies[size_t(i + 1)], physicsAt(0.75f, 0, 0), physicsAt(-0.75f, 0, 0)));
        }
    });
}

float speed(const RigidBodyInstance* b) { return b->body->getLinearVelocity().length(); }

}  // namespace

TEST(PhysicalObjInstance, AnimationTimeAndTransformChangesBelowTheirThresholdsDoNothing)
{
    World world;
    PhysicalObjInstance* object = world.place(chain(world, 1, 0));
    object->setAnimationTime(10.0f);
    // A change of 0.005 is too small to be taken over, so the time stays at exactly 10.
    object->setAnimationTime(10.005f);
    EXPECT_EQ(object->getAnimationTime(), 10.0f);

    const btCollisionShape* shape = object->bodies[0]->body->getCollisionShape();
    object->setTransform(Ozra::float3x4::identity(), 2);
    EXPECT_EQ(shape->getLocalScaling().x(), 1.0f);
    object->setTransform(scaled(1.03f), 2);
    EXPECT_EQ(shape->getLocalScaling().x(), 1.0f);
    // The change is measured from the scale still in force, 1.0. Measured from the ignored 1.03 it
    // would be another step of 0.03, and would be ignored like the first.
    object->setTransform(scaled(1.06f), 2);
    EXPECT_FLOAT_EQ(shape->getLocalScaling().x(), 1.06f);
}

TEST(PhysicalObjInstance, MassIsTheWholePartOfTheInverseOfTheInverseMass)
{
    World world;
    PhysicalObjLoader* type = world.type({{"light"}, {"heavy", {3, 0, 0}}}, [](Writer& w) {
        w.body(w.shape(box()), 1.25f, physicsAt(0, 0, 0), physicsName({"light", "1.25"}).c_str());  // inverse mass 0.8
        w.body(w.shape(box()), 0.5f, physicsAt(3, 0, 0), physicsName({"heavy", "0.5"}).c_str());    // inverse mass 2
    });
    PhysicalObjInstance* object = world.place(type);
    // 1 / 0.8 = 1.25, whose whole part 1 becomes the mass, so the inverse mass is 1 and no longer
    // 0.8.
    EXPECT_FLOAT_EQ(object->bodies[0]->body->getInvMass(), 1.0f);
    EXPECT_EQ(object->bodies[0]->getMotionType(), RigidBodyInstance::kDynamic);
    // 1 / 2 = 0.5 has the whole part 0, and a body of mass 0 is static.
    EXPECT_EQ(object->bodies[1]->body->getInvMass(), 0.0f);
    EXPECT_EQ(object->bodies[1]->getMotionType(), RigidBodyInstance::kStatic);
}

TEST(PhysicalObjInstance, StrongHitsPassHalfToJoinedBodiesOnce)
{
    struct Case {
        float impulse;
        float second, third;  // speeds of the joined bodies
    } cases[] = {{150, 0, 0}, {250, 125 * 5 * 0.5f, 0}};
    for (const Case& c : cases) {
        World world;
        PhysicalObjInstance* object = world.place(chain(world, 3, 2));
        object->setInteractive(0);
        RigidBodyInstance* hit = object->bodies[0];
        hit->pendingImpulse = {0, c.impulse, 0, 0};
        // The point is the centre of the first box, so the hit pushes it without turning it.
        hit->pendingHitPoint = {0, 0, 5, 0};
        hit->applyHitImpulse(false);
        EXPECT_NEAR(speed(hit), c.impulse * 5 * 0.5f, 1e-2f) << c.impulse;
        EXPECT_NEAR(speed(object->bodies[1]), c.second, 1e-2f) << c.impulse;
        EXPECT_NEAR(speed(object->bodies[2]), c.third, 1e-2f) << c.impulse;
        // The impulse is used up by the call, so it is not applied a second time.
        EXPECT_EQ(hit->pendingImpulse.y, 0.0f);
    }
}

TEST(PhysicalObjInstance, HitsSpinATurnedBodyAboutTheWorldAxisAndBrokenImpulsesAreIgnored)
{
    World world;
    PhysicalObjInstance* object = world.place(chain(world, 1, 0));
    object->setInteractive(0);
    RigidBodyInstance* body = object->bodies[0];
    // Turned a quarter about z.
    btTransform turned(btQuaternion(btVector3(0, 0, 1), float(M_PI / 2)), btVector3(0, 0, 5));
    body->body->setCenterOfMassTransform(turned);
    // The impulse points along the world's y and the arm along the world's x, so the spin must be
    // about +z. If only the arm were turned into the axes of the body, it would become -y, in line
    // with the impulse, and there would be no spin.
    body->pendingImpulse = {0, 10, 0, 0};
    body->pendingHitPoint = {1, 0, 5, 0};  // one to the world's +x of the centre
    body->applyHitImpulse(false);
    const btVector3 spin = body->body->getAngularVelocity();
    EXPECT_GT(spin.z(), 1.0f);
    EXPECT_NEAR(spin.x(), 0.0f, 1e-4f);
    EXPECT_NEAR(spin.y(), 0.0f, 1e-4f);

    // The first hit has set the body moving, so it is stopped to let the check below see only the
    // second hit.
    body->body->setLinearVelocity(btVector3(0, 0, 0));
    body->pendingImpulse = {NAN, 0, 0, 0};
    body->applyHitImpulse(false);
    EXPECT_EQ(body->body->getLinearVelocity(), btVector3(0, 0, 0));
    // The broken impulse is dropped and not kept for later. NaN never equals 0, so this also shows
    // that it was overwritten.
    EXPECT_EQ(body->pendingImpulse.x, 0.0f);
}

TEST(PhysicalObjInstance, HiddenLayersTakeBodiesOutUnlessForcedOff)
{
    for (bool forced : {false, true}) {
        World world;
        // With two layers, n0 stands on layer 0 and n1 on layer 1, and one hinge joins them.
        PhysicalObjInstance* object = world.place(chain(world, 2, 1, 2));
        object->setInteractive(0);
        RigidBodyInstance* second = object->bodies[1];
        // The body is switched off by itself here, apart from its layer.
        if (forced) second->setShown(false);
        object->setLayerMask("10");
        EXPECT_TRUE(second->disabled);
        EXPECT_FALSE(object->constraints[0]->constraint->isEnabled());
        // Without a broadphase handle the body is out of the world, so nothing can collide with
        // it.
        EXPECT_EQ(second->body->getBroadphaseHandle(), nullptr);
        object->setLayerMask("11");
        // Showing the layer again brings back only the body that was not switched off by itself,
        // and its hinge and node follow it.
        EXPECT_EQ(second->disabled, forced) << forced;
        EXPECT_EQ(object->constraints[0]->constraint->isEnabled(), !forced) << forced;
        EXPECT_EQ(second->nodes[0].node->visible, forced ? 0 : 1);
    }
}

TEST(PhysicalObjInstance, NineConstraintsMakeRagdollsDampedEightDoNot)
{
    // The setting has to be on, or neither count would ask for damping.
    physicsSettings().ragdollsAdditionalDamping = 1;
    // Eight and nine are the two sides of the limit. The number of bodies stays at three, so only
    // the constraints make the difference.
    for (int hinges : {8, 9}) {
        World world;
        PhysicalObjInstance* object = world.place(chain(world, 3, hinges));
        for (const RigidBodyDesc* d : object->getLoader()->bodies) {
            EXPECT_EQ(object->wantsAdditionalDamping(d), hinges == 9) << hinges;
        }
    }
}

TEST(PhysicalObjInstance, InstancesOfOneHullTypeKeepTheirOwnScales)
{
    World world;
    const std::vector<btVector3> points = {{-1, -1, -1}, {1, -1, -1}, {-1, 1, -1}, {-1, -1, 1}, {1, 1, 1}};
    PhysicalObjLoader* type = world.type({{"hull", {0, 0, 5}}, {"parts", {4, 0, 5}}}, [&](Writer& w) {
        // The points are passed as plain floats with a stride of a whole btVector3, because each
        // one carries a fourth float that is not a coordinate.
        auto* hull = new btConvexHullShape(&points[0][0], int(points.size()), int(sizeof(btVector3)));
        w.body(w.shape(hull), 0, physicsAt(0, 0, 5), physicsName({"hull", "0"}).c_str());
        // The same in a compound: its children scale with it.
        auto* child = new btConvexHullShape(&points[0][0], int(points.size()), int(sizeof(btVector3)));
        auto* compound = new btCompoundShape();
        compound->addChildShape(btTransform::getIdentity(), w.shape(child));
        w.body(w.shape(compound), 0, physicsAt(4, 0, 5), physicsName({"parts", "0"}).c_str());
    });
    // The half extent along x of each body's shape, margins left out.
    auto extent = [](const PhysicalObjInstance* o, size_t body) {
        btVector3 lo, hi;
        o->bodies[body]->body->getCollisionShape()->getAabb(btTransform::getIdentity(), lo, hi);
        return (hi.x() - lo.x()) / 2 - o->bodies[body]->body->getCollisionShape()->getMargin();
    };
    PhysicalObjInstance* half = world.place(type, scaled(0.5f));
    // Measured before the second instance exists, so a scale written into a shape shared by both
    // would show up as a change.
    const float halfBefore[2] = {extent(half, 0), extent(half, 1)};
    PhysicalObjInstance* whole = world.place(type, scaled(1.0f));
    ASSERT_EQ(half->bodies.size(), 2u);
    ASSERT_EQ(whole->bodies.size(), 2u);
    for (size_t b = 0; b < 2; ++b) {
        SCOPED_TRACE(b);
        EXPECT_NEAR(extent(half, b), halfBefore[b], 1e-4f);
        // Scales of 1 and 0.5 give twice the extent. The tolerance is wide enough for small
        // differences that come from the margins.
        EXPECT_NEAR(extent(whole, b), 2 * extent(half, b), 0.1f);
        // Separate scales need separate shapes, as Bullet keeps the local scaling in the shape
        // itself.
        EXPECT_NE(half->bodies[b]->body->getCollisionShape(), whole->bodies[b]->body->getCollisionShape());
    }
    // Rescaling one instance leaves the other as it is.
    half->setTransform(scaled(0.25f), 2);
    // The first instance has gone down to a quarter, so the comparison uses its extent from
    // before, and the second must still be twice that.
    EXPECT_NEAR(extent(whole, 0), 2 * halfBefore[0], 0.1f);
    EXPECT_NEAR(extent(whole, 1), 2 * halfBefore[1], 0.1f);
}

TEST(PhysicalObjInstance, DampedHingeMotorFadesOverItsTime)
{
    World world;
    PhysicalObjLoader* type = world.type({{"a", {0, 0, 5}}, {"b", {1.5f, 0, 5}}}, [](Writer& w) {
        // Mass 0 makes this body a fixed anchor for the hinge.
        auto* a = w.body(w.shape(box()), 0, physicsAt(0, 0, 5), physicsName({"a", "0"}).c_str());
        auto* b = w.body(w.shape(box()), 2, physicsAt(1.5f, 0, 5), physicsName({"b", "2"}).c_str());
        // The name of the constraint carries the motor's impulse, 6, and the time over which it
        // fades, 2.
        w.constraint(new btHingeConstraint(*a, *b, physicsAt(0.75f, 0, 0), physicsAt(-0.75f, 0, 0)), physicsName({"6", "2"}).c_str());
    });
    PhysicalObjInstance* object = world.place(type);
    // Damping starts when the body becomes dynamic.
    object->bodies[1]->setMotionType(RigidBodyInstance::kStatic);
    object->setInteractive(0);
    auto* hinge = static_cast<btHingeConstraint*>(object->constraints[0]->constraint);
    ASSERT_TRUE(hinge->getEnableAngularMotor());
    // The step the float impulse first reaches zero, worked out as the action does.
    float impulse = 6.0f;
    int expected = 0;
    while (impulse > 0.0f) {
        // Each step takes off 6 / (2 * 30) = 0.1, which makes about 60 steps. The loop repeats the
        // rounding to float, because the remainders add up and can move the last step by one.
        impulse = float(double(impulse) - 6.0 / (2.0 * 30.0));
        ++expected;
    }
    int steps = 0;
    // The limit of 100 steps ends the loop even if the motor is never released.
    while (hinge->getEnableAngularMotor() && steps < 100) {
        world.steps(1);
        ++steps;
        if (steps == 1) {
            // After one step 6 - 0.1 = 5.9 is left.
            EXPECT_NEAR(hinge->getMaxMotorImpulse(), 5.9f, 1e-5f);
        }
    }
    EXPECT_EQ(steps, expected);
}

TEST(PhysicalObjInstance, DampedHingeWithoutAUsableTimeReleasesItsMotorAtTheFirstStep)
{
    // {impulse, time}: before, these kept the motor on for good (the impulse NaN or growing).
    const char* cases[][2] = {{"0", "0"}, {"6", "0"}, {"6", "-2"}, {"6", "nan"}, {"6", "inf"}, {"nan", "2"}};
    for (const auto& c : cases) {
        World world;
        PhysicalObjLoader* type = world.type({{"a", {0, 0, 5}}, {"b", {1.5f, 0, 5}}}, [&](Writer& w) {
            auto* a = w.body(w.shape(box()), 0, physicsAt(0, 0, 5), physicsName({"a", "0"}).c_str());
            auto* b = w.body(w.shape(box()), 2, physicsAt(1.5f, 0, 5), physicsName({"b", "2"}).c_str());
            w.constraint(new btHingeConstraint(*a, *b, physicsAt(0.75f, 0, 0), physicsAt(-0.75f, 0, 0)),
                         physicsName({c[0], c[1]}).c_str());
        });
        PhysicalObjInstance* object = world.place(type);
        object->bodies[1]->setMotionType(RigidBodyInstance::kStatic);
        object->setInteractive(0);
        auto* hinge = static_cast<btHingeConstraint*>(object->constraints[0]->constraint);
        // With the fade of the test above, a time of -2 would add 0.1 at each step, an infinite
        // time would take off nothing, and 0 / 0 would give NaN. In none of these would the
        // impulse come down to zero.
        world.steps(1);
        EXPECT_FALSE(hinge->getEnableAngularMotor()) << "impulse " << c[0] << " time " << c[1];
    }
}

TEST(PhysicalObjInstance, RestoreGivesEachBodyItsOwnState)
{
    World world;
    PhysicalObjLoader* pair = chain(world, 2, 0);
    PhysicalObjLoader* single = chain(world, 1, 0);
    PhysicalObjInstance* first = world.place(pair);
    PhysicalObjInstance* second = world.place(single);
    for (PhysicalObjInstance* o : {first, second}) o->setInteractive(0);
    // The two objects get different velocities on different axes, so a state read into the wrong
    // body can be recognised.
    first->bodies[1]->body->setLinearVelocity(btVector3(7, 0, 0));
    second->bodies[0]->body->setLinearVelocity(btVector3(0, 3, 0));
    StateStore store;
    first->save(store);
    second->save(store);

    // The first object comes back with one body fewer: the second still gets its own state.
    store.rewind();
    PhysicalObjInstance* firstAgain = world.place(single);
    PhysicalObjInstance* secondAgain = world.place(single);
    // The objects are restored in the order they were saved, because the store is read from front
    // to back.
    firstAgain->restore(store, 0);
    secondAgain->restore(store, 0);
    // The state of the missing second body must be stepped over. Otherwise this object would start
    // reading in the middle of the first one's data.
    EXPECT_EQ(secondAgain->bodies[0]->body->getLinearVelocity(), btVector3(0, 3, 0));
    // The first body was at rest when saved, so the 7 of its lost neighbour must not turn up here.
    EXPECT_EQ(firstAgain->bodies[0]->body->getLinearVelocity(), btVector3(0, 0, 0));
}

// Restore puts a body back into the running world as it was saved: it moves on from there as it
// did after the save, the broadphase has its box where it was saved, and no contact cached
// before the restore is left. A body whose kind changed since the save comes back as well.
TEST(PhysicalObjInstance, RestoredBodiesMoveOnAsAfterTheSaveWithNoOldContacts)
{
    World world;
    // The top of the ground is at z = 0, so the resting box of half height 0.5 begins in contact
    // with it, while the falling one starts well above and to the side.
    PhysicalObjLoader* type = world.type({{"ground", {0, 0, -0.5f}}, {"resting", {0, 0, 0.5f}}, {"falling", {3, 0, 5}}}, [](Writer& w) {
        w.body(w.shape(new btBoxShape(btVector3(10, 10, 0.5f))), 0, physicsAt(0, 0, -0.5f), physicsName({"ground", "0"}).c_str());
        w.body(w.shape(box()), 2, physicsAt(0, 0, 0.5f), physicsName({"resting", "2"}).c_str());
        w.body(w.shape(box()), 2, physicsAt(3, 0, 5), physicsName({"falling", "2"}).c_str());
    });
    PhysicalObjInstance* object = world.place(type);
    object->setInteractive(0);
    RigidBodyInstance* resting = object->findRigidBodyByNode("resting");
    RigidBodyInstance* falling = object->findRigidBodyByNode("falling");
    ASSERT_TRUE(resting && falling);
    // A few steps let the contacts form and give the falling box some speed before the save.
    world.steps(3);
    btDiscreteDynamicsWorld* bullet = world.scene.world();
    // The count is compared after each restore, to show that no body was left out of the world or
    // added twice.
    const int objects = bullet->getNumCollisionObjects();
    auto restingContacts = [&] {
        int contacts = 0;
        for (int i = 0; i < bullet->getDispatcher()->getNumManifolds(); ++i) {
            const btPersistentManifold* m = bullet->getDispatcher()->getManifoldByIndexInternal(i);
            if (m->getBody0() == resting->body || m->getBody1() == resting->body) contacts += m->getNumContacts();
        }
        return contacts;
    };
    ASSERT_GT(restingContacts(), 0);

    StateStore store;
    object->save(store);
    const btVector3 savedAt = falling->body->getWorldTransform().getOrigin();
    // One step straight after the save gives the reference that the first step after each restore
    // has to match.
    world.steps(1);
    const btVector3 nextAt = falling->body->getWorldTransform().getOrigin();
    const btVector3 nextVelocity = falling->body->getLinearVelocity();
    ASSERT_LT(nextVelocity.z(), 0.0f);

    for (int kind : {RigidBodyInstance::kDynamic, RigidBodyInstance::kStatic}) {
        SCOPED_TRACE(kind);
        world.steps(20);
        // In the second round the body is static when the restore begins, so its saved kind has to
        // come back together with its position.
        falling->setMotionType(kind);
        store.rewind();
        object->restore(store, 0);
        EXPECT_EQ(bullet->getNumCollisionObjects(), objects);
        EXPECT_EQ(falling->getMotionType(), RigidBodyInstance::kDynamic);
        // The position is compared exactly, so it must go through the store without any rounding.
        EXPECT_EQ(falling->body->getWorldTransform().getOrigin(), savedAt);
        const btBroadphaseProxy* proxy = falling->body->getBroadphaseHandle();
        ASSERT_NE(proxy, nullptr);
        // The broadphase box has to surround the saved height. Left at the place reached after the
        // further steps, it would give wrong pairs in the next step.
        EXPECT_LT(proxy->m_aabbMin.z(), savedAt.z());
        EXPECT_GT(proxy->m_aabbMax.z(), savedAt.z());
        // Contacts cached before the restore belong to other positions and would push the box in
        // the next step.
        EXPECT_EQ(restingContacts(), 0);
        EXPECT_EQ(object->findRigidBodyByNode("ground")->body->getActivationState(), ISLAND_SLEEPING);

        world.steps(1);
        EXPECT_NEAR(falling->body->getWorldTransform().getOrigin().z(), nextAt.z(), 1e-5f);
        EXPECT_NEAR(falling->body->getLinearVelocity().z(), nextVelocity.z(), 1e-5f);
    }
}

TEST(PhysicalObjInstance, AShortRestoredMaskHidesTheMissingLayers)
{
    World world;
    PhysicalObjInstance* object = world.place(chain(world, 2, 0, 2));
    StateStore store;
    // The mask has one character although the object has two layers, and it is saved in that form.
    object->setLayerMask("1");
    object->save(store);
    object->setLayerMask("11");
    store.rewind();
    object->restore(store, 0);
    // The character that is missing counts as 0, so layer 1 is hidden even though it was shown
    // just before the restore.
    EXPECT_EQ(object->getLayerMask(), "10");
    EXPECT_TRUE(object->bodies[1]->disabled);
}

TEST(PhysicalObjInstance, ABodyLeavesItsMarkHolderAndReleasesItsMarksThroughTheScene)
{
    // Notes which bodies report their removal and how many marks the last of them still had at
    // that moment.
    struct Holder : BodyDecalHolder {
        void bodyRemoved(RigidBodyInstance* body) override
        {
            removed.push_back(body);
            marksThen = body->decals.size();
        }
        std::vector<RigidBodyInstance*> removed;
        size_t marksThen = 0;
    } holder;
    World world;
    Ozra::RenderScene::Mesh mesh(nullptr, MeshCreateInfo{});
    PhysicalObjInstance* object = world.place(chain(world, 2, 0));
    RigidBodyInstance* body = object->bodies[0];
    // Only this body gets the holder, so the second body of the object must not be reported.
    body->holder = &holder;
    // Each mark owns one instance of the mesh, so the mesh's attach count tells how many marks
    // still exist.
    for (int i = 0; i < 2; ++i) body->decals.push_back({Ozra::float3x4::identity(), {0, 0, 0}, 1.0f, 0,
                                                        world.scene.createMeshInstance(&mesh, false)});
    delete object;
    // The object was deleted directly, so its pointer is taken from the world's list before
    // anything can use it again.
    world.instances.clear();
    EXPECT_EQ(holder.removed, std::vector<RigidBodyInstance*>{body});
    // Two marks are still there during the call, so the holder is told before the body gives them
    // up.
    EXPECT_EQ(holder.marksThen, 2u);
    // The deletions wait in the scene's records (the render thread may still draw the marks).
    EXPECT_EQ(mesh.attachCount(), 2);
    // The flush carries out the waiting deletions, and only then does the mesh lose its two
    // instances.
    world.scene.flush();
    EXPECT_EQ(mesh.attachCount(), 0);
}
