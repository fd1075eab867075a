// Spawn points against plain loops doing the same work: spawn points from 5,000 model node names
// of which 200 name one (their type cached), recording a 600-frame path, and a step of 200 spawn
// points each moving one object along a 600-key path.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "bench/physics_only_scene.h"
#include "engine/core/files/mem_file.h"
#include "engine/core/files/string_utils.h"
#include "game/onr/onr_object.h"
#include "game/onr/onr_system.h"
#include "game/onr/spawn/scene_names.h"
#include "game/onr/spawn/spawn_point.h"
#include "game/scene/physics/physics_scene.h"
#include "tools/writers/xdn_writer.h"

namespace {

using LoaderObject = Ozra::RenderScene::ObjectLoader::Object;

using ObjectScene = bench_support::PhysicsOnlyScene;

// Every 25th node (5000 / 200) names a spawn point. kMatching must divide kNodes: with 300 the
// step would be 16 and 313 names would match, failing the checks.
constexpr int kNodes = 5000, kMatching = 200, kFrames = 600, kPoints = 200;

// Node 25 becomes "Enemy(walker)_AI(patrol)_Name_SP25" and node 26 "Prop_26_static". The index
// keeps names unique, so a light pairs with just one mesh.
std::string nodeName(int i)
{
    return i % (kNodes / kMatching) == 0 ? "Enemy(walker)_AI(patrol)_Name_SP" + std::to_string(i)
                                         : "Prop_" + std::to_string(i) + "_static";
}

// A runtime with the walker type cached and a level model of kNodes still light nodes, each
// matching one with a still mesh node of its name.
struct Level {
    ObjectScene scene;
    DummyResourceManager textures;
    std::unique_ptr<OnRSystem> runtime = std::make_unique<OnRSystem>();
    std::unique_ptr<OnRObject> model = std::make_unique<OnRObject>(&textures, nullptr);
    std::unique_ptr<OnRObjectInstance> instance;

