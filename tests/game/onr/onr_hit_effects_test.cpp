// Hit effects on a level's runtime with a gameplay scene of static boxes and fake materials: the
// particles on the hit body, the sounds, the splat rays and their skips, the decal's camera
// range, collision effects and footsteps.
#include "game/onr/onr_hit_effects.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/core/scripting/script_runner.h"
#include "engine/render/pipeline/flare_system.h"
#include "engine/sound/sound_channels.h"
#include "engine/sound/sound_manager.h"
#include "game/onr/decals_manager.h"
#include "game/onr/onr_system.h"
#include "game/scene/my_gameplay_scene.h"
#include "game/scene/physics/physical_obj_instance.h"
#include "platform/os/os.h"
#include "tests/engine/particles/particle_fixtures.h"
#include "tests/game/onr/bare_runtime_fixtures.h"
#include "tests/game/scene/physics/physics_fixtures.h"
#include "tests/support/recording_audio.h"
#include "tests/support/sound_fixtures.h"
#include "tools/writers/sound_writer.h"

using Ozra::float3;
using Ozra::float3x4;
using Result = PhysicsScene::CollisionResult;

namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr int kSoundGroup = 5;

// A static box of one object: its node's name, centre, half size and shape material.
struct Box {
    std::string node;
    float3 at;
    float half = 0.5f;
    std::string material;
};

class HitEffects : public onr_test::BareRuntimeTest {
protected:
    void SetUp() override
    {
        BareRuntimeTest::SetUp();
        releaseDecalCubeMesh();  // the marks' cube is made again on this test's renderer
        plat::os::crtSrand(1);
        audio.emplace();
        sounds.emplace(8, 0);
        configs.files["lvl/particle/sparks/new_config.par"] = ozra_writers::writePar(particle_test::simpleEffect());
        // A level's runtime, for its decal manager.
        makeBareRuntime(kSoundGroup, &*sounds, std::make_unique<OnRSystem>("", nullptr, nullptr, &*sounds, nullptr));
        // The runtime's loose camera field is not the camera the decal range is measured from.
        runtime->cameraPosition = {1000, 1000, 1000};
        for (auto& s : samples) {
            s.file.reset(s.bytes.open());
            s.sample.reset(Ozra::SoundSample::loadDecoded(s.file.get(), nullptr));
        }
    }
    void TearDown() override
    {
        for (auto it = objects.rbegin(); it != objects.rend(); ++it) delete *it;
        objects.clear();
        // The marks' instances go through the scene's records, which the tests' scene runs here.
        scene->flush();
        runtime->scene = nullptr;
        scene.reset();
        runtime.reset();
        releaseDecalCubeMesh();
        for (auto& s : samples) s.sample.reset();
        sounds.reset();
        audio.reset();
        BareRuntimeTest::TearDown();
    }

    // One object of static boxes placed at the transform.
    PhysicalObjInstance* object(const std::vector<Box>& boxes, const float3x4& at = float3x4::identity())
    {
        std::vector<physics_test::NodePlace> nodes;
        ozra_writers::PhysicsFileWriter w;
        for (const Box& b : boxes) {
            nodes.push_back({b.node, b.at});
            const std::string shape = ozra_writers::physicsName({"0.5", "x", b.material});
            w.body(w.shape(physics_test::box(b.half), shape.c_str()), 0, ozra_writers::physicsAt(b.at.x, b.at.y, b.at.z),
                   ozra_writers::physicsName({b.node, "0"}).c_str());
        }
        folders.push_back(std::make_unique<physics_test::TypeFolder>());
        types.push_back(folders.back()->load(nodes, w.bytes()));
        objects.push_back(new PhysicalObjInstance(types.back().get(), scene.get(), at, {}, ""));
        return objects.back();
    }
    PhysicalMaterial& material(const std::string& name) { return runtime->physicalMaterials[name]; }
    Ozra::SoundSample* sample(int i) { return samples[size_t(i)].sample.get(); }
    std::vector<Ozra::SoundVoice*> voices()
    {
        std::vector<Ozra::SoundVoice*> out;
        sounds->collectActiveVoices(out);
        return out;
    }
    // A shot result on the body at the point, coming back along direction.
    static Result resultOn(RigidBodyInstance* body, const float3& point, const float3& direction = {-1, 0, 0},
                           const std::string& materialName = "crate")
    {
        Result r;
        r.body = body;
        r.point = point;
        r.normal = direction;
        r.direction = direction;
        r.fraction = 0.5f;
        r.material = materialName;
        return r;
    }

