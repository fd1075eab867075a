/*
 * Checks how particle emitters are created, updated and removed by the scene that lists them.
 * Emitters enter the scene's list from their own constructors, and the walk then updates the live
 * ones and deletes the dead ones, so the tests use bare new and inspect the raw pointers. An
 * update adds 33 ms to an emitter's clock, while its multipliers move by a thirtieth of a second.
 */
#include "game/scene/objects/game_emitters.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "game/scene/objects/extended_obj.h"
#include "game/scene/physics/physical_obj_instance.h"
#include "tests/engine/particles/particle_fixtures.h"
#include "tests/game/scene/physics/physics_fixtures.h"

using Ozra::float3x4;
using Ozra::Particles::SpawnShape;

namespace {

// The translation sits in elements 3, 7 and 11, the last column of a row-major 3x4 matrix.
float3x4 at(float x, float y, float z)
{
    float3x4 m = float3x4::identity();
    m.m[3] = x;
    m.m[7] = y;
    m.m[11] = z;
    return m;
}

// A scene with one looping effect "fx" that updates its emitters while they are alive and
// deletes them when they are not.
class Scene : public EmitterScene {
public:
    Scene() { configs.files[particleEffectPath("lvl", "fx")] = ozra_writers::writePar(particle_test::simpleEffect()); }
    // The scene owns its emitters. They are deleted in the destructor body because configs and
    // system still exist there and are destroyed only afterwards.
    ~Scene() override { deleteGameEmitters(emitters); }
    void addEmitter(YourParticleEmitter* emitter) override { emitters.push_back(emitter); }
    Ozra::Particles::ParticleSystem* getParticleSystem() override { return &system; }
    Ozra::Particles::ConfigManager* getParticleConfigs() override { return &configs; }
    std::string getLevelDirectory() const override { return "lvl"; }
    void walk() { updateGameEmitters(emitters); }

    particle_test::MemoryConfigManager configs;
    Ozra::Particles::ParticleSystem system;
    std::vector<YourParticleEmitter*> emitters;
};

struct Owner : ExObjEmitterOwner {
    // Node -1 stands for the object itself; other indices share nodeMatrix, so a test moves a node
    // by assigning that field.
    float3x4 emitterPlacement(int32_t node) const override { return node == -1 ? object : nodeMatrix; }
    float3x4 object = at(1, 2, 3);
    float3x4 nodeMatrix = at(10, 0, 0);
};

// One animation with one particle event of effect "fx".
std::vector<ExtendedObjAnimation> particleEvent(int32_t duration, std::vector<AnimationEvent::Key> keys)
{
    AnimationEvent e;
    e.kind = AnimationEvent::kParticle;
    e.particleName = "fx";
    e.duration = duration;
    e.keys = std::move(keys);
    ExtendedObjAnimation a;
    a.events.push_back(e);
    return {a};
}

// The emitter receives the addresses of the owner and the animation list, so both must stay in
// place while it is updated. The scene, not the caller, deletes it.
ExObjEmitter* spawn(Scene& scene, Owner& owner, const std::vector<ExtendedObjAnimation>& animations)
{
    return new ExObjEmitter(&owner, &scene, 0, 0, &animations);
}

}  // namespace

