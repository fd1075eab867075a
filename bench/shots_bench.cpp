// Shots and splash damage: OnRSystem::hit through 20 bodies of 20 scripted objects (effects off)
// against the shot ray and the same "OnHit" tables built and sent directly; splashDamage over 200
// bodies of 20 scripted objects against the area query and the same "OnSplash" tables built and
// queued directly.
#include <benchmark/benchmark.h>

#include <lua.hpp>

#include <algorithm>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "bench/physics_only_scene.h"
#include "engine/core/files/mem_file.h"
#include "engine/core/scripting/script_runner.h"
#include "game/onr/onr_object.h"
#include "game/onr/onr_system.h"
#include "game/scene/my_gameplay_scene.h"
#include "game/scene/physics/physical_obj_instance.h"
#include "tools/writers/physics_file_writer.h"
#include "tools/writers/xdn_writer.h"

namespace {

using Ozra::float3;
using Ozra::ScriptParam;
using Ozra::ScriptParams;
using Ozra::ScriptValue;
using Result = PhysicsScene::CollisionResult;

constexpr int kObjects = 20;

// One type per object: bodies box nodes "n0".. "n<count-1>" at the places given.
std::unique_ptr<OnRObject> makeType(DummyResourceManager& textures, const std::vector<float3>& places)
{
    ozra_test::WriterXDN model;
    model.onLayer(std::vector<LoaderProperty>{LoaderProperty("name", "body")});
    ozra_writers::PhysicsFileWriter physics;
    const std::string shape = ozra_writers::physicsName({"0.01", "x"});
    for (size_t i = 0; i < places.size(); ++i) {
        const std::string node = "n" + std::to_string(i);
        LoaderLight light;
        light.properties = std::vector<LoaderProperty>{LoaderProperty("name", node.c_str()), LoaderProperty::makeInt("layer", 0)};
        light.position = places[i];
        model.onLight(light);
        const std::string body = ozra_writers::physicsName({node, "0"});
        physics.body(physics.shape(new btBoxShape(btVector3(0.2f, 0.2f, 0.2f)), shape.c_str()), 0,
                     ozra_writers::physicsAt(places[i].x, places[i].y, places[i].z), body.c_str());
    }
    auto type = std::make_unique<OnRObject>(&textures, nullptr);
    std::vector<uint8_t> bytes = model.bytes();
    Ozra::MemFile file(bytes.data(), uint32_t(bytes.size()), Ozra::kFileRead, "target.xdn");
    type->ObjectLoader::load(&file, false);
    type->scriptName = "target";
    type->animations.resize(1);
    type->animations[0].name = "ALL";
    type->addAiScriptType("target_t", "t", new OnRAiScripType("data/ai/bench_target_not_on_disk.lua", "Target"));
    std::vector<uint8_t> file2 = physics.bytes();
    type->bindPhysics(file2, nullptr, "target.bullet");
    return type;
}

// A bare runtime over a gameplay scene holding kObjects scripted objects, their bodies where
// place(object, body) says.
struct ShotLevel {
    DummyResourceManager textures;
    std::unique_ptr<OnRSystem> runtime;
    std::unique_ptr<MyGameplayScene> scene;
    std::vector<std::unique_ptr<OnRObject>> types;

