#include <gtest/gtest.h>

#include <lua.hpp>

#include <memory>
#include <string>
#include <typeindex>
#include <typeinfo>
#include <vector>

#include "engine/core/loop/stat_counter_table.h"
#include "engine/render/render_system.h"
#include "game/onr/onr_object.h"
#include "game/onr/onr_system.h"
#include "game/onr/timeline/builtin_commands.h"
#include "game/onr/timeline/level_object_commands.h"
#include "game/onr/timeline/scene_commands.h"
#include "game/onr/timeline/slow_motion_commands.h"
#include "game/onr/timeline/spawn_commands.h"
#include "tests/game/onr/camera/camera_fixtures.h"

namespace {

// What happened in a frame, in order: the scripts' "LOG" calls and the fakes' own lines.
std::vector<std::string> g_log;

int logFromScript(lua_State* L)
{
    g_log.emplace_back(luaL_checkstring(L, 1));
    return 0;
}

// Each message is kept in the object's "got" and said to LOG.
const char* kCrateClass = R"(
Crate = {} Crate.__index = Crate
function Crate:Create(name) return setmetatable({ got = {} }, Crate) end
function Crate:OnMessage(sender, p) self.got[#self.got + 1] = p.type LOG('message ' .. p.type) end
function Crate:EndAnimation() return 1, 'ALL' end
)";

class LoggingMechanic : public ExternalMechanic {
public:
    void update() override { g_log.emplace_back("mechanic"); }
    void draw() override { g_log.emplace_back("mechanic draw"); }
    void restore(StateStore*) override {}
    void save(StateStore&) override {}
    void onLevelLoaded() override {}
    void clearLevelData() override {}
    void registerCommands(OnRSystem&) override {}
};

// Finishes on its n-th update.
class EndingMiniGame : public MiniGame {
public:
    explicit EndingMiniGame(int updates) : left_(updates) {}
    std::string name() const override { return "ending"; }
    bool update() override
    {
        g_log.emplace_back("minigame");
        return --left_ > 0;
    }
    void draw() override { g_log.emplace_back("minigame draw"); }
    void reset(StateStore*, bool) override {}
    void save(StateStore&) override {}
    void onLevelLoaded() override {}
    void registerCommands(OnRSystem&) override {}

private:
    int left_;
};

// A level object whose death queues the deletion of another, as a construct's would.
class ChainedObject : public OnRObjectInstance {
public:
    using OnRObjectInstance::OnRObjectInstance;
    ~ChainedObject() override
    {
        g_log.emplace_back("deleted");
        if (next) runtime->queueObjectDeletion(next);
    }
    ScriptedObjInstance* next = nullptr;
};

// A bare runtime over the camera rig's type, whose objects have the AI "patrol" of the class Crate.
struct LevelFrame : camera_test::Rig {
    float savedFrameTime = gameFrameTime;

    LevelFrame()
    {
        g_log.clear();
        lua_register(L, "LOG", &logFromScript);
        folder.write("data/ai/crate.lua", kCrateClass);
        rigType->scriptName = "rig";
        rigType->layerNames = {"default"};
        rigType->layerGroups = {{0}};
        rigType->addAiScriptType("rig_patrol", "patrol", new OnRAiScripType("data/ai/crate.lua", "Crate"));
        runtime->spawnScene = &scene;
    }
    ~LevelFrame() override
    {
        runtime.reset();
        gameFrameTime = savedFrameTime;
        Ozra::renderSystem().timeScale = 1.0f;
    }

