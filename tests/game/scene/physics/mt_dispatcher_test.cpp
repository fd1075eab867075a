/*
 * Tests that sharing the collision pairs among worker threads does not change the simulation. The
 * main check drops the same pile of boxes with one, four and seven workers and compares all
 * contacts, in order and without a tolerance. The other tests cover how pairs are divided into
 * ranges, how many ranges a number of pairs gets, and the cases with no pairs or no reported
 * processors.
 */
#include "game/scene/physics/mt_dispatcher.h"

#include <gtest/gtest.h>

#include <btBulletDynamicsCommon.h>

#include <memory>
#include <vector>

#include "game/scene/physics/collision_workers.h"
#include "game/scene/physics/physics_scene.h"
#include "tests/game/scene/physics/physics_fixtures.h"

namespace {

using Ranges = std::vector<std::pair<unsigned, unsigned>>;

// One contact point of the world after some steps, in manifold order.
struct Contact {
    // The user indices of the two bodies: the ground is 0 and the boxes follow in the order they
    // were added.
    int a, b;
    float x, y, z, distance;
    // The floats are compared exactly, so even a rounding difference between two runs counts as a
    // failure.
    bool operator==(const Contact&) const = default;
};

// A pile of boxes dropped in columns of ten over a static ground, stepped, and its contacts.
// everyWorker: every dispatch gives each worker a range (none runs on the calling thread alone).
std::vector<Contact> pileContacts(int workers, int boxes, int steps, bool everyWorker = true)
{
    PhysicsScene scene(nullptr, &physics_test::noPosting, workers);
    if (everyWorker) static_cast<btSimpleMTDispatcher*>(scene.world()->getDispatcher())->setRangeRule(1, false);
    btBoxShape ground(btVector3(50, 50, 0.5f)), cube(btVector3(0.5f, 0.5f, 0.5f));
    std::vector<std::unique_ptr<btRigidBody>> bodies;
    auto add = [&](btCollisionShape* shape, float mass, btVector3 at) {
        btVector3 inertia(0, 0, 0);
        // Bullet takes a body of mass 0 as static, and its inertia stays zero.
        if (mass > 0) shape->calculateLocalInertia(mass, inertia);
        btRigidBody::btRigidBodyConstructionInfo info(mass, nullptr, shape, inertia);
        info.m_startWorldTransform.setOrigin(at);
        bodies.push_back(std::make_unique<btRigidBody>(info));
        bodies.back()->setUserIndex(int(bodies.size()) - 1);
        scene.world()->addRigidBody(bodies.back().get());
    };
    // The centre lies half a unit down and the half height is 0.5, so the top of the ground is at
    // z = 0.
    add(&ground, 0, btVector3(0, 0, -0.5f));
    // Ten boxes make a column and five columns a row, with small gaps between them. Box 57 is the
    // eighth of the first column in the second row: x = 0, y = 1.3, z = 0.5 + 7 * 1.05 = 7.85.
    for (int i = 0; i < boxes; ++i)
        add(&cube, 1, btVector3(float(i / 10 % 5) * 1.3f, float(i / 50) * 1.3f, 0.5f + float(i % 10) * 1.05f));
    for (int i = 0; i < steps; ++i) scene.step();
    std::vector<Contact> out;
    btDispatcher* d = scene.world()->getDispatcher();
    for (int m = 0; m < d->getNumManifolds(); ++m) {
        btPersistentManifold* manifold = d->getManifoldByIndexInternal(m);
        for (int p = 0; p < manifold->getNumContacts(); ++p) {
            const btManifoldPoint& point = manifold->getContactPoint(p);
            const btVector3& at = point.getPositionWorldOnB();
            out.push_back({manifold->getBody0()->getUserIndex(), manifold->getBody1()->getUserIndex(), at.x(), at.y(), at.z(),
                           point.getDistance()});
        }
    }
    // The bodies are destroyed before the scene, which was declared first, so they must leave the
    // world while they still exist.
    for (auto& b : bodies) scene.world()->removeRigidBody(b.get());
    return out;
}

}  // namespace

TEST(BtSimpleMTDispatcher, RangesGiveTheFirstPairsToTheHighestWorker)
{
    EXPECT_EQ(btSimpleMTDispatcher::ranges(0, 4), (Ranges{{0, 0}, {0, 0}, {0, 0}, {0, 0}}));
    // Each entry is the first pair and the count. Worker 3 takes pairs 0 and 1, worker 2 takes 2
    // and 3, worker 1 takes pair 4, and worker 0 gets an empty range.
    EXPECT_EQ(btSimpleMTDispatcher::ranges(5, 4), (Ranges{{5, 0}, {4, 1}, {2, 2}, {0, 2}}));
    EXPECT_EQ(btSimpleMTDispatcher::ranges(3, 1), (Ranges{{0, 3}}));
}

TEST(BtSimpleMTDispatcher, OneAndManyWorkersGiveTheSameContacts)
{
    const std::vector<Contact> one = pileContacts(1, 200, 40);
    // Makes sure that the pile really touches, since empty lists would compare equal as well.
    ASSERT_GT(one.size(), 200u);
    EXPECT_EQ(pileContacts(4, 200, 40), one);
    EXPECT_EQ(pileContacts(7, 200, 40), one);
    // The default rule: few pairs per range stay on the calling thread, more use more ranges.
    EXPECT_EQ(pileContacts(7, 200, 40, false), one);
}

TEST(BtSimpleMTDispatcher, FewPairsPerRangeUseFewerRanges)
{
    PhysicsScene scene(nullptr, &physics_test::noPosting, 4);
    auto* dispatcher = static_cast<btSimpleMTDispatcher*>(scene.world()->getDispatcher());
    dispatcher->setRangeRule(100, false);
    // With at least 100 pairs to a range, 199 pairs fill one and 399 fill three. No pairs still
    // give one range, and 100000 stop at the four workers.
    for (auto [pairs, ranges] : std::vector<std::pair<unsigned, unsigned>>{{0, 1}, {199, 1}, {200, 2}, {399, 3}, {100000, 4}})
        EXPECT_EQ(dispatcher->rangesFor(pairs), ranges) << pairs;
}

TEST(BtSimpleMTDispatcher, AWorldWithoutPairsStillMeetsAtTheBarrier)
{
    PhysicsScene scene(nullptr, &physics_test::noPosting, 4);
    scene.step();
    EXPECT_EQ(scene.world()->getDispatcher()->getNumManifolds(), 0);
    // No processors reported still gives one worker.
    CollisionWorkers workers(0);
    EXPECT_EQ(workers.count(), 1);
    int ran = 0;
    // A plain int is enough as the counter, because a single worker runs the job.
    workers.run([](void* count, int) { ++*static_cast<int*>(count); }, &ran);
    EXPECT_EQ(ran, 1);
}
