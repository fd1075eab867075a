/*
 * Checks spawn points from their keyed path up to the timeline commands that drive them. The
 * fixture supplies a runtime, a model type and a small Lua class that records the type of each
 * message it gets. A test adds a point, spawns on it directly or queues a request, then calls
 * update once per step and looks at the elements, the queue or the recorded messages. Frame time
 * and step rate are globals, so the fixture sets them before a test and puts them back afterwards.
 */
#include "game/onr/spawn/spawn_point.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>

#include "engine/core/scripting/state_store.h"
#include "game/onr/onr_object.h"
#include "game/onr/onr_system.h"
#include "game/onr/timeline/spawn_commands.h"
#include "tests/game/scene/objects/script_fixtures.h"

namespace {

// Message types are kept in order of arrival, and the fixture's got() joins them with commas.
// EndAnimation answers 'ALL' because that is the one animation the fixture gives the model.
const char* kWalker = R"(
Walker = {} Walker.__index = Walker
function Walker:Create(name) return setmetatable({ got = {} }, Walker) end
function Walker:OnMessage(sender, p) self.got[#self.got + 1] = p.type end
function Walker:EndAnimation() return 1, 'ALL' end
)";

// The stage's death records, as a test sets them.
struct FakeDeaths : DeathInfoInterface {
    bool isWaiting(const std::string& name) override { return dead.count(name) != 0; }
    void forget(SpawnPoint* sp) override { removed.push_back(sp); }
    std::set<std::string> dead;
    std::vector<SpawnPoint*> removed;
};

Ozra::float3x4 at(float x)
{
    Ozra::float3x4 m = Ozra::float3x4::identity();
    m(0, 3) = x;
    return m;
}

// A runtime with spawn points on a 20 m straight path of 21 keys, spawning "walker" with AI "patrol".
struct SpawnPoints : script_test::SharedState {
    // Spawn points hold plain pointers to this type. It is declared before the runtime because
    // members are destroyed in reverse order, so the type outlives the runtime.
    std::unique_ptr<OnRObject> walker = std::make_unique<OnRObject>(&textures, nullptr);
    std::unique_ptr<OnRSystem> runtime = std::make_unique<OnRSystem>();