    // A level object owned by the runtime, as the level's models are.
    template <class T = OnRObjectInstance>
    T* make()
    {
        const OnRAiParam param{nullptr, runtime.get()};
        auto* o = new T(&scene, rigType.get(), std::vector<ExternalCleaner*>{}, "", "patrol", &param);
        runtime->objects.push_back(o);
        return o;
    }
    std::string got(const ScriptedObjInstance* o) { return globalText("table.concat(" + o->ai->name + ".got, ',')"); }
    // Frames until the object has a message, at most limit; limit + 1 when none came.
    int framesUntilMessage(const ScriptedObjInstance* o, int limit)
    {
        for (int n = 1; n <= limit; ++n) {
            runtime->frame();
            if (!got(o).empty()) return n;
        }
        return limit + 1;
    }
    // A registry reference to a fresh table { type = name }, as "SendMsgAfterTime" makes.
    int tableRef(const std::string& name)
    {
        lua_newtable(L);
        lua_pushstring(L, name.c_str());
        lua_setfield(L, -2, "type");
        return luaL_ref(L, LUA_REGISTRYINDEX);
    }
    bool refHoldsTable(int ref)
    {
        lua_rawgeti(L, LUA_REGISTRYINDEX, ref);
        const bool table = lua_istable(L, -1);
        lua_pop(L, 1);
        return table;
    }
};

// One frame: the delayed message, the queued one, the deletion, the mini-game (which holds the
// LS clock), then the mechanics; the counters step once a frame.
TEST_F(LevelFrame, OneFrameRunsItsStepsInOrder)
{
    OnRObjectInstance* crate = make();
    runtime->mechanics.emplace_back(new LoggingMechanic);
    auto* game = new EndingMiniGame(1);
    runtime->miniGames.emplace_back(game);
    runtime->startMiniGame(game);
    runtime->queueMessage({0.0f, "Ping", crate, nullptr, -1});
    runtime->queueScriptMessage(nullptr, crate, "Queued", {});
    runtime->queueObjectDeletion(make<ChainedObject>());
    // Start-up's counter, as it hands it to the level code.
    static Ozra::StatCounter spawned;
    spawned = {0, "game.spawned objs", 0};
    setSpawnedObjectsCounter(&spawned);
    SpawnPoint& spawnPoint = runtime->addSpawnPoint();
    spawnPoint.lifetime = -1;
    spawnPoint.addElement(new SpScriptedObjInstance(runtime.get(), rigType.get(), &spawnPoint, "", "patrol"));
    g_log.clear();
    const int frameNumber = OnRSystem::frameNumber;

    runtime->frame();
    EXPECT_EQ(g_log, (std::vector<std::string>{"message Ping", "message Queued", "deleted", "minigame", "mechanic"}));
    EXPECT_EQ(runtime->timeline.clock(), 0.0f);
    runtime->frame();
    EXPECT_GT(runtime->timeline.clock(), 0.0f);
    EXPECT_EQ(runtime->frameCount, 2);
    EXPECT_EQ(runtime->framesSinceScaleChange, 2);
    EXPECT_EQ(runtime->updatesSinceScaleChange, 2);
    EXPECT_EQ(OnRSystem::frameNumber, frameNumber + 2);
    EXPECT_EQ(runtime->messagesDelivered, 1);
    EXPECT_EQ(runtime->queuedMessagesDelivered, 1);
    EXPECT_EQ(runtime->objectsDeleted, 1);
    ASSERT_NE(spawnedObjectsCounter(), nullptr);
    EXPECT_STREQ(spawnedObjectsCounter()->name, "game.spawned objs");
    EXPECT_EQ(spawnedObjectsCounter()->value, 1);
    setSpawnedObjectsCounter(nullptr);
}

// A message of one game second arrives after about 30 frames at rest and about 60 at half speed.
TEST_F(LevelFrame, ADelayedMessageWaitsOneGameSecondAtTheTimeScale)
{
    const struct {
        float scale;
        int frames;
    } cases[] = {{1.0f, 30}, {0.5f, 60}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.scale);
        OnRObjectInstance* crate = make();
        // Held at the scale from the start: no ramp.
        runtime->requestSlowMotion(c.scale, true, -1, 0.5f);
        runtime->timeScale = c.scale;
        gameFrameTime = (1.0f / 30.0f) * c.scale;
        runtime->queueMessage(1.0f, crate, "Late", -1);
        const int frames = framesUntilMessage(crate, 2 * c.frames);
        EXPECT_GE(frames, c.frames);
        EXPECT_LE(frames, c.frames + 2);
        runtime->cancelSlowMotion(-1);
    }
}

