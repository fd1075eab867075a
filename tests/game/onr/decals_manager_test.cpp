// The level's marks: the projection box, the shared cube, the manager's refusals, ageing, list,
// clearing and drawing, and the runtime placing a mark where a shot met a body.
#include "game/onr/decals_manager.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/loop/stat_counter_table.h"
#include "engine/core/scripting/state_store.h"
#include "engine/renderscene/mesh.h"
#include "game/onr/onr_system.h"
#include "game/scene/physics/physical_obj_instance.h"
#include "platform/os/os.h"
#include "tests/game/scene/physics/physics_fixtures.h"

using Ozra::float3;
using Ozra::float3x4;
using physics_test::World;

namespace {

// Columns 0 to 2 are the matrix's axes, scale included.
float3 column(const float3x4& m, int c) { return {m(0, c), m(1, c), m(2, c)}; }

void expectNear(const float3& a, const float3& b, const std::string& what, float tolerance = 1e-4f)
{
    EXPECT_NEAR(a.x, b.x, tolerance) << what;
    EXPECT_NEAR(a.y, b.y, tolerance) << what;
    EXPECT_NEAR(a.z, b.z, tolerance) << what;
}

float3 apply(const float3x4& m, const float3& p)
{
    float3 out;
    float3x4::transformPoint(m, out, p);
    return out;
}

// Taken by value, because inverse() overwrites its argument and the caller's matrix has to stay as
// it was.
float3x4 inverted(float3x4 m)
{
    float3x4::inverse(m);
    return m;
}

// Static unit boxes "b0", "b1", ... along x at 2, 4, ..., one body each.
struct Bodies {
    World world;
    // The same object is also in world.instances. A test that deletes it there leaves this
    // pointer, and body(), unusable.
    PhysicalObjInstance* object = nullptr;

    explicit Bodies(int count)
    {
        std::vector<physics_test::NodePlace> nodes;
        // Node and body are given the same name and place, so b1 has both at x = 4.
        for (int i = 0; i < count; ++i) nodes.push_back({"b" + std::to_string(i), {2.0f * float(i + 1), 0, 0}});
        PhysicalObjLoader* type = world.type(nodes, [&](ozra_writers::PhysicsFileWriter& w) {
            for (int i = 0; i < count; ++i)
                w.body(w.shape(physics_test::box()), 0, ozra_writers::physicsAt(2.0f * float(i + 1), 0, 0),
                       ozra_writers::physicsName({"b" + std::to_string(i), "0"}).c_str());
        });
        object = world.place(type);
    }
    RigidBodyInstance* body(int i) const { return object->bodies[size_t(i)]; }
    // Runs the scene's records here (the tests' scene posts nothing).
    void flush() { world.scene.flush(); }
};

// The manager outlives the bodies, as the runtime's outlives its scene.
struct MarksTest : testing::Test {
    // Declared before the bodies and therefore destroyed after them. It is given no gameplay
    // scene.
    DecalsManager manager{nullptr};
    Bodies bodies{3};

    // Gives null when the mark is refused. The place is what the spacing rule compares and need
    // not lie on the box, so tests can spread marks freely.
    Ozra::RenderScene::MeshInstance* mark(int body, float3 at, float size = 1.0f)
    {
        return manager.addDecal(bodies.body(body), float3x4::identity(), at, size);
    }
    int counter() const { return manager.counter()->value; }
    void updates(int n)
    {
        for (int i = 0; i < n; ++i) manager.update();
    }
};

}  // namespace

