// The level frame against the same parts called directly, in the same order, from one plain
// function: 200 spawned objects walking their paths, 100 delayed messages (ten of them due each
// frame), 50 queued script messages, 20 sound fades and 10 mechanics.
#include <benchmark/benchmark.h>

#include <lua.hpp>

#include <deque>
#include <memory>
#include <vector>

#include "bench/physics_only_scene.h"
#include "engine/core/loop/stat_counter_table.h"
#include "engine/core/scripting/script_runner.h"
#include "engineslowlevel/corelib/common/timer.h"
#include "game/onr/camera/onr_camera.h"
#include "game/onr/onr_object.h"
#include "game/onr/onr_system.h"
#include "game/onr/spawn/spawn_point.h"
#include "game/scene/level_runtime_links.h"
#include "game/scene/objects/object_messages.h"

namespace {

// Measures what the runtime's own frame costs over the work it contains. FrameLevel builds the
// same level for both benchmarks, and prepareFrame hands each frame's messages to callbacks, so
// that one benchmark fills the runtime's queues and the other its own lists. BM_LevelFrame then
// calls frame(), while BM_LevelFramePlain runs the steps by hand on the same kind of runtime. A
// run is kFrames frames long and starts with a rewind outside the measured time. Both end with the
// same checks that the messages were delivered and the walkers moved.
constexpr int kWalkers = 200, kKeys = 600, kDelayed = 100, kDuePerFrame = 10, kQueued = 50, kFades = 20,
              kMechanics = 10;

class CountingMechanic : public ExternalMechanic {
public:
    void update() override { ++updates; }
    void draw() override {}
    void restore(StateStore*) override {}
    void save(StateStore&) override {}
    void onLevelLoaded() override {}
    void clearLevelData() override {}
    void registerCommands(OnRSystem&) override {}
    int updates = 0;
};

// A bare runtime with kWalkers spawn points, each with one object without AI on its own path,
// the mechanics, the fades (of channels without a voice: each is looked up and stays) and the
// delayed messages that are not due during the run.
struct FrameLevel {
    bench_support::PhysicsOnlyScene scene;
    DummyResourceManager textures;
    std::unique_ptr<OnRSystem> runtime = std::make_unique<OnRSystem>();
    std::unique_ptr<OnRObject> type = std::make_unique<OnRObject>(&textures, nullptr);
    std::vector<OnRObjectInstance*> walkers;

    FrameLevel()
    {
        // Static because the registered pointer outlives this constructor: BM_LevelFramePlain
        // fetches it again through spawnedObjectsCounter(). Both benchmarks share the one counter.
        static Ozra::StatCounter spawned{0, "game.spawned objs", 0};
        setSpawnedObjectsCounter(&spawned);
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
                m(0, 3) = float(k) * 0.05f;
                m(1, 3) = float(p);
                // A key's distance equals its x, so a walker's progress along the path can be read
                // from its transform's x. Each path has its own y, which keeps the walkers on
                // parallel lines.
                sp.keys.push_back({m, float(k) * 0.05f});
            }
            // The last key is number 599, so the path is 599 * 0.05 = 29.95 long.
            sp.pathLength = sp.keys.back().distance;
            // The object exists only once the point has spawned, so elements[0] must be read after
            // this call.
            sp.spawn(-1, true, false);
            walkers.push_back(sp.elements[0].object);
        }
        for (int i = 0; i < kMechanics; ++i) runtime->mechanics.emplace_back(new CountingMechanic);
        for (int i = 0; i < kFades; ++i) runtime->soundFades[1000 + i] = {0.001f, 1e9f};
    }
    // The type is declared after the runtime and would be destroyed before it, while the spawn
    // points still point at it. Resetting the runtime here turns that order round.
    ~FrameLevel() { runtime.reset(); }

    // Back to the path's start, so every run walks the same stretch.
    void rewind()
    {
        // At 0.02 a frame a walker covers 29.95 in about 1,500 frames, or some 50 runs. Without
        // the reset, longer measurements would have it at the path's end.
        for (SpawnPoint& sp : runtime->spawnPoints) sp.resetProgress();
    }
    // The messages that wait through the run.
    std::vector<MessageToSendInfo> waiting() const
    {
        std::vector<MessageToSendInfo> list;
        // 90 messages wait and 10 more fall due each frame, which makes up the kDelayed messages
        // that a frame walks over.
        for (int i = 0; i < kDelayed - kDuePerFrame; ++i)
            list.push_back({1e9f, "later", walkers[size_t(i % kWalkers)], nullptr, -1});
        return list;
    }
    // This frame's walking step and messages, as the level's scripts would queue them.
    template <class QueueDelayed, class QueueScript>
    void prepareFrame(int frame, QueueDelayed&& queueDelayed, QueueScript&& queueScript)
    {
        // The step is set again for each walker before every frame. Thirty frames of 0.02 make
        // 0.6, which is why the benchmarks expect an x of at least 0.5 at the end.
        for (OnRObjectInstance* o : walkers) o->distance = {0.02f, 0, 0};
        // A delay of 0 is already due, so these go out in the frame that queued them. The targets
        // shift with the frame number and wrap at kWalkers.
        for (int i = 0; i < kDuePerFrame; ++i)
            queueDelayed(MessageToSendInfo{0.0f, "now", walkers[size_t((frame + i) % kWalkers)], nullptr, -1});
        for (int i = 0; i < kQueued; ++i) queueScript(walkers[size_t((frame * 7 + i) % kWalkers)]);
    }
};

