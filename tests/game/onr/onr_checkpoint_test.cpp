// The runtime's checkpoints: the runtime's own entry and the order of the participants over fake
// mechanics and mini-games, the time scale and slow motion, the delayed messages with their
// targets, spawn points and tables, the collision listeners, the level start, a mini-game resumed
// from a checkpoint, and the demo level saved, played on, restored and saved again.
#include <gtest/gtest.h>

#include <lua.hpp>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "engine/core/files/archive_manager.h"
#include "engine/core/scripting/print_tags.h"
#include "engine/core/scripting/state_store.h"
#include "engine/sound/sound_cache.h"
#include "engine/sound/sound_manager.h"
#include "game/onr/onr_object.h"
#include "game/onr/onr_system.h"
#include "tests/game/onr/bare_runtime_fixtures.h"
#include "tests/game/scene/objects/script_fixtures.h"
#include "tests/support/game_folder.h"
#include "tests/support/recording_audio.h"

namespace {

// What the fakes did, in order.
std::vector<std::string> g_log;

// Each message lands in the object's "got" as its type, with ":n" when its table has an n.
const char* kWalker = R"(
Walker = {} Walker.__index = Walker
function Walker:Create(name) return setmetatable({ got = {} }, Walker) end
function Walker:OnMessage(sender, p) self.got[#self.got + 1] = p.type .. (p.n and (':' .. p.n) or '') end
function Walker:EndAnimation() return 1, 'ALL' end
)";

// Saves its state under its own key and says what it read back: its own value, or "misaligned"
// when the next saved object is not its own.
class FakeMechanic : public ExternalMechanic {
public:
    FakeMechanic(std::string name, int state) : state(state), name_(std::move(name)) {}
    std::string name() const override { return name_; }
    void update() override {}
    void draw() override {}
    void restore(StateStore* store) override
    {
        if (!store) {
            g_log.push_back(name_ + " restart");
            return;
        }
        const uintptr_t key = store->nextObject();
        g_log.push_back(name_ + " restore " +
                        (key == uintptr_t(this) ? std::to_string(store->readInt(key, 0)) : std::string("misaligned")));
    }
    void save(StateStore& store) override
    {
        store.pushObject(name_.c_str(), uintptr_t(this));
        store.putInt(uintptr_t(this), state);
        g_log.push_back(name_ + " save");
    }
    void onLevelLoaded() override {}
    void clearLevelData() override {}
    void registerCommands(OnRSystem&) override {}
    int state;

private:
    std::string name_;
};

class FakeMiniGame : public MiniGame {
public:
    FakeMiniGame(std::string name, int state) : state(state), name_(std::move(name)) {}
    std::string name() const override { return name_; }
    bool update() override
    {
        g_log.push_back(name_ + " update");
        return true;
    }
    void draw() override {}
    void reset(StateStore* store, bool activate) override
    {
        if (!store) {
            g_log.push_back(name_ + (activate ? " start" : " reset"));
            return;
        }
        const uintptr_t key = store->nextObject();
        state = key == uintptr_t(this) ? store->readInt(key, 0) : -1;
        g_log.push_back(name_ + " resume " + (state >= 0 ? std::to_string(state) : std::string("misaligned")));
    }
    void save(StateStore& store) override
    {
        store.pushObject(name_.c_str(), uintptr_t(this));
        store.putInt(uintptr_t(this), state);
        g_log.push_back(name_ + " save");
    }
    void onLevelLoaded() override {}
    void registerCommands(OnRSystem&) override {}
    int state;

private:
    std::string name_;
};

Ozra::float3x4 at(float x)
{
    Ozra::float3x4 m = Ozra::float3x4::identity();
    m(0, 3) = x;
    return m;
}

// A bare runtime with two fake mechanics and two fake mini-games, a level model ("model", saved
// by the timeline) and a spawn point "sp" on a 20 m path, spawning walkers with the AI "patrol".
struct Checkpoints : script_test::SharedState {
    std::unique_ptr<OnRObject> walker = std::make_unique<OnRObject>(&textures, nullptr);
    std::unique_ptr<OnRSystem> runtime = std::make_unique<OnRSystem>();
    FakeMechanic* mechanics[2] = {};
    FakeMiniGame* games[2] = {};
    OnRObjectInstance* model = nullptr;
    SpawnPoint* sp = nullptr;

    Checkpoints()
    {
        g_log.clear();
        script_test::loadScriptModel(*walker, {"body"}, {{"root", 0, {0, 0, 0}}});
        walker->scriptName = "walker";
        walker->animations.resize(1);
        walker->animations[0].name = "ALL";
        folder.write("data/ai/walker.lua", kWalker);
        walker->addAiScriptType("walker_patrol", "patrol", new OnRAiScripType("data/ai/walker.lua", "Walker"));
        runtime->spawnScene = &scene;
        for (int i = 0; i < 2; ++i) {
            mechanics[i] = new FakeMechanic(i == 0 ? "first" : "second", 11 + i);
            runtime->mechanics.emplace_back(mechanics[i]);
            games[i] = new FakeMiniGame(i == 0 ? "game a" : "game b", 21 + i);
            runtime->miniGames.emplace_back(games[i]);
        }
        const OnRAiParam param{nullptr, runtime.get()};
        model = new OnRObjectInstance(&scene, walker.get(), {}, "", "patrol", &param);
        runtime->objects.push_back(model);
        sp = &runtime->addSpawnPoint();
        sp->name = "sp";
        sp->defaultType = "walker";
        sp->defaultAi = "patrol";
        sp->types.push_back({walker.get(), ""});
        for (int k = 0; k <= 20; ++k) sp->keys.push_back({at(float(k)), float(k)});
        sp->pathLength = 20;
        sp->startFrame = 0;
        sp->endFrame = 20;
        runtime->restoreCheckpoint(nullptr);
        g_log.clear();
    }
    ~Checkpoints() override
    {
        runtime.reset();
        Ozra::clearPrintfTagsForTests();
        gameFrameTime = 1.0f / 30.0f;
        gameStepRate = 30;
        OnRSystem::nextSlowMotionRequestId = 0;
        OnRSystem::frameNumber = 0;
        OnRSystem::nextShotId = 0;
    }

