// The projectile system's two steady loads against plain loops doing the same work: 200 plain
// projectiles flying through empty space (a ray each, the object updated and placed), and 200
// stuck projectiles riding on bodies that move every step (the body's transform converted,
// multiplied by the stored one and set).
#include <benchmark/benchmark.h>

#include <BulletDynamics/Dynamics/btRigidBody.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

#include "bench/shot_level.h"
#include "engine/core/maths/physics_convert.h"
#include "game/weapons/projectiles/projectile_system.h"
#include "game/weapons/projectiles/projectile_type.h"

namespace {

namespace fs = std::filesystem;

constexpr int kProjectiles = 200;
// Divides kProjectiles evenly, so each body carries 20 stuck projectiles.
constexpr int kBodies = 10;

// A bare runtime over a gameplay scene whose factory makes plain scripted objects (a "tip" node,
// no body, no script), and a target of kBodies bodies far from the flight.
struct ProjectileLevel {
    class Runtime : public OnRSystem {
    public:
        PhysicalObjInstance* createInstance(const std::string&, int32_t, const std::string&, const std::string&, bool,
                                            int32_t) override
        {
            // The names are ignored: every call gives a new object of the one type, so scene and
            // type must be set first. The plain benchmarks delete the objects they get from here
            // themselves.
            return new OnRObjectInstance(scene, type, {}, "", "", nullptr);
        }
        OnRObject* type = nullptr;
    };

    // The process id keeps two runs at the same time apart. Levels within one process share the
    // folder, and the destructor removes it, so they must not overlap.
    fs::path root = fs::temp_directory_path() / ("ozra_bench_projectiles_" + std::to_string(::getpid()));
    fs::path previous = fs::current_path();
    // Body b is placed at (3b, 0, 500), so body 9 has x = 27. The flights start at z = 100 and
    // stay level, well away from them.
    bench_support::ShotLevel shots{1, kBodies, [](int, int b) { return Ozra::float3{float(b) * 3, 0, 500}; }};
    std::unique_ptr<OnRObject> projectileType = bench_support::makeTargetType(shots.textures, {{0, 0, -50}});
    Runtime runtime;
    std::unique_ptr<ProjectileSystem> system;

