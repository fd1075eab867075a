/*
 * Runs ray, area and contact queries against small worlds of boxes and checks both what they
 * report and what they do to the bodies. The ray and area queries fill a result list and also
 * leave a push in each hit body's pendingImpulse, so tests compare the two sides. Shape names
 * carry the surface data, and an optional material source adds contact rules by name. Contacts are
 * different: they exist once the world has stepped, and are then collected from Bullet's
 * manifolds.
 */
#include "game/scene/physics/physics_scene.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>

#include "game/scene/level_runtime_links.h"
#include "game/scene/physics/physics_shape_tag.h"
#include "tests/game/scene/physics/physics_fixtures.h"

using physics_test::box;
using physics_test::World;
using ozra_writers::physicsAt;
using ozra_writers::physicsName;
using Result = PhysicsScene::CollisionResult;

namespace {

// Answers from a map the test fills. An unknown name gives null, which the "mud" case relies on.
// The returned pointer refers into the map and stays valid while its entry exists, because
// std::map does not move its nodes.
struct Materials : PhysicalMaterialSource {
    const PhysicalMaterial* findPhysicalMaterial(const std::string& name) const override
    {
        auto it = map.find(name);
        return it == map.end() ? nullptr : &it->second;
    }
    std::map<std::string, PhysicalMaterial> map;
};

// Static boxes "b0", "b1", ... along x at 2, 4, ..., each with its shape name.
PhysicalObjInstance* row(World& world, const std::vector<std::string>& shapeNames)
{
    std::vector<physics_test::NodePlace> nodes;
    // Node and body use the same formula, 2 * (i + 1), so each body starts where its node stands:
    // "b2" lies at x = 6.
    for (size_t i = 0; i < shapeNames.size(); ++i) nodes.push_back({"b" + std::to_string(i), {2.0f * float(i + 1), 0, 0}});
    PhysicalObjLoader* type = world.type(nodes, [&](ozra_writers::PhysicsFileWriter& w) {
        for (size_t i = 0; i < shapeNames.size(); ++i)
            w.body(w.shape(box(), shapeNames[i].c_str()), 0, physicsAt(2.0f * float(i + 1), 0, 0),
                   physicsName({"b" + std::to_string(i), "0"}).c_str());
    });
    return world.place(type);
}

// Folds the hits into one letter each, in list order, so a single string comparison checks the
// count, the order and where the ray stopped.
std::string passes(const std::vector<Result>& results)
{
    std::string out;
    for (const Result& r : results) out += r.passedThrough ? 'P' : 'S';
    return out;
}

}  // namespace

TEST(PhysicsScene, ShotRayWalksThePenetrationThroughTheHits)
{
    Materials materials;
    // Only "glass" gets an entry. "stone" and "mud" stay absent, so the lookup returns null for
    // them and they stop the ray at these penetrations.
    materials.map["glass"].contactResponse = false;
    struct Case {
        const char* what;
        std::vector<std::string> shapes;
        int penetration;
        std::string expected;  // passed (P) or stopping (S), nearest first
    } cases[] = {
        {"non-responding hit, then a wall", {"0.1\x1Fx\x1Fglass", "0.5\x1Fx\x1Fstone", "0.5\x1Fx"}, 0, "PS"},
        {"100 through 60 and 120", {"0.2353\x1Fx", "0.4706\x1Fx", "0.9\x1Fx"}, 100, "PPS"},
        {"20 against 10", {"0.0785\x1Fx", "0.1\x1Fx"}, 10, "S"},
        {"unknown material consumes", {"0.0785\x1Fx\x1Fmud", "0.1\x1Fx"}, 10, "S"},
    };
    for (const Case& c : cases) {
        // A new world for each case, so pushes left by an earlier ray cannot reach the checks
        // below.
        World world;
        PhysicalObjInstance* object = row(world, c.shapes);
        std::vector<Result> results;
        // The ray runs along x through the box centres, so row order is hit order and the push of
        // 7 falls on x alone.
        world.scene.ray({0, 0, 0}, {20, 0, 0}, results, &materials, 7.0f, c.penetration);
        EXPECT_EQ(passes(results), c.expected) << c.what;
        for (size_t i = 0; i < results.size(); ++i) {
            EXPECT_EQ(results[i].body, object->bodies[i]) << c.what;
            // The push is not shared out or reduced on the way: a body the ray passed through gets
            // the same 7 as the one that stops it.
            EXPECT_FLOAT_EQ(results[i].body->pendingImpulse.x, 7.0f) << c.what;
            // The point is where the ray enters the near face: a box centred at 2 is entered at
            // 1.5, the next at 3.5.
            EXPECT_NEAR(results[i].point.x, 2.0f * float(i + 1) - 0.5f, 0.05f) << c.what;
        }
        // Bodies behind the stop get nothing.
        for (size_t i = results.size(); i < object->bodies.size(); ++i) EXPECT_EQ(object->bodies[i]->pendingImpulse.x, 0.0f);
    }
}