    // A registry reference to a fresh table { type = type, n = n }, as "SendMsgAfterTime" makes;
    // the table is also kept as a key of the weak table HELD, to see when nothing holds it.
    int tableRef(const std::string& type, int n)
    {
        run("HELD = HELD or setmetatable({}, { __mode = 'k' })");
        lua_newtable(L);
        lua_pushstring(L, type.c_str());
        lua_setfield(L, -2, "type");
        lua_pushinteger(L, n);
        lua_setfield(L, -2, "n");
        lua_getglobal(L, "HELD");
        lua_pushvalue(L, -2);
        lua_pushboolean(L, 1);
        lua_rawset(L, -3);
        lua_pop(L, 1);
        return luaL_ref(L, LUA_REGISTRYINDEX);
    }
    // "type:n" of the table a reference holds; "none" when it holds no table.
    std::string tableText(int ref)
    {
        lua_rawgeti(L, LUA_REGISTRYINDEX, ref);
        std::string text = "none";
        if (lua_istable(L, -1)) {
            lua_getfield(L, -1, "type");
            lua_getfield(L, -2, "n");
            text = std::string(lua_tostring(L, -2) ? lua_tostring(L, -2) : "?") + ":" +
                   (lua_tostring(L, -1) ? lua_tostring(L, -1) : "?");
            lua_pop(L, 2);
        }
        lua_pop(L, 1);
        return text;
    }
    // Tables still held by anything after a full collection.
    int heldTables()
    {
        return std::stoi(globalText("(function() collectgarbage('collect') local n = 0 "
                                    "for _ in pairs(HELD or {}) do n = n + 1 end return n end)()"));
    }
    std::string got(const ScriptedObjInstance* o) { return globalText("table.concat(" + o->ai->name + ".got, ',')"); }
    MessageToSendInfo message(float delay, const std::string& type, ScriptedObjInstance* target, SpawnPoint* point,
                              int value)
    {
        return MessageToSendInfo{delay, type, target, point, value};
    }
    // The runtime's values of its checkpoint entry (less the counters since the last time-scale
    // change, which every restore sets to 0), its listeners and delayed messages, as text.
    std::string describe() const
    {
        const OnRSystem& r = *runtime;
        std::string text = "slow " + std::to_string(r.timelineSlowMotionId) + " shot " + std::to_string(r.nextShotId) +
                           " frame " + std::to_string(OnRSystem::frameNumber) + " pending";
        for (const auto& [shot, frame] : r.pendingShots) text += " " + std::to_string(shot) + "@" + std::to_string(frame);
        text += " fired " + std::to_string(r.shotsFired[0]) + "," + std::to_string(r.shotsFired[1]) + " stats";
        for (const auto& m : r.statistics) {
            text += " {";
            for (const auto& [name, value] : m) text += name + "=" + std::to_string(value) + ";";
            text += "}";
        }
        text += " game " + std::to_string(r.activeMiniGameIndex) + " scale " + std::to_string(r.timeScale) + " requests";
        for (const auto& q : r.slowMotionRequests)
            text += " " + std::to_string(q.id) + "/" + std::to_string(q.factor) + "/" + std::to_string(q.rampTime) + "/" +
                    (q.removedByCancelAll ? "cancel" : "keep");
        text += std::string(" up ") + (r.rampingUp ? "1" : "0") + " active " + std::to_string(r.activeSlowMotionRequest) +
                " next " + std::to_string(OnRSystem::nextSlowMotionRequestId) + " float " +
                std::to_string(r.checkpointFloat) + " listeners";
        for (const auto& [object, impulse] : r.collisionReceivers)
            text += " " + std::string(object == model ? "model" : "other") + "/" + std::to_string(impulse);
        text += " messages";
        for (const MessageToSendInfo& m : r.delayedMessages)
            text += " " + m.message + "/" + std::to_string(m.delay) + "/" + (m.target == model ? "model" : m.target ? "other" : "none") +
                    "/" + (m.spawnPoint == sp ? "sp" : m.spawnPoint ? "other" : "none") + "/" +
                    (m.value == -1 ? std::string("-") : const_cast<Checkpoints*>(this)->tableText(m.value));
        return text;
    }
    // Every runtime value of the entry set away from its start.
    void fillRuntime()
    {
        OnRSystem& r = *runtime;
        r.timelineSlowMotionId = 4;
        OnRSystem::frameNumber = 40;
        r.newShotId(0);
        r.newShotId(1);
        r.newShotId(0);
        r.statistics = {{{"kills", 3}, {"hits", 5}}, {{"kills", 1}}};
        r.startMiniGame(games[1]);
        r.requestSlowMotion(0.5f, true, -1, 2.0f);
        r.requestSlowMotion(0.25f, false, -1, 0.0f);
        r.updateTimeScale();
        r.checkpointFloat = 0.75f;
        r.setReceivesCollisionMessages(model, true, 2.5f);
        r.queueMessage(message(0.5f, "ToPoint", nullptr, sp, tableRef("Wave", 7)));
        r.queueMessage(message(0.25f, "ToModel", model, nullptr, -1));
        g_log.clear();
    }
};

// The keys of the store's saved objects, in save order.
std::vector<uintptr_t> savedKeys(StateStore& store)
{
    std::vector<uintptr_t> keys;
    store.rewind();
    while (const uintptr_t key = store.nextObject()) keys.push_back(key);
    store.rewind();
    return keys;
}

}  // namespace