// Due delayed messages leave by swapping with the last: the message moved into a delivered one's
// place is looked at next, so A, B (not due), C and D arrive as A, D, C.
TEST_F(LevelFrame, DueDelayedMessagesLeaveBySwappingWithTheLast)
{
    OnRObjectInstance* crate = make();
    const std::pair<float, const char*> queued[] = {{0.0f, "A"}, {0.5f, "B"}, {0.0f, "C"}, {0.0f, "D"}};
    for (const auto& [delay, name] : queued) runtime->queueMessage(delay, crate, name, -1);
    runtime->frame();
    EXPECT_EQ(got(crate), "A,D,C");
    ASSERT_EQ(runtime->delayedMessages.size(), 1u);
    EXPECT_EQ(runtime->delayedMessages[0].message, "B");
}

// Paused, the delayed messages keep their delays and the queue waits; resumed, both go on.
TEST_F(LevelFrame, PausedMessagesKeepTheirDelay)
{
    OnRObjectInstance* crate = make();
    runtime->queueMessage(1.0f, crate, "Late", -1);
    runtime->queueScriptMessage(nullptr, crate, "Queued", {});
    runtime->pause();
    for (int i = 0; i < 60; ++i) runtime->frame();
    ASSERT_EQ(runtime->delayedMessages.size(), 1u);
    EXPECT_EQ(runtime->delayedMessages[0].delay, 1.0f);
    EXPECT_EQ(runtime->scriptMessages.size(), 1u);
    EXPECT_EQ(got(crate), "");
    runtime->resume();
    runtime->frame();
    EXPECT_EQ(got(crate), "Queued");
    for (int i = 0; i < 31; ++i) runtime->frame();
    EXPECT_EQ(got(crate), "Queued,Late");
}

// A removal takes every delayed message to the object (its table released) and every queued one
// it sends or gets; the others stay as they were, in order.
TEST_F(LevelFrame, ARemovalDropsTheObjectsMessagesAndLeavesTheOthers)
{
    OnRObjectInstance* doomed = make();
    OnRObjectInstance* other = make();
    SpawnPoint& spawnPoint = runtime->addSpawnPoint();
    const int doomedTable = tableRef("Gone"), otherTable = tableRef("Later");
    runtime->queueMessage({0.5f, "Gone", doomed, nullptr, doomedTable});
    runtime->queueMessage({0.7f, "Later", other, nullptr, otherTable});
    runtime->queueMessage({2.0f, "Gone too", doomed, nullptr, -1});
    runtime->queueMessage({0.3f, "Wave", nullptr, &spawnPoint, -1});
    runtime->queueScriptMessage(doomed, other, "from doomed", {});
    runtime->queueScriptMessage(nullptr, other, "first", {{"n", Ozra::ScriptValue(1.0)}});
    runtime->queueScriptMessage(other, doomed, "to doomed", {});
    runtime->queueScriptMessage(other, other, "second", {});

    delete doomed;
    ASSERT_EQ(runtime->delayedMessages.size(), 2u);
    const MessageToSendInfo& later = runtime->delayedMessages[0];
    EXPECT_EQ(later.delay, 0.7f);
    EXPECT_EQ(later.message, "Later");
    EXPECT_EQ(later.target, other);
    EXPECT_EQ(later.spawnPoint, nullptr);
    EXPECT_EQ(later.value, otherTable);
    const MessageToSendInfo& wave = runtime->delayedMessages[1];
    EXPECT_EQ(wave.delay, 0.3f);
    EXPECT_EQ(wave.message, "Wave");
    EXPECT_EQ(wave.target, nullptr);
    EXPECT_EQ(wave.spawnPoint, &spawnPoint);
    EXPECT_EQ(wave.value, -1);
    EXPECT_FALSE(refHoldsTable(doomedTable));
    EXPECT_TRUE(refHoldsTable(otherTable));
    ASSERT_EQ(runtime->scriptMessages.size(), 2u);
    EXPECT_EQ(runtime->scriptMessages[0].type, "first");
    ASSERT_EQ(runtime->scriptMessages[0].params.size(), 1u);
    EXPECT_EQ(runtime->scriptMessages[1].type, "second");
    EXPECT_TRUE(runtime->objects == std::vector<OnRObjectInstance*>{other});

    // A level start drops the rest, their tables with them.
    runtime->restoreCheckpoint(nullptr);
    EXPECT_TRUE(runtime->delayedMessages.empty());
    EXPECT_TRUE(runtime->scriptMessages.empty());
    EXPECT_FALSE(refHoldsTable(otherTable));
}

