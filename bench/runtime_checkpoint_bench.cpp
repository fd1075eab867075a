// The runtime's checkpoint: saveCheckpoint then restoreCheckpoint of a level with 200 spawned
// objects, 100 delayed messages with tables, 50 collision listeners and a 1,000-entry LS script,
// against a plain loop copying the same values into one byte vector and back; beside it the
// participants' saves and restores alone (the timeline, the spawn points with their objects, the
// camera), which split the time between them and the runtime's own entries.
#include <benchmark/benchmark.h>

#include <lua.hpp>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "bench/physics_only_scene.h"
#include "engine/core/scripting/script_runner.h"
#include "engine/core/scripting/state_store.h"
#include "game/onr/camera/onr_camera.h"
#include "game/onr/onr_object.h"
#include "game/onr/onr_system.h"
#include "game/onr/spawn/spawn_point.h"
#include "game/onr/timeline/command_obj.h"
#include "game/scene/level_runtime_links.h"

namespace {

// Times three ways of taking a level's state out and putting it back: the runtime's checkpoint,
// the participants alone through a StateStore, and a plain byte vector written by put and read by
// take. Each run builds its own CheckpointLevel, and its iterations follow one another on that
// level, each starting from what the one before left. intact() looks at the outcome once, after
// the timed loop. The counts depend on each other: listeners sit on walker(i * 4), so 50 of them
// reach index 196, which must stay below kWalkers.
constexpr int kWalkers = 200, kKeys = 60, kDelayed = 100, kListeners = 50, kEntries = 1000;

// CMD(x): does nothing; the script only needs entries.
class NothingCOI : public CommandObjInstance {
public:
    void execute() override {}
};

class NothingCO : public CommandObj {
public:
    CommandObjInstance* parse(const std::string&) override { return new NothingCOI; }
};

// Formats a time as minutes, seconds and hundredths, two digits each: 7325 gives 7325 / 6000 = 1,
// 73 % 60 = 13 and 25, so "01.13.25". The last script entry, at 999 * 3 = 2997, becomes
// "00.29.97".
std::string timeField(int hundredths)
{
    char text[16];
    std::snprintf(text, sizeof text, "%02d.%02d.%02d", hundredths / 6000, hundredths / 100 % 60, hundredths % 100);
    return text;
}

// A bare runtime: kWalkers spawn points with one object each (no AI) on a short path, every
// fourth of them a collision listener, the delayed messages (each with a table) to them, and the
// timeline on a script of kEntries entries, a third of the way through.
struct CheckpointLevel {
    bench_support::PhysicsOnlyScene scene;
    DummyResourceManager textures;
    NothingCO command;
    // The runtime is made before the type, so by default it would also be destroyed after it; the
    // destructor changes that order.
    std::unique_ptr<OnRSystem> runtime = std::make_unique<OnRSystem>();
    std::unique_ptr<OnRObject> type = std::make_unique<OnRObject>(&textures, nullptr);