// The result maps the cube from -1 to 1 onto the mark's box, so its columns are half extents: size
// 0.5 gives two sides of length 0.25, and depth 0.2 gives 0.1 along the unit normal. The
// directions passed in need not have length 1; (0, 3, 4) has length 5 and yields (0, 0.6, 0.8).
TEST(DecalProjector, TheBoxSpansTheMarkAndTurnsByTheNextRandomValue)
{
    struct Case {
        const char* what;
        float3 direction;
        float3 normal;
    } cases[] = {
        {"along x", {2, 0, 0}, {1, 0, 0}},
        {"slanted", {0, 3, 4}, {0, 0.6f, 0.8f}},
        {"straight down (the x axis is the first side)", {0, 0, -5}, {0, 0, -1}},
    };
    for (const Case& c : cases) {
        // The turn is the generator's next 15-bit value over a full circle.
        plat::os::crtSrand(77);
        // Draws the value once to learn it, then seeds again so that makeDecalProjector draws the
        // same one.
        const int r = plat::os::crtRand();
        plat::os::crtSrand(77);
        const float3x4 box = makeDecalProjector({1, 2, 3}, c.direction, 0.5f, 0.2f);
        const float3 a = column(box, 0), b = column(box, 1);
        EXPECT_NEAR(float3::length(a), 0.25f, 1e-5f) << c.what;
        EXPECT_NEAR(float3::length(b), 0.25f, 1e-5f) << c.what;
        EXPECT_NEAR(dot(a, c.normal), 0.0f, 1e-5f) << c.what;
        EXPECT_NEAR(dot(a, b), 0.0f, 1e-5f) << c.what;
        expectNear(column(box, 2), c.normal * 0.1f, c.what);
        expectNear(box.translation(), {1, 2, 3}, c.what);
        // The helper axis is z unless the normal lies nearly along it, where the cross product
        // would shrink to nothing. The slanted case, at 0.8, still uses z; straight down switches
        // to x.
        const float3 side = std::fabs(c.normal.z) > 0.9f ? float3{1, 0, 0} : float3{0, 0, 1};
        // The first side before any turn. For the normal (1, 0, 0) it is (0, -1, 0).
        const float3 a0 = Ozra::normalizeSafe(cross(c.normal, side));
        // 3.14 has to match the projector's own constant. With a fuller pi the angle would be off
        // by up to 0.003, far more than the tolerance below.
        const float angle = float(r) * 2.0f * 3.14f / 32767.0f;
        // Multiplying by 4 brings the side of length 0.25 to length 1, so the product is the
        // cosine of the turn.
        EXPECT_NEAR(dot(a * 4.0f, a0), std::cos(angle), 1e-4f) << c.what;
    }
}

// One seed serves both calls, so they draw successive values. Sides of size 1 have length 0.5,
// hence the factor 4; a cosine under 0.999 means a turn of more than about 2.5 degrees between the
// marks.
TEST(DecalProjector, TwoMarksAtOneSpotAreTurnedDifferently)
{
    plat::os::crtSrand(5);
    const float3x4 first = makeDecalProjector({0, 0, 0}, {0, 1, 0}, 1.0f, 0.2f);
    const float3x4 second = makeDecalProjector({0, 0, 0}, {0, 1, 0}, 1.0f, 0.2f);
    EXPECT_LT(dot(column(first, 0), column(second, 0)) * 4.0f, 0.999f);
    expectNear(column(first, 2), column(second, 2), "same normal");
}

// Each face has four corners of its own, 24 in all, because a corner shared between faces could
// not carry one normal per face. The cube runs from -1 to 1, which is why the projector's columns
// are half extents.
TEST(DecalCube, SixOutwardFacesOfTwoTrianglesAcrossTheUnitCube)
{
    const DecalCubeGeometry& g = decalCubeGeometry();
    for (int f = 0; f < 6; ++f) {
        const float3 n = g.normals[f * 4];
        for (int k = 0; k < 4; ++k) {
            const float3 p = g.positions[f * 4 + k];
            expectNear(g.normals[f * 4 + k], n, "one normal a face");
            // A corner whose product with an axis normal is 1 lies on that face's plane, one unit
            // out from the centre.
            EXPECT_FLOAT_EQ(dot(p, n), 1.0f) << "corner on its face " << f;
            for (float v : {p.x, p.y, p.z}) EXPECT_EQ(std::fabs(v), 1.0f);
        }
        // Corners (2, 1, 0) and (3, 2, 0), each triangle wound the same way about the normal.
        const uint32_t base = uint32_t(f * 4);
        const uint32_t expected[6] = {base + 2, base + 1, base, base + 3, base + 2, base};
        for (int t = 0; t < 2; ++t) {
            const uint32_t* i = &g.indices[f * 6 + t * 3];
            for (int k = 0; k < 3; ++k) EXPECT_EQ(i[k], expected[t * 3 + k]) << "face " << f;
            // Half of a 2 by 2 face has two sides of length 2 at a right angle, so the cross
            // product has length 4. Plus 4 means it points outward; a triangle wound the other way
            // would give -4.
            const float3 turn = cross(g.positions[i[1]] - g.positions[i[0]], g.positions[i[2]] - g.positions[i[0]]);
            EXPECT_FLOAT_EQ(dot(turn, n), 4.0f) << "face " << f << " triangle " << t;
        }
    }
    // The listed corners of face 1 in order.
    expectNear(g.positions[0], {-1, -1, -1}, "face 1 corner 0");
    expectNear(g.positions[2], {1, 1, -1}, "face 1 corner 2");
    expectNear(g.normals[20], {0, 1, 0}, "face 6 normal");
    Ozra::RenderScene::Mesh* mesh = decalCubeMesh();
    ASSERT_NE(mesh, nullptr);
    // One mesh serves every mark, so a second call has to hand back the same pointer.
    EXPECT_EQ(decalCubeMesh(), mesh);
    EXPECT_EQ(mesh->subMeshCount, 1);
    expectNear(mesh->localBounds.min, {-1, -1, -1}, "bounds");
    expectNear(mesh->localBounds.max, {1, 1, 1}, "bounds");
}