// The queue is first in, first out, and spends about 3 ms a frame on deliveries, at least one.
TEST_F(LevelFrame, QueuedMessagesSpendAboutThreeMillisecondsAFrame)
{
    OnRObjectInstance* crate = make();
    OnRObjectInstance* sender = make();
    const struct {
        double msEach;
        size_t firstFrame;  // messages the first frame delivers
    } cases[] = {{1.0, 4}, {10.0, 1}, {0.0, 200}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.msEach);
        ASSERT_EQ(run(crate->ai->name + ".got = {}"), "");
        // Each delivery takes msEach on the injected clock.
        runtime->messageClock = [&] { return c.msEach * double(runtime->queuedMessagesDelivered); };
        for (int i = 0; i < 200; ++i)
            runtime->queueScriptMessage(i % 2 ? sender : nullptr, crate, "m" + std::to_string(i), {});
        runtime->frame();
        EXPECT_EQ(200 - runtime->scriptMessages.size(), c.firstFrame);
        for (int i = 0; i < 200 && !runtime->scriptMessages.empty(); ++i) runtime->frame();
        EXPECT_TRUE(runtime->scriptMessages.empty());
        EXPECT_EQ(globalText("(function() for i, t in ipairs(" + crate->ai->name +
                             ".got) do if t ~= 'm' .. (i - 1) then return i end end return #" + crate->ai->name +
                             ".got end)()"),
                  "200");
        runtime->queuedMessagesDelivered = 0;
    }
}

// Objects whose deletion queues others go in the same frame; the queue runs before the timeline.
TEST_F(LevelFrame, DeletionsQueuedByDeletionsGoInTheSameLoop)
{
    auto* first = make<ChainedObject>();
    auto* second = make<ChainedObject>();
    OnRObjectInstance* third = make();
    first->next = second;
    second->next = third;
    runtime->timeline.reset(runtime->objects, nullptr);
    runtime->queueObjectDeletion(first);
    runtime->queueObjectDeletion(first);
    runtime->frame();
    EXPECT_EQ(runtime->objectsDeleted, 3);
    EXPECT_TRUE(runtime->objects.empty());
    EXPECT_TRUE(runtime->timeline.objects().empty());
    EXPECT_TRUE(runtime->deletionQueue.empty());
    EXPECT_EQ(g_log, (std::vector<std::string>{"deleted", "deleted"}));
}

// The built-in parsers come first, in their fixed order, before the mechanics' own.
TEST_F(LevelFrame, BuiltinCommandsAreRegisteredInTheirOrder)
{
    runtime->registerBuiltinCommands();
    const std::type_index order[] = {
        typeid(SpawnCO),          typeid(ChangeCamCO),          typeid(GoToFrameCO),
        typeid(LayersOnOffCO),    typeid(LayersOnOffCO),        typeid(SceneLayersOnOffCO),
        typeid(SplashDamageCO),   typeid(SlowMotionCO),         typeid(SlowMotionWithDifficulty),
        typeid(SendMessageCO),    typeid(SendMapMessageCO),     typeid(SendLODMessageCO),
        typeid(SetPathCO),        typeid(SetPathIfCO),          typeid(SendMsgReactionObjCO),
        typeid(ScenePropsCO),     typeid(SetCompressorCO),      typeid(SetCompressorCO),
        typeid(OmniLightCO),      typeid(OmniLightCO),          typeid(ChangeReverbSettingsCO),
    };
    ASSERT_GE(runtime->parsers.size(), std::size(order));
    for (size_t i = 0; i < std::size(order); ++i) {
        CommandObj& parser = *runtime->parsers[i];
        EXPECT_EQ(std::type_index(typeid(parser)), order[i]) << i << ": " << typeid(parser).name();
    }
    auto* on = dynamic_cast<LayersOnOffCO*>(runtime->parsers[3].get());
    auto* off = dynamic_cast<LayersOnOffCO*>(runtime->parsers[4].get());
    ASSERT_TRUE(on && off);
    EXPECT_TRUE(on->on);
    EXPECT_FALSE(off->on);
}

