// A bare level runtime over a gameplay scene, for the tests of the runtime's parts: no archives,
// a fresh Lua state, the object script functions as the upper layers, and a scene on the level
// folder "lvl" with its particle configurations in memory and one collision worker.
#pragma once

#include <memory>
#include <string>
#include <utility>

#include "engine/core/files/archive_manager.h"
#include "engine/core/scripting/script_runner.h"
#include "engine/core/startup/upper_layers.h"
#include "engine/particles/particle_config.h"
#include "engine/render/pipeline/flare_system.h"
#include "game/onr/onr_system.h"
#include "game/scene/my_gameplay_scene.h"
#include "tests/engine/particles/particle_fixtures.h"
#include "tests/game/scene/objects/script_fixtures.h"
#include "tests/game/scene/properties/scene_props_fixtures.h"

namespace onr_test {

// The scene's physics runs its collision work in place instead of posting it to the frame.
inline bool noPosting(void (*)(void*), void*, const char*) { return false; }

class BareRuntimeTest : public scene_props_test::ScenePropsTest {
protected:
    void SetUp() override
    {
        ScenePropsTest::SetUp();
        Ozra::ArchiveManager::instance().unmountAllForTests();
        Ozra::closeLuaState();
        Ozra::setUpperLayers(&layers);
    }
    // Drops the runtime, then its scene (a fixture needing another order resets them first), and
    // takes back what they gave the process: the texture source for particles and flares, the Lua
    // state, the upper layers and the archives.
    void TearDown() override
    {
        runtime.reset();
        scene.reset();
        Ozra::Particles::setParticleTextureSource(nullptr);
        setFlareTextureSource(nullptr);
        Ozra::closeLuaState();
        Ozra::setUpperLayers(nullptr);
        Ozra::ArchiveManager::instance().unmountAllForTests();
        ScenePropsTest::TearDown();
    }

    // Makes the runtime (a default one unless given) and its scene, whose sounds play in group.
    void makeBareRuntime(int group, Ozra::SoundManager* sounds = nullptr, std::unique_ptr<OnRSystem> made = nullptr)
    {
        runtime = made ? std::move(made) : std::make_unique<OnRSystem>();
        // Queued messages are timed on a clock that stands still: a loaded machine delivers the
        // same messages in a frame as an idle one (a test of the budget sets its own clock).
        if (!runtime->messageClock) runtime->messageClock = [] { return 0.0; };
        LevelResources resources;
        resources.textures = &textures;
        resources.levelDirectory = "lvl";
        resources.particleConfigs = &configs;
        scene = std::make_unique<MyGameplayScene>(runtime.get(), new MySceneProperties, resources, sounds, group, 1,
                                                  &noPosting);
        runtime->scene = scene.get();
    }

    // Runs Lua source in the shared state; the error text, or empty.
    std::string lua(const std::string& source) { return script_test::runLua(Ozra::getLuaState(), source); }
    // The value of a Lua expression in the shared state as text ("error: ..." when it fails).
    std::string value(const std::string& expression) { return script_test::luaText(Ozra::getLuaState(), expression); }

    script_test::ObjectFunctionLayers layers;
    particle_test::MemoryConfigManager configs;
    DummyResourceManager textures;
    std::unique_ptr<OnRSystem> runtime;
    std::unique_ptr<MyGameplayScene> scene;
};

}  // namespace onr_test