    struct Sample {
        ozra_test::SoundBytes bytes{Ozra::wavPcm16(1, 8000, std::vector<int16_t>(8000, 1000))};
        std::unique_ptr<Ozra::IFile> file;
        std::unique_ptr<Ozra::SoundSample> sample;
    };

    std::optional<ozra_test::ScopedRecordingAudio> audio;
    std::optional<Ozra::SoundManager> sounds;
    Sample samples[2];
    std::vector<std::unique_ptr<physics_test::TypeFolder>> folders;
    std::vector<std::unique_ptr<PhysicalObjLoader>> types;
    std::vector<PhysicalObjInstance*> objects;
};

void expectNear(const float3& a, const float3& b, const std::string& what, float tolerance = 1e-4f)
{
    EXPECT_NEAR(a.x, b.x, tolerance) << what;
    EXPECT_NEAR(a.y, b.y, tolerance) << what;
    EXPECT_NEAR(a.z, b.z, tolerance) << what;
}

float3 column(const float3x4& m, int c) { return {m(0, c), m(1, c), m(2, c)}; }

}  // namespace

// The first ray goes straight down; the others stay within half the angle of the direction, also
// for vertical shots (whose frame falls back to the x axis) and over the generator's whole range.
TEST(SplatRays, StartStraightDownAndStayInTheirCone)
{
    plat::os::crtSrand(7);
    const struct {
        int count;
        float angle;
        float3 direction;
    } cases[] = {
        {0, 180, {1, 0, 0}},    {1, 180, {1, 0, 0}},  {12, 60, {1, 0, 0}},     {12, 180, {0.6f, 0.8f, 0}},
        {12, 90, {0, 0, 1}},    {12, 30, {0, 0, -1}}, {12, 10, {0, 0.6f, 0.8f}},
    };
    for (const auto& c : cases) {
        const std::string what = std::to_string(c.count) + " rays of " + std::to_string(c.angle) + " degrees about (" +
                                 std::to_string(c.direction.x) + ", " + std::to_string(c.direction.y) + ", " +
                                 std::to_string(c.direction.z) + ")";
        const std::vector<float3> rays = splatRayDirections(c.count, c.angle, c.direction, &plat::os::crtRand);
        ASSERT_EQ(rays.size(), size_t(c.count)) << what;
        if (c.count == 0) continue;
        expectNear(rays[0], {0, 0, -1}, what);
        for (size_t k = 1; k < rays.size(); ++k) {
            ASSERT_TRUE(std::isfinite(rays[k].x) && std::isfinite(rays[k].y) && std::isfinite(rays[k].z)) << what;
            EXPECT_NEAR(float3::length(rays[k]), 1.0f, 1e-5f) << what;
            const float degrees = std::acos(std::min(1.0f, Ozra::dot(rays[k], c.direction))) * 180.0f / 3.14159265f;
            EXPECT_LE(degrees, c.angle / 2 + 0.01f) << what << ", ray " << k;
        }
    }
}