    ProjectileLevel()
    {
        fs::create_directories(root / "data/mechanics/projectiles");
        // The temporary stream closes at the end of this statement, so the text is on file before
        // the system looks for it. A lifetime of 1e30 does not shrink when a frame time is
        // subtracted, as the step is far below float precision at that size.
        std::ofstream(root / "data/mechanics/projectiles/dart.prj")
            << "PROJECTILE_DATA = {object = 'dart', script_name = '', min_speed = 0.001, max_speed = 0.001,"
               " gravity = 0, lifetime = 1e30}";
        // The system is given a relative path, so the working folder must stay at root until the
        // types are loaded below.
        fs::current_path(root);
        runtime.scene = shots.scene.get();
        runtime.type = projectileType.get();
        system = std::make_unique<ProjectileSystem>("data/mechanics/projectiles/", &runtime, nullptr);
        for (const auto& [name, type] : system->types()) type->load(nullptr);
        fs::current_path(previous);
    }
    ~ProjectileLevel()
    {
        // The system holds a pointer to runtime, so it goes first, while the runtime, the type and
        // the scene still exist.
        system.reset();
        // With an error code, a failed removal is ignored instead of throwing out of the
        // destructor.
        std::error_code error;
        fs::remove_all(root, error);
    }
    std::vector<RigidBodyInstance*> bodies() const { return shots.runtime->objects.front()->bodies; }
    static Ozra::float3x4 launchAt(int i)
    {
        Ozra::float3x4 m = Ozra::float3x4::identity();
        // A grid of 20 per row, 2 units apart: i = 45 gives x = 10, y = 4, z = 100.
        m(0, 3) = float(i % 20) * 2, m(1, 3) = float(i / 20) * 2, m(2, 3) = 100;
        return m;
    }
};

void BM_ProjectilesFlying(benchmark::State& state)
{
    ProjectileLevel level;
    for (int i = 0; i < kProjectiles; ++i)
        level.system->launch("dart", ProjectileLevel::launchAt(i), 0.5f, 0, 0, {0, 1, 0}, nullptr);
    // Fewer projectiles would make an update cheaper and the rate per item below wrong.
    if (level.system->flyingNow() != kProjectiles) {
        state.SkipWithError("the projectiles were not launched");
        return;
    }
    for (auto _ : state) level.system->update();
    state.SetItemsProcessed(state.iterations() * kProjectiles);
}
BENCHMARK(BM_ProjectilesFlying);

// The same flight as plain records: lifetime, object update, one ray, the move, gravity and the
// model transform set.
void BM_ProjectilesFlyingPlain(benchmark::State& state)
{
    ProjectileLevel level;
    struct Plain {
        ScriptedObjInstance* object;
        Ozra::float3 position, forward, side;
        float lifetime;
    };
    std::vector<Plain> plain;
    for (int i = 0; i < kProjectiles; ++i) {
        // The cast is unchecked and relies on createInstance making nothing but OnRObjectInstance.
        auto* object = static_cast<ScriptedObjInstance*>(level.runtime.createInstance("dart", 0, "", "", false, 0));
        const Ozra::float3x4 m = ProjectileLevel::launchAt(i);
        plain.push_back({object, m.translation(), {0, 1, 0}, {1, 0, 0}, 1e30f});
    }
    std::vector<PhysicsScene::CollisionResult> hits;
    const float speed = 0.001f;
    for (auto _ : state) {
        for (Plain& p : plain) {
            p.lifetime -= gameFrameTime;
            // Written as a negation so that a NaN lifetime also ends the flight.
            if (!(p.lifetime > 0)) continue;
            p.object->update();
            // Clearing keeps the vector's capacity, so a ray need not allocate anew.
            hits.clear();
            // The ray covers just the stretch the projectile moves below. With a frame time of
            // 1/60 that is 0.001 units.
            const Ozra::float3 to = p.position + p.forward * (speed * 60.0f * gameFrameTime);
            level.shots.scene->ray(p.position, to, hits, &level.runtime, 0.0f, 0);
            benchmark::DoNotOptimize(hits.size());
            p.position = p.position + p.forward * (speed * gameFrameTime * 60.0f);
            p.forward = Ozra::normalizeSafe(p.forward);
            // With side (1, 0, 0) and forward (0, 1, 0) this gives (0, 0, 1). The matrix takes
            // forward, side and up as columns 0 to 2 and the position as column 3.
            const Ozra::float3 up = Ozra::cross(p.side, p.forward);
            Ozra::float3x4 m = Ozra::float3x4::identity();
            m(0, 0) = p.forward.x, m(1, 0) = p.forward.y, m(2, 0) = p.forward.z;
            m(0, 1) = p.side.x, m(1, 1) = p.side.y, m(2, 1) = p.side.z;
            m(0, 2) = up.x, m(1, 2) = up.y, m(2, 2) = up.z;
            m(0, 3) = p.position.x, m(1, 3) = p.position.y, m(2, 3) = p.position.z;
            p.object->setTransform(m, 2);
        }
    }
    // These objects belong to this function and must go before level, whose scene they were made
    // with.
    for (Plain& p : plain) delete p.object;
    state.SetItemsProcessed(state.iterations() * kProjectiles);
}
BENCHMARK(BM_ProjectilesFlyingPlain);

// Moves every body a little along y, a different place each step.
void moveBodies(const std::vector<RigidBodyInstance*>& bodies, int step)
{
    for (RigidBodyInstance* b : bodies) {
        btTransform t = b->body->getWorldTransform();
        // Sets y outright instead of adding to it, so bodies do not drift: step 250 gives y = 0.5,
        // and step 300 is back at 0. x and z are kept.
        t.setOrigin(btVector3(t.getOrigin().x(), float(step % 100) * 0.01f, t.getOrigin().z()));
        b->body->setWorldTransform(t);
    }
}

Ozra::float3x4 relativeOf(int i)
{
    Ozra::float3x4 m = Ozra::float3x4::identity();
    // Small offsets in the body's own space: i = 9 gives x = 0.2 and z = 0.2. The pattern repeats
    // after 35.
    m(0, 3) = 0.1f * float(i % 7), m(2, 3) = 0.05f * float(i % 5);
    return m;
}

void BM_ProjectilesStuck(benchmark::State& state)
{
    ProjectileLevel level;
    const std::vector<RigidBodyInstance*> bodies = level.bodies();
    for (int i = 0; i < kProjectiles; ++i) {
        // Filled in by hand, so no flight or hit is needed to get it stuck. It is handed to the
        // system below and not deleted here.
        auto* s = new StuckProjectile;
        s->relative = relativeOf(i);
        s->body = bodies[size_t(i % kBodies)]->body;
        s->object = static_cast<ScriptedObjInstance*>(level.runtime.createInstance("dart", 0, "", "", false, 0));
        s->timeLeft = 1e30f;
        s->owner = level.system.get();
        level.system->addStuck(s);
    }
    int step = 0;
    for (auto _ : state) {
        // Moved before the update, so that each step has a new body transform to follow. The move
        // is inside the timing here and in the plain version.
        moveBodies(bodies, step++);
        level.system->update();
    }
    // Checked after the loop, since a projectile dropped on the way would have left later steps
    // with less work.
    if (level.system->stuckNow() != kProjectiles) state.SkipWithError("stuck projectiles went");
    state.SetItemsProcessed(state.iterations() * kProjectiles);
}
BENCHMARK(BM_ProjectilesStuck);

// The same riding as plain records: time, object update, the body's transform converted,
// multiplied by the stored one and set.
void BM_ProjectilesStuckPlain(benchmark::State& state)
{
    ProjectileLevel level;
    const std::vector<RigidBodyInstance*> bodies = level.bodies();
    struct Plain {
        Ozra::float3x4 relative;
        btRigidBody* body;
        ScriptedObjInstance* object;
        float timeLeft;
    };
    std::vector<Plain> plain;
    for (int i = 0; i < kProjectiles; ++i)
        plain.push_back({relativeOf(i), bodies[size_t(i % kBodies)]->body,
                         static_cast<ScriptedObjInstance*>(level.runtime.createInstance("dart", 0, "", "", false, 0)),
                         1e30f});
    int step = 0;
    for (auto _ : state) {
        moveBodies(bodies, step++);
        for (Plain& p : plain) {
            p.timeLeft -= gameFrameTime;
            if (!(p.timeLeft > 0)) continue;
            p.object->update();
            Ozra::float3x4 world;
            Ozra::float3x4FromBtTransform(p.body->getWorldTransform(), world);
            Ozra::float3x4 m;
            // The body's transform comes first, so relative is applied in the body's space and the
            // object follows its turns as well as its moves.
            Ozra::float3x4::multiply(m, world, p.relative);
            p.object->setTransform(m, 2);
        }
    }
    // Unlike the records given to addStuck, these objects have no other owner here.
    for (Plain& p : plain) delete p.object;
    state.SetItemsProcessed(state.iterations() * kProjectiles);
}
BENCHMARK(BM_ProjectilesStuckPlain);

}  // namespace