// The cases run in order and build on each other, as each mark made can refuse later ones. At size
// 1 the limit is 0.5 and a distance of exactly 0.5 passes. The last point is 0.6 from the first
// mark but only 0.1 from the one at y = 0.5.
TEST_F(MarksTest, ASecondMarkWithinHalfTheFirstsSizeIsRefused)
{
    ASSERT_NE(mark(0, {0, 0, 0}, 1.0f), nullptr);
    struct Case {
        int body;
        float3 at;
        bool made;
    } cases[] = {
        {0, {0, 0, 0}, false},    // the same spot
        {0, {0.49f, 0, 0}, false},
        {1, {0, 0, 0}, true},     // another body
        {0, {0, 0.5f, 0}, true},  // half the size away is far enough
        {0, {0, 0.6f, 0}, false}, // too near the one just made (its size 1)
    };
    // Starts at 1 for the mark asserted above. A refused mark must leave the counter where it was.
    int made = 1;
    for (const Case& c : cases) {
        EXPECT_EQ(mark(c.body, c.at) != nullptr, c.made) << c.at.x << ", " << c.at.y << " on " << c.body;
        made += c.made ? 1 : 0;
        EXPECT_EQ(counter(), made);
    }
    EXPECT_EQ(manager.marksMade(), 3);
    EXPECT_EQ(bodies.body(0)->decals.size(), 2u);
    // A small mark refuses only what lies within half of its own size.
    ASSERT_NE(mark(2, {0, 0, 0}, 0.2f), nullptr);
    // 0.15 is beyond half of 0.2; next to a mark of size 1 the same distance would be refused.
    EXPECT_NE(mark(2, {0.15f, 0, 0}, 0.2f), nullptr);
}

// The first mark is 30 updates old when the second is made. After 69 more they are 99 and 69; the
// next update takes the first to 100, where it goes, and leaves the second at 70 with 30 to live.
TEST_F(MarksTest, AMarkGoesAtItsHundredthUpdateWithTheCounterDown)
{
    mark(0, {0, 0, 0});
    EXPECT_EQ(counter(), 1);
    updates(30);
    mark(0, {5, 0, 0});
    EXPECT_EQ(counter(), 2);
    updates(69);
    EXPECT_EQ(counter(), 2);
    EXPECT_EQ(bodies.body(0)->decals[0].age, 99);
    updates(1);
    EXPECT_EQ(counter(), 1);
    EXPECT_EQ(manager.marksAlive(), 1);
    ASSERT_EQ(bodies.body(0)->decals.size(), 1u);
    EXPECT_EQ(bodies.body(0)->decals[0].age, 70);
    updates(30);
    EXPECT_EQ(counter(), 0);
    EXPECT_TRUE(bodies.body(0)->decals.empty());
    EXPECT_TRUE(manager.bodies().empty());
    EXPECT_EQ(manager.marksMade(), 2);
    // Both instances went through the scene's records; running them deletes them.
    EXPECT_EQ(decalCubeMesh()->attachCount(), 2);
    bodies.flush();
    EXPECT_EQ(decalCubeMesh()->attachCount(), 0);
}

