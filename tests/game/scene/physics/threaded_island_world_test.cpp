#include "game/scene/physics/threaded_island_world.h"

#include <gtest/gtest.h>

#include <btBulletDynamicsCommon.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "game/scene/physics/physics_scene.h"
#include "tests/game/scene/physics/physics_fixtures.h"
#include "tools/writers/physics_samples.h"

namespace {

// A threaded step may differ from a step on one thread by no more than this, in metres, metres a
// second, radians a second and quaternion components.
constexpr float kTolerance = 1e-5f;

ThreadedIslandWorld* islandWorld(PhysicsScene& scene) { return static_cast<ThreadedIslandWorld*>(scene.world()); }

// Forty columns of ten boxes 1.5 m apart on a static ground, kept awake; with shared, a kinematic bar
// lies on the first four columns of the first row and a joint ties the top box of column 10 to it.
struct Pile {
    PhysicsScene scene;
    btBoxShape ground{btVector3(50, 50, 0.5f)}, cube{btVector3(0.5f, 0.5f, 0.5f)}, bar{btVector3(3.0f, 0.3f, 0.3f)};
    std::vector<std::unique_ptr<btRigidBody>> bodies;
    std::unique_ptr<btPoint2PointConstraint> joint;

    Pile(bool threaded, int minimumBatch, bool shared) : scene(nullptr, &physics_test::noPosting, 4)
    {
        islandWorld(scene)->setThreadedIslands(threaded);
        scene.world()->getSolverInfo().m_minimumSolverBatchSize = minimumBatch;
        add(&ground, 0, btVector3(0, 0, -0.5f));
        for (int i = 0; i < 400; ++i) {
            const int column = i / 10;
            add(&cube, 1, btVector3(float(column % 10) * 1.5f, float(column / 10) * 1.5f, 0.5f + float(i % 10)));
        }
        if (!shared) return;
        btRigidBody* kinematic = add(&bar, 0, btVector3(2.25f, 0, 10.32f), true);
        // The top of column 10, (0, 1.5, 10), held where it stands.
        btRigidBody* top = bodies[size_t(1 + 10 * 10 + 9)].get();
        joint = std::make_unique<btPoint2PointConstraint>(*top, *kinematic, btVector3(0, 0, 0.5f), btVector3(-2.25f, 1.5f, -0.32f));
        scene.world()->addConstraint(joint.get(), true);
    }
    ~Pile()
    {
        if (joint) scene.world()->removeConstraint(joint.get());
        for (auto& b : bodies) scene.world()->removeRigidBody(b.get());
    }
    btRigidBody* add(btCollisionShape* shape, float mass, btVector3 at, bool kinematic = false)
    {
        btVector3 inertia(0, 0, 0);
        if (mass > 0) shape->calculateLocalInertia(mass, inertia);
        btRigidBody::btRigidBodyConstructionInfo info(mass, nullptr, shape, inertia);
        info.m_startWorldTransform.setOrigin(at);
        bodies.push_back(std::make_unique<btRigidBody>(info));
        if (kinematic)
            bodies.back()->setCollisionFlags((bodies.back()->getCollisionFlags() & ~btCollisionObject::CF_STATIC_OBJECT) |
                                             btCollisionObject::CF_KINEMATIC_OBJECT);
        bodies.back()->forceActivationState(DISABLE_DEACTIVATION);
        scene.world()->addRigidBody(bodies.back().get());
        return bodies.back().get();
    }
};

float largestDifference(const Pile& a, const Pile& b)
{
    float most = 0;
    auto differ = [&](const btVector3& x, const btVector3& y) {
        for (int k = 0; k < 3; ++k) most = std::max(most, std::fabs(x[k] - y[k]));
    };
    for (size_t i = 0; i < a.bodies.size(); ++i) {
        const btRigidBody& x = *a.bodies[i];
        const btRigidBody& y = *b.bodies[i];
        differ(x.getWorldTransform().getOrigin(), y.getWorldTransform().getOrigin());
        const btQuaternion p = x.getOrientation(), q = y.getOrientation();
        for (int k = 0; k < 4; ++k) most = std::max(most, std::fabs(p[k] - q[k]));
        differ(x.getLinearVelocity(), y.getLinearVelocity());
        differ(x.getAngularVelocity(), y.getAngularVelocity());
    }
    return most;
}

}  // namespace