    Level()
    {
        runtime->spawnScene = &scene;
        auto walker = std::make_unique<OnRObject>(&textures, nullptr);
        // This name and the factoryTypes key equal the text in the first brackets of the matching
        // node names.
        walker->scriptName = "walker";
        walker->variantsLoaded = {""};
        runtime->factoryTypes["walker"] = std::move(walker);
        ozra_test::WriterXDN w;
        w.onLayer(std::vector<LoaderProperty>{LoaderProperty("name", "paths")});
        // All names are built before any c_str() is taken, and they outlive the writer's work; the
        // mesh nodes below reuse them.
        std::vector<std::string> names;
        for (int i = 0; i < kNodes; ++i) names.push_back(nodeName(i));
        for (const std::string& name : names) {
            LoaderLight light;
            light.properties =
                std::vector<LoaderProperty>{LoaderProperty("name", name.c_str()), LoaderProperty::makeInt("layer", 0)};
            w.onLight(light);
        }
        std::vector<uint8_t> bytes = w.bytes();
        Ozra::MemFile file(bytes.data(), uint32_t(bytes.size()), Ozra::kFileRead, "paths.xdn");
        // The qualified call runs ObjectLoader's own load, whatever OnRObject declares under that
        // name.
        model->ObjectLoader::load(&file, false);
        model->frameCount = 2;
        // The same step of 25 as in nodeName, so each of the 200 meshes carries the name of a
        // matching light.
        for (int i = 0; i < kNodes; i += kNodes / kMatching) {
            auto* mesh = new LoaderObject(LoaderNode{});
            mesh->name = names[size_t(i)];
            model->nodes.push_back(mesh);
        }
        // Built last, when the model has its lights and its meshes.
        instance = std::make_unique<OnRObjectInstance>(&scene, model.get(), std::vector<ExternalCleaner*>{}, "", "",
                                                       nullptr);
    }
    // Members are destroyed in reverse order, which would take the instance before the runtime
    // whose spawn points were made from it. The explicit resets turn that round, and both go while
    // the scene still exists.
    ~Level()
    {
        runtime.reset();
        instance.reset();
    }
};

void BM_SpawnPointsFromSceneNames(benchmark::State& state)
{
    Level level;
    for (auto _ : state) {
        state.PauseTiming();
        // Without the clear, each iteration would add 200 more points and the size check would
        // fail after the second. It is untimed because the plain loop has nothing like it.
        level.runtime->spawnPoints.clear();
        state.ResumeTiming();
        level.runtime->createObjectsFromSceneNames({level.instance.get()});
    }
    if (level.runtime->spawnPoints.size() != size_t(kMatching)) state.SkipWithError("spawn points missed");
}
BENCHMARK(BM_SpawnPointsFromSceneNames)->Unit(benchmark::kMicrosecond);

void BM_SpawnPointsFromSceneNamesPlain(benchmark::State& state)
{
    Level level;
    int matched = 0;
    for (auto _ : state) {
        // Reset per iteration, so the check after the loop sees the last pass alone.
        matched = 0;
        std::vector<std::string> pieces;
        const int count = level.instance->getNodeCount();
        for (int i = 0; i < count; ++i) {
            // The patterns are in lower case, so the name has to be lowered before matching.
            const std::string lower = Ozra::toLower(level.instance->getNode(i).getName());
            pieces.clear();
            // The names here have no "_info(" part, so this pattern fails and the next one counts
            // the node; no node counts twice. Both patterns are tried on all 5000 names.
            if (Ozra::wildcardMatch(lower, "enemy(*)_ai(*)_info(*)_name_*", pieces)) ++matched;
            pieces.clear();
            if (Ozra::wildcardMatch(lower, "enemy(*)_ai(*)_name_*", pieces)) ++matched;
            benchmark::DoNotOptimize(pieces);
        }
    }
    if (matched != kMatching) state.SkipWithError("names missed");
}
BENCHMARK(BM_SpawnPointsFromSceneNamesPlain)->Unit(benchmark::kMicrosecond);

// A node moving a little every frame.
std::unique_ptr<LoaderObject> movingNode()
{
    auto node = std::make_unique<LoaderObject>(LoaderNode{});
    // Clearing first makes position f the key of frame f, whatever a new node starts with.
    node->positions.clear();
    // x rises by 0.01 per frame, so no two neighbouring frames share a position and no step of the
    // path has zero length.
    for (int f = 0; f < kFrames; ++f) node->positions.push_back({float(f) * 0.01f, std::sin(float(f) * 0.1f), 0});
    return node;
}

void BM_SpawnPathRecord(benchmark::State& state)
{
    auto node = movingNode();
    OnRSystem runtime;
    SpawnPoint& sp = runtime.addSpawnPoint();
    for (auto _ : state) {
        recordSpawnPath(sp, *node, kFrames);
        benchmark::DoNotOptimize(sp.pathLength);
    }
    // The same spawn point is recorded again in each iteration, so this also fails if a recording
    // adds to the keys of the one before.
    if (sp.keys.size() != size_t(kFrames - 1)) state.SkipWithError("keys missed");
}
BENCHMARK(BM_SpawnPathRecord)->Unit(benchmark::kMicrosecond);

void BM_SpawnPathRecordPlain(benchmark::State& state)
{
    auto node = movingNode();
    std::vector<Ozra::float3x4> transforms;
    for (auto _ : state) {
        transforms.clear();
        float length = 0;
        Ozra::float3x4 prev;
        // Frame 0 is only the start of the first distance; the loop stores frames 1 to 598.
        node->worldTransformAt(prev, 0);
        for (int f = 1; f < kFrames - 1; ++f) {
            Ozra::float3x4 cur;
            node->worldTransformAt(cur, float(f));
            const Ozra::float3 a = prev.translation(), b = cur.translation();
            // The first step is about 0.01 along x and 0.0998 along y, which adds about 0.1003.
            length += std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) + (a.z - b.z) * (a.z - b.z));
            transforms.push_back(cur);
            prev = cur;
        }
        benchmark::DoNotOptimize(length);
        benchmark::DoNotOptimize(transforms.data());
    }
}
BENCHMARK(BM_SpawnPathRecordPlain)->Unit(benchmark::kMicrosecond);

// kPoints spawn points, each with one object without AI on its own 600-key path.
struct Walkers {
    ObjectScene scene;
    DummyResourceManager textures;
    std::unique_ptr<OnRSystem> runtime = std::make_unique<OnRSystem>();
    std::unique_ptr<OnRObject> type = std::make_unique<OnRObject>(&textures, nullptr);