// The draws span the cone: the lowest give the edge opposite U (elevation (1 - angle / 180) x 90
// degrees, azimuth pi), the highest the direction itself. A vertical shot takes x as U.
TEST(SplatRays, DrawsSpanTheConeInTheFrameOfTheDirection)
{
    const float a0 = (1.0f - 60.0f / 180.0f) * 3.14159265f / 2;
    const struct {
        int draw;
        float3 direction;
        float3 expected;
    } cases[] = {
        {0, {1, 0, 0}, {std::sin(a0), std::cos(a0), 0}},   // U = (0, -1, 0)
        {0, {0, 0, 1}, {-std::cos(a0), 0, std::sin(a0)}},  // U = (1, 0, 0)
        {0, {0, 0, -1}, {-std::cos(a0), 0, -std::sin(a0)}},
        {plat::os::kCrtRandMax, {1, 0, 0}, {1, 0, 0}},
        {plat::os::kCrtRandMax, {0, 0, 1}, {0, 0, 1}},
    };
    for (const auto& c : cases) {
        const std::vector<float3> rays = splatRayDirections(2, 60, c.direction, [&] { return c.draw; });
        ASSERT_EQ(rays.size(), 2u);
        expectNear(rays[1], c.expected, "draw " + std::to_string(c.draw) + " about z " + std::to_string(c.direction.z));
    }
}

// A shot's effects by the material and decal scale: particles and the hit sound whenever the
// material has them, marks only with a decal scale other than 0.
TEST_F(HitEffects, ParticlesAndSoundAlwaysMarksOnlyWithADecalScale)
{
    PhysicalObjInstance* crate = object({{"crate", {0, 0, 0}, 0.5f, "crate"}});
    RigidBodyInstance* body = crate->bodies[0];
    PhysicalMaterial& m = material("crate");
    m.particles = {{"sparks", 2.0f, 3.0f, 4.0f}};
    m.sounds.handles = {sample(0)};
    m.sounds.volume = 0.7f;
    m.decals = {"hole"};
    PhysicalMaterial& bare = material("bare");
    bare.decals = {"hole"};
    const struct {
        const char* what;
        const PhysicalMaterial* material;
        float decalScale;
        size_t emitters, voices;
        int marks;
    } cases[] = {
        {"decal scale 0", &m, 0.0f, 1, 1, 0},
        {"decal scale 1", &m, 1.0f, 1, 1, 1},
        {"no particles or sounds", &bare, 2.0f, 0, 0, 1},
    };
    for (const auto& c : cases) {
        for (auto* v : voices()) v->stop();
        while (!body->emitters.empty()) scene->removeEmitter(body->emitters.back());
        runtime->marksAsked = 0;
        runtime->emitHitEffects(*c.material, resultOn(body, {-0.5f, 0, 0}), {1, 0.5f, 0.25f}, {1, 0, 0},
                                c.decalScale);
        ASSERT_EQ(body->emitters.size(), c.emitters) << c.what;
        ASSERT_EQ(voices().size(), c.voices) << c.what;
        EXPECT_EQ(runtime->marksAsked, c.marks) << c.what;
        if (c.emitters) {
            // Power, intensity and size times the particle scale.
            const Ozra::Particles::EmitterInstance* instance = body->emitters[0]->emitter.instance;
            ASSERT_NE(instance, nullptr) << c.what;
            EXPECT_FLOAT_EQ(instance->powerScale, 2.0f) << c.what;
            EXPECT_FLOAT_EQ(instance->intensityScale, 1.5f) << c.what;
            EXPECT_FLOAT_EQ(instance->sizeScale, 1.0f) << c.what;
        }
        if (c.voices) {
            expectNear(voices()[0]->position, {-0.5f, 0, 0}, c.what);
            EXPECT_FLOAT_EQ(voices()[0]->volume, 0.7f) << c.what;
            EXPECT_EQ(voices()[0]->sample, sample(0)) << c.what;
            EXPECT_FLOAT_EQ(voices()[0]->rangeFar, 100.0f) << c.what;
        }
    }
}

