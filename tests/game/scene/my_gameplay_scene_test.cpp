#include "game/scene/my_gameplay_scene.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/input/screen_view.h"
#include "engine/core/loop/module.h"
#include "engine/core/scripting/state_store.h"
#include "engine/particles/particle_config.h"
#include "engine/render/pipeline/flare_system.h"
#include "engine/render/2d/quad2d_target.h"
#include "engine/render/queue/render_queue.h"
#include "engine/render/render_system.h"
#include "engine/sound/sound_cache.h"
#include "engine/sound/sound_manager.h"
#include "game/scene/objects/extended_obj_instance.h"
#include "game/scene/properties/scene_flare.h"
#include "tests/engine/particles/particle_fixtures.h"
#include "tests/engine/render/2d/two_d_fixture.h"
#include "tests/engine/renderscene/scene_runner_fixture.h"
#include "tests/game/scene/properties/scene_props_fixtures.h"
#include "tests/support/fake_render_window.h"
#include "tests/support/recording_audio.h"
#include "tests/support/sound_fixtures.h"
#include "tools/writers/demo_lamp_writer.h"
#include "tools/writers/image_writer.h"
#include "tools/writers/model3dn_samples.h"
#include "tools/writers/scnprop_writer.h"
#include "tools/writers/sound_writer.h"

using Ozra::float3;
using Ozra::float3x4;
using Ozra::float4;
using Ozra::float4x4;
using scene_props_test::RecordingEffect;

namespace {

bool noPosting(void (*)(void*), void*, const char*) { return false; }

float3x4 at(float x, float y, float z)
{
    float3x4 m = float3x4::identity();
    m.m[3] = x;
    m.m[7] = y;
    m.m[11] = z;
    return m;
}

// w = z: points in front of the camera have positive z; x and y pass straight through.
float4x4 depthProjection()
{
    float4x4 p = float4x4::identity();
    p(3, 2) = 1.0f;
    p(3, 3) = 0.0f;
    return p;
}

class RecordingFlare : public Flare {
public:
    using Flare::Flare;
    struct Call {
        float3 position;
        float x, y, dt;
        float4 rgba;
    };
    void render(const float3& position, float x, float y, float dt, const float4& rgba, Ozra_render::IRenderQueue* queue,
                const float4& colour) override
    {
        calls.push_back({position, x, y, dt, rgba});
        Flare::render(position, x, y, dt, rgba, queue, colour);
    }
    std::vector<Call> calls;
};

// A configuration that loads only while the test lets it.
class TestFlareSystem : public FlareSystem {
public:
    TestFlareSystem(const bool* loads, std::vector<std::string>* tried) : loads_(loads), tried_(tried) {}
    bool load(const std::string& path) override
    {
        tried_->push_back(path);
        return *loads_;
    }
    Flare* createFlare() override { return new RecordingFlare(this); }

private:
    const bool* loads_;
    std::vector<std::string>* tried_;
};

class TestScene : public MyGameplayScene {
public:
    using MyGameplayScene::MyGameplayScene;
    bool flaresLoad = true;
    bool realFlares = false;  // configurations read from their files
    std::vector<std::string> tried;

protected:
    std::unique_ptr<FlareSystem> newFlareSystem() override
    {
        if (realFlares) return MyGameplayScene::newFlareSystem();
        return std::make_unique<TestFlareSystem>(&flaresLoad, &tried);
    }
};

// Counts its updates and its deletion; alive as the test says.
class ProbeEmitter : public YourParticleEmitter {
public:
    ProbeEmitter(EmitterScene* scene, std::vector<std::string>* log, std::string name, bool alive)
        : YourParticleEmitter(scene), log(log), name(std::move(name)), alive(alive)
    {
    }
    ~ProbeEmitter() override { log->push_back("delete " + name); }
    bool isAlive() const override { return alive; }
    void update(bool) override { log->push_back("update " + name); }