// The list is unordered: a body that leaves is replaced by the last one, and the walk goes on to
// the next slot. A moved body therefore misses one update, and its marks live one update longer.
TEST_F(MarksTest, ABodyLeavesTheListWithItsLastMarkAndComesBackWithItsNext)
{
    mark(0, {0, 0, 0});
    updates(50);
    mark(1, {0, 0, 0});
    // Body 2 is listed third, though its mark is as old as body 0's.
    mark(2, {0, 0, 0});
    bodies.body(2)->decals[0].age = 50;
    ASSERT_EQ(manager.bodies(), (std::vector<RigidBodyInstance*>{bodies.body(0), bodies.body(1), bodies.body(2)}));
    // Body 0 goes; body 2 takes its place and, moved there, is passed over in this update.
    updates(50);
    EXPECT_EQ(manager.bodies(), (std::vector<RigidBodyInstance*>{bodies.body(2), bodies.body(1)}));
    // 50 at the start plus 49 counted updates, as the fiftieth passed it over; body 1 kept its
    // slot and got all 50.
    EXPECT_EQ(bodies.body(2)->decals[0].age, 99);
    EXPECT_EQ(bodies.body(1)->decals[0].age, 50);
    EXPECT_EQ(counter(), 2);
    updates(1);
    EXPECT_EQ(manager.bodies(), std::vector<RigidBodyInstance*>{bodies.body(1)});
    // Leaving the list does not clear the holder; the body still names the manager and is listed
    // again, at the end, with its next mark.
    EXPECT_EQ(bodies.body(0)->holder, &manager);
    mark(0, {0, 0, 0});
    EXPECT_EQ(manager.bodies(), (std::vector<RigidBodyInstance*>{bodies.body(1), bodies.body(0)}));
    EXPECT_EQ(counter(), 2);
}

TEST_F(MarksTest, ARestoreClearsEveryMarkAndTheCounter)
{
    // Runs once without a store and once with an empty one; both have to clear alike. Deleting the
    // null store at the end of the round does nothing.
    for (StateStore* store : {static_cast<StateStore*>(nullptr), new StateStore}) {
        mark(0, {0, 0, 0});
        mark(0, {3, 0, 0});
        mark(1, {0, 0, 0});
        updates(10);
        manager.restore(store);
        EXPECT_EQ(counter(), 0);
        EXPECT_EQ(manager.marksAlive(), 0);
        EXPECT_TRUE(manager.bodies().empty());
        EXPECT_TRUE(bodies.body(0)->decals.empty());
        EXPECT_TRUE(bodies.body(1)->decals.empty());
        EXPECT_EQ(bodies.body(0)->holder, &manager);
        // Nothing comes back; the next mark starts the count again.
        updates(1);
        manager.draw();
        EXPECT_EQ(counter(), 0);
        ASSERT_NE(mark(0, {0, 0, 0}), nullptr);
        EXPECT_EQ(counter(), 1);
        // Clears the mark just made. Left in place, it would refuse the next round's first mark at
        // the same spot.
        manager.restore(store);
        delete store;
    }
    // Four marks in each of two rounds: a restore resets the counter but not the number ever made.
    EXPECT_EQ(manager.marksMade(), 8);
    bodies.flush();
    EXPECT_EQ(decalCubeMesh()->attachCount(), 0);
}

// The counter's slot can still be read after its manager is destroyed, with the name cleared as
// the sign of release. The inner manager is destroyed before the body, so it has to take itself
// off the body, which would otherwise call a holder that no longer exists.
TEST_F(MarksTest, TheCounterIsRegisteredAtZeroAndReleasedWithTheManager)
{
    Ozra::StatCounter* counterHandle = nullptr;
    {
        DecalsManager other(nullptr);
        ASSERT_NE(other.counter(), nullptr);
        EXPECT_STREQ(other.counter()->name, "decals.count");
        EXPECT_EQ(other.counter()->value, 0);
        other.addDecal(bodies.body(0), float3x4::identity(), {0, 0, 0}, 1.0f);
        counterHandle = const_cast<Ozra::StatCounter*>(other.counter());
        EXPECT_EQ(counterHandle->value, 1);
    }
    EXPECT_EQ(counterHandle->name, nullptr);
    // The body outlived the manager that listed it: it no longer names it and deletes its mark alone.
    EXPECT_EQ(bodies.body(0)->holder, nullptr);
    EXPECT_EQ(bodies.body(0)->decals.size(), 1u);
}