// A body whose node is scaled to nothing has no frame for an emitter to follow: the sound only.
TEST_F(HitEffects, ABodyScaledToNothingGetsNoParticles)
{
    float3x4 flat = float3x4::identity();
    flat(2, 2) = 0;
    PhysicalObjInstance* crate = object({{"crate", {0, 0, 0}, 0.5f, "crate"}}, flat);
    ASSERT_FALSE(crate->bodies.empty());
    RigidBodyInstance* body = crate->bodies[0];
    ASSERT_EQ(float3::length(column(body->getNodeMatrix(), 2)), 0.0f);
    material("crate").particles = {{"sparks"}};
    material("crate").sounds.handles = {sample(0)};
    const size_t before = scene->emitterList().size();
    runtime->emitHitEffects(material("crate"), resultOn(body, {-0.5f, 0, 0}), {1, 1, 1}, {1, 0, 0}, 0.0f);
    EXPECT_TRUE(body->emitters.empty());
    EXPECT_EQ(scene->emitterList().size(), before);
    EXPECT_EQ(voices().size(), 1u);
}

// The emitter sits at the hit on the body, sprays back along the ray (its third axis) in an
// upright frame, also for vertical shots, and follows the body's node placed anywhere.
TEST_F(HitEffects, TheEmitterSpraysBackAlongTheRayFromTheHitOnTheBody)
{
    float3x4 turned;
    float3x4::fromQuaternion(turned, {0, 0, std::sin(0.4f), std::cos(0.4f)});
    turned(0, 3) = 3, turned(1, 3) = -2, turned(2, 3) = 1;
    PhysicalObjInstance* crate = object({{"crate", {0, 0, 0}, 0.5f, "crate"}}, turned);
    RigidBodyInstance* body = crate->bodies[0];
    material("crate").particles = {{"sparks"}};
    for (const float3 direction : {float3{-1, 0, 0}, float3{0, 0, 1}, float3{0, 0, -1}, float3{0.6f, 0, 0.8f}}) {
        const std::string what = "direction z " + std::to_string(direction.z);
        const float3 point = {3.2f, -2.1f, 1.3f};
        runtime->emitHitEffects(material("crate"), resultOn(body, point, direction), {1, 1, 1}, -direction, 0.0f);
        ASSERT_FALSE(body->emitters.empty()) << what;
        RBParticleEmitter* emitter = body->emitters.back();
        emitter->update(false);
        const float3x4& m = emitter->transform;
        expectNear(column(m, 3), point, what);
        expectNear(column(m, 2), direction, what);
        for (int a = 0; a < 3; ++a) EXPECT_NEAR(float3::length(column(m, a)), 1.0f, 1e-4f) << what << " axis " << a;
        EXPECT_NEAR(Ozra::dot(column(m, 0), column(m, 1)), 0.0f, 1e-4f) << what;
        EXPECT_NEAR(Ozra::dot(column(m, 0), column(m, 2)), 0.0f, 1e-4f) << what;
    }
}

// The one straight-down ray of a spray finds the surfaces below the hit: the shot object's own
// bodies, surfaces that answer no contacts and materials the level does not know get no splat.
TEST_F(HitEffects, ASplatRayMarksOnlyOtherObjectsKnownContactSurfaces)
{
    material("crate").splats = {"blood"};
    material("crate").splatCount = 1;
    material("crate").splatDistance = 4.0f;
    material("ground");
    material("glass").contactResponse = false;
    const struct {
        const char* what;
        bool sameObject;
        std::string below;
        int marks;
    } cases[] = {
        {"the shot object's other body", true, "crate", 0},
        {"a surface without contact response", false, "glass", 0},
        {"a material the level does not know", false, "mud", 0},
        {"a known surface of another object", false, "ground", 1},
        {"a surface without a material", false, "", 1},
    };
    for (const auto& c : cases) {
        std::vector<Box> shot = {{"top", {0, 0, 0.5f}, 0.5f, "crate"}};
        if (c.sameObject) shot.push_back({"foot", {0, 0, -2}, 0.5f, c.below});
        PhysicalObjInstance* crate = object(shot);
        if (!c.sameObject) object({{"below", {0, 0, -2}, 0.5f, c.below}});
        runtime->marksAsked = 0;
        runtime->sprayDecals(material("crate"), resultOn(crate->bodies[0], {0, 0, 0}), {1, 0, 0}, 1.0f);
        EXPECT_EQ(runtime->marksAsked, c.marks) << c.what;
        for (PhysicalObjInstance* o : objects) delete o;
        objects.clear();
    }
}

