// The stage fight against plain code doing the same work: Stage::update with 40 stage spawn points
// (half of them holding an enemy), three groups of 50 respawn records and 10 cover spawns, against
// a loop making the same emptiness tests, timer sums and spawn calls; and a save and restore of
// that stage, against a loop copying the same values into one byte vector and back.
#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

#include "bench/physics_only_scene.h"
#include "engine/core/scripting/state_store.h"
#include "game/mechanics/combat/cover_control.h"
#include "game/mechanics/minigames/stage.h"
#include "game/onr/onr_object.h"
#include "game/onr/onr_system.h"
#include "game/onr/spawn/spawn_point.h"
#include "game/player/input_interfaces.h"
#include "game/weapons/combat_links.h"

namespace {

namespace fs = std::filesystem;

constexpr int kStagePoints = 40;
constexpr int kRecords = 50;  // per group
constexpr int kCoverSpawns = 10;
constexpr float kForever = 1e9f;

// The player sits at the left cover point, holding it; nothing is unprotected.
struct StillCover : CoverControl {
    bool currentCover(int& direction) override
    {
        direction = 0;
        return true;
    }
    bool isPointUnprotected(int) const override { return false; }
    int takenDirection() const override { return 0; }
    bool forcedTarget(int& index) const override
    {
        index = -1;
        return false;
    }
    void forceTarget(OnRObjectInstance*, const ExtendedObjNode&, int) override {}
    void releaseForcedTarget() override {}
    bool coverDamage(int, float, PhysicalObjInstance*) override { return true; }
    void pushCover(const std::array<CoverPointSpec, 3>&) override {}
    void clearCover() override {}
};

struct NoHits : PlayerHits {
    int hitPlayerCount() const override { return 1; }
    void hitPlayer(int, int, const std::string&) override {}
};

struct NoSkip : StageInputInterface {
    bool stageInputPressed() override { return false; }
};

// A bare runtime with the stage "BENCH" running for good: 40 points named "STAGE(BENCH)", the
// first 20 holding an enemy; the group BENCH has 30 records on the occupied points whose delay has
// passed (each step calls spawn for them, which the enemy there refuses) and one on each empty
// point whose delay never passes; the groups A and Z have 50 records each on points of their
// layers; 10 cover spawns wait for a time the player never holds a direction.
struct StageLevel {
    fs::path root = fs::temp_directory_path() / ("ozra_bench_stage_" + std::to_string(::getpid()));
    bench_support::PhysicsOnlyScene scene;
    DummyResourceManager textures;
    StillCover cover;
    NoHits hits;
    NoSkip skip;
    std::unique_ptr<OnRSystem> runtime = std::make_unique<OnRSystem>();
    Stage* stage = nullptr;  // the runtime's
    std::vector<SpawnPoint*> stagePoints;
    float savedFrameTime = gameFrameTime;

    StageLevel()
    {
        gameFrameTime = 1.0f / 30.0f;
        fs::create_directories(root / "data");
        std::ofstream(root / "data/now.lua") << "MiniGames = {RespawnTimeMin = 0, RespawnTimeMax = 0}\n";
        std::ofstream(root / "data/never.lua") << "MiniGames = {RespawnTimeMin = 1e9, RespawnTimeMax = 1e9}\n";

        runtime->spawnScene = &scene;
        auto enemy = std::make_unique<OnRObject>(&textures, nullptr);
        enemy->scriptName = "enemy";
        enemy->variantsLoaded = {""};
        OnRObject* type = enemy.get();
        runtime->factoryTypes["enemy"] = std::move(enemy);
        auto made = std::make_unique<Stage>(runtime.get(), &cover, &hits, &skip, nullptr);
        stage = made.get();
        runtime->miniGames.push_back(std::move(made));
        runtime->restoreCheckpoint(nullptr);

        auto addPoint = [&](const std::string& layer) {
            SpawnPoint& sp = runtime->addSpawnPoint();
            sp.name = layer;
            sp.sceneLayer = layer;
            sp.defaultType = "enemy";
            sp.types.push_back({type, ""});
            return &sp;
        };
        for (int i = 0; i < kStagePoints; ++i) stagePoints.push_back(addPoint("STAGE(BENCH)"));
        SpawnPoint* a = addPoint("STAGE(A)");
        SpawnPoint* z = addPoint("STAGE(Z)");

        runtime->startMiniGame(stage);
        Stage::Setup setup;
        setup.name = "BENCH";
        setup.duration = kForever;
        stage->start(setup);
        for (int i = 0; i < kStagePoints / 2; ++i) stagePoints[size_t(i)]->spawn(0, false, false);

        // The configuration files are read relative to the working folder.
        const fs::path previous = fs::current_path();
        fs::current_path(root);
        stage->onLevelLoadedFrom("data/now.lua");
        for (int i = 0; i < kStagePoints / 2; ++i) stage->enemyDied(stagePoints[size_t(i)], false);
        for (int i = 0; i < kRecords - kStagePoints / 2 - kStagePoints / 2; ++i)
            stage->enemyDied(stagePoints[size_t(i)], false);
        stage->onLevelLoadedFrom("data/never.lua");
        fs::current_path(previous);
        for (int i = kStagePoints / 2; i < kStagePoints; ++i) stage->enemyDied(stagePoints[size_t(i)], false);
        for (int i = 0; i < kRecords; ++i) {
            stage->enemyDied(a, false);
            stage->enemyDied(z, false);
        }
        for (int i = 0; i < kCoverSpawns; ++i)
            stage->addCoverSpawn({"STAGE(BENCH)", "STAGE(BENCH)", i % 3, "no_node", kForever});
    }
    ~StageLevel()
    {
        runtime.reset();
        gameFrameTime = savedFrameTime;
        std::error_code ignored;
        fs::remove_all(root, ignored);
    }