// The counter and marksAlive() part ways here. Ageing and a restore lower the counter, but a
// body's destruction does not, so it stays at 4 while the living marks fall to 3 and then to 0.
TEST_F(MarksTest, ABodyThatGoesTakesItsMarksAlongAndLeavesTheCounter)
{
    mark(0, {0, 0, 0});
    mark(0, {2, 0, 0});
    mark(1, {0, 0, 0});
    Bodies other(1);
    manager.addDecal(other.body(0), float3x4::identity(), {0, 0, 0}, 1.0f);
    delete other.world.instances[0];
    // Emptied by hand, so the world keeps no pointer to the object just deleted.
    other.world.instances.clear();
    EXPECT_EQ(manager.bodies().size(), 2u);
    EXPECT_EQ(counter(), 4);
    EXPECT_EQ(manager.marksAlive(), 3);
    delete bodies.world.instances[0];
    bodies.world.instances.clear();
    EXPECT_TRUE(manager.bodies().empty());
    EXPECT_EQ(counter(), 4);
    EXPECT_EQ(manager.marksAlive(), 0);
    // The marks' instances went through their scenes' records.
    EXPECT_EQ(decalCubeMesh()->attachCount(), 4);
    bodies.flush();
    other.flush();
    EXPECT_EQ(decalCubeMesh()->attachCount(), 0);
    // With the list empty, an update must not reach for any of the deleted bodies.
    updates(1);
}

namespace {

// A level runtime (its decal manager without a gameplay scene makes marks in the bodies' scene)
// and the bodies.
struct PlacedMarksTest : testing::Test {
    // Declared first so that it outlives the bodies; the reference below points into it and is
    // good only as long as it lives.
    std::unique_ptr<OnRSystem> runtime = std::make_unique<OnRSystem>("", nullptr, nullptr, nullptr, nullptr);
    DecalsManager& manager = *runtime->decalsManager();
    Bodies bodies{2};

    // Builds a ray result by hand, without casting a ray. The default fraction of 0.5 is well
    // clear of the grazing limit.
    PhysicsScene::CollisionResult hit(int body, float3 at, float3 normal, float fraction = 0.5f)
    {
        PhysicsScene::CollisionResult r;
        r.body = bodies.body(body);
        r.point = at;
        r.normal = normal;
        r.fraction = fraction;
        return r;
    }
    // Writes the matrix of the body's first node directly, so a body can be moved without stepping
    // the physics.
    void setNode(int body, const float3x4& m) { bodies.body(body)->nodes.front().node->nodeMatrix = m; }
    // The reference is good only while no mark is added to or taken off the body.
    const BodyDecal& only(int body)
    {
        EXPECT_EQ(bodies.body(body)->decals.size(), 1u);
        return bodies.body(body)->decals.front();
    }
};

// A turn about z with one scale for all axes, then the move to the given place. A scale of 0
// leaves a matrix that has no inverse.
float3x4 placed(float turn, float3 at, float scale = 1.0f)
{
    float3x4 m = float3x4::identity();
    m(0, 0) = m(1, 1) = std::cos(turn) * scale;
    m(0, 1) = -std::sin(turn) * scale;
    m(1, 0) = std::sin(turn) * scale;
    m(2, 2) = scale;
    m(0, 3) = at.x, m(1, 3) = at.y, m(2, 3) = at.z;
    return m;
}

}  // namespace