// The decal needs the on-rails camera (at the origin until it rides a rig) within 50 units of the
// hit; splats are sprayed wherever the hit is.
TEST_F(HitEffects, DecalsOnlyWithinFiftyUnitsOfTheCameraSplatsAnywhere)
{
    material("crate").decals = {"hole"};
    material("crate").splats = {"blood"};
    material("crate").splatCount = 1;
    material("ground");
    const struct {
        float x;
        int marks;  // the decal and the splat on the ground below
    } cases[] = {{10, 2}, {49.9f, 2}, {50.0f, 1}, {120, 1}};
    for (const auto& c : cases) {
        PhysicalObjInstance* crate = object({{"crate", {c.x, 0, 0.5f}, 0.5f, "crate"}});
        object({{"ground", {c.x, 0, -0.5f}, 0.4f, "ground"}});
        runtime->marksAsked = 0;
        runtime->sprayDecals(material("crate"), resultOn(crate->bodies[0], {c.x, 0, 0}), {1, 0, 0}, 1.0f);
        EXPECT_EQ(runtime->marksAsked, c.marks) << "hit at " << c.x;
        for (PhysicalObjInstance* o : objects) delete o;
        objects.clear();
    }
}

// Collision effects: a free emitter at the point, unturned, and a collision sound there.
TEST_F(HitEffects, CollisionEffectsAreAFreeEmitterAndASoundAtThePoint)
{
    PhysicalMaterial& m = material("crate");
    m.collisionParticles = {{"sparks", 1.0f, 2.0f, 3.0f}};
    m.collisionSounds.handles = {sample(1)};
    m.collisionSounds.volume = 0.4f;
    const size_t before = scene->emitterList().size();
    runtime->emitCollisionEffects(m, {1, 2, 3});
    ASSERT_EQ(scene->emitterList().size(), before + 1);
    const YourParticleEmitter* emitter = scene->emitterList().back();
    float3x4 expected = float3x4::identity();
    expected(0, 3) = 1, expected(1, 3) = 2, expected(2, 3) = 3;
    for (int i = 0; i < 12; ++i) EXPECT_FLOAT_EQ(emitter->transform.m[i], expected.m[i]) << i;
    ASSERT_NE(emitter->emitter.instance, nullptr);
    EXPECT_FLOAT_EQ(emitter->emitter.instance->intensityScale, 2.0f);
    ASSERT_EQ(voices().size(), 1u);
    EXPECT_EQ(voices()[0]->sample, sample(1));
    expectNear(voices()[0]->position, {1, 2, 3}, "collision sound");
    EXPECT_FLOAT_EQ(voices()[0]->volume, 0.4f);

    // A material with neither makes nothing.
    runtime->emitCollisionEffects(material("plain"), {1, 2, 3});
    EXPECT_EQ(scene->emitterList().size(), before + 1);
    EXPECT_EQ(voices().size(), 1u);
}