    std::vector<std::string>* log;
    std::string name;
    bool alive;
};

// The scene over the null renderer with recording effects, a recording 2D quad target, a
// 1280 x 720 view and the temporary folder as the current one; gameFrameTime is put back after.
class GameplaySceneTest : public scene_props_test::ScenePropsTest {
protected:
    void SetUp() override
    {
        ScenePropsTest::SetUp();
        previousTarget_ = Ozra_render::setQuad2DTarget(&quads);
        view_.setRenderWindow(&window_);
        previousView_ = Ozra::renderSystem().currentView;
        Ozra::renderSystem().currentView = &view_;
        savedFrameTime_ = gameFrameTime;
        gameFrameTime = Ozra::kStepLength;
        configs.files[particleEffectPath("lvl", "fx")] = ozra_writers::writePar(particle_test::simpleEffect());
    }
    void TearDown() override
    {
        scene.reset();
        // The scenes handed the process their texture source; it goes with the fixture.
        Ozra::Particles::setParticleTextureSource(nullptr);
        setFlareTextureSource(nullptr);
        Ozra::renderSystem().currentRenderQueue = nullptr;
        delete queue_;
        gameFrameTime = savedFrameTime_;
        Ozra::renderSystem().currentView = previousView_;
        Ozra_render::setQuad2DTarget(previousTarget_);
        ScenePropsTest::TearDown();
    }
    TestScene& make(const std::string& levelDirectory = "lvl", Ozra::SoundManager* sounds = nullptr,
                    const std::string& flareRoot = "data")
    {
        LevelResources resources;
        resources.flareRoot = flareRoot;
        resources.textures = &textures;
        resources.levelDirectory = levelDirectory;
        resources.particleConfigs = &configs;
        scene = std::make_unique<TestScene>(nullptr, new MySceneProperties, resources, sounds, 5, 1, &noPosting);
        return *scene;
    }
    // A frame's render queue as the render system hands it to the game thread.
    Ozra_render::RenderQueue& frameQueue()
    {
        if (!queue_) queue_ = render->createRenderQueue();
        Ozra::renderSystem().currentRenderQueue = queue_;
        return *dynamic_cast<Ozra_render::RenderQueue*>(queue_);
    }

    test_support::RecordingQuadTarget quads;
    particle_test::MemoryConfigManager configs;
    DummyResourceManager textures;
    std::unique_ptr<TestScene> scene;

private:
    OzraTest::FakeRenderWindow window_{1280, 720};
    Ozra::ScreenView view_;
    Ozra::ScreenView* previousView_ = nullptr;
    Ozra_render::IQuad2DTarget* previousTarget_ = nullptr;
    Ozra_render::IRenderQueue* queue_ = nullptr;
    float savedFrameTime_ = 0.0f;
};

// A decoded mono WAV kept with its file.
struct TestSample {
    TestSample() : bytes(Ozra::wavPcm16(1, 8000, std::vector<int16_t>(8000, 1000)))
    {
        file.reset(bytes.open());
        sample.reset(Ozra::SoundSample::loadDecoded(file.get(), nullptr));
    }
    ozra_test::SoundBytes bytes;
    std::unique_ptr<Ozra::IFile> file;
    std::unique_ptr<Ozra::SoundSample> sample;
};

}  // namespace

TEST_F(GameplaySceneTest, ParticlesStepOncePerWholeParticleStepOfScaledTime)
{
    struct Case {
        float frameTime;
        int updates;
        int steps;
    } cases[] = {
        {0.0166666675f, 4, 2},  // half speed: every second update
        {0.033333335f, 3, 3},   // full speed: once per update
        {0.0f, 5, 0},           // paused: never
    };
    for (const Case& c : cases) {
        TestScene& s = make();
        auto* emitter = new YourParticleEmitter(&s, "fx", at(0, 0, 0), 1, 1, 1);
        ASSERT_NE(emitter->emitter.instance, nullptr);
        gameFrameTime = c.frameTime;
        for (int i = 0; i < c.updates; ++i) s.update({0, 0, 0});
        EXPECT_EQ(emitter->emitter.instance->frame, c.steps) << c.frameTime;
        scene.reset();
    }
}

TEST_F(GameplaySceneTest, DeadEmitterIsDeletedAndTheMovedOneIsExaminedInTheSameUpdate)
{
    TestScene& s = make();
    std::vector<std::string> log;
    auto* a = new ProbeEmitter(&s, &log, "a", false);
    auto* b = new ProbeEmitter(&s, &log, "b", true);
    auto* c = new ProbeEmitter(&s, &log, "c", true);
    s.update({0, 0, 0});
    EXPECT_EQ(log, (std::vector<std::string>{"delete a", "update c", "update b"}));
    EXPECT_EQ(s.emitterList(), (std::vector<YourParticleEmitter*>{c, b}));
    EXPECT_FALSE(s.isEmitterAlive(a));
    EXPECT_TRUE(s.isEmitterAlive(b));

    // Removal deletes and keeps the order of the rest; the scene deletes what is left.
    auto* d = new ProbeEmitter(&s, &log, "d", true);
    log.clear();
    s.removeEmitter(b);
    EXPECT_EQ(log, (std::vector<std::string>{"delete b"}));
    EXPECT_EQ(s.emitterList(), (std::vector<YourParticleEmitter*>{c, d}));
    log.clear();
    scene.reset();
    EXPECT_EQ(log, (std::vector<std::string>{"delete c", "delete d"}));
}