// One benchmark iteration is this many frames, so the reported time is for 30 frames, not one.
constexpr int kFrames = 30;

void BM_LevelFrame(benchmark::State& state)
{
    FrameLevel level;
    OnRSystem& runtime = *level.runtime;
    runtime.delayedMessages = level.waiting();
    const Ozra::ScriptParams none;
    for (auto _ : state) {
        state.PauseTiming();
        level.rewind();
        state.ResumeTiming();
        for (int f = 0; f < kFrames; ++f) {
            level.prepareFrame(
                f, [&](const MessageToSendInfo& m) { runtime.queueMessage(m); },
                [&](OnRObjectInstance* target) { runtime.queueScriptMessage(nullptr, target, "hit", none); });
            runtime.frame();
        }
    }
    // Just the 90 waiting messages may be left. A script message still queued means that the last
    // frame ran out of its time budget.
    if (runtime.delayedMessages.size() != size_t(kDelayed - kDuePerFrame) || !runtime.scriptMessages.empty())
        state.SkipWithError("messages were not delivered as the frame should");
    if (level.walkers[0]->getTransform()(0, 3) < 0.5f) state.SkipWithError("the walkers did not move");
}
BENCHMARK(BM_LevelFrame)->Unit(benchmark::kMicrosecond);

// The same steps written out: the runtime's fades and time scale, the message walks over the
// bench's own lists, the timeline, the spawn points and the counter, the camera, the mechanics.
void BM_LevelFramePlain(benchmark::State& state)
{
    FrameLevel level;
    OnRSystem& runtime = *level.runtime;
    std::vector<MessageToSendInfo> delayed = level.waiting();
    std::deque<QueuedScriptMessage> queued;
    const Ozra::ScriptParams none;
    // Read after FrameLevel is built, since its constructor registers the counter.
    Ozra::StatCounter* spawned = spawnedObjectsCounter();
    lua_State* lua = Ozra::getLuaState();
    int delivered = 0;
    for (auto _ : state) {
        state.PauseTiming();
        level.rewind();
        state.ResumeTiming();
        for (int f = 0; f < kFrames; ++f) {
            level.prepareFrame(
                f, [&](const MessageToSendInfo& m) { delayed.push_back(m); },
                [&](OnRObjectInstance* target) { queued.push_back({nullptr, target, "hit", none}); });
            ++runtime.framesSinceScaleChange;
            ++runtime.frameCount;
            runtime.updateSoundFades();
            runtime.updateTimeScale();
            for (size_t i = 0; i < delayed.size();) {
                // The delay is tested before it is lowered, so a message that drops below zero
                // here goes out on the next frame: 0.01 becomes about -0.023 now and is delivered
                // then.
                if (delayed[i].delay > 0) {
                    delayed[i].delay -= gameFrameTime;
                    ++i;
                    continue;
                }
                MessageToSendInfo due = std::move(delayed[i]);
                // The last message fills the gap and i stays put, so the moved one is looked at in
                // the same pass. With due messages at 90 to 99 the order is 90, 99, 98 and so on
                // down to 91. The test avoids moving the last element onto itself.
                if (i + 1 < delayed.size()) delayed[i] = std::move(delayed.back());
                delayed.pop_back();
                // A target without AI gets nothing. A message that was not delivered gives up its
                // Lua registry reference here; -1 marks one that has none, as with all the
                // messages of this bench.
                if (due.target && due.target->ai && sendObjectMessage(due.target, due.message, {}, due.value))
                    ++delivered;
                else if (due.value != -1)
                    luaL_unref(lua, LUA_REGISTRYINDEX, due.value);
            }
            const double start = double(Ozra::clockMicroseconds()) / 1000.0;
            while (!queued.empty()) {
                QueuedScriptMessage m = std::move(queued.front());
                queued.pop_front();
                if (sendObjectMessage(m.target, m.type, m.params, -1)) ++delivered;
                // The budget is tested after a message is sent, so at least one goes out each
                // frame even when it is slow. The rest stay queued for the next frame.
                if (double(Ozra::clockMicroseconds()) / 1000.0 - start > OnRSystem::kMessageBudgetMs) break;
            }
            benchmark::DoNotOptimize(runtime.deletionQueue.empty());
            runtime.timeline.update();
            size_t held = 0;
            for (SpawnPoint& sp : runtime.spawnPoints) {
                sp.update(true);
                held += sp.elements.size();
            }
            if (spawned) spawned->value = int32_t(held);
            // The camera takes the timeline's clock and step, so it has to come after
            // timeline.update().
            runtime.camera->update(runtime.timeline.clock(), runtime.timeline.clockDelta());
            for (auto& mechanic : runtime.mechanics) mechanic->update();
            ++runtime.updatesSinceScaleChange;
            // A static counter, shared by all runtimes of the process, unlike the counters above.
            ++OnRSystem::frameNumber;
        }
    }
    benchmark::DoNotOptimize(delivered);
    if (delayed.size() != size_t(kDelayed - kDuePerFrame) || !queued.empty())
        state.SkipWithError("messages were not delivered as the frame should");
    if (level.walkers[0]->getTransform()(0, 3) < 0.5f) state.SkipWithError("the walkers did not move");
}
BENCHMARK(BM_LevelFramePlain)->Unit(benchmark::kMicrosecond);

}  // namespace