    Walkers()
    {
        // The scene has to be set before the spawn calls below.
        runtime->spawnScene = &scene;
        type->scriptName = "walker";
        type->animations.resize(1);
        type->animations[0].name = "ALL";
        for (int p = 0; p < kPoints; ++p) {
            SpawnPoint& sp = runtime->addSpawnPoint();
            sp.defaultType = "walker";
            // The spawn point gets a raw pointer; the type stays owned by this struct.
            sp.types.push_back({type.get(), ""});
            for (int k = 0; k < kFrames; ++k) {
                Ozra::float3x4 m = Ozra::float3x4::identity();
                // x equals the key's distance, so progress along the path can be read from the
                // position. Key 599 ends the path at 29.95, and y = p gives each point its own
                // line.
                m(0, 3) = float(k) * 0.05f;
                m(1, 3) = float(p);
                sp.keys.push_back({m, float(k) * 0.05f});
            }
            // The keys are written by hand, so the length is too.
            sp.pathLength = sp.keys.back().distance;
            // Spawning comes after the type, keys and length are in place; both benchmarks then
            // use the object as elements[0].
            sp.spawn(-1, true, false);
        }
    }
    // The type is declared after the runtime and would be destroyed before it, while spawn points
    // still point to it, so the runtime goes first.
    ~Walkers() { runtime.reset(); }
    void rewind()
    {
        for (SpawnPoint& sp : runtime->spawnPoints) sp.resetProgress();
    }
};

// A hundred steps of 0.1 cover 10 units, well short of the path's end at 29.95.
constexpr int kSteps = 100;

void BM_SpawnPointUpdate(benchmark::State& state)
{
    Walkers walkers;
    for (auto _ : state) {
        state.PauseTiming();
        walkers.rewind();
        state.ResumeTiming();
        for (int s = 0; s < kSteps; ++s)
            for (SpawnPoint& sp : walkers.runtime->spawnPoints) {
                // This is the object's movement for one step, a different field from the element's
                // distance, which is its progress along the path.
                sp.elements[0].object->distance = {0.1f, 0, 0};
                sp.update(true);
            }
    }
    // The progress should reach about 10; the margin of 0.1 allows for rounding in a hundred float
    // additions.
    if (walkers.runtime->spawnPoints[0].elements[0].distance < 9.9f) state.SkipWithError("objects did not move");
}
BENCHMARK(BM_SpawnPointUpdate)->Unit(benchmark::kMillisecond);

void BM_SpawnPointUpdatePlain(benchmark::State& state)
{
    Walkers walkers;
    // Progress is kept here, not in the spawn points, so refilling with zeros does the work of
    // rewind.
    std::vector<float> distances(size_t(kPoints), 0.0f);
    for (auto _ : state) {
        std::fill(distances.begin(), distances.end(), 0.0f);
        for (int s = 0; s < kSteps; ++s)
            for (size_t p = 0; p < size_t(kPoints); ++p) {
                SpawnPoint& sp = walkers.runtime->spawnPoints[p];
                OnRObjectInstance* object = sp.elements[0].object;
                distances[p] += 0.1f;
                const float d = distances[p];
                // The same segment search from the first key and the same blend, then the placement.
                float x = float(sp.keys.size() - 1);
                // The half-open test puts a distance that falls on a key into the segment starting
                // there, and keys at equal distances never pass, so the division is never by zero.
                // For d = 0.12, between keys 2 (0.10) and 3 (0.15), x = 2 + 0.02 / 0.05 = 2.4.
                // Without a match x stays at the last key.
                for (size_t i = 0; i + 1 < sp.keys.size(); ++i)
                    if (sp.keys[i].distance <= d && d < sp.keys[i + 1].distance) {
                        x = float(i) + (d - sp.keys[i].distance) / (sp.keys[i + 1].distance - sp.keys[i].distance);
                        break;
                    }
                // The cap keeps i + 1 a valid key: x = 599 gives i = 598 and f = 1, the last key
                // itself. At least two keys are needed, or the unsigned subtraction wraps.
                const size_t i = std::min(size_t(x), sp.keys.size() - 2);
                const float f = x - float(i);
                Ozra::float3x4 m;
                // Blending element by element is enough because all keys have the same rotation.
                // With x = 2.4 the position is 0.10 * 0.6 + 0.15 * 0.4 = 0.12, equal to the
                // distance travelled.
                for (int k = 0; k < 12; ++k) m.m[k] = sp.keys[i].transform.m[k] * (1 - f) + sp.keys[i + 1].transform.m[k] * f;
                object->setTransform(m, 1);
            }
    }
}
BENCHMARK(BM_SpawnPointUpdatePlain)->Unit(benchmark::kMillisecond);

}  // namespace
