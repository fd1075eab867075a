// Shots and splash damage: OnRSystem::hit through 20 bodies of 20 scripted objects (effects off)
// against the shot ray and the same "OnHit" tables built and sent directly; splashDamage over 200
// bodies of 20 scripted objects against the area query and the same "OnSplash" tables built and
// queued directly.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "bench/shot_level.h"
#include "game/onr/onr_system.h"
#include "game/scene/my_gameplay_scene.h"

namespace {

using bench_support::nodeName;
using bench_support::point;
using bench_support::ShotLevel;
using Ozra::float3;
using Ozra::ScriptParam;
using Ozra::ScriptParams;
using Ozra::ScriptValue;
using Result = PhysicsScene::CollisionResult;

constexpr int kObjects = 20;

// One body per object, one unit apart along x.
float3 inALine(int object, int) { return {2.0f + float(object), 0, 0}; }
// Ten bodies per object on a 20 x 10 grid within the splash.
float3 onAGrid(int object, int body) { return {float(object) * 0.4f - 4.0f, float(body) * 0.4f - 2.0f, 0.5f}; }

void BM_ShotHit(benchmark::State& state)
{
    ShotLevel level(kObjects, 1, inALine);
    for (auto _ : state)
        level.runtime->hit({0, 0, 0}, {30, 0, 0}, 5, 25, 255, {1, 1, 1}, {0, 0, 0}, 1, 0, 1, {}, false);
    if (level.runtime->onHitSent != kObjects * int(state.iterations())) state.SkipWithError("not every OnHit was sent");
}
BENCHMARK(BM_ShotHit);

void BM_ShotHitPlain(benchmark::State& state)
{
    ShotLevel level(kObjects, 1, inALine);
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
    ShotLevel level(kObjects, 10, onAGrid);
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
    ShotLevel level(kObjects, 10, onAGrid);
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