    SpawnPoints()
    {
        script_test::loadScriptModel(*walker, {"body"}, {{"root", 0, {0, 0, 0}}});
        walker->scriptName = "walker";
        walker->animations.resize(1);
        walker->animations[0].name = "ALL";
        folder.write("data/ai/walker.lua", kWalker);
        walker->addAiScriptType("walker_patrol", "patrol", new OnRAiScripType("data/ai/walker.lua", "Walker"));
        runtime->spawnScene = &scene;
        // With steps of 1/30 s, seconds times 30 gives the steps a test expects: 0.5 s is 15 and 2
        // s is 60.
        gameFrameTime = 1.0f / 30.0f;
        gameStepRate = 30;
    }
    ~SpawnPoints() override
    {
        runtime.reset();
        gameFrameTime = 1.0f / 30.0f;
        gameStepRate = 30;
    }
    SpawnPoint& add(const std::string& name)
    {
        SpawnPoint& sp = runtime->addSpawnPoint();
        sp.name = name;
        sp.defaultType = "walker";
        sp.defaultAi = "patrol";
        sp.types.push_back({walker.get(), ""});
        // Key k lies at x = k and at distance k, so on this path key index, metres walked and x
        // are the same number.
        for (int k = 0; k <= 20; ++k) sp.keys.push_back({at(float(k)), float(k)});
        sp.pathLength = 20;
        sp.startFrame = 0;
        sp.endFrame = 20;
        return sp;
    }
    std::string got(SpawnPoint& sp) { return globalText("table.concat(" + sp.elements.at(0).object->ai->name + ".got, ',')"); }
    // The defaults match a bare SPAWN(sp1): kind 0 spawns without a condition, and a negative
    // lifetime sets no time limit.
    SpawnPoint::SpawnRequest request(float delay, int kind = 0, float lifetime = -0.1f)
    {
        SpawnPoint::SpawnRequest r;
        r.delay = delay;
        r.kind = kind;
        r.lifetime = lifetime;
        return r;
    }
};

TEST_F(SpawnPoints, PathSamplingBlendsKeysAndMapsInnerDistancesToTheirKey)
{
    SpawnPoint& sp = runtime->addSpawnPoint();
    sp.keys = {{at(0), 0}, {at(1), 1}, {at(5), 3}};
    sp.pathLength = 3;
    EXPECT_EQ(sp.keyIndexAtDistance(1), 1.0f);
    // 2 m lies halfway between key 1 at 1 m and key 2 at 3 m: 1 + (2 - 1) / (3 - 1) = 1.5.
    // Distances beyond either end give the first or last key.
    EXPECT_EQ(sp.keyIndexAtDistance(2), 1.5f);
    EXPECT_EQ(sp.keyIndexAtDistance(-1), 0.0f);
    EXPECT_EQ(sp.keyIndexAtDistance(3), 2.0f);
    EXPECT_EQ(sp.distanceAtKey(1.5f), 2.0f);
    EXPECT_EQ(sp.distanceAtKey(9), 3.0f);
    // The argument is a key index, not a distance: halfway from x = 1 to x = 5 is 3. A distance of
    // 1.5 m would be index 1.25 and x = 2.
    EXPECT_EQ(sp.pathTransformAt(1.5f).translation().x, 3.0f);
    EXPECT_EQ(sp.pathTransformAt(-2).translation().x, 0.0f);
    EXPECT_EQ(sp.pathTransformAt(7).translation().x, 5.0f);
}

TEST_F(SpawnPoints, RequestsWaitForTheirDelayAndSlowMotionTakesMoreSteps)
{
    SpawnPoint& sp = add("sp1");
    // Clearing first matters for the second call, which would otherwise find the object of the
    // first and return 0. The cap of 1000 ends the loop if nothing spawns.
    const auto stepsUntilSpawned = [&](float frameTime) {
        sp.clear();
        gameFrameTime = frameTime;
        sp.queueSpawn(request(0.5f));
        int steps = 0;
        while (sp.isEmpty() && steps < 1000) {
            sp.update(true);
            ++steps;
        }
        return steps;
    };
    const int normal = stepsUntilSpawned(1.0f / 30.0f);
    // 0.5 s is 15 steps of 1/30 s and the object appears just after them; the range leaves room
    // for rounding in the summed frame times. Half the frame time needs 30 steps, hence at least
    // 31.
    EXPECT_GE(normal, 16);
    EXPECT_LE(normal, 17);
    EXPECT_GE(stepsUntilSpawned(0.5f / 30.0f), 31);
    ASSERT_EQ(sp.elements.size(), 1u);
    EXPECT_EQ(sp.elements[0].object->getType(), 6);
    EXPECT_TRUE(sp.requests.empty());
}

// Both requests fall due in the same update. The first creates the object; the second finds the
// point occupied, so it only hands over its parameters and hp goes from 1 to 2. Both leave the
// queue.
TEST_F(SpawnPoints, TheSecondDueRequestOnlyPassesItsParameters)
{
    SpawnPoint& sp = add("sp1");
    SpawnPoint::SpawnRequest first = request(0), second = request(0);
    first.params.push_back({"hp", Ozra::ScriptValue(1.0)});
    second.params.push_back({"hp", Ozra::ScriptValue(2.0)});
    sp.queueSpawn(first);
    sp.queueSpawn(second);
    sp.update(true);
    ASSERT_EQ(sp.elements.size(), 1u);
    EXPECT_EQ(globalText(sp.elements[0].object->ai->name + ".params.hp"), "2");
    EXPECT_TRUE(sp.requests.empty());
}

TEST_F(SpawnPoints, ConditionalRequestsAskTheDeathRecordsOnce)
{
    SpawnPoint& sp = add("sp1");
    SpawnPoint& watched = add("sp2");
    FakeDeaths deaths;
    // Kind 1 needs an object on the watched point and no death record; where a row has both, the
    // record wins. Kind 2 needs the record. Without the interface both are dropped, as is the
    // unknown kind 7.
    struct Case {
        int kind;
        bool watchedAlive, watchedDead, withInterface, spawns;
    } cases[] = {
        {1, false, false, true, false},  // SPAWN_IF_ALIVE on an empty point drops
        {1, true, false, true, true},
        {1, true, true, true, false},
        {2, false, true, true, true},
        {2, false, false, true, false},
        {1, true, false, false, false},  // no death interface: dropped
        {2, false, true, false, false},
        {7, true, false, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "kind " << c.kind << " alive " << c.watchedAlive << " dead " << c.watchedDead);
        sp.clear();
        watched.clear();
        deaths.dead.clear();
        deaths.removed.clear();
        if (c.watchedAlive) watched.spawn(-1, true, false);
        if (c.watchedDead) deaths.dead.insert("sp2");
        SpawnPoint::SpawnRequest r = request(0, c.kind);
        r.watched = {&watched};
        r.deathInfo = c.withInterface ? &deaths : nullptr;
        sp.queueSpawn(r);
        sp.update(true);
        EXPECT_EQ(!sp.isEmpty(), c.spawns);
        // A request that spawns calls forget once, a dropped one not at all. Either way it has
        // left the queue after this one update, so a failed condition is not tried again.
        EXPECT_EQ(deaths.removed.size(), c.spawns ? 1u : 0u);
        EXPECT_TRUE(sp.requests.empty());
    }
}

TEST_F(SpawnPoints, MetresLeftFiresOnceAndProgressLeftEveryStep)
{
    SpawnPoint& sp = add("sp1");
    ASSERT_TRUE(sp.spawn(-1, true, false));
    OnRObjectInstance* object = sp.elements[0].object;
    sp.setMessageAtMetersLeft(object, 5, "Near");
    for (int step = 0; step < 14; ++step) {
        // This is the object's motion for one step. update moves the object along the path by it
        // and then zeroes it, so it must be set again before each step.
        object->distance = {1, 0, 0};
        sp.update(true);
    }
    // 14 steps leave 20 - 14 = 6 m, short of the threshold of 5. The next step reaches it and
    // sends the message; the three after that, with 4, 3 and 2 m left, add nothing.
    EXPECT_EQ(got(sp), "");
    EXPECT_EQ(sp.metersLeft(object), 6.0f);
    for (int step = 0; step < 4; ++step) {
        object->distance = {1, 0, 0};
        sp.update(true);
    }
    EXPECT_EQ(got(sp), "Near");
    EXPECT_EQ(object->getTransform().translation().x, 18.0f);
    EXPECT_EQ(object->distance.x, 0.0f);
    // A threshold already passed never fires.
    sp.setMessageAtMetersLeft(object, 5, "Late");
    object->distance = {1, 0, 0};
    sp.update(true);
    EXPECT_EQ(got(sp), "Near");
    // Progress left: every step once reached, standing too.
    sp.setMessageAtProgressLeft(object, 50, "Half");
    sp.update(true);
    sp.update(true);
    EXPECT_EQ(got(sp), "Near,Half,Half");
}

TEST_F(SpawnPoints, LifetimeCountsOnlyTimelineSteps)
{
    SpawnPoint& sp = add("sp1");
    ASSERT_TRUE(sp.spawn(-0.1f, true, false));
    for (int step = 0; step < 300; ++step) sp.update(true);
    EXPECT_FALSE(sp.isEmpty());
    sp.clear();
    ASSERT_TRUE(sp.spawn(2.0f, true, false));
    // 100 steps are 3.3 s, longer than the lifetime of 2 s, yet the object stays because
    // update(false) does not count the lifetime down. With true it goes after about 2 * 30 = 60
    // steps.
    for (int step = 0; step < 100; ++step) sp.update(false);
    EXPECT_FALSE(sp.isEmpty());
    int steps = 0;
    while (!sp.isEmpty() && steps < 1000) {
        sp.update(true);
        ++steps;
    }
    EXPECT_GE(steps, 59);
    EXPECT_LE(steps, 61);
    EXPECT_EQ(sp.lifetime, 0.0f);
}

TEST_F(SpawnPoints, AnUnknownTypeSpawnsNothingAndSaysSo)
{
    SpawnPoint& sp = add("sp1");
    Ozra::enablePrintfTag("default");
    testing::internal::CaptureStdout();
    EXPECT_FALSE(sp.spawn(-1, true, false, "", "ghost"));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "SpawnPoint sp1: no object type \"ghost\" to spawn\n");
    Ozra::clearPrintfTagsForTests();
    EXPECT_TRUE(sp.isEmpty());
}