// A footstep plays the first surface within 5 units below that has step sounds, passing
// surfaces that answer no contacts; an unknown or unnamed surface, or a step that is not finite,
// plays nothing.
TEST_F(HitEffects, AFootstepTakesTheFirstSurfaceBelowWithStepSounds)
{
    material("ground").stepSounds.handles = {sample(0)};
    material("ground").stepSounds.volume = 0.5f;
    material("grass").contactResponse = false;
    material("leaves").contactResponse = false;
    material("leaves").stepSounds.handles = {sample(1)};
    const struct {
        const char* what;
        std::vector<Box> surfaces;
        float3 from;
        float volume;
        int sound;  // sample index, -1 none
        float z;    // where it plays
    } cases[] = {
        {"ground", {{"g", {0, 0, -1}, 0.5f, "ground"}}, {0, 0, 0}, 1.0f, 0, -0.5f},
        {"grass without step sounds over ground",
         {{"a", {0, 0, -1}, 0.5f, "grass"}, {"g", {0, 0, -3}, 0.5f, "ground"}}, {0, 0, 0}, 0.5f, 0, -2.5f},
        {"leaves with their own", {{"a", {0, 0, -1}, 0.5f, "leaves"}, {"g", {0, 0, -3}, 0.5f, "ground"}}, {0, 0, 0}, 1.0f,
         1, -0.5f},
        {"ground beyond 5 units", {{"g", {0, 0, -6}, 0.5f, "ground"}}, {0, 0, 0}, 1.0f, -1, 0},
        {"an unknown surface first", {{"a", {0, 0, -1}, 0.5f, "mud"}, {"g", {0, 0, -3}, 0.5f, "ground"}}, {0, 0, 0}, 1.0f,
         -1, 0},
        {"an unnamed surface first", {{"a", {0, 0, -1}, 0.5f, ""}, {"g", {0, 0, -3}, 0.5f, "ground"}}, {0, 0, 0}, 1.0f,
         -1, 0},
        {"a point that is not finite", {{"g", {0, 0, -1}, 0.5f, "ground"}}, {kNaN, 0, 0}, 1.0f, -1, 0},
        {"a volume that is not finite", {{"g", {0, 0, -1}, 0.5f, "ground"}}, {0, 0, 0}, kInf, -1, 0},
    };
    for (const auto& c : cases) {
        object(c.surfaces);
        runtime->playStepSound(c.from, c.volume);
        const std::vector<Ozra::SoundVoice*> playing = voices();
        if (c.sound < 0) {
            EXPECT_TRUE(playing.empty()) << c.what;
        } else {
            ASSERT_EQ(playing.size(), 1u) << c.what;
            EXPECT_EQ(playing[0]->sample, sample(c.sound)) << c.what;
            EXPECT_NEAR(playing[0]->position.z, c.z, 1e-3f) << c.what;
            const float setVolume = c.sound == 0 ? 0.5f : 1.0f;
            EXPECT_FLOAT_EQ(playing[0]->volume, setVolume * c.volume) << c.what;
        }
        for (auto* v : playing) v->stop();
        for (PhysicalObjInstance* o : objects) delete o;
        objects.clear();
    }
}

// With the level's decal manager a spray leaves its marks at the scale: the decal on the shot
// body, a splat on the ground below, none on the shot object's own foot between them.
TEST_F(HitEffects, ASprayLeavesItsMarksOnTheBodies)
{
    PhysicalMaterial& m = material("crate");
    m.decals = {"hole"};
    m.splats = {"blood"};
    m.splatCount = 1;
    m.splatDistance = 3.0f;
    material("ground");
    PhysicalObjInstance* crate = object({{"top", {0, 0, 0.5f}, 0.5f, "crate"}, {"foot", {-0.5f, 0, -1}, 0.5f, "crate"}});
    PhysicalObjInstance* ground = object({{"ground", {-0.5f, 0, -2.2f}, 0.5f, "ground"}});
    runtime->emitHitEffects(m, resultOn(crate->bodies[0], {-0.5f, 0, 0.5f}), {1, 1, 1}, {1, 0, 0}, 2.0f);

    ASSERT_EQ(crate->bodies[0]->decals.size(), 1u);
    EXPECT_FLOAT_EQ(crate->bodies[0]->decals.front().size, 0.4f);
    expectNear(crate->bodies[0]->decals.front().position, {-0.5f, 0, 0.5f}, "the decal");
    EXPECT_TRUE(crate->bodies[1]->decals.empty());
    ASSERT_EQ(ground->bodies[0]->decals.size(), 1u);
    EXPECT_FLOAT_EQ(ground->bodies[0]->decals.front().size, 0.4f);
    expectNear(ground->bodies[0]->decals.front().position, {-0.5f, 0, -1.7f}, "the splat", 1e-3f);
    EXPECT_EQ(runtime->decalsManager()->marksMade(), 2);
    EXPECT_EQ(runtime->decalsManager()->marksAlive(), 2);
}