// The save: the runtime's entry first (values 1 to 18), then the timeline, the spawn points, the
// mechanics and the mini-games in list order, the camera, the listeners and the delayed messages
// with an entry each. A restore reads each participant's own values in the same order and gives
// back every value; a second restore of the same store gives the same again.
TEST_F(Checkpoints, RuntimeEntryAndParticipantsInTheirOrder)
{
    fillRuntime();
    runtime->updatesSinceScaleChange = 7;
    runtime->framesSinceScaleChange = (int64_t(1) << 32) + 5;
    const std::string saved = describe();
    StateStore store;
    runtime->writeCheckpoint(store);
    EXPECT_EQ(g_log, (std::vector<std::string>{"first save", "second save", "game a save", "game b save"}));

    const uintptr_t self = uintptr_t(runtime.get());
    const std::vector<uintptr_t> keys = savedKeys(store);
    ASSERT_FALSE(keys.empty());
    EXPECT_EQ(keys.front(), self);
    // The participants' own keys in their order; every object (the model, the camera's rig) between.
    const std::vector<uintptr_t> order{self,
                                       uintptr_t(&runtime->timeline),
                                       uintptr_t(sp),
                                       uintptr_t(mechanics[0]),
                                       uintptr_t(mechanics[1]),
                                       uintptr_t(games[0]),
                                       uintptr_t(games[1]),
                                       uintptr_t(runtime->camera.get()),
                                       uintptr_t(&runtime->delayedMessages[0]),
                                       uintptr_t(&runtime->delayedMessages[1])};
    std::vector<uintptr_t> seen;
    for (uintptr_t key : keys)
        if (std::find(order.begin(), order.end(), key) != order.end()) seen.push_back(key);
    EXPECT_EQ(seen, order);
    EXPECT_EQ(keys.back(), uintptr_t(&runtime->delayedMessages[1]));

    // The entry by position: 1-3, 3 pending shots, shots fired, 2 maps, the texts, 2 requests.
    EXPECT_EQ(store.readInt(self, 0), 4);
    EXPECT_EQ(store.readInt(self, 1), 3);
    EXPECT_EQ(store.readInt(self, 2), 40);
    EXPECT_EQ(store.readInt(self, 3), 3);
    EXPECT_EQ(store.readInt(self, 10), 2);  // shots fired by player 0
    EXPECT_EQ(store.readInt(self, 12), 2);  // statistics maps
    EXPECT_EQ(store.readInt(self, 13), 2);
    EXPECT_EQ(store.getText(self, 14), "hits");
    EXPECT_EQ(store.readInt(self, 20), 1);
    EXPECT_EQ(store.getText(self, 21), "1");          // the active mini-game
    EXPECT_EQ(store.getText(self, 22), "0.933333");   // one step down the ramp from 1
    EXPECT_EQ(store.readInt(self, 23), 2);            // slow-motion requests
    EXPECT_EQ(store.readFloat(self, 25), 0.5f);
    EXPECT_EQ(store.readFloat(self, 26), 2.0f);
    EXPECT_EQ(store.readBool(self, 27), 1);
    EXPECT_EQ(store.readFloat(self, 29), 0.25f);
    EXPECT_EQ(store.readBool(self, 32), 0);           // ramping down
    EXPECT_EQ(store.readInt(self, 33), 1);            // the active request
    EXPECT_EQ(store.readFloat(self, 35), 0.75f);      // the checkpoint float
    EXPECT_EQ(store.readInt(self, 36), 7);
    EXPECT_EQ(store.readInt(self, 37), 5);            // the low 32 bits
    EXPECT_EQ(store.readInt(self, 38), 1);            // one listener, by its whole address
    EXPECT_EQ(store.readBlob(self, 39).size(), 8u);
    EXPECT_EQ(uintptr_t(store.readInt64(self, 39)), uintptr_t(model));
    EXPECT_EQ(store.readFloat(self, 40), 2.5f);
    EXPECT_EQ(store.getText(self, 41), "2");          // delayed messages
    EXPECT_EQ(store.valueCount(self), 42u);

    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        runtime->restoreCheckpoint(nullptr);
        runtime->statistics.assign(2, {});
        g_log.clear();
        runtime->restoreCheckpoint(&store);
        EXPECT_EQ(g_log, (std::vector<std::string>{"first restore 11", "second restore 12", "game a resume 21",
                                                   "game b resume 22"}));
        EXPECT_EQ(describe(), saved);
        // Every restore starts the counters since the last time-scale change again.
        EXPECT_EQ(runtime->updatesSinceScaleChange, 0);
        EXPECT_EQ(runtime->framesSinceScaleChange, 0);
    }
}

