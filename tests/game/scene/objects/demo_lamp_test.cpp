// The demo level's lamp as levelgen writes it into the game folder, loaded as an extended object
// type on the null renderer and stepped through its clip as the program steps it: its layers in
// the render queue, its sparks in the particle system, its buzz at the audio engine, and the
// sound following its node.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "engine/core/loop/module.h"
#include "engine/render/textures/texture_map.h"
#include "engine/renderscene/camera.h"
#include "engine/sound/sound_cache.h"
#include "tests/engine/renderscene/recording_queue.h"
#include "tests/game/scene/objects/extended_obj_fixtures.h"
#include "tests/support/recording_audio.h"
#include "tests/support/texture_fixtures.h"
#include "tools/writers/demo_lamp_writer.h"

namespace {

using Ozra::RenderScene::ObjectLoader;

std::string readText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

int countParticles(const Ozra::Particles::ParticleSystem& system)
{
    int n = 0;
    for (const auto& entry : system.configTable)
        for (const auto& layer : entry.first->layers) n += int(layer->particles.size());
    return n;
}

struct DemoLamp : test_support::TextureTest {
    const std::string game = OZRA_GAME_DIR;
    const std::string level = game + "/data/levels/level01";
};

TEST_F(DemoLamp, SteppedThroughItsClipItSwitchesItsLightStartsItsSparksAndPlaysItsBuzz)
{
    ozra_test::ScopedRecordingAudio audio;
    Ozra::SoundManager manager{-4, 100};
    Ozra::SoundCache cache(&manager, game + "/data/sounds/");
    extended_obj_test::Scene scene(level);
    scene.configs.files[particleEffectPath(level, "sparks")] = readText(level + "/particle/sparks/new_config.par");
    scene.manager = &manager;
    Ozra_render::TextureMap textures{0};
    textures.setBasePath(game + "/data/");
    Ozra::setLastStepForTests(true);

    ExtendedObj type(&textures, &cache);
    type.levelDirectory = level;
    std::vector<std::string> used;
    testing::internal::CaptureStdout();
    type.load(game + "/data/" + ozra_writers::kLampModel, true, &used, nullptr);
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_EQ(printed, "");
    EXPECT_EQ(used, std::vector<std::string>{"sparks"});
    ASSERT_EQ(type.getAnimationCount(), 1);
    EXPECT_EQ(type.getAnimationRange(0).end, ozra_writers::kLampFrames);
    EXPECT_EQ(type.layerNames, (std::vector<std::string>{"lamp", "light_on"}));
    EXPECT_EQ(type.flares.size(), 1u);  // "glow", null: the scene has no flare configurations yet
    const ObjectLoader::Object* shade = dynamic_cast<const ObjectLoader::Object*>(type.findNode("shade"));
    ASSERT_NE(shade, nullptr);
    ASSERT_NE(shade->mesh, nullptr);

    {
        ExtendedObjInstance lamp(&scene, &type, Ozra::float3x4::identity(), {}, "");
        SceneNodeSounds nodeSounds;
        Ozra::RenderScene::Camera camera(&scene.world.scene);
        Ozra::float3x4 view = Ozra::float3x4::identity();
        view.m[7] = -2, view.m[11] = -4;
        camera.setTransform(view, 60.0f);
        renderscene_test::RecordingQueue queue;
        auto shadeDrawn = [&] {
            queue.draws.clear();
            camera.render(&queue, 0.25f, 100.0f, 1.0f);
            return std::any_of(queue.draws.begin(), queue.draws.end(),
                               [&](const auto& d) { return d.mesh == shade->mesh->renderMesh; });
        };
        EXPECT_TRUE(shadeDrawn());  // every layer shown until the first event

        int liveParticles = 0;
        Ozra::SoundHandle buzz = 0;
        for (int step = 0; step < 30; ++step) {
            SCOPED_TRACE(step);
            const bool ended = lamp.updateAnimation(1.0f);  // one frame a step at 30 per second
            EXPECT_FALSE(ended);
            scene.walk();
            scene.system.step({0, 2, 4});
            nodeSounds.update(manager);
            manager.update();
            // The light comes on with the step that passes half a second (frame 15).
            EXPECT_EQ(shadeDrawn(), step >= 15);
            EXPECT_EQ(lamp.eventLayerMask, step >= 15 ? "11" : "10");
            if (step == 15) {
                ASSERT_EQ(lamp.emitters.size(), 1u);
                ASSERT_EQ(lamp.nodeSounds.size(), 1u);
                buzz = lamp.nodeSounds[0].handle;
                nodeSounds.add(buzz, &lamp, "bulb FLARE(glow,1)");
            }
            liveParticles = std::max(liveParticles, countParticles(scene.system));
        }
        EXPECT_GT(liveParticles, 0);
        EXPECT_EQ(lamp.distance.x, 0.0f);  // the speed event at frame 30 is still ahead

        // The buzz reached the audio engine: a started source voice fed the sound's samples.
        Ozra::SoundVoice* voice = manager.voice(buzz);
        ASSERT_NE(voice, nullptr);
        EXPECT_TRUE(voice->flags & Ozra::kVoice3D);
        EXPECT_GE(voice->volume, 0.5f);
        EXPECT_LE(voice->volume, 0.9f);
        ASSERT_EQ(scene.timed.size(), 1u);
        EXPECT_FLOAT_EQ(scene.timed[0].second, 1.2f);
        const auto sources = audio.engine().liveVoices(ozra_test::RecordingAudioEngine::Kind::Source);
        ASSERT_FALSE(sources.empty());
        EXPECT_TRUE(audio.engine().voice(sources.back()).started);
        EXPECT_FALSE(audio.engine().voice(sources.back()).submitted.empty());

        // The sound follows its node when the lamp moves.
        EXPECT_FLOAT_EQ(voice->position.y, 2.0f);
        lamp.setTransform(ozra_test::translation3x4(3, 0, 0), 1);
        nodeSounds.update(manager);
        EXPECT_FLOAT_EQ(voice->position.x, 3.0f);
        EXPECT_FLOAT_EQ(voice->position.y, 2.0f);

        // On to the end of the clip: the loop starts again with the light off.
        int steps = 0;
        while (!lamp.updateAnimation(1.0f) && steps < 100) ++steps;
        EXPECT_EQ(steps, 29);
        EXPECT_NEAR(lamp.distance.x, 0.3f, 1e-5f);  // 0.3 a second from frame 30 on
        lamp.setAnimation(0);
        lamp.fireStartEvents();
        EXPECT_EQ(lamp.eventLayerMask, "10");
        EXPECT_FALSE(shadeDrawn());
        scene.walk();
    }
    Ozra::setLastStepForTests(false);
    manager.stopGroup(0);
}

}  // namespace