TEST_F(SpawnPoints, AnObjectItsScriptDeletesLeavesAtOnceSoTheNextRequestSpawns)
{
    SpawnPoint& sp = add("sp1");
    // Spawned with the kill-cam exclusion: the object joins the runtime's list until it dies.
    ASSERT_TRUE(sp.spawn(-1, true, true));
    ASSERT_EQ(runtime->noKillCamList.size(), 1u);
    EXPECT_EQ(runtime->noKillCamList[0], sp.elements[0].object);
    // The deletion is only queued here; frame() carries it out. If the point kept its element, it
    // would still count as occupied and the request below would only pass parameters.
    runtime->queueObjectDeletion(sp.elements[0].object);
    runtime->frame();
    EXPECT_TRUE(sp.isEmpty());
    // It leaves the kill-cam exclusions too: a later object at its address is not excluded.
    EXPECT_TRUE(runtime->noKillCamList.empty());
    sp.queueSpawn(request(0));
    sp.update(true);
    EXPECT_FALSE(sp.isEmpty());
}

TEST_F(SpawnPoints, CheckpointsBringBackElementsAndKeepLaterParticipantsInStep)
{
    SpawnPoint& a = add("a");
    SpawnPoint& b = add("b");
    // Two objects saved on a, of which a re-spawn makes only one.
    ASSERT_TRUE(a.spawn(5, true, false));
    a.addElement(new SpScriptedObjInstance(runtime.get(), walker.get(), &a, "", "patrol"));
    ASSERT_TRUE(b.spawn(-1, true, false));
    b.elements[0].distance = 7;
    b.elements[0].progress = 7;
    b.setMessageAtMetersLeft(b.elements[0].object, 3, "Near");
    // An element has one message text for both thresholds, so "End" replaces "Near" while the
    // metre threshold stays 3.
    b.setMessageAtProgressLeft(b.elements[0].object, 10, "End");
    StateStore store;
    a.save(store);
    b.save(store);

    a.clear();
    b.clear();
    b.queueSpawn(request(3));
    store.rewind();
    // Restored in the order they were saved. Only one of a's two saved objects comes back, and the
    // values checked on b show that it still reads its own data and not a's leftovers.
    a.restore(&store);
    b.restore(&store);
    EXPECT_EQ(a.elements.size(), 1u);
    EXPECT_EQ(a.lifetime, 5.0f);
    ASSERT_EQ(b.elements.size(), 1u);
    EXPECT_EQ(b.elements[0].distance, 7.0f);
    EXPECT_EQ(b.elements[0].metresLeftThreshold, 3.0f);
    EXPECT_EQ(b.elements[0].message, "End");
    EXPECT_EQ(b.elements[0].progressLeftThreshold, -1.0f);
    EXPECT_EQ(b.requests.size(), 1u);  // a restore keeps the requests

    // A checkpoint of an empty point deletes what stands there now; a restart empties the requests.
    StateStore empty;
    SpawnPoint& c = add("c");
    c.save(empty);
    ASSERT_TRUE(c.spawn(-1, true, false));
    empty.rewind();
    c.restore(&empty);
    EXPECT_TRUE(c.isEmpty());
    b.restore(nullptr);
    EXPECT_TRUE(b.requests.empty());
    EXPECT_TRUE(b.isEmpty());
}