// The time scale travels as "%f" text: 0.3 comes back as the same float, a scale caught mid-ramp
// at 0.9333333 as 0.933333; the game step rate (30 / scale, truncated) and the frame time are
// computed again from the scale read back.
TEST_F(Checkpoints, TimeScaleTravelsAsSixDecimals)
{
    struct Case {
        float scale;
        const char* text;
        float restored;
        int stepRate;
    };
    for (const Case& c : {Case{0.3f, "0.300000", 0.3f, 99}, Case{0.9333333f, "0.933333", 0.933333f, 32}}) {
        SCOPED_TRACE(c.text);
        runtime->timeScale = c.scale;
        StateStore store;
        runtime->writeCheckpoint(store);
        EXPECT_EQ(store.getText(uintptr_t(runtime.get()), 8), c.text);
        runtime->timeScale = 1.0f;
        gameStepRate = 30;
        runtime->restoreCheckpoint(&store);
        EXPECT_EQ(runtime->timeScale, c.restored);
        EXPECT_EQ(gameStepRate, c.stepRate);
        EXPECT_FLOAT_EQ(gameFrameTime, c.restored / 30.0f);
    }
}

// A checkpoint taken while the scale ramps down to the lowest of two requests brings back the
// requests, the active one and the ramp's direction: the level then ramps on as it did.
TEST_F(Checkpoints, SlowMotionRampsOnAfterARestore)
{
    runtime->requestSlowMotion(0.5f, true, -1, 1.0f);
    runtime->requestSlowMotion(0.3f, false, -1, 0.5f);
    for (int i = 0; i < 4; ++i) runtime->frame();
    ASSERT_FALSE(runtime->rampingUp);
    StateStore store;
    runtime->writeCheckpoint(store);
    const std::vector<OnRSystem::SlowMotionRequest> requests = runtime->slowMotionRequests;
    std::vector<float> scales;
    for (int i = 0; i < 12; ++i) {
        runtime->frame();
        scales.push_back(runtime->timeScale);
    }

    runtime->cancelSlowMotion(-1);
    runtime->requestSlowMotion(1.0f, false, -1, 0.0f);
    for (int i = 0; i < 30; ++i) runtime->frame();
    runtime->restoreCheckpoint(&store);
    ASSERT_EQ(runtime->slowMotionRequests.size(), requests.size());
    for (size_t i = 0; i < requests.size(); ++i) {
        EXPECT_EQ(runtime->slowMotionRequests[i].id, requests[i].id);
        EXPECT_EQ(runtime->slowMotionRequests[i].factor, requests[i].factor);
        EXPECT_EQ(runtime->slowMotionRequests[i].rampTime, requests[i].rampTime);
        EXPECT_EQ(runtime->slowMotionRequests[i].removedByCancelAll, requests[i].removedByCancelAll);
    }
    EXPECT_EQ(runtime->activeSlowMotionRequest, 1);
    EXPECT_FALSE(runtime->rampingUp);
    EXPECT_EQ(gameStepRate, int(30.0f / runtime->timeScale));
    EXPECT_FLOAT_EQ(gameFrameTime, runtime->timeScale / 30.0f);
    for (int i = 0; i < 12; ++i) {
        runtime->frame();
        EXPECT_NEAR(runtime->timeScale, scales[size_t(i)], 1e-6f) << "frame " << i;
    }
    EXPECT_EQ(runtime->timeScale, 0.3f);
}

// Two delayed messages, one with no target and one with no spawn point: each none is saved as
// "NULL" and read back as none; targets and spawn points as their whole addresses in decimal.
// Both are delivered after the restore as they would have been.
TEST_F(Checkpoints, DelayedMessagesComeBackWithNullAsNone)
{
    ASSERT_TRUE(sp->spawn(-1, true, false));
    runtime->queueMessage(message(0.1f, "ToPoint", nullptr, sp, tableRef("Wave", 7)));
    runtime->queueMessage(message(0.25f, "ToModel", model, nullptr, -1));
    StateStore store;
    runtime->writeCheckpoint(store);
    const std::vector<uintptr_t> keys = savedKeys(store);
    ASSERT_GE(keys.size(), 2u);
    const uintptr_t toPoint = keys[keys.size() - 2], toModel = keys.back();
    EXPECT_EQ(store.getText(toPoint, 0), "0.100000");
    EXPECT_EQ(store.getText(toPoint, 1), "ToPoint");
    EXPECT_EQ(store.getText(toPoint, 2), "NULL");
    EXPECT_EQ(store.getText(toPoint, 3), std::to_string(int64_t(uintptr_t(sp))));
    EXPECT_NE(store.readInt(toPoint, 4), -1);
    EXPECT_EQ(store.getText(toModel, 2), std::to_string(int64_t(uintptr_t(model))));
    EXPECT_EQ(store.getText(toModel, 3), "NULL");
    EXPECT_EQ(store.readInt(toModel, 4), -1);
    EXPECT_EQ(store.valueCount(toModel), 5u);

    const std::string saved = describe();
    EXPECT_EQ(saved.substr(saved.find(" messages")), " messages ToPoint/0.100000/none/sp/Wave:7 ToModel/0.250000/model/none/-");
    for (int i = 0; i < 10; ++i) runtime->frame();
    EXPECT_EQ(got(sp->elements[0].object), "Wave:7");
    EXPECT_EQ(got(model), "ToModel");
    runtime->restoreCheckpoint(&store);
    EXPECT_EQ(describe(), saved);
    ASSERT_EQ(sp->elements.size(), 1u);
    for (int i = 0; i < 10; ++i) runtime->frame();
    EXPECT_EQ(got(sp->elements[0].object), "Wave:7");
    EXPECT_EQ(got(model), "ToModel");
}