TEST(PhysicsScene, RaysThatHitNothingOrHaveNoLengthTouchNoBody)
{
    World world;
    PhysicalObjInstance* object = row(world, {"0.5\x1Fx"});
    // The first ray runs 5 units beside the box. The second starts and ends at the box centre, so
    // its direction has length zero and cannot be normalised by a plain division.
    for (const auto& [from, to] : std::vector<std::pair<Ozra::float3, Ozra::float3>>{{{0, 5, 0}, {20, 5, 0}}, {{2, 0, 0}, {2, 0, 0}}}) {
        std::vector<Result> results;
        world.scene.ray(from, to, results, nullptr, 5.0f, 0);
        for (const Result& r : results) EXPECT_TRUE(std::isfinite(r.direction.x));
        EXPECT_TRUE(std::isfinite(object->bodies[0]->pendingImpulse.x));
        EXPECT_EQ(object->bodies[0]->pendingImpulse.y, 0.0f);
    }
    std::vector<Result> all;
    world.scene.rayAllHits({0, 5, 0}, {20, 5, 0}, all);
    EXPECT_TRUE(all.empty());
}

TEST(PhysicsScene, CompoundHitsReportTheChildTheAreaQueryTheFirst)
{
    World world;
    // One body with three child boxes at x = 0, 2 and 4, each with its own surface name.
    PhysicalObjLoader* type = world.type({{"body"}}, [](ozra_writers::PhysicsFileWriter& w) {
        auto* c = w.shape(new btCompoundShape(), "compound");
        const char* names[3] = {"0.1\x1Fx\x1Fwood", "0.2\x1Fx\x1Fstone", "0.3\x1Fx\x1Fglass"};
        for (int i = 0; i < 3; ++i) c->addChildShape(physicsAt(float(i) * 2.0f, 0, 0), w.shape(box(), names[i]));
        w.body(c, 0, physicsAt(0, 0, 0), physicsName({"body", "0"}).c_str());
    });
    world.place(type);
    std::vector<Result> results;
    // At x = 4 the ray crosses the third child alone, so the record must carry "glass" and not the
    // surface of the first child.
    world.scene.ray({4, 5, 0}, {4, -5, 0}, results, nullptr, 1.0f, 1000);
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].material, "glass");
    // 0.3 * 255 is 76.5, and the fraction is dropped.
    EXPECT_EQ(results[0].resistance, 76);
    std::vector<Result> area;
    // The cube reaches from x = -1 to 9 and covers all three children, yet the body gives one
    // record. It names child 0, although the glass child is nearer to the centre.
    world.scene.ghostAABB({4, 0, 3}, 5.0f, area, 10.0f, false);
    ASSERT_EQ(area.size(), 1u);
    EXPECT_EQ(area[0].material, "wood");
}