// The mark keeps two places: the world point of the hit, and a box in the node's frame that draw()
// multiplies by the body's present matrix. With the body's matrix equal to the node's, the local
// point is (-0.5, 0.2, 0); after the quarter turn and the move it lands at (-0.2, 4.5, 1).
TEST_F(PlacedMarksTest, AMarkOnAMovingBodyStaysInPlaceOnIt)
{
    setNode(0, placed(0, {2, 0, 0}));
    const float3x4 before = bodies.body(0)->getNodeMatrix();
    runtime->placeBodyDecal(hit(0, {1.5f, 0.2f, 0}, {-1, 0, 0}), "bullet_hole", 0.4f, 0.2f);
    const BodyDecal& mark = only(0);
    EXPECT_FLOAT_EQ(mark.size, 0.4f);
    expectNear(mark.position, {1.5f, 0.2f, 0}, "world hit point");
    // The box lies in the node's frame.
    expectNear(mark.transform.translation(), apply(inverted(before), {1.5f, 0.2f, 0}), "local point");
    bodies.flush();
    expectNear(mark.instance->world.translation(), {1.5f, 0.2f, 0}, "placed at once");

    // The body turns a quarter about z and moves; the mark goes along.
    setNode(0, placed(1.5707963f, {0, 5, 1}));
    manager.draw();
    // draw() only records the new placement; the instance has it once the scene's records have
    // run.
    bodies.flush();
    const float3x4 after = bodies.body(0)->getNodeMatrix();
    const float3 local = apply(inverted(before), {1.5f, 0.2f, 0});
    expectNear(mark.instance->world.translation(), apply(after, local), "centre follows");
    expectNear(mark.instance->lodPosition, apply(after, local), "its position too");
    // The third column is as long as half the depth, so it is normalised before the comparison. A
    // quarter turn about z takes -x to -y.
    float3 normal = column(mark.instance->world, 2);
    expectNear(Ozra::normalizeSafe(normal), {0, -1, 0}, "the turned normal");
}

TEST_F(PlacedMarksTest, NoMarkForAGrazingHitABodyWithoutNodesOrANodeScaledToNothing)
{
    struct Case {
        const char* what;
        float fraction;
        float scale;
        bool made;
    } cases[] = {
        {"fraction 0.001", 0.001f, 1, false},
        {"fraction 0", 0.0f, 1, false},
        {"node scaled to nothing", 0.5f, 0, false},
        {"fraction 0.0011", 0.0011f, 1, true},
    };
    for (const Case& c : cases) {
        // The cases share one spot, so a mark left by an earlier case would refuse a later one.
        manager.restore(nullptr);
        // With scale 0 the node's matrix cannot be inverted, so the hit has no place in the node's
        // frame and no mark is made.
        setNode(0, placed(0, {2, 0, 0}, c.scale));
        runtime->placeBodyDecal(hit(0, {1.5f, 0, 0}, {-1, 0, 0}, c.fraction), "bullet_hole", 0.4f, 0.2f);
        EXPECT_EQ(bodies.body(0)->decals.size(), c.made ? 1u : 0u) << c.what;
        EXPECT_EQ(manager.counter()->value, c.made ? 1 : 0) << c.what;
    }
    PhysicsScene::CollisionResult none = hit(0, {0, 0, 0}, {1, 0, 0});
    none.body = nullptr;
    runtime->placeBodyDecal(none, "bullet_hole", 0.4f, 0.2f);
    // The links are only set aside and are put back after the call, so the body is torn down later
    // with its nodes in place.
    std::vector<NodeLink> links = std::move(bodies.body(1)->nodes);
    bodies.body(1)->nodes.clear();
    runtime->placeBodyDecal(hit(1, {3.5f, 0, 0}, {-1, 0, 0}), "bullet_hole", 0.4f, 0.2f);
    bodies.body(1)->nodes = std::move(links);
    EXPECT_TRUE(bodies.body(1)->decals.empty());
    // Just the case with fraction 0.0011 made a mark; the restores between the cases do not reset
    // this number.
    EXPECT_EQ(manager.marksMade(), 1);
}

// Size 0.4 puts the limit at 0.2: the hit 0.1 away is refused and the one 0.3 away makes a second
// mark.
TEST_F(PlacedMarksTest, ASecondShotAtTheSameSpotMakesNoMarkAFartherOneDoes)
{
    setNode(0, placed(0, {2, 0, 0}));
    runtime->placeBodyDecal(hit(0, {1.5f, 0, 0}, {-1, 0, 0}), "bullet_hole", 0.4f, 0.2f);
    runtime->placeBodyDecal(hit(0, {1.5f, 0.1f, 0}, {-1, 0, 0}), "bullet_hole", 0.4f, 0.2f);
    EXPECT_EQ(bodies.body(0)->decals.size(), 1u);
    runtime->placeBodyDecal(hit(0, {1.5f, 0.3f, 0}, {-1, 0, 0}), "bullet_hole", 0.4f, 0.2f);
    EXPECT_EQ(bodies.body(0)->decals.size(), 2u);
}