// Delivery releases a message's table. The checkpoint holds the table by a reference of its own
// and gives each restored message a new one: after a delivery, a restore, new references that
// take the freed places and a second delivery, the table is whole and reaches the object each
// time. The checkpoint's reference goes when it is replaced and at the level start.
TEST_F(Checkpoints, AMessageTableSurvivesRestoresAndDeliveries)
{
    runtime->queueMessage(message(0.0f, "Ping", model, nullptr, tableRef("Ping", 5)));
    runtime->saveCheckpoint();
    StateStore* checkpoint = runtime->savedCheckpoint();
    ASSERT_NE(checkpoint, nullptr);
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        runtime->frame();
        EXPECT_TRUE(runtime->delayedMessages.empty());
        // Freed registry places are taken again at once by new references.
        std::vector<int> others;
        for (int i = 0; i < 4; ++i) others.push_back(tableRef("Other", i));
        runtime->restoreCheckpoint(checkpoint);
        ASSERT_EQ(runtime->delayedMessages.size(), 1u);
        const int ref = runtime->delayedMessages[0].value;
        EXPECT_EQ(std::count(others.begin(), others.end(), ref), 0);
        EXPECT_EQ(tableText(ref), "Ping:5");
        runtime->frame();
        EXPECT_EQ(got(model), "Ping:5");
        for (size_t i = 0; i < others.size(); ++i) {
            EXPECT_EQ(tableText(others[i]), "Other:" + std::to_string(i));
            luaL_unref(L, LUA_REGISTRYINDEX, others[i]);
        }
        runtime->restoreCheckpoint(checkpoint);
    }
    EXPECT_EQ(heldTables(), 1);
    // Replaced: the new checkpoint holds the table through the restored message.
    runtime->saveCheckpoint();
    EXPECT_EQ(heldTables(), 1);
    runtime->frame();
    EXPECT_EQ(heldTables(), 1);
    runtime->restoreCheckpoint(nullptr);
    EXPECT_EQ(runtime->savedCheckpoint(), nullptr);
    EXPECT_EQ(heldTables(), 0);

    // A store of the caller's keeps its references until it releases them, or the runtime ends.
    runtime->queueMessage(message(5.0f, "Ping", model, nullptr, tableRef("Ping", 6)));
    StateStore own;
    runtime->writeCheckpoint(own);
    runtime->restoreCheckpoint(nullptr);
    EXPECT_EQ(heldTables(), 1);
    runtime->restoreCheckpoint(&own);
    EXPECT_EQ(heldTables(), 1);
    runtime->releaseCheckpointTables(own);
    EXPECT_EQ(heldTables(), 1);  // the restored message's
    runtime->restoreCheckpoint(nullptr);
    EXPECT_EQ(heldTables(), 0);
    // Restored once its references are gone, the message comes back without a table.
    runtime->restoreCheckpoint(&own);
    ASSERT_EQ(runtime->delayedMessages.size(), 1u);
    EXPECT_EQ(runtime->delayedMessages[0].value, -1);

    runtime->queueMessage(message(5.0f, "Ping", model, nullptr, tableRef("Ping", 8)));
    runtime->saveCheckpoint();
    StateStore second;
    runtime->writeCheckpoint(second);
    runtime.reset();
    EXPECT_EQ(heldTables(), 0);
}

// A listener or a message target that no object of the restored level plays the part of (an
// object that no participant saved, deleted since) is dropped; one whose object a spawn point
// made anew follows the link to the new object.
TEST_F(Checkpoints, UnlinkedListenersAndTargetsAreDropped)
{
    ASSERT_TRUE(sp->spawn(-1, true, false));
    OnRObjectInstance* walkerBefore = sp->elements[0].object;
    const OnRAiParam param{nullptr, runtime.get()};
    auto* stray = new OnRObjectInstance(&scene, walker.get(), runtime->objectCleaners(), "", "patrol", &param);
    for (ScriptedObjInstance* o : {static_cast<ScriptedObjInstance*>(walkerBefore), static_cast<ScriptedObjInstance*>(stray)}) {
        runtime->setReceivesCollisionMessages(o, true, 1.0f);
        runtime->queueMessage(message(0.1f, o == stray ? "ToStray" : "ToWalker", o, nullptr, tableRef("Hi", 1)));
    }
    runtime->saveCheckpoint();
    delete stray;
    sp->clear();
    EXPECT_TRUE(runtime->delayedMessages.empty());

    runtime->restoreCheckpoint(runtime->savedCheckpoint());
    ASSERT_EQ(sp->elements.size(), 1u);
    OnRObjectInstance* walkerNow = sp->elements[0].object;
    ASSERT_EQ(runtime->collisionReceivers.size(), 1u);
    EXPECT_EQ(runtime->collisionReceivers.begin()->first, walkerNow);
    ASSERT_EQ(runtime->delayedMessages.size(), 1u);
    EXPECT_EQ(runtime->delayedMessages[0].message, "ToWalker");
    EXPECT_EQ(runtime->delayedMessages[0].target, walkerNow);
    for (int i = 0; i < 5; ++i) runtime->frame();
    EXPECT_EQ(got(walkerNow), "Hi:1");
    // The dropped message's table is held by the checkpoint alone.
    EXPECT_EQ(heldTables(), 2);
    runtime->restoreCheckpoint(nullptr);
    EXPECT_EQ(heldTables(), 0);
}

