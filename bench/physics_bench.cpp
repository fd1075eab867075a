// Physics: a resting box pile's step on the project's multithreaded dispatcher and island solving
// against the same world on the library's plain dispatcher, and against the library's own
// multithreaded world; the shot ray against the library's all-hits ray test;
// checkpoint save and restore of 500 bodies against a loop copying the same fields into an entry a
// body and doing the world's share of putting each back (its box, its cached contacts); loading a
// 200-body type's physics file against the library's importer alone.
#include <benchmark/benchmark.h>

#include <btBulletDynamicsCommon.h>
#include <BulletCollision/CollisionDispatch/btCollisionDispatcherMt.h>
#include <BulletDynamics/Dynamics/btDiscreteDynamicsWorldMt.h>
#include <BulletWorldImporter/btBulletWorldImporter.h>
#include <LinearMath/btThreads.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <cstdio>
#include <memory>
#include <vector>

#include "engine/core/scripting/state_store.h"
#include "game/scene/physics/physical_obj_instance.h"
#include "game/scene/physics/physical_obj_loader.h"
#include "game/scene/physics/physics_scene.h"
#include "platform/os/os.h"
#include "tools/writers/physics_file_writer.h"
#include "tools/writers/physics_samples.h"
#include "tools/writers/xdn_writer.h"

namespace {

bool noPosting(void (*)(void*), void*, const char*) { return false; }

// The pile's bodies (no motion states), kept awake so every step does the same work.
struct Pile {
    btBoxShape ground{btVector3(50, 50, 0.5f)}, cube{btVector3(0.5f, 0.5f, 0.5f)};
    std::vector<std::unique_ptr<btRigidBody>> bodies;