// An object without AI saves an empty AI type name.
TEST_F(SpawnPoints, AnObjectWithoutAiSavesAnEmptyName)
{
    SpawnPoint& sp = add("sp1");
    sp.defaultAi = "";
    ASSERT_TRUE(sp.spawn(-1, true, false));
    StateStore store;
    sp.save(store);
    // The element's address is the key its values are stored under, with the AI type name as text
    // 0.
    EXPECT_EQ(store.getText(uintptr_t(&sp.elements[0]), 0), "");
}

TEST_F(SpawnPoints, SpawnLinesQueueRequestsAndSetTheDefaultsAtLoad)
{
    SpawnPoint& sp = add("sp1");
    SpawnCO parser(runtime.get());
    std::unique_ptr<CommandObjInstance> alone(parser.parse("SPAWN(sp1)"));
    ASSERT_TRUE(alone);
    auto* made = static_cast<SpawnCOI*>(alone.get());
    EXPECT_EQ(made->delay, 0.0f);
    EXPECT_EQ(made->lifetime, -0.1f);
    EXPECT_EQ(made->kind, 0);
    // After the point name come lifetime, delay, kill-cam flag and the AI part. Of the four
    // settings in braces, the quoted one becomes text without quotes, 100 a number and true a
    // boolean; broken has no "=" and is left out.
    std::unique_ptr<CommandObjInstance> first(parser.parse("SPAWN(sp1,12,0.5,true,AI(walker/red,guard,{tag=\"red\";hp=100;boss=true;broken}))"));
    ASSERT_TRUE(first);
    made = static_cast<SpawnCOI*>(first.get());
    EXPECT_EQ(made->lifetime, 12.0f);
    EXPECT_EQ(made->delay, 0.5f);
    EXPECT_TRUE(made->excludeFromKillCam);
    ASSERT_EQ(made->params.size(), 3u);
    EXPECT_EQ(made->params[0].value.text, "red");
    EXPECT_EQ(made->params[1].value.number, 100.0);
    EXPECT_TRUE(made->params[2].value.boolean);
    std::unique_ptr<CommandObjInstance> second(parser.parse("SPAWN(sp1,AI(walker,patrol))"));
    ASSERT_TRUE(second);
    // Parsing alone sets the defaults and the last line parsed wins, so this line, which names no
    // variant, leaves an empty one.
    EXPECT_EQ(sp.defaultType, "walker");
    EXPECT_EQ(sp.defaultVariant, "");
    EXPECT_EQ(sp.defaultAi, "patrol");
    // Text before "AI(" in its piece is not read.
    std::unique_ptr<CommandObjInstance> prefixed(parser.parse("SPAWN(sp1,xxAI(walker,crouch))"));
    ASSERT_TRUE(prefixed);
    EXPECT_EQ(sp.defaultAi, "crouch");

    for (const char* refused : {"SPAWN()", "SPAWN(sp9)", "SPAWN(sp1,1,2,3,4,5,6)", "SPAWN(sp1,AI(..,patrol))",
                                "SPAWN(sp1,AI(walker/a/b,patrol))"}) {
        SCOPED_TRACE(refused);
        testing::internal::CaptureStdout();
        EXPECT_EQ(parser.parse(refused), nullptr);
        const std::string out = testing::internal::GetCapturedStdout();
        if (std::string(refused).find("AI(") != std::string::npos) {
            EXPECT_NE(out.find(std::string("the line \"") + refused + "\""), std::string::npos) << out;
        }
    }
    // The lines parsed so far have queued nothing; the single request comes from this call.
    alone->execute();
    EXPECT_EQ(sp.requests.size(), 1u);
}