// After a level start the shot ids, the frame number and every statistic start from 0, the
// last-enemy mode is off and there is no checkpoint to continue from until one is saved again.
// Both forms of the restore empty the kill-cam candidates and exemptions and keep the objects
// that never start the kill cam.
TEST_F(Checkpoints, LevelStartEmptiesCountersAndDeletesTheCheckpoint)
{
    fillRuntime();
    runtime->saveCheckpoint();
    ASSERT_NE(runtime->savedCheckpoint(), nullptr);
    for (bool withStore : {true, false}) {
        SCOPED_TRACE(withStore);
        runtime->registerForKillCam(model);
        runtime->omitFullTighteningForKillCam(model);
        runtime->excludeFromKillCam(model);
        runtime->lastEnemyMode = true;
        runtime->lastEnemy = model;
        runtime->restoreCheckpoint(withStore ? runtime->savedCheckpoint() : nullptr);
        EXPECT_TRUE(runtime->killCam.empty());
        EXPECT_TRUE(runtime->killCamOmitted.empty());
        EXPECT_FALSE(runtime->noKillCamList.empty());
        EXPECT_EQ(runtime->savedCheckpoint() != nullptr, withStore);
    }
    EXPECT_FALSE(runtime->lastEnemyMode);
    EXPECT_EQ(runtime->lastEnemy, nullptr);
    EXPECT_EQ(runtime->nextShotId, 0);
    EXPECT_EQ(OnRSystem::frameNumber, 0);
    EXPECT_TRUE(runtime->pendingShots.empty());
    EXPECT_EQ(runtime->shotsFired[0], 0);
    EXPECT_EQ(runtime->statistics, (std::vector<std::map<std::string, int>>(2)));
    EXPECT_EQ(runtime->activeMiniGameIndex, -1);
    EXPECT_TRUE(runtime->delayedMessages.empty());
    EXPECT_EQ(heldTables(), 0);
}

// A checkpoint taken while a mini-game runs resumes it: its index comes back, its reset reads its
// own saved state, and the next frame is the mini-game's, not the timeline's.
TEST_F(Checkpoints, AMiniGameTakenRunningResumes)
{
    runtime->startMiniGame(games[1]);
    games[1]->state = 30;
    runtime->saveCheckpoint();
    runtime->activeMiniGameIndex = -1;
    games[1]->state = 0;
    g_log.clear();
    runtime->restoreCheckpoint(runtime->savedCheckpoint());
    EXPECT_EQ(runtime->activeMiniGame(), games[1]);
    EXPECT_EQ(games[1]->state, 30);
    runtime->frame();
    EXPECT_EQ(g_log, (std::vector<std::string>{"first restore 11", "second restore 12", "game a resume 21",
                                               "game b resume 30", "game b update"}));
}

// A store without the runtime's entry restores the scene's part and the common steps only, and is
// left rewound: a restore of a whole checkpoint after it reads every participant in step.
TEST_F(Checkpoints, AStoreWithoutTheRuntimesEntryLeavesTheRestAndIsRewound)
{
    StateStore other;
    other.pushObject("Other", uintptr_t(0x1000));
    other.pushObject("Another", uintptr_t(0x2000));
    fillRuntime();
    const std::string before = describe();
    runtime->restoreCheckpoint(&other);
    EXPECT_TRUE(g_log.empty());
    EXPECT_TRUE(runtime->collisionReceivers.empty());  // a common step
    runtime->setReceivesCollisionMessages(model, true, 2.5f);
    EXPECT_EQ(describe(), before);
    EXPECT_EQ(other.nextObject(), uintptr_t(0x1000));

    StateStore whole;
    runtime->writeCheckpoint(whole);
    whole.nextObject();
    whole.nextObject();
    g_log.clear();
    runtime->restoreCheckpoint(&whole);
    EXPECT_EQ(g_log, (std::vector<std::string>{"first restore 11", "second restore 12", "game a resume 21",
                                               "game b resume 22"}));
}

// The banners under the print tag "default", and nothing without it.
TEST_F(Checkpoints, BannersUnderThePrintTagDefault)
{
    for (bool on : {false, true}) {
        SCOPED_TRACE(on);
        if (on) Ozra::enablePrintfTag("default");
        testing::internal::CaptureStdout();
        runtime->saveCheckpoint();
        runtime->restoreCheckpoint(runtime->savedCheckpoint());
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(out, on ? "*************SAVING**********************\n"
                            "*************CHECKPOINT_B**********************\n"
                            "*************CHECKPOINT_E**********************\n"
                          : "");
    }
}

namespace {

bool readNumber(std::string_view text, uint64_t& value)
{
    int64_t signedValue = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), signedValue);
    value = uint64_t(signedValue);
    return !text.empty() && error == std::errc() && end == text.data() + text.size();
}

// An entry's values for a failure message: texts as they are, other values in hexadecimal.
std::string entryText(StateStore& store, uintptr_t key)
{
    std::string text;
    for (size_t v = 0; v < store.valueCount(key); ++v) {
        const std::span<const uint8_t> blob = store.readBlob(key, int(v));
        const bool printable =
            !blob.empty() && std::all_of(blob.begin(), blob.end(), [](uint8_t c) { return c >= 32 && c < 127; });
        if (printable) {
            text += "\"" + std::string(blob.begin(), blob.end()) + "\" ";
            continue;
        }
        char hex[4];
        for (uint8_t c : blob) {
            std::snprintf(hex, sizeof hex, "%02x", c);
            text += hex;
        }
        text += " ";
    }
    return text;
}