    void fill(btDiscreteDynamicsWorld* world, int count)
    {
        auto add = [&](btCollisionShape* shape, float mass, btVector3 at) {
            btVector3 inertia(0, 0, 0);
            if (mass > 0) shape->calculateLocalInertia(mass, inertia);
            btRigidBody::btRigidBodyConstructionInfo info(mass, nullptr, shape, inertia);
            info.m_startWorldTransform.setOrigin(at);
            bodies.push_back(std::make_unique<btRigidBody>(info));
            bodies.back()->forceActivationState(DISABLE_DEACTIVATION);
            world->addRigidBody(bodies.back().get());
        };
        add(&ground, 0, btVector3(0, 0, -0.5f));
        for (int i = 0; i < count; ++i) {
            const int column = i / 10;
            add(&cube, 1, btVector3(float(column % 10) * 1.5f, float(column / 10) * 1.5f, 0.5f + float(i % 10) * 1.0f));
        }
        for (int i = 0; i < 60; ++i) world->stepSimulation(1.0f / 30.0f, 20, 1.0f / 30.0f);
    }
    void empty(btDiscreteDynamicsWorld* world)
    {
        for (auto& b : bodies) world->removeRigidBody(b.get());
    }
};

// The settings PhysicsScene gives its world.
void likeTheScene(btDiscreteDynamicsWorld& world)
{
    world.getDispatchInfo().m_useContinuous = false;
    world.setGravity(btVector3(0, 0, -9.81f));
    world.setForceUpdateAllAabbs(false);
    world.getSolverInfo().m_numIterations = 20;
    world.getSolverInfo().m_splitImpulse = 1;
    world.setSynchronizeAllMotionStates(false);
}

// The world of PhysicsScene on the library's own dispatcher.
struct PlainWorld {
    btDefaultCollisionConfiguration configuration;
    btCollisionDispatcher dispatcher{&configuration};
    btDbvtBroadphase broadphase;
    btSequentialImpulseConstraintSolver solver;
    btDiscreteDynamicsWorld world{&dispatcher, &broadphase, &solver, &configuration};
    PlainWorld() { likeTheScene(world); }
};

// The library's default task scheduler (its sequential one when the library has none of its
// own), set before anything of the library's multithreaded world is made (its dispatcher sizes
// its per-thread lists from it) and taken back after.
struct LibraryScheduler {
    std::unique_ptr<btITaskScheduler> own{btCreateDefaultTaskScheduler()};
    LibraryScheduler()
    {
        btITaskScheduler* s = own ? own.get() : btGetSequentialTaskScheduler();
        s->setNumThreads(std::min(std::max(plat::os::processorCount(), 1), s->getMaxNumThreads()));
        btSetTaskScheduler(s);
    }
    ~LibraryScheduler() { btSetTaskScheduler(nullptr); }
};

// The library's own multithreaded world: its dispatcher, its world and its pool of one solver a
// processor, on the library's default task scheduler, with PlainWorld's settings.
struct LibraryThreadedWorld {
    LibraryScheduler scheduler;
    btDefaultCollisionConfiguration configuration;
    btCollisionDispatcherMt dispatcher{&configuration, 40};
    btDbvtBroadphase broadphase;
    btConstraintSolverPoolMt solvers{std::max(plat::os::processorCount(), 1)};
    btDiscreteDynamicsWorldMt world{&dispatcher, &broadphase, &solvers, nullptr, &configuration};
    LibraryThreadedWorld() { likeTheScene(world); }
};

// Argument 0: boxes; 1: 1 for the project's scene, 0 for the plain world, 2 for the library's
// multithreaded one.
void BM_PhysicsPileStep(benchmark::State& state)
{
    const int boxes = int(state.range(0));
    Pile pile;
    if (state.range(1) == 1) {
        PhysicsScene scene(nullptr, &noPosting, plat::os::processorCount());
        pile.fill(scene.world(), boxes);
        for (auto _ : state) scene.step();
        pile.empty(scene.world());
    } else if (state.range(1) == 2) {
        LibraryThreadedWorld threaded;
        pile.fill(&threaded.world, boxes);
        for (auto _ : state) threaded.world.stepSimulation(1.0f / 30.0f, 20, 1.0f / 30.0f);
        pile.empty(&threaded.world);
    } else {
        PlainWorld plain;
        pile.fill(&plain.world, boxes);
        for (auto _ : state) plain.world.stepSimulation(1.0f / 30.0f, 20, 1.0f / 30.0f);
        pile.empty(&plain.world);
    }
}
BENCHMARK(BM_PhysicsPileStep)->Args({1000, 1})->Args({1000, 0})->Args({1000, 2})->Args({200, 1})->Args({200, 0})
    ->Unit(benchmark::kMillisecond)->UseRealTime();

// A type from generated files in a temporary folder.
struct TypeFiles {
    std::string folder;
    DummyResourceManager textures;