// A level model whose script deletes its own object: the runtime's and the timeline's lists, the
// LAYER and CHANGE_CAM lines and the camera forget it, so the later lines touch nothing.
TEST_F(LevelFrame, AModelObjectDeletingItselfLeavesNoDanglingEntry)
{
    OnRObjectInstance* model = make();
    runtime->registerBuiltinCommands();
    testing::internal::CaptureStderr();
    runtime->timeline.loadLines("l.ls", {"00.00.00LAYER_OFF(default)", "00.00.00CHANGE_CAM(Camera01)",
                                         "00.00.10LAYER_ON(default)", "00.00.10CHANGE_CAM(Camera02)"});
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    ASSERT_EQ(runtime->timeline.root()->entries.size(), 4u);
    runtime->timeline.reset(runtime->objects, nullptr);
    runtime->frame();
    EXPECT_EQ(model->getLayerMask(), "0");
    EXPECT_TRUE(camera().isActive());

    ASSERT_EQ(run("SELF = " + model->ai->name + " DeleteObject(SELF)"), "");
    runtime->frame();
    EXPECT_EQ(runtime->objectsDeleted, 1);
    EXPECT_TRUE(runtime->objects.empty());
    EXPECT_TRUE(runtime->timeline.objects().empty());
    EXPECT_FALSE(camera().isActive());
    for (auto& parser : runtime->parsers) {
        if (auto* layers = dynamic_cast<LayersOnOffCO*>(parser.get())) {
            EXPECT_TRUE(layers->objects.empty());
        }
        if (auto* cam = dynamic_cast<ChangeCamCO*>(parser.get())) {
            EXPECT_TRUE(cam->objects.empty());
        }
    }
    for (const auto& entry : runtime->timeline.root()->entries) {
        if (auto* layers = dynamic_cast<LayersOnOffCOI*>(entry->instance.get())) {
            EXPECT_TRUE(layers->objects.empty());
            EXPECT_TRUE(layers->layers.empty());
        }
        if (auto* cam = dynamic_cast<ChangeCamCOI*>(entry->instance.get())) {
            EXPECT_EQ(cam->node.instance, nullptr);
        }
    }
    // The later lines run on nothing.
    for (int i = 0; i < 6; ++i) runtime->frame();
    EXPECT_GT(runtime->timeline.clock(), 0.1f);
    EXPECT_FALSE(camera().isActive());
}

// The draw: the mechanics, the mini-game and the level's time scale for the renderer; during a
// full-screen video only the mini-game.
TEST_F(LevelFrame, DrawShowsOnlyTheMiniGameDuringAFullScreenVideo)
{
    runtime->mechanics.emplace_back(new LoggingMechanic);
    auto* game = new EndingMiniGame(5);
    runtime->miniGames.emplace_back(game);
    runtime->startMiniGame(game);
    runtime->timeScale = 0.5f;
    runtime->draw();
    EXPECT_EQ(g_log, (std::vector<std::string>{"mechanic draw", "minigame draw"}));
    EXPECT_EQ(Ozra::renderSystem().timeScale, 0.5f);
    g_log.clear();
    runtime->setFullscreenVideo(true);
    runtime->draw();
    EXPECT_EQ(g_log, (std::vector<std::string>{"minigame draw"}));
}

}  // namespace