// Where two stores differ, or empty when they hold the same values for the same objects in the
// same order. Keys pair up by their places in the saved-object lists; a value that is an address
// (8 bytes, or decimal text) may differ where it names paired keys; the tables of the delayed
// messages (the last objects, as many as the runtime's entry ends with) compare by identity.
// skip: positions in the runtime's entry left out.
std::string storeDifference(StateStore& a, StateStore& b, uintptr_t runtimeKey, const std::set<int>& skip)
{
    const std::vector<uintptr_t> keysA = savedKeys(a), keysB = savedKeys(b);
    if (keysA.size() != keysB.size())
        return std::to_string(keysA.size()) + " objects against " + std::to_string(keysB.size());
    std::map<uint64_t, uint64_t> paired;
    for (size_t i = 0; i < keysA.size(); ++i) paired.emplace(keysA[i], keysB[i]);
    const size_t messages = size_t(std::atoi(a.getText(runtimeKey, int(a.valueCount(runtimeKey)) - 1).c_str()));
    lua_State* L = Ozra::getLuaState();
    std::set<uintptr_t> compared;
    for (size_t i = 0; i < keysA.size(); ++i) {
        const uintptr_t ka = keysA[i], kb = keysB[i];
        if (!compared.insert(ka).second) continue;
        const std::string where = "object " + std::to_string(i);
        if (a.valueCount(ka) != b.valueCount(kb))
            return where + ": " + std::to_string(a.valueCount(ka)) + " values against " +
                   std::to_string(b.valueCount(kb)) + "\n" + entryText(a, ka) + "\n" + entryText(b, kb);
        const bool message = i + messages >= keysA.size();
        // A script table made anew holds the same fields, but Lua may walk them in another order:
        // an entry of another participant may hold its values in another order.
        auto sorted = [](StateStore& store, uintptr_t key) {
            std::vector<std::vector<uint8_t>> values;
            for (size_t v = 0; v < store.valueCount(key); ++v) {
                const std::span<const uint8_t> blob = store.readBlob(key, int(v));
                values.emplace_back(blob.begin(), blob.end());
            }
            std::sort(values.begin(), values.end());
            return values;
        };
        if (ka != runtimeKey && !message && sorted(a, ka) == sorted(b, kb)) continue;
        for (int v = 0; v < int(a.valueCount(ka)); ++v) {
            if (ka == runtimeKey && skip.count(v)) continue;
            const std::string at = where + " value " + std::to_string(v);
            if (message && v == 4) {
                const int ra = a.readInt(ka, v), rb = b.readInt(kb, v);
                if ((ra == -1) != (rb == -1)) return at + ": a table on one side only";
                if (ra == -1) continue;
                lua_rawgeti(L, LUA_REGISTRYINDEX, ra);
                lua_rawgeti(L, LUA_REGISTRYINDEX, rb);
                const bool same = lua_istable(L, -1) && lua_rawequal(L, -1, -2);
                lua_pop(L, 2);
                if (!same) return at + ": not the same table";
                continue;
            }
            const std::span<const uint8_t> ba = a.readBlob(ka, v), bb = b.readBlob(kb, v);
            if (ba.size() == bb.size() && std::equal(ba.begin(), ba.end(), bb.begin())) continue;
            uint64_t xa = 0, xb = 0;
            if (ba.size() == 8 && bb.size() == 8) {
                std::memcpy(&xa, ba.data(), 8);
                std::memcpy(&xb, bb.data(), 8);
            } else if (!readNumber(a.textView(ka, v), xa) || !readNumber(b.textView(kb, v), xb)) {
                return at + ": \"" + a.getText(ka, v) + "\" against \"" + b.getText(kb, v) + "\"\n" + entryText(a, ka) +
                       "\n" + entryText(b, kb);
            }
            const auto found = paired.find(xa);
            if (found == paired.end() || found->second != xb)
                return at + ": address " + std::to_string(xa) + " against " + std::to_string(xb) + ", not paired\n" +
                       entryText(a, ka) + "\n" + entryText(b, kb);
        }
    }
    for (int n = 0;; ++n) {
        const std::span<const uint8_t> sa = a.nextSnapshot(), sb = b.nextSnapshot();
        if (sa.empty() && sb.empty()) break;
        if (sa.size() != sb.size() || !std::equal(sa.begin(), sa.end(), sb.begin()))
            return "snapshot " + std::to_string(n) + " differs";
    }
    a.rewind();
    b.rewind();
    return "";
}

// The demo level of the game folder in a level runtime made as the level module makes it, with
// the demo's materials for the walker and the crates, started and sized for one player.
class DemoLevelCheckpoint : public onr_test::BareRuntimeTest {
protected:
    class DemoMaterials : public PhysicalMaterialLoader {
    public:
        void fill(PhysicalMaterialMap& materials) override
        {
            materials["walker"].enemy = true;
            materials["walker_zone"].contactResponse = false;
            materials["crate"].penetrationResistance = 77;
            materials["ground"].penetrationResistance = 230;
        }
    };