    CheckpointLevel()
    {
        gameFrameTime = 1.0f / 30.0f;
        gameStepRate = 30;
        runtime->spawnScene = &scene;
        type->scriptName = "walker";
        type->animations.resize(1);
        type->animations[0].name = "ALL";
        for (int p = 0; p < kWalkers; ++p) {
            SpawnPoint& sp = runtime->addSpawnPoint();
            sp.defaultType = "walker";
            sp.types.push_back({type.get(), ""});
            for (int k = 0; k < kKeys; ++k) {
                Ozra::float3x4 m = Ozra::float3x4::identity();
                m(0, 3) = float(k) * 0.5f;
                m(1, 3) = float(p);
                sp.keys.push_back({m, float(k) * 0.5f});
            }
            // The keys lie 0.5 apart, so the path is as long as the last key's distance, 59 * 0.5
            // = 29.5. This has to follow the loop that fills the keys.
            sp.pathLength = sp.keys.back().distance;
            sp.startFrame = 0;
            sp.endFrame = float(kKeys - 1);
            sp.spawn(-1, true, false);
        }
        lua_State* L = Ozra::getLuaState();
        for (int i = 0; i < kDelayed; ++i) {
            // Builds {type = "Later", n = i}. Each lua_setfield pops its value and leaves the
            // table on top; luaL_ref below pops the table and returns a registry number for it, so
            // the Lua stack is level again after each round.
            lua_createtable(L, 0, 2);
            lua_pushstring(L, "Later");
            lua_setfield(L, -2, "type");
            lua_pushinteger(L, i);
            lua_setfield(L, -2, "n");
            // The delay of 1e9 keeps the messages from falling due during the run, so the list
            // keeps its length.
            runtime->queueMessage(MessageToSendInfo{1e9f, "Later", walker(i % kWalkers), nullptr,
                                                    luaL_ref(L, LUA_REGISTRYINDEX)});
        }
        for (int i = 0; i < kListeners; ++i) runtime->setReceivesCollisionMessages(walker(i * 4), true, 1.0f);
        runtime->timeline.addCommand("CMD", &command);
        std::vector<std::string> lines;
        for (int i = 0; i < kEntries; ++i) lines.push_back(timeField(i * 3) + "CMD(" + std::to_string(i) + ")");
        runtime->timeline.loadLines("bench.ls", lines);
        runtime->timeline.reset(runtime->objects, nullptr);
        // 300 updates at 1/30 s make 10 s of a script whose last entry is at 29.97 s.
        for (int u = 0; u < 300; ++u) runtime->timeline.update();
        runtime->requestSlowMotion(0.5f, true, -1, 1.0f);
        runtime->statistics.assign(2, {{"kills", 3}, {"hits", 9}});
    }
    // Without this reset the members would go in reverse order, type first, while the runtime
    // still held objects made from it. The timeline was also given the address of command, which
    // outlives the runtime either way.
    ~CheckpointLevel() { runtime.reset(); }