TEST_F(GameplaySceneTest, LayersCompareCaseBlindAndSwitchTheirLights)
{
    TestScene& s = make();
    EXPECT_EQ(s.findSceneLayer("scene"), 0);
    EXPECT_EQ(s.findSceneLayer("SCENE"), 0);
    EXPECT_EQ(s.findSceneLayer("attic"), -1);
    s.addSceneLayer("Attic");
    EXPECT_EQ(s.findSceneLayer("ATTIC"), 1);

    MapPointLight* inAttic = s.addPointLight();
    inAttic->layer = 1;
    MapSpotLight* spot = s.addSpotLight();
    spot->layer = 1;
    MapPointLight* outside = s.addPointLight();
    s.setSceneLayerEnabled(1, false);
    EXPECT_FALSE(inAttic->enabled);
    EXPECT_TRUE(inAttic->enabledByLayer);
    EXPECT_FALSE(spot->enabled);
    EXPECT_TRUE(outside->enabled);
    EXPECT_FALSE(outside->enabledByLayer);
    s.setSceneLayerEnabled(7, true);  // no light uses it
    EXPECT_FALSE(inAttic->enabled);
}

// The timed sound counts fixed steps: also when the first update ever run is paused, where a
// step length taken from that update (0) kept the sound playing for good.
TEST_F(GameplaySceneTest, TimedSoundOfAFiftiethSecondStopsInTheSecondUpdateAlsoWhenPaused)
{
    for (float frameTime : {Ozra::kStepLength, 0.0f, 0.5f * Ozra::kStepLength}) {
        ozra_test::ScopedRecordingAudio audio;
        Ozra::SoundManager sounds(-4, 100);
        TestSample sample;
        TestScene& s = make("lvl", &sounds);
        gameFrameTime = frameTime;
        const Ozra::SoundHandle h = s.playSound(sample.sample.get(), Ozra::kVoiceLoop);
        ASSERT_NE(sounds.voice(h), nullptr);
        EXPECT_EQ(sounds.voice(h)->group, 5);
        s.addTimedSound(h, 0.05f);
        s.update({0, 0, 0});
        EXPECT_NE(sounds.voice(h), nullptr) << frameTime;
        EXPECT_EQ(s.timedSoundCount(), 1u);
        s.update({0, 0, 0});
        EXPECT_EQ(sounds.voice(h), nullptr) << frameTime;
        EXPECT_EQ(s.timedSoundCount(), 0u);
        // The same update drops the ended sound from the playing list.
        EXPECT_EQ(s.playingSoundCount(), 0u);
        scene.reset();
    }
}

TEST_F(GameplaySceneTest, Sound3DMapsItsCurveCodeAndPriorityPercent)
{
    ozra_test::ScopedRecordingAudio audio;
    Ozra::SoundManager sounds(-4, 100);
    TestSample sample;
    TestScene& s = make("lvl", &sounds);
    const struct {
        int code, curve;
    } cases[] = {{0, 0}, {1, 2}, {2, 3}, {3, 4}, {4, 5}, {5, 2}, {-1, 2}};
    for (const auto& c : cases) {
        const Ozra::SoundHandle h = s.playSound3D(sample.sample.get(), 2.0f, 40.0f, 50.0f, 0, c.code);
        ASSERT_NE(sounds.voice(h), nullptr);
        EXPECT_EQ(sounds.voice(h)->curve, c.curve) << c.code;
        EXPECT_EQ(sounds.voice(h)->group, 5);
        EXPECT_FLOAT_EQ(sounds.voice(h)->priority, 2.0f);
        EXPECT_FLOAT_EQ(sounds.voice(h)->rangeFar, 40.0f);
        sounds.voice(h)->stop();
    }
    scene.reset();
}