// A rate is the change divided by the time since the previous key, so a first key at 0 ms or two
// keys at one time would divide by zero. Such keys must hand over their values directly and leave
// the rates finite.
TEST(GameEmitters, KeysAtTheirPredecessorsTimeTakeTheirValuesAtOnce)
{
    struct Case {
        const char* name;
        std::vector<AnimationEvent::Key> keys;
        int updates;
        float intensity, power, size;
    };
    // Key fields run intensity, power, size, time. In the last case intensity goes from 2 to 4
    // over 1000 ms, which is 1/15 per update; just one of the three updates has moved it, hence 2
    // + 1/15.
    const Case cases[] = {
        {"key at 0 ms", {{3, 2, 4, 0}}, 0, 3, 2, 4},
        {"key at 0 ms, updated", {{3, 2, 4, 0}}, 3, 3, 2, 4},
        {"two keys at 100 ms", {{2, 1, 1, 100}, {5, 6, 7, 100}}, 10, 5, 6, 7},
        {"then a later key", {{2, 2, 2, 0}, {2, 2, 2, 0}, {4, 2, 2, 1000}}, 3, 2 + 1.0f / 15, 2, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Scene scene;
        Owner owner;
        const auto animations = particleEvent(0, c.keys);
        ExObjEmitter* e = spawn(scene, owner, animations);
        // With 0 updates the loop is skipped, so the first case shows that the constructor already
        // applies a key at 0 ms.
        for (int i = 0; i < c.updates; ++i) e->update(false);
        EXPECT_TRUE(std::isfinite(e->intensityRate) && std::isfinite(e->powerRate) && std::isfinite(e->sizeRate));
        EXPECT_NEAR(e->intensity, c.intensity, 1e-5f);
        EXPECT_NEAR(e->power, c.power, 1e-5f);
        EXPECT_NEAR(e->size, c.size, 1e-5f);
        ASSERT_NE(e->emitter.instance, nullptr);
        EXPECT_NEAR(e->emitter.instance->intensityScale, c.intensity, 1e-5f);
        EXPECT_NEAR(e->emitter.instance->sizeScale, c.size, 1e-5f);
    }
}

// Going from 1 to 2 in 1000 ms gives a rate of 1 per second, or 1/30 per update. The key's time is
// compared with the clock at the start of an update: the 31st starts at 990 and keeps the key, the
// 32nd starts at 1023, still adds its step and drops it. Intensity therefore ends near 2.0667 and
// is not clamped to 2.
TEST(GameEmitters, KeysMoveTheMultipliersUntilTheUpdateThatBeginsPastTheirTime)
{
    Scene scene;
    Owner owner;
    const auto animations = particleEvent(0, {{2, 1, 1, 1000}});
    ExObjEmitter* e = spawn(scene, owner, animations);
    EXPECT_FLOAT_EQ(e->intensityRate, 1.0f);
    for (int i = 0; i < 31; ++i) scene.walk();
    EXPECT_EQ(e->clock, 31 * 33);
    EXPECT_EQ(e->keyIndex, 0);
    scene.walk();  // the 32nd
    EXPECT_EQ(e->keyIndex, -1);
    EXPECT_NEAR(e->intensity, 1 + 32.0f / 30, 1e-4f);
    EXPECT_FLOAT_EQ(e->power, 1.0f);
    scene.walk();
    EXPECT_NEAR(e->intensity, 1 + 32.0f / 30, 1e-4f);
    EXPECT_FLOAT_EQ(e->emitter.instance->intensityScale, e->intensity);
}

TEST(GameEmitters, LimitedEmitterEndsAtItsDurationAndFollowsItsNode)
{
    Scene scene;
    Owner owner;
    auto animations = particleEvent(500, {});
    animations[0].events[0].node = 4;
    animations[0].events[0].localTransform = at(0, 1, 0);
    ExObjEmitter* e = spawn(scene, owner, animations);
    EXPECT_TRUE(e->limited);
    EXPECT_FLOAT_EQ(e->transform.m[3], 10.0f);
    EXPECT_FLOAT_EQ(e->transform.m[7], 1.0f);
    owner.nodeMatrix = at(20, 0, 0);
    // Fifteen updates reach 495 ms, below the limit of 500, so the emitter is still alive before
    // the 16th, which brings the clock to 528. Dying deletes nothing by itself: the emitter stays
    // readable until the next walk.
    for (int i = 0; i < 16; ++i) {
        ASSERT_TRUE(e->isAlive()) << i;
        scene.walk();
    }
    EXPECT_FLOAT_EQ(e->transform.m[3], 20.0f);
    EXPECT_EQ(e->limitClock, 528);
    EXPECT_FALSE(e->isAlive());
    scene.walk();
    EXPECT_TRUE(scene.emitters.empty());

    // An emitter its instance drives is left alone by the scene's walk.
    ExObjEmitter* driven = spawn(scene, owner, animations);
    // With this flag set, the walk's unforced update leaves the clock at 0, while update(true)
    // advances it by one step.
    driven->drivenByOwner = true;
    scene.walk();
    EXPECT_EQ(driven->clock, 0);
    driven->update(true);
    EXPECT_EQ(driven->clock, 33);
}

// Mode 0 goes by the number of nonzero parameters: none gives kind 0, one gives kind 1 with ends
// at minus and plus half the value, two give kind 2 with the pair packed into x and y, three give
// kind 3. Mode 1 looks at the first parameter alone, and mode 2 leaves the shape untouched.
TEST(GameEmitters, EventShapeModesGiveTheirSpawnShapes)
{
    struct Case {
        int32_t mode;
        std::vector<float> params;
        bool changes;
        SpawnShape shape;
    };
    const Case cases[] = {
        {0, {0, 0, 0}, true, {0, {0, 0, 0}, {0, 0, 0}}},
        {0, {0, 0, 4}, true, {1, {0, 0, -2}, {0, 0, 2}}},
        {0, {-6, 0, 0}, true, {1, {3, 0, 0}, {-3, 0, 0}}},
        {0, {2, 0, 4}, true, {2, {2, 4, 0}, {0, 0, 0}}},
        {0, {0, 5, 7}, true, {2, {5, 7, 0}, {0, 0, 0}}},
        {0, {1, 2, 3}, true, {3, {1, 2, 3}, {0, 0, 0}}},
        {1, {0, 9, 9}, true, {0, {0, 0, 0}, {0, 0, 0}}},
        {1, {2.5f, 0, 0}, true, {4, {2.5f, 0, 0}, {0, 0, 0}}},
        {2, {1, 2, 3}, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << " (" << c.params[0] << ", " << c.params[1] << ", " << c.params[2] << ")");
        Scene scene;
        Owner owner;
        auto animations = particleEvent(0, {});
        animations[0].events[0].shapeMode = c.mode;
        animations[0].events[0].shapeParams = c.params;
        ExObjEmitter* e = spawn(scene, owner, animations);
        // Equals none of the expected shapes, so a mode that should set the shape cannot pass by
        // leaving the old one in place.
        const SpawnShape before = {7, {9, 9, 9}, {9, 9, 9}};
        e->emitter.setSpawnShape(before);
        e->update(false);
        const SpawnShape want = c.changes ? c.shape : before;
        const SpawnShape& got = e->emitter.shape;
        EXPECT_EQ(got.kind, want.kind);
        EXPECT_FLOAT_EQ(got.a.x, want.a.x);
        EXPECT_FLOAT_EQ(got.a.y, want.a.y);
        EXPECT_FLOAT_EQ(got.a.z, want.a.z);
        EXPECT_FLOAT_EQ(got.b.x, want.b.x);
        EXPECT_FLOAT_EQ(got.b.y, want.b.y);
        EXPECT_FLOAT_EQ(got.b.z, want.b.z);
    }
}

// Body and emitter refer to each other, so whichever goes first must undo the link: a deleted
// emitter leaves body->emitters, and a deleted body sets the emitter's pointer to null, which ends
// it.
TEST(GameEmitters, BodyEmitterEndsWithItsBodyAndLeavesTheBodysListWhenDeleted)
{
    physics_test::World world;
    PhysicalObjLoader* type = world.type({{"n0", {0, 0, 5}, 0}}, [](ozra_writers::PhysicsFileWriter& w) {
        w.body(w.shape(physics_test::box()), 2, ozra_writers::physicsAt(0, 0, 5), ozra_writers::physicsName({"n0", "2"}).c_str());
    });
    PhysicalObjInstance* object = world.place(type);
    RigidBodyInstance* body = object->bodies.at(0);
    Scene scene;
    auto* kept = new RBParticleEmitter(&scene, "fx", body, at(0, 0, 1), 1, 1, 1);
    auto* dropped = new RBParticleEmitter(&scene, "fx", body, at(0, 0, 2), 1, 1, 1);
    body->emitters = {kept, dropped};
    EXPECT_FLOAT_EQ(kept->transform.m[11], body->getNodeMatrix().m[11] + 1);
    EXPECT_TRUE(kept->isAlive());

    scene.emitters.erase(std::find(scene.emitters.begin(), scene.emitters.end(), dropped));
    delete dropped;
    EXPECT_EQ(body->emitters, std::vector<RBParticleEmitter*>{kept});

    // This also destroys the body, so body must not be read from here on; the instance's entry is
    // popped because it now dangles.
    delete world.instances.back();
    world.instances.pop_back();
    EXPECT_EQ(kept->body, nullptr);
    EXPECT_FALSE(kept->isAlive());
    scene.walk();
    EXPECT_TRUE(scene.emitters.empty());
}

TEST(GameEmitters, FreeEmitterPlaysItsLevelEffectAndAMissingOneEndsAtTheFirstWalk)
{
    Scene scene;
    // The multipliers come as power, intensity, size here, whereas animation keys start with
    // intensity.
    auto* playing = new YourParticleEmitter(&scene, "fx", at(1, 2, 3), 2, 3, 4);
    auto* missing = new YourParticleEmitter(&scene, "nothing", at(1, 2, 3), 2, 3, 4);
    ASSERT_EQ(scene.emitters.size(), 2u);
    ASSERT_NE(playing->emitter.instance, nullptr);
    // The inner emitter holds the address of this transform, not a copy, so the object must not
    // move in memory while it plays.
    EXPECT_EQ(playing->emitter.transform, &playing->transform);
    EXPECT_FLOAT_EQ(playing->emitter.instance->powerScale, 2.0f);
    EXPECT_FLOAT_EQ(playing->emitter.instance->intensityScale, 3.0f);
    EXPECT_FLOAT_EQ(playing->emitter.instance->sizeScale, 4.0f);
    EXPECT_TRUE(playing->isAlive());
    EXPECT_FALSE(missing->isAlive());
    scene.walk();
    EXPECT_EQ(scene.emitters, std::vector<YourParticleEmitter*>{playing});
}

// The walk fills a gap with the last entry and looks at the same index again: a b c d e becomes a
// e c d, then a e c. If it stepped on after the move, e would miss its update.
TEST(GameEmitters, TheWalkDeletesADeadEmitterAndExaminesTheOneMovedIntoItsPlace)
{
    struct Probe : YourParticleEmitter {
        Probe(Scene* scene, bool alive, std::vector<std::string>* log, const char* name)
            : YourParticleEmitter(scene), alive(alive), log(log), name(name) {}
        ~Probe() override { log->push_back(std::string("delete ") + name); }
        bool isAlive() const override { return alive; }
        void update(bool force) override { log->push_back(std::string(force ? "force " : "update ") + name); }
        bool alive;
        std::vector<std::string>* log;
        const char* name;
    };
    // Declared before the scene so that it is destroyed after it: the scene's destructor deletes
    // the remaining probes, and their destructors still write here.
    std::vector<std::string> log;
    Scene scene;
    new Probe(&scene, true, &log, "a");
    auto* b = new Probe(&scene, false, &log, "b");
    new Probe(&scene, true, &log, "c");
    auto* d = new Probe(&scene, false, &log, "d");
    auto* e = new Probe(&scene, true, &log, "e");
    EXPECT_TRUE(isGameEmitterAlive(scene.emitters, e));
    EXPECT_FALSE(isGameEmitterAlive(scene.emitters, b));
    scene.walk();
    // b goes, e takes its place and is updated in the same walk; d goes at the end.
    EXPECT_EQ(log, (std::vector<std::string>{"update a", "delete b", "update e", "update c", "delete d"}));
    ASSERT_EQ(scene.emitters.size(), 3u);
    EXPECT_FALSE(isGameEmitterAlive(scene.emitters, d));  // no longer listed: not read

    // Removal keeps the order of the rest.
    YourParticleEmitter* first = scene.emitters[0];
    YourParticleEmitter* last = scene.emitters[2];
    EXPECT_TRUE(removeGameEmitter(scene.emitters, e));
    EXPECT_EQ(scene.emitters, (std::vector<YourParticleEmitter*>{first, last}));
    EXPECT_FALSE(removeGameEmitter(scene.emitters, e));
}