    // Needs a spawn point that holds an object. The pointer should be fetched again after a
    // restore, because restored objects are made anew.
    OnRObjectInstance* walker(int i) const { return runtime->spawnPoints[size_t(i)].elements[0].object; }
    // The level as the benchmark found it: every spawn point still holds one object and, unless
    // only the participants were restored (the objects made anew take their messages and
    // listeners along), the messages and listeners are all there.
    bool intact(bool runtimeLists = true) const
    {
        // Stops at the first spawn point that lost its object or gained a second one, which would
        // mean that a restore added to the old state instead of replacing it.
        for (const SpawnPoint& sp : runtime->spawnPoints)
            if (sp.elements.size() != 1) return false;
        return !runtimeLists || (runtime->delayedMessages.size() == size_t(kDelayed) &&
                                 runtime->collisionReceivers.size() == size_t(kListeners));
    }
};

void BM_RuntimeCheckpoint(benchmark::State& state)
{
    CheckpointLevel level;
    OnRSystem& runtime = *level.runtime;
    for (auto _ : state) {
        runtime.saveCheckpoint();
        runtime.restoreCheckpoint(runtime.savedCheckpoint());
    }
    if (!level.intact()) state.SkipWithError("the restore did not bring the level back");
    state.counters["values"] = double(runtime.savedCheckpoint()->valueCount());
}
BENCHMARK(BM_RuntimeCheckpoint)->Unit(benchmark::kMicrosecond);

// The participants alone, in the runtime's order: what is left of the row above is the runtime's
// own entries (values, listeners, messages and their tables).
void BM_RuntimeCheckpointParticipants(benchmark::State& state)
{
    CheckpointLevel level;
    OnRSystem& runtime = *level.runtime;
    for (auto _ : state) {
        // A fresh store per iteration keeps values of earlier rounds out. It is filled completely,
        // rewound, and then read in the order of the saves.
        StateStore store;
        runtime.timeline.save(runtime.objects, store);
        for (SpawnPoint& sp : runtime.spawnPoints) sp.save(store);
        runtime.camera->save(store);
        store.rewind();
        // Given a store, reset takes the timeline's state from it; the constructor passes null to
        // start from the beginning.
        runtime.timeline.reset(runtime.objects, &store);
        for (SpawnPoint& sp : runtime.spawnPoints) sp.restore(&store);
        runtime.camera->restore(&store);
        benchmark::DoNotOptimize(store.valueCount());
    }
    if (!level.intact(false)) state.SkipWithError("the restore did not bring the level back");
}
BENCHMARK(BM_RuntimeCheckpointParticipants)->Unit(benchmark::kMicrosecond);

// Appends the raw bytes of a value. memcpy needs no alignment, so values can follow each other
// without padding, but T has to be trivially copyable.
template <class T>
void put(std::vector<uint8_t>& out, const T& value)
{
    const size_t at = out.size();
    out.resize(at + sizeof value);
    std::memcpy(out.data() + at, &value, sizeof value);
}

// Reads a value at the offset and moves the offset past it. Nothing in the bytes tells types
// apart, so the calls must mirror those of put in order and width, and sizeof(T) bytes must be
// left. After an int32_t and a float the offset is 8.
template <class T>
T take(const std::vector<uint8_t>& in, size_t& at)
{
    T value;
    std::memcpy(&value, in.data() + at, sizeof value);
    at += sizeof value;
    return value;
}

// The same values through one byte vector: the runtime's own from and into its fields, the
// participants' as the blobs one save of theirs writes, copied out and back.
void BM_RuntimeCheckpointPlainCopy(benchmark::State& state)
{
    CheckpointLevel level;
    OnRSystem& runtime = *level.runtime;
    std::vector<std::vector<uint8_t>> participantValues;
    {
        StateStore store;
        runtime.timeline.save(runtime.objects, store);
        for (SpawnPoint& sp : runtime.spawnPoints) sp.save(store);
        runtime.camera->save(store);
        store.rewind();
        // A key of 0 ends the walk. Each blob is copied, because the span is a view into the
        // store, which is gone at the end of this block.
        while (const uintptr_t key = store.nextObject())
            for (size_t v = 0; v < store.valueCount(key); ++v) {
                const std::span<const uint8_t> blob = store.readBlob(key, int(v));
                participantValues.emplace_back(blob.begin(), blob.end());
            }
    }
    std::vector<std::vector<uint8_t>> readBack(participantValues.size());
    lua_State* L = Ozra::getLuaState();
    for (auto _ : state) {
        std::vector<uint8_t> bytes;
        put(bytes, runtime.timelineSlowMotionId);
        put(bytes, OnRSystem::nextShotId);
        put(bytes, OnRSystem::frameNumber);
        // Lengths go ahead of their elements, so the reader can resize a list before filling it.
        put(bytes, int32_t(runtime.pendingShots.size()));
        for (const auto& [shot, frame] : runtime.pendingShots) {
            put(bytes, shot);
            put(bytes, frame);
        }
        put(bytes, runtime.shotsFired[0]);
        put(bytes, runtime.shotsFired[1]);
        put(bytes, int32_t(runtime.statistics.size()));
        for (const auto& m : runtime.statistics) {
            // With kills and hits a map takes 4 bytes for its count, 4 + 5 + 4 for the first entry
            // and 4 + 4 + 4 for the second, 29 in all.
            put(bytes, int32_t(m.size()));
            for (const auto& [name, value] : m) {
                put(bytes, uint32_t(name.size()));
                bytes.insert(bytes.end(), name.begin(), name.end());
                put(bytes, value);
            }
        }
        put(bytes, runtime.activeMiniGameIndex);
        put(bytes, runtime.timeScale);
        put(bytes, int32_t(runtime.slowMotionRequests.size()));
        for (const auto& r : runtime.slowMotionRequests) put(bytes, r);
        put(bytes, runtime.rampingUp);
        put(bytes, runtime.activeSlowMotionRequest);
        put(bytes, OnRSystem::nextSlowMotionRequestId);
        put(bytes, runtime.checkpointFloat);
        put(bytes, runtime.updatesSinceScaleChange);
        put(bytes, runtime.framesSinceScaleChange);
        for (const std::vector<uint8_t>& v : participantValues) {
            put(bytes, uint32_t(v.size()));
            bytes.insert(bytes.end(), v.begin(), v.end());
        }
        put(bytes, int32_t(runtime.collisionReceivers.size()));
        for (const auto& [object, impulse] : runtime.collisionReceivers) {
            // The address itself is stored, so it has meaning only while this object lives; the
            // plain copy does not make objects anew.
            put(bytes, object);
            put(bytes, impulse);
        }
        put(bytes, int32_t(runtime.delayedMessages.size()));
        for (const MessageToSendInfo& m : runtime.delayedMessages) {
            put(bytes, m.delay);
            put(bytes, uint32_t(m.message.size()));
            bytes.insert(bytes.end(), m.message.begin(), m.message.end());
            put(bytes, m.target);
            put(bytes, m.spawnPoint);
            // Pushes the message's table and takes a second reference to the same table, so only
            // its number goes into the bytes. The first reference is still held, which makes the
            // second number a different one.
            lua_rawgeti(L, LUA_REGISTRYINDEX, m.value);
            put(bytes, luaL_ref(L, LUA_REGISTRYINDEX));
        }

        size_t at = 0;
        runtime.timelineSlowMotionId = take<int>(bytes, at);
        OnRSystem::nextShotId = take<int>(bytes, at);
        OnRSystem::frameNumber = take<int>(bytes, at);
        runtime.pendingShots.resize(size_t(take<int32_t>(bytes, at)));
        for (auto& [shot, frame] : runtime.pendingShots) {
            shot = take<int>(bytes, at);
            frame = take<int>(bytes, at);
        }
        runtime.shotsFired[0] = take<int>(bytes, at);
        runtime.shotsFired[1] = take<int>(bytes, at);
        runtime.statistics.resize(size_t(take<int32_t>(bytes, at)));
        for (auto& m : runtime.statistics) {
            // The map is emptied first, so a name that was not saved does not survive the read.
            m.clear();
            for (int32_t k = take<int32_t>(bytes, at); k > 0; --k) {
                const uint32_t length = take<uint32_t>(bytes, at);
                std::string name(reinterpret_cast<const char*>(bytes.data() + at), length);
                at += length;
                m[name] = take<int>(bytes, at);
            }
        }
        runtime.activeMiniGameIndex = take<int>(bytes, at);
        runtime.timeScale = take<float>(bytes, at);
        runtime.slowMotionRequests.resize(size_t(take<int32_t>(bytes, at)));
        for (auto& r : runtime.slowMotionRequests) r = take<OnRSystem::SlowMotionRequest>(bytes, at);
        runtime.rampingUp = take<bool>(bytes, at);
        runtime.activeSlowMotionRequest = take<int>(bytes, at);
        OnRSystem::nextSlowMotionRequestId = take<int>(bytes, at);
        runtime.checkpointFloat = take<float>(bytes, at);
        runtime.updatesSinceScaleChange = take<int>(bytes, at);
        runtime.framesSinceScaleChange = take<int64_t>(bytes, at);
        // No count was written for these blobs: readBack was sized to match participantValues
        // before the loop.
        for (std::vector<uint8_t>& v : readBack) {
            const uint32_t length = take<uint32_t>(bytes, at);
            v.assign(bytes.data() + at, bytes.data() + at + length);
            at += length;
        }
        runtime.collisionReceivers.clear();
        for (int32_t p = take<int32_t>(bytes, at); p > 0; --p) {
            auto* object = take<ScriptedObjInstance*>(bytes, at);
            runtime.collisionReceivers[object] = take<float>(bytes, at);
        }
        const int32_t messages = take<int32_t>(bytes, at);
        for (int32_t i = 0; i < messages; ++i) {
            // The entries are overwritten in place without a resize, which works because the list
            // has not changed since it was written.
            MessageToSendInfo& m = runtime.delayedMessages[size_t(i)];
            m.delay = take<float>(bytes, at);
            const uint32_t length = take<uint32_t>(bytes, at);
            m.message.assign(reinterpret_cast<const char*>(bytes.data() + at), length);
            at += length;
            m.target = take<ScriptedObjInstance*>(bytes, at);
            m.spawnPoint = take<SpawnPoint*>(bytes, at);
            // The copy's table reference takes the place of the message's, which goes.
            luaL_unref(L, LUA_REGISTRYINDEX, m.value);
            // Each round takes one reference and drops one per message, so the registry does not
            // grow with the iterations.
            m.value = take<int>(bytes, at);
        }
        benchmark::DoNotOptimize(readBack.data());
    }
    if (!level.intact()) state.SkipWithError("the copy lost part of the level");
}
BENCHMARK(BM_RuntimeCheckpointPlainCopy)->Unit(benchmark::kMicrosecond);

}  // namespace