// The listener follows the camera between drawn frames and reaches the sound manager, whose
// update rates the 3D sound from there; a draw without game time in between moves nothing.
TEST_F(GameplaySceneTest, ListenerFollowsTheCameraOnlyAfterGameTimeAndReachesTheSoundManager)
{
    ozra_test::ScopedRecordingAudio audio;
    Ozra::SoundManager sounds(-4, 100);
    TestSample sample;
    TestScene& s = make("lvl", &sounds);
    frameQueue();
    const Ozra::SoundHandle h = s.playSound3D(sample.sample.get(), 10.0f, 50.0f, 100.0f, 0, 1);
    sounds.voice(h)->position = {0, 0, 0};

    float3x4 view = at(0, 0, -30);  // world to camera: the camera stands at (0, 0, 30)
    s.update({0, 0, 30});
    s.draw(view, depthProjection(), 16.0f / 9.0f);
    EXPECT_FLOAT_EQ(s.listenerMatrix().translation().z, 30.0f);
    EXPECT_NEAR(sounds.voice(h)->attenuation, Ozra::SoundManager::attenuation(10.0f, 50.0f, 30.0f, 2), 1e-6f);
    EXPECT_FALSE(audio.engine().liveVoices(ozra_test::RecordingAudioEngine::Kind::Source).empty());

    // One step of 1/30 s later the camera stands 1 further: velocity 30 along z.
    s.update({0, 0, 31});
    s.draw(at(0, 0, -31), depthProjection(), 16.0f / 9.0f);
    EXPECT_NEAR(s.listenerSpeed().z, 1.0f / 0.033f, 1e-3f);
    const float3x4 listener = s.listenerMatrix();
    const float3 speed = s.listenerSpeed();
    // Columns: x kept, y = -z, z = y.
    EXPECT_FLOAT_EQ(listener(0, 0), 1.0f);
    EXPECT_FLOAT_EQ(listener(2, 1), -1.0f);
    EXPECT_FLOAT_EQ(listener(1, 2), 1.0f);

    s.draw(at(0, 0, -60), depthProjection(), 16.0f / 9.0f);
    EXPECT_EQ(s.listenerMatrix().translation().z, listener.translation().z);
    EXPECT_EQ(s.listenerSpeed().z, speed.z);
    EXPECT_NEAR(sounds.voice(h)->attenuation, Ozra::SoundManager::attenuation(10.0f, 50.0f, 31.0f, 2), 1e-6f);
    sounds.voice(h)->stop();
    scene.reset();
}

// The game folder's demo lamp placed in the scene: its light node's flare joins the scene's
// flare list, follows the layer events and goes with the lamp; the particle event makes the
// scene's emitter, whose sparks live in the scene's particle system (read through the scene's own
// configuration cache, which outlives them); the sound event starts in the scene's sound group
// and the scene's node sound follows the bulb until the lamp goes.
TEST_F(GameplaySceneTest, ExtendedObjectFiresItsFlareSparksAndSoundThroughTheScene)
{
    const std::string game = OZRA_GAME_DIR;
    const std::string level = game + "/data/levels/level01";
    ozra_test::ScopedRecordingAudio audio;
    Ozra::SoundManager sounds(-4, 100);
    Ozra::SoundCache cache(&sounds, game + "/data/sounds/");
    LevelResources resources;
    resources.textures = &textures;
    resources.levelDirectory = level;
    scene = std::make_unique<TestScene>(nullptr, new MySceneProperties, resources, &sounds, 5, 1, &noPosting);
    TestScene& s = *scene;
    levelRuntimeAlive = true;  // removed objects tell their listeners while a level runs
    {
        ExtendedObj type(&textures, &cache);
        type.levelDirectory = level;
        type.load(game + "/data/" + ozra_writers::kLampModel, false, nullptr, &s);
        EXPECT_EQ(s.tried, std::vector<std::string>{"data/flares/glow/new_config.flare"});
        ExtendedObjInstance lamp(&s, &type, at(1, 2, 3), {&s}, "");
        ASSERT_EQ(s.flareList().size(), 1u);
        const SceneFlare* flare = s.flareList()[0];
        EXPECT_EQ(flare->matrix.translation().y, 4.0f);  // the bulb 2 up the lamp's y

        lamp.setAnimation(0);
        lamp.fireStartEvents();
        EXPECT_FALSE(flare->visible);  // "off": the light_on layer hidden
        for (int step = 0; step < 20; ++step) {
            lamp.updateAnimation(1.0f);
            s.update({0, 0, 0});
        }
        EXPECT_TRUE(flare->visible);  // "on" at frame 15
        EXPECT_EQ(lamp.eventsFired, 4);
        EXPECT_EQ(s.soundsStarted(), 1);
        ASSERT_EQ(lamp.emitters.size(), 1u);
        EXPECT_EQ(s.emitterList(), std::vector<YourParticleEmitter*>{lamp.emitters[0]});
        EXPECT_TRUE(s.isEmitterAlive(lamp.emitters[0]));
        EXPECT_GT(s.liveParticles(), 0);

        ASSERT_EQ(lamp.nodeSounds.size(), 1u);
        const Ozra::SoundHandle buzz = lamp.nodeSounds[0].handle;
        ASSERT_NE(sounds.voice(buzz), nullptr);
        s.addNodeSound(buzz, &lamp, "bulb FLARE(glow,1)");
        sounds.voice(buzz)->position = {0, 0, 0};
        s.update({0, 0, 0});
        EXPECT_EQ(sounds.voice(buzz)->position.y, 4.0f);
    }
    // The lamp took its flare and emitter along and the scene forgot its node sound; its sparks
    // stay until the scene goes.
    EXPECT_TRUE(s.flareList().empty());
    EXPECT_TRUE(s.emitterList().empty());
    EXPECT_TRUE(s.nodeSounds().entries.empty());
    EXPECT_GT(s.liveParticles(), 0);
    levelRuntimeAlive = false;
    scene.reset();
}