    // The stage as built: three groups of 50, 20 enemies, the cover spawns, still running.
    bool intact(benchmark::State& state) const
    {
        const auto& groups = stage->groups();
        bool ok = groups.size() == 3 && stage->coverSpawns().size() == size_t(kCoverSpawns) &&
                  runtime->activeMiniGame() == stage;
        for (const auto& [name, records] : groups) ok = ok && records.size() == size_t(kRecords);
        int occupied = 0;
        for (const SpawnPoint* sp : stagePoints) occupied += sp->isEmpty() ? 0 : 1;
        ok = ok && occupied == kStagePoints / 2 && stage->stagePoints().size() == size_t(kStagePoints);
        if (!ok) state.SkipWithError("the stage is not the one built");
        return ok;
    }
};

void BM_StageUpdate(benchmark::State& state)
{
    StageLevel level;
    if (!level.intact(state)) return;
    for (auto _ : state) benchmark::DoNotOptimize(level.stage->update());
    level.intact(state);
}
BENCHMARK(BM_StageUpdate);

// The group BENCH's records and the cover spawns' sides and times, stepped in a plain loop.
void BM_StageUpdatePlain(benchmark::State& state)
{
    StageLevel level;
    if (!level.intact(state)) return;
    struct Record {
        SpawnPoint* spawnPoint;
        float timer, delay;
    };
    std::vector<Record> records;
    for (const Stage::RespawnRecord& r : level.stage->groups().at("BENCH"))
        records.push_back({r.spawnPoint, r.timer, r.delay});
    std::vector<std::pair<int, float>> coverSpawns;
    for (const Stage::CoverSpawn& c : level.stage->coverSpawns()) coverSpawns.emplace_back(c.side, c.time);
    std::array<float, 3> held{};
    float elapsed = 0;
    const float step = gameFrameTime;
    for (auto _ : state) {
        elapsed += step;
        for (Record& r : records) {
            if (r.spawnPoint->isEmpty()) r.timer += step;
            if (r.timer >= r.delay && elapsed < kForever) r.spawnPoint->spawn(0, false, false);
        }
        held[0] += step;
        int due = 0;
        for (const auto& [side, time] : coverSpawns) due += held[size_t(side)] >= time ? 1 : 0;
        benchmark::DoNotOptimize(due);
        benchmark::DoNotOptimize(records.data());
    }
    level.intact(state);
}
BENCHMARK(BM_StageUpdatePlain);

void BM_StageSaveRestore(benchmark::State& state)
{
    StageLevel level;
    if (!level.intact(state)) return;
    StateStore store;
    for (auto _ : state) {
        store.clear();
        level.stage->save(store);
        store.rewind();
        // The links the spawn points' own restore makes before the stage reads its keys.
        for (SpawnPoint& sp : level.runtime->spawnPoints) store.setLink(uintptr_t(&sp), uintptr_t(&sp));
        level.stage->reset(&store, false);
    }
    level.intact(state);
}
BENCHMARK(BM_StageSaveRestore);

// The same values as bytes: the stage's numbers and flags, each group's name and records, the
// points' keys, the construct pairs, the texts and the cover spawns; then read back into a copy.
void BM_StageSaveRestorePlain(benchmark::State& state)
{
    StageLevel level;
    if (!level.intact(state)) return;
    const Stage& stage = *level.stage;
    // A fresh vector each time, as each save has a fresh store.
    std::vector<uint8_t> bytes;
    auto put = [&](const void* value, size_t size) {
        const auto* p = static_cast<const uint8_t*>(value);
        bytes.insert(bytes.end(), p, p + size);
    };
    auto putText = [&](const std::string& text) {
        const uint32_t size = uint32_t(text.size());
        put(&size, 4);
        put(text.data(), text.size());
    };
    struct Copy {
        float multiplier = 0, countdown = 0, duration = 0, elapsed = 0;
        bool cameraActive = false, inCover = false, running = false;
        std::array<int, 4> timers{}, counters{};
        std::vector<std::pair<std::string, std::vector<Stage::RespawnRecord>>> groups;
        std::vector<SpawnPoint*> points;
        std::vector<std::pair<SpawnPoint*, int>> constructs;
        std::string name;
        std::vector<Stage::CoverSpawn> coverSpawns;
    } copy;
    for (auto _ : state) {
        bytes = std::vector<uint8_t>();
        const float multiplier = stage.multiplier(), countdown = stage.endCountdown(), duration = stage.duration(),
                    elapsed = stage.elapsed();
        const bool cameraActive = stage.cameraActive(), inCover = stage.inCover(), running = stage.running();
        put(&multiplier, 4);
        put(&countdown, 4);
        put(&cameraActive, 1);
        put(&duration, 4);
        put(stage.sideTimers().data(), 16);
        put(&inCover, 1);
        put(stage.invulnerability().data(), 16);
        const uint32_t groupCount = uint32_t(stage.groups().size());
        put(&groupCount, 4);
        for (const auto& [name, records] : stage.groups()) {
            putText(name);
            const uint32_t count = uint32_t(records.size());
            put(&count, 4);
            for (const Stage::RespawnRecord& r : records) {
                put(&r.active, 1);
                put(&r.timer, 4);
                put(&r.delay, 4);
                const uint64_t key = uintptr_t(r.spawnPoint);
                put(&key, 8);
            }
        }
        const uint32_t pointCount = uint32_t(stage.stagePoints().size());
        put(&pointCount, 4);
        for (const SpawnPoint* sp : stage.stagePoints()) {
            const uint64_t key = uintptr_t(sp);
            put(&key, 8);
        }
        const uint32_t pairCount = uint32_t(stage.constructDeaths().size());
        put(&pairCount, 4);
        for (const auto& [sp, deaths] : stage.constructDeaths()) {
            const uint64_t key = uintptr_t(sp);
            put(&key, 8);
            put(&deaths, 4);
        }
        put(&running, 1);
        putText(stage.stageName());
        put(&elapsed, 4);
        const uint32_t spawnCount = uint32_t(stage.coverSpawns().size());
        put(&spawnCount, 4);
        for (const Stage::CoverSpawn& c : stage.coverSpawns()) {
            putText(c.pointA);
            putText(c.pointB);
            put(&c.side, 4);
            putText(c.coverNode);
            put(&c.time, 4);
        }

        // Back.
        size_t at = 0;
        auto get = [&](void* value, size_t size) {
            std::memcpy(value, bytes.data() + at, size);
            at += size;
        };
        auto getText = [&](std::string& text) {
            uint32_t size = 0;
            get(&size, 4);
            text.assign(reinterpret_cast<const char*>(bytes.data() + at), size);
            at += size;
        };
        auto getKey = [&]() {
            uint64_t key = 0;
            get(&key, 8);
            return reinterpret_cast<SpawnPoint*>(uintptr_t(key));
        };
        uint32_t count = 0;
        get(&copy.multiplier, 4);
        get(&copy.countdown, 4);
        get(&copy.cameraActive, 1);
        get(&copy.duration, 4);
        get(copy.timers.data(), 16);
        get(&copy.inCover, 1);
        get(copy.counters.data(), 16);
        get(&count, 4);
        copy.groups.resize(count);
        for (auto& [name, records] : copy.groups) {
            getText(name);
            get(&count, 4);
            records.resize(count);
            for (Stage::RespawnRecord& r : records) {
                get(&r.active, 1);
                get(&r.timer, 4);
                get(&r.delay, 4);
                r.spawnPoint = getKey();
            }
        }
        get(&count, 4);
        copy.points.resize(count);
        for (SpawnPoint*& sp : copy.points) sp = getKey();
        get(&count, 4);
        copy.constructs.resize(count);
        for (auto& [sp, deaths] : copy.constructs) {
            sp = getKey();
            get(&deaths, 4);
        }
        get(&copy.running, 1);
        getText(copy.name);
        get(&copy.elapsed, 4);
        get(&count, 4);
        copy.coverSpawns.resize(count);
        for (Stage::CoverSpawn& c : copy.coverSpawns) {
            getText(c.pointA);
            getText(c.pointB);
            get(&c.side, 4);
            getText(c.coverNode);
            get(&c.time, 4);
        }
        benchmark::DoNotOptimize(copy);
    }
    if (copy.groups.size() != 3 || copy.points.size() != size_t(kStagePoints))
        state.SkipWithError("the copy lost values");
}
BENCHMARK(BM_StageSaveRestorePlain);

}  // namespace