TEST_F(SpawnPoints, SendMessageReachesTheSpawnedObjectsNowOrLater)
{
    SpawnPoint& sp = add("sp1");
    ASSERT_TRUE(sp.spawn(-1, true, false));
    SendMessageCO parser(runtime.get());
    EXPECT_EQ(parser.parse("SEND_MESSAGE(sp1)"), nullptr);
    // The point's name is matched without regard to case. An unknown point such as sp7 is accepted
    // here, whereas SPAWN refuses the line.
    std::unique_ptr<CommandObjInstance> now(parser.parse("SEND_MESSAGE(SP1,Now)"));
    std::unique_ptr<CommandObjInstance> later(parser.parse("SEND_MESSAGE(sp1,Wave,0.5)"));
    std::unique_ptr<CommandObjInstance> nobody(parser.parse("SEND_MESSAGE(sp7,Lost)"));
    now->execute();
    later->execute();
    nobody->execute();
    EXPECT_EQ(got(sp), "Now");
    for (int i = 0; i < 8; ++i) runtime->frame();  // a quarter of a second
    EXPECT_EQ(got(sp), "Now");
    // The delay of 0.5 s is 15 frames: 8 are too few, 18 are enough.
    for (int i = 0; i < 10; ++i) runtime->frame();
    EXPECT_EQ(got(sp), "Now,Wave");
}

}  // namespace