TEST_F(GameplaySceneTest, FlareBehindTheCameraDrawsNothingAndAHiddenOneKeepsItsPlaceAndDrawsAgain)
{
    TestScene& s = make();
    frameQueue();
    FlareSystem* configuration = s.getFlareSystem("sun");
    ASSERT_NE(configuration, nullptr);
    auto front = std::make_unique<SceneFlare>(configuration, &s);
    auto behind = std::make_unique<SceneFlare>(configuration, &s);
    auto side = std::make_unique<SceneFlare>(configuration, &s);
    front->setTransform(at(2, 1, 4));
    behind->setTransform(at(0, 0, -5));
    side->setTransform(at(0, 0, 8));
    auto calls = [](SceneFlare& f) -> std::vector<RecordingFlare::Call>& {
        return static_cast<RecordingFlare*>(f.flare.get())->calls;
    };

    // Flares count fixed steps: a paused first update does not freeze them.
    gameFrameTime = 0.0f;
    const float aspect = 16.0f / 9.0f;
    s.update({0, 0, 0});
    s.update({0, 0, 0});
    s.draw(float3x4::identity(), depthProjection(), aspect);
    ASSERT_EQ(calls(*front).size(), 1u);
    EXPECT_FLOAT_EQ(calls(*front)[0].x, 2.0f / 4.0f * aspect);
    EXPECT_FLOAT_EQ(calls(*front)[0].y, -1.0f / 4.0f);
    EXPECT_FLOAT_EQ(calls(*front)[0].dt, 2.0f * Ozra::kStepLength);
    EXPECT_FLOAT_EQ(front->flare->time, 2.0f * Ozra::kStepLength);
    EXPECT_TRUE(calls(*behind).empty());
    EXPECT_EQ(behind->flare->time, 0.0f);

    // Hidden, it stays listed and draws nothing; shown again, it draws with the time since the last draw.
    front->visible = false;
    s.update({0, 0, 0});
    s.draw(float3x4::identity(), depthProjection(), aspect);
    EXPECT_EQ(calls(*front).size(), 1u);
    EXPECT_EQ(s.flareList().size(), 3u);
    front->visible = true;
    s.update({0, 0, 0});
    s.draw(float3x4::identity(), depthProjection(), aspect);
    ASSERT_EQ(calls(*front).size(), 2u);
    EXPECT_FLOAT_EQ(calls(*front)[1].dt, Ozra::kStepLength);

    // Leaving the list moves the last flare into the gap.
    front.reset();
    EXPECT_EQ(s.flareList(), (std::vector<SceneFlare*>{side.get(), behind.get()}));
}

// The demo lamp's bulb, "bulb FLARE(glow,1)", finds "glow" in the game folder; a flare of it in
// front of the camera adds one depth-tested quad per element at its point.
TEST_F(GameplaySceneTest, TheDemoLampsGlowConfigurationLoadsFromTheGameFolderAndDraws)
{
    TestScene& s = make("lvl", nullptr, std::string(OZRA_GAME_DIR) + "/data");
    s.realFlares = true;
    Ozra_render::RenderQueue& queue = frameQueue();
    FlareSystem* glow = s.getFlareSystem("glow");
    ASSERT_NE(glow, nullptr);
    ASSERT_EQ(glow->elements.size(), 2u);
    EXPECT_EQ(glow->elements[0]->imagePath, "flares/glow/disc.png");
    {
        SceneFlare flare(glow, &s);
        flare.colour = {1.0f, 0.8f, 0.4f, 1.0f};
        flare.setTransform(at(0.5f, 0, 5));
        s.update({0, 0, 0});
        s.draw(float3x4::identity(), depthProjection(), 16.0f / 9.0f);
        ASSERT_EQ(queue.quads2D().size(), 2u);
        for (const Ozra_render::Quad2DRecord& q : queue.quads2D()) {
            EXPECT_EQ(q.flags, 2u | Ozra_render::Quad2DRecord::kDepthTested);
            EXPECT_FLOAT_EQ(q.point.z, 5.0f);
        }
    }
    EXPECT_TRUE(s.flareList().empty());
}