// Islands solved side by side give the bodies of a step on one thread, and batches that reach the
// same kinematic body (by contact or by joint) are solved by one thread.
TEST(ThreadedIslandWorld, APileStepsAsOnOneThread)
{
    struct Case {
        const char* name;
        int minimumBatch;
        bool shared;
        int groupsTied;  // batches joined to another's group
    };
    const Case cases[] = {
        {"the library's batches", 128, false, 0},
        {"an island a batch", 1, false, 0},
        // The bar touches columns 0 to 3 and holds column 10 by the joint: five batches, one group.
        {"an island a batch, a kinematic bar and a joint", 1, true, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Pile threaded(true, c.minimumBatch, c.shared), single(false, c.minimumBatch, c.shared);
        for (int step = 0; step < 30; ++step) {
            threaded.scene.step();
            single.scene.step();
        }
        const float difference = largestDifference(threaded, single);
        EXPECT_LE(difference, kTolerance);
        // The pile stands.
        EXPECT_NEAR(threaded.bodies[10]->getWorldTransform().getOrigin().z(), 9.5f, 0.1f);

        const std::vector<int>& groups = islandWorld(threaded.scene)->batchGroups();
        ASSERT_GT(groups.size(), 1u);
        const int groupCount = *std::max_element(groups.begin(), groups.end()) + 1;
        EXPECT_EQ(int(groups.size()) - groupCount, c.groupsTied);
        if (c.minimumBatch == 1) {
            EXPECT_EQ(groups.size(), 40u);
        }
        EXPECT_TRUE(islandWorld(single.scene)->batchGroups().empty());
    }
}

// The contacts the game reads after a step (the "OnCollision" records, with the impulses the
// solver applied) are the same set with islands solved side by side as on one thread.
TEST(ThreadedIslandWorld, TheGameReadsTheSameContacts)
{
    using Record = std::tuple<int, int, std::string, std::string>;
    auto run = [](bool threaded, std::vector<PhysicsScene::ContactResult>& contacts, std::vector<Record>& records,
                  PhysicalObjInstance*& object, physics_test::World& world) {
        islandWorld(world.scene)->setThreadedIslands(threaded);
        std::vector<physics_test::NodePlace> nodes = {{"ground"}};
        for (int i = 0; i < 300; ++i) nodes.push_back({"box" + std::to_string(i)});
        world.folders.push_back(std::make_unique<physics_test::TypeFolder>());
        world.types.push_back(world.folders.back()->load(nodes, ozra_writers::physicsBoxPile(300)));
        object = world.place(world.types.back().get());
        object->setInteractive(RigidBodyInstance::kDynamic);
        world.steps(20);
        world.scene.collectContacts(contacts);
        auto index = [&](const RigidBodyInstance* b) {
            return int(std::find(object->bodies.begin(), object->bodies.end(), b) - object->bodies.begin());
        };
        for (const auto& c : contacts) records.emplace_back(index(c.bodyA), index(c.bodyB), c.materialA, c.materialB);
    };
    physics_test::World threadedWorld(4), singleWorld(4);
    std::vector<PhysicsScene::ContactResult> threaded, single;
    std::vector<Record> threadedRecords, singleRecords;
    PhysicalObjInstance *threadedObject = nullptr, *singleObject = nullptr;
    run(true, threaded, threadedRecords, threadedObject, threadedWorld);
    run(false, single, singleRecords, singleObject, singleWorld);

    ASSERT_EQ(threadedObject->bodies.size(), 301u);
    EXPECT_GT(islandWorld(threadedWorld.scene)->batchGroups().size(), 1u);
    ASSERT_GE(single.size(), 300u);
    EXPECT_EQ(std::set<Record>(threadedRecords.begin(), threadedRecords.end()), std::set<Record>(singleRecords.begin(), singleRecords.end()));
    // In the same order, at the same places, with the same impulses.
    ASSERT_EQ(threadedRecords, singleRecords);
    for (size_t i = 0; i < single.size(); ++i) {
        EXPECT_NEAR(threaded[i].position.x, single[i].position.x, kTolerance);
        EXPECT_NEAR(threaded[i].position.y, single[i].position.y, kTolerance);
        EXPECT_NEAR(threaded[i].position.z, single[i].position.z, kTolerance);
        EXPECT_NEAR(threaded[i].impulse, single[i].impulse, kTolerance * std::max(1.0f, std::fabs(single[i].impulse)));
    }
}

// The library's locks work exactly when its headers say it is built for threads: the headers are
// used as they are, without a definition of BT_THREADSAFE, and the library takes none of its locks.
TEST(ThreadedIslandWorld, BulletHeadersAgreeWithTheLibraryOnThreads)
{
    btSpinMutex mutex;
    mutex.lock();
    const bool libraryLocks = !mutex.tryLock();
    mutex.unlock();
#if BT_THREADSAFE
    EXPECT_TRUE(libraryLocks);
#else
    EXPECT_FALSE(libraryLocks);
#endif
}