    ShotLevel(int bodies, float3 (*place)(int object, int body))
    {
        lua_State* L = Ozra::getLuaState();
        luaL_dostring(L, R"(
            Target = {} Target.__index = Target
            function Target:Create(name) return setmetatable({ n = 0 }, Target) end
            function Target:OnMessage(sender, p) self.n = self.n + 1 end
            function Target:EndAnimation() return 1, 'ALL' end
        )");
        lua_settop(L, 0);
        runtime = std::make_unique<OnRSystem>();
        scene = std::make_unique<MyGameplayScene>(nullptr, new MySceneProperties, LevelResources{}, nullptr, 1, 1,
                                                  &bench_support::noPosting);
        runtime->scene = scene.get();
        const OnRAiParam param{nullptr, runtime.get()};
        for (int o = 0; o < kObjects; ++o) {
            std::vector<float3> places;
            for (int b = 0; b < bodies; ++b) places.push_back(place(o, b));
            types.push_back(makeType(textures, places));
            runtime->objects.push_back(new OnRObjectInstance(scene.get(), types.back().get(), {}, "", "t", &param));
        }
        gameFrameTime = 1.0f / 30.0f;
    }
    ~ShotLevel()
    {
        runtime.reset();
        scene.reset();
    }
};

// One body per object, one unit apart along x.
float3 inALine(int object, int) { return {2.0f + float(object), 0, 0}; }
// Ten bodies per object on a 20 x 10 grid within the splash.
float3 onAGrid(int object, int body) { return {float(object) * 0.4f - 4.0f, float(body) * 0.4f - 2.0f, 0.5f}; }

const std::string& nodeName(const RigidBodyInstance* body) { return body->nodes.front().node->node->name; }

ScriptValue point(const float3& p)
{
    return ScriptValue::makeTable({ScriptParam::fromFloat("x", p.x), ScriptParam::fromFloat("y", p.y),
                                   ScriptParam::fromFloat("z", p.z)});
}

void BM_ShotHit(benchmark::State& state)
{
    ShotLevel level(1, inALine);
    for (auto _ : state)
        level.runtime->hit({0, 0, 0}, {30, 0, 0}, 5, 25, 255, {1, 1, 1}, {0, 0, 0}, 1, 0, 1, {}, false);
    if (level.runtime->onHitSent != kObjects * int(state.iterations())) state.SkipWithError("not every OnHit was sent");
}
BENCHMARK(BM_ShotHit);

void BM_ShotHitPlain(benchmark::State& state)
{
    ShotLevel level(1, inALine);
    OnRSystem& runtime = *level.runtime;
    std::vector<Result> results;
    int sent = 0;
    for (auto _ : state) {
        results.clear();
        level.scene->ray({0, 0, 0}, {30, 0, 0}, results, &runtime, 5, 255);
        // Every object here has one body, so each result is its object's one group.
        for (const Result& r : results) {
            auto* object = static_cast<ScriptedObjInstance*>(r.body->owner);
            ScriptParams extra = {{nodeName(r.body), point(r.point)}};
            ScriptParams params = {ScriptParam::fromText("target", nodeName(r.body)), ScriptParam::fromFloat("damage", 25),
                                   ScriptParam::fromInt("shooter", 0), ScriptParam::fromInt("accuracyID", 1),
                                   {"extraHitNodes", ScriptValue::makeTable(std::move(extra))},
                                   {"hit_point", point(r.point)}};
            if (object->sendMessage(object, "OnHit", params, -1)) ++sent;
        }
    }
    if (sent != kObjects * int(state.iterations())) state.SkipWithError("not every OnHit was sent");
}
BENCHMARK(BM_ShotHitPlain);

void BM_SplashDamage(benchmark::State& state)
{
    ShotLevel level(10, onAGrid);
    for (auto _ : state) {
        level.runtime->splashDamage({0, 0, 0}, 6, 10, 50, nullptr, 0, 1);
        level.runtime->scriptMessages.clear();
    }
    if (level.runtime->onSplashQueued != kObjects * int(state.iterations()))
        state.SkipWithError("not every OnSplash was queued");
}
BENCHMARK(BM_SplashDamage);

void BM_SplashDamagePlain(benchmark::State& state)
{
    ShotLevel level(10, onAGrid);
    std::vector<Result> results;
    std::deque<QueuedScriptMessage> queue;
    const float3 centre{0, 0, 0};
    for (auto _ : state) {
        results.clear();
        level.scene->ghostAABB(centre, 6, results, 10, true);
        // Group by object in first-met order, then one table per object.
        std::vector<std::pair<PhysicalObjInstance*, std::vector<const Result*>>> groups;
        for (const Result& r : results) {
            auto it = std::find_if(groups.begin(), groups.end(), [&](const auto& g) { return g.first == r.body->owner; });
            if (it == groups.end()) it = groups.insert(groups.end(), {r.body->owner, {}});
            it->second.push_back(&r);
        }
        for (const auto& [owner, members] : groups) {
            auto* object = static_cast<ScriptedObjInstance*>(owner);
            ScriptParams nodes;
            for (const Result* r : members) nodes.push_back(ScriptParam::fromFloat(nodeName(r->body), 50 * (1 - r->fraction)));
            ScriptParams params = {{"nodes", ScriptValue::makeTable(std::move(nodes))},
                                   ScriptParam::fromInt("shooter", 0), ScriptParam::fromInt("accuracyID", 1),
                                   {"center", point(centre)}, {"hit_point", point(object->getTransform().translation())}};
            queue.push_back({nullptr, object, "OnSplash", params});
        }
        if (queue.size() != size_t(kObjects)) state.SkipWithError("not every OnSplash was queued");
        queue.clear();
    }
}
BENCHMARK(BM_SplashDamagePlain);

}  // namespace