TEST_F(GameplaySceneTest, FlareConfigurationsAreKeptOnlyWhenTheyLoad)
{
    TestScene& s = make();
    s.flaresLoad = false;
    EXPECT_EQ(s.getFlareSystem("sun"), nullptr);
    EXPECT_EQ(s.getFlareSystem("sun"), nullptr);
    EXPECT_EQ(s.tried, (std::vector<std::string>{"data/flares/sun/new_config.flare", "data/flares/sun/new_config.flare"}));
    s.flaresLoad = true;
    FlareSystem* sun = s.getFlareSystem("sun");
    ASSERT_NE(sun, nullptr);
    EXPECT_EQ(s.getFlareSystem("sun"), sun);
    EXPECT_EQ(s.tried.size(), 3u);
}

// A light whose flare did not load gets it when it is switched on later (its name is kept);
// switching off deletes the flare, and the flare follows the light's colour and place.
TEST_F(GameplaySceneTest, LightFlareThatDidNotLoadIsTriedAgainBySwitchingTheLightOn)
{
    TestScene& s = make();
    MapPointLight* point = s.addPointLight();
    point->setColor(1.0f, 0.5f, 0.25f, 2.0f);
    point->setTransform(at(3, 4, 5));
    MapSpotLight* spot = s.addSpotLight();

    s.flaresLoad = false;
    point->attachFlare("lamp");
    spot->attachFlare("lamp");
    EXPECT_EQ(point->flare, nullptr);
    EXPECT_EQ(point->flareName, "lamp");
    s.flaresLoad = true;
    point->setEnabled(true, false);  // already on: tried again all the same
    ASSERT_NE(point->flare, nullptr);
    EXPECT_EQ(point->flare->colour.x, 1.0f);
    EXPECT_EQ(point->flare->colour.y, 0.5f);
    EXPECT_EQ(point->flare->colour.w, 2.0f);
    EXPECT_EQ(point->flare->matrix.translation().z, 5.0f);
    point->setTransform(at(6, 0, 0));
    EXPECT_EQ(point->flare->matrix.translation().x, 6.0f);

    spot->setEnabled(false, true);
    spot->setEnabled(true, true);
    EXPECT_NE(spot->flare, nullptr);
    EXPECT_EQ(s.flareList().size(), 2u);

    point->setEnabled(false, true);
    EXPECT_EQ(point->flare, nullptr);
    EXPECT_EQ(point->flareName, "lamp");
    EXPECT_EQ(s.flareList().size(), 1u);
    // Attaching the flare a lit light already shows changes nothing; an empty name removes it.
    SceneFlare* shown = spot->flare.get();
    spot->attachFlare("lamp");
    EXPECT_EQ(spot->flare.get(), shown);
    spot->attachFlare("");
    EXPECT_EQ(spot->flare, nullptr);
    EXPECT_EQ(spot->flareName, "");
    EXPECT_TRUE(s.flareList().empty());
}

TEST_F(GameplaySceneTest, LightSwitchesComeBackFromACheckpointAndALevelStartSwitchesAllOn)
{
    TestScene& s = make();
    MapPointLight* p0 = s.addPointLight();
    MapPointLight* p1 = s.addPointLight();
    MapSpotLight* spot = s.addSpotLight();
    s.flaresLoad = false;
    p1->attachFlare("lamp");
    p0->setEnabled(false, true);
    spot->setEnabled(false, false);

    StateStore store;
    const uintptr_t key = 42;
    s.lights().saveSwitches(store, key);
    p0->setEnabled(true, false);
    p1->setEnabled(false, true);
    spot->setEnabled(true, true);
    EXPECT_EQ(s.lights().restoreSwitches(store, key, 0), 6);
    EXPECT_FALSE(p0->enabled);
    EXPECT_TRUE(p0->enabledByLayer);
    EXPECT_TRUE(p1->enabled);
    EXPECT_FALSE(p1->enabledByLayer);
    EXPECT_FALSE(spot->enabled);
    EXPECT_FALSE(spot->enabledByLayer);
    // Spot flags take a 32-bit value and a byte.
    EXPECT_EQ(store.readInt(key, 4), 0);

    s.flaresLoad = true;
    s.lights().switchAllOn();
    for (const auto& p : s.lights().pointLights) {
        EXPECT_TRUE(p->enabled);
        EXPECT_FALSE(p->enabledByLayer);
    }
    EXPECT_TRUE(spot->enabled);
    EXPECT_NE(p1->flare, nullptr);
    s.flush();
    EXPECT_EQ(p0->light->membership->entry->enabled, 1);
}