    explicit TypeFiles(const std::vector<std::string>& nodes, const std::vector<uint8_t>& physics)
    {
        char pattern[] = "/tmp/ozra_physics_bench_XXXXXX";
        folder = mkdtemp(pattern) ? pattern : "/tmp";
        ozra_test::WriterXDN w;
        for (const std::string& n : nodes) {
            LoaderLight light;
            light.properties = std::vector<LoaderProperty>{LoaderProperty("name", n.c_str())};
            w.onLight(light);
        }
        write(folder + "/model.xdn", w.bytes());
        if (!physics.empty()) write(folder + "/model.bullet", physics);
    }
    ~TypeFiles()
    {
        std::remove((folder + "/model.xdn").c_str());
        std::remove((folder + "/model.bullet").c_str());
        std::remove(folder.c_str());
    }
    static void write(const std::string& path, const std::vector<uint8_t>& bytes)
    {
        if (FILE* f = std::fopen(path.c_str(), "wb")) {
            std::fwrite(bytes.data(), 1, bytes.size(), f);
            std::fclose(f);
        }
    }
    std::unique_ptr<PhysicalObjLoader> load()
    {
        auto type = std::make_unique<PhysicalObjLoader>(&textures);
        type->load(folder + "/model.xdn", false);
        return type;
    }
};

std::vector<std::string> boxNodes(int count)
{
    std::vector<std::string> nodes = {"ground"};
    for (int i = 0; i < count; ++i) nodes.push_back("box" + std::to_string(i));
    return nodes;
}

// Twenty static boxes along x, and a ray through all of them.
struct RayRow {
    PhysicsScene scene{nullptr, &noPosting, 1};
    std::unique_ptr<TypeFiles> files;
    std::unique_ptr<PhysicalObjLoader> type;
    std::unique_ptr<PhysicalObjInstance> object;
    RayRow()
    {
        ozra_writers::PhysicsFileWriter w;
        std::vector<std::string> nodes;
        for (int i = 0; i < 20; ++i) {
            nodes.push_back("b" + std::to_string(i));
            w.body(w.shape(new btBoxShape(btVector3(0.5f, 0.5f, 0.5f)), "0.1\x1Fx"), 0, ozra_writers::physicsAt(2.0f * float(i + 1), 0, 0),
                   ozra_writers::physicsName({nodes.back(), "0"}).c_str());
        }
        files = std::make_unique<TypeFiles>(nodes, w.bytes());
        type = files->load();
        object = std::make_unique<PhysicalObjInstance>(type.get(), &scene, Ozra::float3x4::identity(), std::vector<ExternalCleaner*>{}, "");
    }
};

void BM_ShotRay(benchmark::State& state)
{
    RayRow row;
    std::vector<PhysicsScene::CollisionResult> results;
    for (auto _ : state) {
        results.clear();
        row.scene.ray({0, 0.1f, 0.1f}, {50, 0.1f, 0.1f}, results, nullptr, 10.0f, 100000);
        if (results.size() != 20) state.SkipWithError("the ray did not hit every body");
        benchmark::DoNotOptimize(results.data());
    }
}
BENCHMARK(BM_ShotRay);

void BM_AllHitsRayTest(benchmark::State& state)
{
    RayRow row;
    const btVector3 from(0, 0.1f, 0.1f), to(50, 0.1f, 0.1f);
    for (auto _ : state) {
        btCollisionWorld::AllHitsRayResultCallback callback(from, to);
        row.scene.world()->rayTest(from, to, callback);
        if (callback.m_collisionObjects.size() != 20) state.SkipWithError("the ray did not hit every body");
        benchmark::DoNotOptimize(callback.m_hitFractions.size());
    }
}
BENCHMARK(BM_AllHitsRayTest);

// One object of 500 boxes (and its ground).
struct SaveRow {
    PhysicsScene scene{nullptr, &noPosting, 1};
    TypeFiles files{boxNodes(500), ozra_writers::physicsBoxPile(500)};
    std::unique_ptr<PhysicalObjLoader> type = files.load();
    std::unique_ptr<PhysicalObjInstance> object =
        std::make_unique<PhysicalObjInstance>(type.get(), &scene, Ozra::float3x4::identity(), std::vector<ExternalCleaner*>{}, "");
};

void BM_SaveRestoreBodies(benchmark::State& state)
{
    SaveRow row;
    if (row.object->bodies.size() != 501) state.SkipWithError("the type did not load");
    for (auto _ : state) {
        StateStore store;
        row.object->save(store);
        store.rewind();
        row.object->restore(store, 0);
    }
}
BENCHMARK(BM_SaveRestoreBodies)->Unit(benchmark::kMicrosecond);

void BM_CopyBodyFields(benchmark::State& state)
{
    SaveRow row;
    btDiscreteDynamicsWorld* world = row.scene.world();
    std::vector<const btCollisionObject*> bodies;
    for (const RigidBodyInstance* b : row.object->bodies) bodies.push_back(b->body);
    for (auto _ : state) {
        // A checkpoint keeps each body's record in an entry of its own.
        std::vector<std::vector<uint8_t>> entries(bodies.size());
        for (size_t i = 0; i < bodies.size(); ++i) {
            const btRigidBody* b = row.object->bodies[i]->body;
            BodySnapshot s;
            s.linearVelocity = b->getLinearVelocity();
            s.angularVelocity = b->getAngularVelocity();
            s.linearFactor = b->getLinearFactor();
            s.angularFactor = b->getAngularFactor();
            s.gravity = b->getGravity();
            s.inverseInertia = b->getInvInertiaDiagLocal();
            s.worldTransform = b->getWorldTransform();
            s.interpolationTransform = b->getInterpolationWorldTransform();
            s.linearDamping = b->getLinearDamping();
            s.angularDamping = b->getAngularDamping();
            s.linearSleeping = b->getLinearSleepingThreshold();
            s.angularSleeping = b->getAngularSleepingThreshold();
            s.inverseMass = b->getInvMass();
            s.friction = b->getFriction();
            s.restitution = b->getRestitution();
            s.collisionFlags = b->getCollisionFlags();
            s.activationState = b->getActivationState();
            const auto* bytes = reinterpret_cast<const uint8_t*>(&s);
            entries[i].assign(bytes, bytes + sizeof s);
        }
        for (size_t i = 0; i < bodies.size(); ++i) {
            btRigidBody* b = row.object->bodies[i]->body;
            BodySnapshot s;
            std::memcpy(static_cast<void*>(&s), entries[i].data(), sizeof s);
            b->setLinearVelocity(s.linearVelocity);
            b->setAngularVelocity(s.angularVelocity);
            b->setLinearFactor(s.linearFactor);
            b->setAngularFactor(s.angularFactor);
            b->setDamping(s.linearDamping, s.angularDamping);
            b->setSleepingThresholds(s.linearSleeping, s.angularSleeping);
            const btVector3& ii = s.inverseInertia;
            b->setMassProps(s.inverseMass > 0 ? 1 / s.inverseMass : 0,
                            btVector3(ii.x() != 0 ? 1 / ii.x() : 0, ii.y() != 0 ? 1 / ii.y() : 0, ii.z() != 0 ? 1 / ii.z() : 0));
            b->setGravity(s.gravity);
            b->setWorldTransform(s.worldTransform);
            b->setInterpolationWorldTransform(s.interpolationTransform);
            b->setFriction(s.friction);
            b->setRestitution(s.restitution);
            b->setCollisionFlags(s.collisionFlags);
            b->forceActivationState(s.activationState);
            // The world's share of a body put back in place: its box in the broadphase.
            world->updateSingleAabb(b);
            b->updateInertiaTensor();
        }
        // The restored bodies' cached contacts go.
        btOverlappingPairCache* cache = world->getBroadphase()->getOverlappingPairCache();
        btBroadphasePairArray& pairs = cache->getOverlappingPairArray();
        for (int i = 0; i < pairs.size(); ++i)
            if (pairs[i].m_algorithm) cache->cleanOverlappingPair(pairs[i], world->getDispatcher());
        benchmark::DoNotOptimize(entries.data());
    }
}
BENCHMARK(BM_CopyBodyFields)->Unit(benchmark::kMicrosecond);

using Clock = std::chrono::steady_clock;

// The physics file of a 200-body type: checked, imported and bound to the model's nodes.
void BM_LoadPhysicalType(benchmark::State& state)
{
    const std::vector<uint8_t> physics = ozra_writers::physicsBoxPile(200);
    TypeFiles files(boxNodes(200), {});
    for (auto _ : state) {
        auto type = std::make_unique<PhysicalObjLoader>(&files.textures);
        type->load(files.folder + "/model.xdn", false);
        std::vector<uint8_t> bytes = physics;
        const auto start = Clock::now();
        type->bindPhysics(bytes, nullptr, "model.bullet");
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
        if (type->bodies.size() != 201) state.SkipWithError("the type did not load");
    }
}
BENCHMARK(BM_LoadPhysicalType)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_ImportOnly(benchmark::State& state)
{
    const std::vector<uint8_t> physics = ozra_writers::physicsBoxPile(200);
    for (auto _ : state) {
        btBulletWorldImporter importer(nullptr);
        std::vector<uint8_t> bytes = physics;
        const auto start = Clock::now();
        importer.loadFileFromMemory(reinterpret_cast<char*>(bytes.data()), int(bytes.size()));
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
        if (importer.getNumRigidBodies() != 201) state.SkipWithError("the file did not load");
        importer.deleteAllData();
    }
}
BENCHMARK(BM_ImportOnly)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