    void SetUp() override
    {
        BareRuntimeTest::SetUp();
        ozra_test::mirrorGameFolder(OZRA_GAME_DIR, std::filesystem::current_path().string());
        Ozra::ArchiveManager::instance().rebuildIndex();
        audio.emplace();
        soundManager.emplace(-4, 100);
        soundCache.emplace(&*soundManager, "data/sounds/");
        runtime = std::make_unique<OnRSystem>("level01", &configs, &textures, &*soundManager, &*soundCache);
        DemoMaterials materials;
        runtime->createScene({runtime->camera.get(), runtime.get()}, {}, {}, materials, 3);
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        loaded = runtime->loadLevel("data/levels/level01/", 0);
        runtime->restoreCheckpoint(nullptr);
        runtime->statistics.assign(1, {});
        loadOutput = testing::internal::GetCapturedStdout() + testing::internal::GetCapturedStderr();
    }
    void TearDown() override
    {
        runtime.reset();
        soundCache.reset();
        soundManager.reset();
        audio.reset();
        BareRuntimeTest::TearDown();
        gameFrameTime = 1.0f / 30.0f;
        gameStepRate = 30;
        OnRSystem::nextSlowMotionRequestId = 0;
        OnRSystem::frameNumber = 0;
        OnRSystem::nextShotId = 0;
    }
    // Frames with standard output kept for the failure message.
    void frames(int n)
    {
        testing::internal::CaptureStdout();
        for (int i = 0; i < n; ++i) runtime->frame();
        loadOutput = testing::internal::GetCapturedStdout();
    }
    int tableRef(const std::string& type)
    {
        lua_State* L = Ozra::getLuaState();
        lua_newtable(L);
        lua_pushstring(L, type.c_str());
        lua_setfield(L, -2, "type");
        return luaL_ref(L, LUA_REGISTRYINDEX);
    }
    // A shot as the shooting mechanic fires it, from the camera at the head of sp1's walker.
    void shootWalker()
    {
        SpawnPoint* sp1 = runtime->findSpawnPoint("sp1");
        ASSERT_TRUE(sp1 && !sp1->isEmpty());
        const Ozra::float3 target = sp1->elements.front().object->getTransform().translation() + Ozra::float3{0, 0, 1.75f};
        const Ozra::float3 eye = runtime->camera->worldTransform().translation();
        const Ozra::float3 toTarget = target - eye;
        const float length = std::sqrt(Ozra::dot(toTarget, toTarget));
        ASSERT_GT(length, 1e-3f);
        runtime->hit(eye, toTarget * (100.0f / length), 10.0f, 25.0f, 0, {1, 1, 1}, {0, 0, 0}, 1.0f, 0,
                     runtime->newShotId(0), {}, true);
    }

    std::optional<ozra_test::ScopedRecordingAudio> audio;
    std::optional<Ozra::SoundManager> soundManager;
    std::optional<Ozra::SoundCache> soundCache;
    bool loaded = false;
    std::string loadOutput;
};

}  // namespace

// The demo level saved at its step 60 with sp1's walker out, a delayed message with a table to it
// and slow motion ramping, then played 75 frames on (sp2's walker and the construct k1 spawn, the
// script's delayed message and ours are delivered, slow motion changes, the walker is shot),
// restored and saved again: both stores hold the same values for the same objects in the same
// order, objects made anew paired by their places. The counters since the last time-scale change
// are the exception: a restore starts them again.
TEST_F(DemoLevelCheckpoint, SavedAgainAfterARestoreTheLevelSavesTheSame)
{
    ASSERT_TRUE(loaded) << loadOutput;
    frames(59);
    SpawnPoint* sp1 = runtime->findSpawnPoint("sp1");
    ASSERT_NE(sp1, nullptr);
    ASSERT_FALSE(sp1->isEmpty()) << loadOutput;
    runtime->queueMessage(MessageToSendInfo{1.0f, "Later", sp1->elements.front().object, nullptr, tableRef("Later")});
    runtime->queueMessage(MessageToSendInfo{3.0f, "ToPoint", nullptr, sp1, -1});
    runtime->requestSlowMotion(0.6f, true, -1, 1.0f);
    frames(1);
    ASSERT_LT(runtime->timeScale, 1.0f);
    runtime->saveCheckpoint();
    StateStore& saved = *runtime->savedCheckpoint();
    const size_t listeners = runtime->collisionReceivers.size();
    const size_t spawnedBefore = sp1->elements.size();

    const int delivered = runtime->messagesDelivered;
    for (int i = 0; i < 75; ++i) {
        if (i == 10)
            runtime->queueMessage(MessageToSendInfo{0.2f, "Soon", sp1->elements.front().object, nullptr, tableRef("Soon")});
        if (i == 3) runtime->cancelSlowMotion(-1);
        if (i == 40) shootWalker();
        if (i == 60) runtime->requestSlowMotion(0.5f, false, -1, 0.5f);
        frames(1);
    }
    EXPECT_GT(runtime->messagesDelivered, delivered + 1);
    EXPECT_GT(runtime->onHitSent, 0);
    size_t heldNow = 0;
    for (const SpawnPoint& s : runtime->spawnPoints) heldNow += s.elements.size();
    EXPECT_GT(heldNow, spawnedBefore) << "LS clock " << runtime->timeline.clock();

    runtime->restoreCheckpoint(&saved);
    StateStore again;
    runtime->writeCheckpoint(again);
    const uintptr_t self = uintptr_t(runtime.get());
    // Values 17 and 18 stand before the listeners' count, their pairs and the message count.
    const int updates = int(saved.valueCount(self)) - 4 - 2 * int(listeners);
    EXPECT_EQ(storeDifference(saved, again, self, {updates, updates + 1}), "");
    EXPECT_EQ(again.readInt(self, updates), 0);
    EXPECT_EQ(again.readInt(self, updates + 1), 0);
    runtime->releaseCheckpointTables(again);
}