TEST_F(GameplaySceneTest, OverlayCoversTheScreenAtWidthOverHeightAndABrokenPictureGivesNone)
{
    const std::vector<uint8_t> rgba(4 * 4 * 4, 200);
    writeBytes("lvl/postprocess.png", Ozra::encodePngRgba(4, 4, rgba));
    TestScene& s = make();
    s.loadScenePropsFolder("lvl/");
    ASSERT_NE(s.overlay().texture(), nullptr);
    s.draw(float3x4::identity(), depthProjection(), 1.0f);
    ASSERT_EQ(quads.quads.size(), 1u);
    const test_support::RecordedQuad& q = quads.quads[0];
    const float corners[8] = {0, 0, 1, 0, 1, 1, 0, 1};  // (-A, -1) .. (A, 1) over the whole screen
    for (int i = 0; i < 8; ++i) EXPECT_NEAR(q.corners[size_t(i)], corners[i], 1e-6f) << i;
    EXPECT_EQ(q.depth, -1.0f);
    EXPECT_EQ(q.texture, s.overlay().texture());
    for (const float4& c : q.colours) EXPECT_EQ(c.w, 1.0f);
    s.showOverlay = false;
    s.draw(float3x4::identity(), depthProjection(), 1.0f);
    EXPECT_EQ(quads.quads.size(), 1u);
    scene.reset();

    write("lvl/postprocess.png", "not a picture");
    testing::internal::CaptureStdout();
    TestScene& broken = make();
    broken.loadScenePropsFolder("lvl/");
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(broken.overlay().texture(), nullptr);
    broken.draw(float3x4::identity(), depthProjection(), 1.0f);
    EXPECT_EQ(quads.quads.size(), 1u);
}

// One drawn frame of the demo look: the blended set's effects in file order with their
// parameters, the sun pair's descriptions and the camera distances; then the fade to
// dusk takes the game time the updates counted since the last drawn frame.
TEST_F(GameplaySceneTest, DrawnFrameHoldsTheBlendedEffectsTheSunPairAndTheFadeFollowsGameTime)
{
    write("lvl/day.scnprop", ozra_writers::scnpropDay());
    write("lvl/dusk.scnprop", ozra_writers::scnpropDusk());
    TestScene& s = make();
    testing::internal::CaptureStdout();
    s.loadScenePropsFolder("lvl/");
    testing::internal::GetCapturedStdout();
    ASSERT_EQ(s.propsManager().sets().size(), 2u);
    EXPECT_TRUE(s.setSceneProps("lvl/day.scnprop"));
    Ozra_render::RenderQueue& queue = frameQueue();
    s.preDraw();
    s.draw(float3x4::identity(), depthProjection(), 16.0f / 9.0f);

    std::vector<std::string> names;
    for (Ozra_render::RenderEffect* e : queue.effects()) names.push_back(static_cast<RecordingEffect*>(e)->name);
    EXPECT_EQ(names, (std::vector<std::string>{"ColorCorrection", "Fog", "Ambient", "Glow", "DepthOfField", "MotionBlur2"}));
    const auto* glow = static_cast<RecordingEffect*>(queue.effects()[3]);
    ASSERT_TRUE(glow->vector("multiplier"));
    EXPECT_FLOAT_EQ(glow->vector("multiplier")->x, 0.8f);
    EXPECT_FLOAT_EQ(s.getNearPlane(), 0.1f);
    EXPECT_FLOAT_EQ(s.getFarPlane(), 2500.0f);

    ASSERT_NE(s.lights().sunLight(), nullptr);
    ASSERT_NE(s.lights().counterLight(), nullptr);
    s.flush();
    const Ozra_render::LightDesc& sun = s.lights().sunLight()->renderDesc;
    EXPECT_FLOAT_EQ(sun.color.x, 1.2f);
    EXPECT_FLOAT_EQ(sun.color.y, 0.95f * 1.2f);
    EXPECT_EQ(sun.shadowFlags, 4);
    EXPECT_FLOAT_EQ(s.lights().counterLight()->renderDesc.color.w, 0.4f);

    // Fifteen steps (0.5 s) into a 2 s fade: dusk holds a quarter.
    s.blendToSceneProps("lvl/dusk", 2.0f);
    for (int i = 0; i < 15; ++i) s.update({0, 0, 0});
    s.preDraw();
    EXPECT_NEAR(s.propsManager().slot(1).weight, 0.25f, 1e-5f);
    EXPECT_NEAR(s.propsManager().slot(0).weight, 0.75f, 1e-5f);
    EXPECT_NE(s.describeSlots().find("weight 0.250 lvl/dusk.scnprop"), std::string::npos) << s.describeSlots();
}