TEST(PhysicsScene, AreaQueryFractionsDirectionsAndEmptyBoxes)
{
    World world;
    PhysicalObjInstance* object = row(world, {"0.5\x1Fx"});
    RigidBodyInstance* body = object->bodies[0];
    // The fraction is the distance to the box divided by the half size, and the force is what
    // remains of 10. From the origin the box begins at 1.5, so 1.5 / 3 = 0.5 and the force is 5.
    struct Case {
        Ozra::float3 centre;
        float half;
        size_t count;
        float fraction, force, pushX;
    } cases[] = {
        {{2, 0, 0}, 3.0f, 1, 0.0f, 10.0f, 0.0f},        // centre inside the box: full force, no direction
        {{0, 0, 0}, 3.0f, 1, 0.5f, 5.0f, 1.0f},         // 1.5 from the box: half way
        {{2, 0, 0}, 0.0f, 0, 0, 0, 0},                  // no size: nothing
        {{2, 0, 0}, -1.0f, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        std::vector<Result> results;
        // The cases share one body, so the push of the case before has to be cleared.
        body->pendingImpulse = {0, 0, 0, 0};
        world.scene.ghostAABB(c.centre, c.half, results, 10.0f, false);
        ASSERT_EQ(results.size(), c.count);
        if (!c.count) continue;
        // The broadphase box carries the margin.
        EXPECT_NEAR(results[0].fraction, c.fraction, 0.03f);
        EXPECT_NEAR(results[0].force, c.force, 0.3f);
        EXPECT_TRUE(std::isfinite(results[0].direction.x));
        // Compared with the reported force and not the ideal one, so the margin's error cancels
        // out and the tolerance can be tight.
        EXPECT_NEAR(body->pendingImpulse.x, c.pushX * results[0].force, 1e-4f);
        // The reported point is the body's centre at x = 2, not the near face at 1.5.
        EXPECT_FLOAT_EQ(results[0].point.x, 2.0f);
    }
}

TEST(PhysicsScene, ContactsOfRestingBodiesAndManifoldsWithoutPenetration)
{
    World world;
    // The ground's top lies at z = 0 and the crate's underside at 0.45 - 0.5 = -0.05, so the two
    // overlap from the first step.
    PhysicalObjLoader* type = world.type({{"ground"}, {"crate", {0, 0, 0.45f}}}, [](ozra_writers::PhysicsFileWriter& w) {
        w.body(w.shape(new btBoxShape(btVector3(5, 5, 0.5f)), "1\x1Fx\x1Fstone"), 0, physicsAt(0, 0, -0.5f),
               physicsName({"ground", "0"}).c_str());
        w.body(w.shape(box(), "0.3\x1Fx\x1Fwood"), 5, physicsAt(0, 0, 0.45f), physicsName({"crate", "5"}).c_str());
    });
    PhysicalObjInstance* object = world.place(type);
    object->setInteractive(0);
    world.steps(10);
    std::vector<PhysicsScene::ContactResult> contacts;
    world.scene.collectContacts(contacts);
    ASSERT_EQ(contacts.size(), 1u);
    const auto& c = contacts[0];
    // Which of the two bodies comes first in a pair is not fixed, so either order is accepted.
    EXPECT_TRUE((c.materialA == "stone" && c.materialB == "wood") || (c.materialA == "wood" && c.materialB == "stone"));
    EXPECT_NEAR(c.position.z, 0.0f, 0.05f);
    EXPECT_GT(c.impulse, 0.0f);

    // A manifold whose only point lies apart gives no record and touches no body.
    btDispatcher* d = world.scene.world()->getDispatcher();
    btPersistentManifold* m = d->getManifoldByIndexInternal(0);
    m->clearManifold();
    // In Bullet a positive distance means the surfaces are apart; a penetrating point would have a
    // negative one.
    btManifoldPoint apart(btVector3(0, 0, 0), btVector3(0, 0, 0.1f), btVector3(0, 0, 1), 0.1f);
    m->addManifoldPoint(apart);
    object->bodies[1]->pendingImpulse = {0, 0, 0, 0};
    // The list still holds the record from the first call, so an empty result also shows that the
    // call replaces its contents.
    world.scene.collectContacts(contacts);
    EXPECT_TRUE(contacts.empty());
    EXPECT_EQ(object->bodies[1]->pendingImpulse.z, 0.0f);

    world.scene.world()->getDebugDrawer()->setDebugMode(0);
    // The drawer keeps its own mode: setting 0 just before has no effect on what it reports.
    EXPECT_EQ(world.scene.world()->getDebugDrawer()->getDebugMode(), 6147);
    EXPECT_EQ(world.scene.physicsGraph().samples().size(), 200u);
}
