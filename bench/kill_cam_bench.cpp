// The kill-cam check: OnRSystem::checkKillCam of a shot that passes (a candidate 20 units ahead
// among 20 scripted objects, "OnKillCam" sent) against the check's two PhysicsScene::ray calls
// alone.
#include <benchmark/benchmark.h>

#include <lua.hpp>

#include <memory>
#include <string>
#include <vector>

#include "bench/physics_only_scene.h"
#include "engine/core/files/mem_file.h"
#include "engine/core/scripting/script_runner.h"
#include "game/onr/onr_object.h"
#include "game/onr/onr_system.h"
#include "game/scene/my_gameplay_scene.h"
#include "tools/writers/physics_file_writer.h"
#include "tools/writers/xdn_writer.h"

namespace {

using Ozra::float3;
using Result = PhysicsScene::CollisionResult;

// Times one passing check of a shot against the bare ray queries, both over the same fixture.
// KillCamLevel defines the Lua class, builds a runtime and a scene, makes a type for each object
// with makeType and registers one object as the candidate. BM_KillCamCheck then goes through the
// runtime, while BM_KillCamRays asks the scene directly. Both count their successes and report an
// error unless every iteration had one, so a broken setup does not show up as a fast result.
constexpr int kObjects = 20;
constexpr float kStep = 1.0f, kDrop = 0.001f;

// One box body on the node "n0" at the place given.
std::unique_ptr<OnRObject> makeType(DummyResourceManager& textures, const float3& place)
{
    ozra_test::WriterXDN model;
    model.onLayer(std::vector<LoaderProperty>{LoaderProperty("name", "body")});
    LoaderLight light;
    light.properties = std::vector<LoaderProperty>{LoaderProperty("name", "n0"), LoaderProperty::makeInt("layer", 0)};
    light.position = place;
    model.onLight(light);
    ozra_writers::PhysicsFileWriter physics;
    const std::string shape = ozra_writers::physicsName({"0.5", "x"});
    // The body's name carries the light node's name, n0, and both get the same place, so the model
    // and its physics agree.
    const std::string body = ozra_writers::physicsName({"n0", "0"});
    physics.body(physics.shape(new btBoxShape(btVector3(0.5f, 0.5f, 0.5f)), shape.c_str()), 0,
                 ozra_writers::physicsAt(place.x, place.y, place.z), body.c_str());
    auto type = std::make_unique<OnRObject>(&textures, nullptr);
    std::vector<uint8_t> bytes = model.bytes();
    Ozra::MemFile file(bytes.data(), uint32_t(bytes.size()), Ozra::kFileRead, "walker.xdn");
    type->ObjectLoader::load(&file, false);
    type->scriptName = "walker";
    type->animations.resize(1);
    type->animations[0].name = "ALL";
    type->addAiScriptType("walker_w", "w", new OnRAiScripType("data/ai/bench_walker_not_on_disk.lua", "Walker"));
    std::vector<uint8_t> file2 = physics.bytes();
    type->bindPhysics(file2, nullptr, "walker.bullet");
    return type;
}

// A bare runtime over a gameplay scene with kObjects walkers in a grid of lanes along +y; the
// bow aims down the middle lane at its first walker, a kill-cam candidate 20 units ahead.
struct KillCamLevel {
    DummyResourceManager textures;
    std::unique_ptr<OnRSystem> runtime;
    std::unique_ptr<MyGameplayScene> scene;
    std::vector<std::unique_ptr<OnRObject>> types;
    Ozra::float3x4 aim = Ozra::float3x4::identity();

    KillCamLevel()
    {
        lua_State* L = Ozra::getLuaState();
        // Walker has to exist before the objects below are made, since makeType names it as their
        // script class. EndAnimation answers 'ALL', the one animation name makeType sets up.
        luaL_dostring(L, R"(
            Walker = {} Walker.__index = Walker
            function Walker:Create(name) return setmetatable({ n = 0, zywy = true }, Walker) end
            function Walker:OnMessage(sender, p) self.n = self.n + 1 end
            function Walker:EndAnimation() return 1, 'ALL' end
        )");
        lua_settop(L, 0);
        runtime = std::make_unique<OnRSystem>();
        scene = std::make_unique<MyGameplayScene>(nullptr, new MySceneProperties, LevelResources{}, nullptr, 1, 1,
                                                  &bench_support::noPosting);
        runtime->scene = scene.get();
        const OnRAiParam param{nullptr, runtime.get()};
        for (int o = 0; o < kObjects; ++o) {
            // Five lanes 3 apart, four rows 10 apart: object 2 stands at x = 2 * 3 - 6 = 0, y =
            // 20, with objects 7, 12 and 17 behind it in the same lane at y = 30, 40 and 50.
            types.push_back(makeType(textures, {float(o % 5) * 3.0f - 6.0f, 20.0f + float(o / 5) * 10.0f, 0}));
            runtime->objects.push_back(new OnRObjectInstance(scene.get(), types.back().get(), {}, "", "w", &param));
        }
        runtime->registerForKillCam(runtime->objects[2]);
    }
    ~KillCamLevel()
    {
        // Members would otherwise go in reverse order of declaration, types first. The runtime
        // goes first here because it points at the scene, and the types outlive both because the
        // objects were made from them.
        runtime.reset();
        scene.reset();
    }
};

void BM_KillCamCheck(benchmark::State& state)
{
    KillCamLevel level;
    const std::vector<std::string> types = {"Walker"};
    int passed = 0;
    for (auto _ : state)
        if (level.runtime->checkKillCam(level.aim, types, kStep, kDrop, true)) ++passed;
    if (passed != int(state.iterations())) state.SkipWithError("a check did not pass");
}
BENCHMARK(BM_KillCamCheck);

// The same two rays: along the aim, then lowered by the same drop from halfway to the target.
void BM_KillCamRays(benchmark::State& state)
{
    KillCamLevel level;
    OnRSystem& runtime = *level.runtime;
    std::vector<Result> results;
    const float3 origin = {0, 0, 0}, along = {0, 1, 0};
    int found = 0;
    for (auto _ : state) {
        results.clear();
        level.scene->ray(origin, origin + 150.0f * along, results, &runtime, 0, 0);
        // Without a hit the distance is 0, so the second ray starts at the origin, not lowered.
        const float d = results.empty() ? 0.0f : float3::length(results.back().point - origin);
        // The drop grows by kDrop * kStep with each whole step, and 1 + 2 + ... + n is n(n + 1) /
        // 2. A hit on the near face at 19.5 gives n = 19, a sum of 190 and a drop of 0.19, still
        // inside the box's half height of 0.5.
        const int64_t n = int64_t(d / kStep);
        const float3 lowered = {0, 0, -float(double(n * (n + 1) / 2) * kDrop * kStep)};
        results.clear();
        // For that hit the ray starts at y = 9.75, z = -0.19, short of the first row.
        level.scene->ray(lowered + (0.5f * d) * along, lowered + 150.0f * along, results, &runtime, 0, 0);
        if (!results.empty()) ++found;
    }
    if (found != int(state.iterations())) state.SkipWithError("the lowered ray met nothing");
}
BENCHMARK(BM_KillCamRays);

}  // namespace