TEST_F(GameplaySceneTest, DecalsOfTheLevelAreIndexedByName)
{
    writeBytes("lvl/decals.3dn", ozra_test::decals3DN({"bullet_hole", "blood", "scorch"}).bytes());
    TestScene& s = make("lvl");
    s.loadDecals();
    EXPECT_EQ(s.decals(), (std::map<std::string, int32_t>{{"blood", 1}, {"bullet_hole", 0}, {"scorch", 2}}));
}

TEST_F(GameplaySceneTest, LightShadowsFollowTheQualityLevel)
{
    write("data/config.lua", "LIGHT_SHADOWS = { SETTINGS_HIGH = true, SETTINGS_LOW = false, SETTINGS_MEDIUM = 1 }\n");
    EXPECT_TRUE(lightShadowsSetting("SETTINGS_HIGH"));
    EXPECT_FALSE(lightShadowsSetting("SETTINGS_LOW"));
    EXPECT_TRUE(lightShadowsSetting("SETTINGS_MEDIUM"));
    EXPECT_FALSE(lightShadowsSetting("SETTINGS_NONE"));
}

TEST_F(GameplaySceneTest, LightShadowsOfAConfigurationThatRaisesOnAReadAreOffAndSaid)
{
    write("data/config.lua", "LIGHT_SHADOWS = setmetatable({}, { __index = function() error('strict table') end })\n");
    testing::internal::CaptureStderr();
    EXPECT_FALSE(lightShadowsSetting("SETTINGS_HIGH"));
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find("data/config.lua: LIGHT_SHADOWS not read, light shadows stay off: "), std::string::npos) << said;
    EXPECT_NE(said.find("strict table"), std::string::npos) << said;
}

TEST_F(GameplaySceneTest, LevelSceneStartsOnItsFirstLookWithDecalsAndTheQualityLevelsShadows)
{
    write("lvl/day.scnprop", ozra_writers::scnpropDay());
    write("lvl/dusk.scnprop", ozra_writers::scnpropDusk());
    writeBytes("lvl/decals.3dn", ozra_test::decals3DN().bytes());
    write("data/config.lua", "LIGHT_SHADOWS = { SETTINGS_HIGH = true, SETTINGS_LOW = false }\n");
    LevelResources resources;
    resources.textures = &textures;
    resources.levelDirectory = "lvl";
    resources.particleConfigs = &configs;
    for (const char* quality : {"SETTINGS_HIGH", "SETTINGS_LOW"}) {
        testing::internal::CaptureStdout();
        std::unique_ptr<MyGameplayScene> level = createLevelScene(resources, "day", quality, nullptr, 3);
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(level->lightShadows, std::string(quality) == "SETTINGS_HIGH");
        EXPECT_EQ(level->decals().size(), 3u);
        ASSERT_EQ(level->propsManager().sets().size(), 2u);
        const ScenePropsManager::Slot& first = level->propsManager().slot(0);
        EXPECT_EQ(first.weight, 1.0f);
        EXPECT_EQ(level->describeSlots(), "slot 0: set " + std::to_string(level->fade().currentSet) +
                                              " weight 1.000 lvl/day.scnprop\n");
        level->preDraw();
        EXPECT_FLOAT_EQ(level->getFarPlane(), 2500.0f);
    }
}

// The scene's particles are drawn on the render thread while the game thread steps them; a
// render still in flight when the scene goes finds the buffer cut off from its particles.
TEST_F(GameplaySceneTest, ParticlesDrawOnTheRenderThreadUntilTheSceneGoes)
{
    renderscene_test::ScopedTestRunner runner;
    LevelResources resources;
    resources.textures = &textures;
    resources.levelDirectory = "lvl";
    resources.particleConfigs = &configs;
    particle_test::RecordingQueue queue;
    for (int round = 0; round < 2; ++round) {
        auto level = std::make_unique<MyGameplayScene>(nullptr, new MySceneProperties, resources, nullptr, 0, 1,
                                                       &renderscene_test::postToTestRunner);
        new YourParticleEmitter(level.get(), "fx", at(0, 0, 0), 1, 1, 1);
        Ozra::RenderScene::Camera* camera = new Ozra::RenderScene::Camera(level.get());
        float3x4 view;
        float4x4::lookAt(view, {0, -10, 0}, {0, 0, 0}, {0, 0, 1});
        camera->setTransform(view, 90.0f);
        for (int frame = 0; frame < 30; ++frame) {
            level->update({0, -10, 0});
            camera->render(&queue, 0.1f, 100.0f, 1.0f);
        }
        if (round == 0) {
            runner.waitIdle();
            EXPECT_FALSE(queue.billboards.empty() && queue.axis.empty());
        }
        Ozra::RenderScene::deleteDeferred(camera);
        level.reset();
        runner.waitIdle();
    }
}
