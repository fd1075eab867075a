/*
 * Calls the runtime's Lua functions from script text and checks what they do to an OnRSystem. The
 * fixture writes a small Lua class, spawns a crate of it on "sp0" and publishes the crate's table
 * as SELF. A test then runs a script, advances the runtime by frames where needed, and reads back
 * Lua expressions or C++ fields. Delayed messages and deletions take effect inside frame(), so
 * what a test may expect depends on how many frames it has run.
 */
#include <cmath>
#include <cstdint>
#include <map>

#include "game/onr/onr_object.h"
#include "game/onr/onr_system.h"
#include "game/scene/objects/object_messages.h"
#include "tests/game/scene/objects/script_fixtures.h"

using namespace script_test;

namespace {

using OnRObject = OnRObjectInstance;

// Each table has its own got list, so a test can tell which object heard a message. LAST is shared
// by the whole class and keeps the latest payload, for fields other than type.
const char* kRuntimeClass = R"(
Crate = {} Crate.__index = Crate
function Crate:Create(name) return setmetatable({ got = {} }, Crate) end
function Crate:OnMessage(sender, p) LAST = p self.got[#self.got + 1] = p.type end
function Crate:EndAnimation() return 1, 'ALL' end
)";

// The spawn point owns the crate and the runtime owns the spawn point, so both raw pointers die
// with the runtime. The runtime is held by pointer because one test destroys it early.
struct RuntimeFunctions : SharedState {
    std::unique_ptr<OnRSystem> runtime;
    OnRObject* crate = nullptr;
    SpawnPoint* spawn = nullptr;

    RuntimeFunctions()
    {
        runtime = std::make_unique<OnRSystem>();
        // Has to come before the script type is added, because a script type's file is run while
        // it is being set up.
        folder.write("data/ai/crate.lua", kRuntimeClass);
        type->addAiScriptType("crate_patrol", "patrol", new OnRAiScripType("data/ai/crate.lua", "Crate"));
        type->frameRate = 30;
        // Keys 10 to 70 at 30 per second make the animation 2 seconds long, the length
        // GetAnimLength is later expected to give.
        type->animations[1].start = 10;
        type->animations[1].end = 70;
        spawn = addSpawnPoint("sp0");
        crate = place(spawn);
        // An object's ai->name is the name of the Lua global that holds its table, so this makes
        // SELF the same table and not a copy.
        EXPECT_EQ(run("SELF = " + crate->ai->name), "");
    }
    // The crate uses the base's scene and type, so the runtime goes while they still exist.
    ~RuntimeFunctions() override { runtime.reset(); }

    // Level frames of 1/30 game second each.
    void frames(int count)
    {
        for (int i = 0; i < count; ++i) runtime->frame();
    }

    // A spawn point whose objects live until deleted.
    SpawnPoint* addSpawnPoint(const std::string& name)
    {
        SpawnPoint& s = runtime->addSpawnPoint();
        s.name = name;
        s.lifetime = -1;
        return &s;
    }
    // An object of the runtime, spawned on the spawn point when one is given (which owns it).
    OnRObject* place(SpawnPoint* at, const std::string& aiName = "patrol")
    {
        // The spawned object's constructor is handed no scene, unlike the loose object's below, so
        // the runtime has to hold it first.
        runtime->spawnScene = &scene;
        if (at) {
            auto* o = new SpScriptedObjInstance(runtime.get(), type.get(), at, "", aiName);
            at->addElement(o);
            return o;
        }
        OnRAiParam param{nullptr, runtime.get()};
        auto* o = new OnRObject(&scene, type.get(), {}, "", aiName, &param);
        // Being on this list makes it one of the runtime's own objects, which GetMapScript finds
        // and spawned ones are not.
        runtime->objects.push_back(o);
        return o;
    }
};

Ozra::float3x4 at(float x, float y, float z)
{
    // The fourth column of the 3x4 matrix is the translation.
    Ozra::float3x4 m = Ozra::float3x4::identity();
    m(0, 3) = x;
    m(1, 3) = y;
    m(2, 3) = z;
    return m;
}

TEST_F(RuntimeFunctions, SpawnPointFunctions)
{
    spawn->pathLength = 10;
    spawn->startFrame = 10;
    spawn->endFrame = 70;
    spawn->info = "left";
    // Distance and progress are separate: setting the progress to 0.25 leaves 10 - 2.5 = 7.5
    // metres to go.
    spawn->elements[0].distance = 2.5f;
    ASSERT_EQ(run("SetSpawnPointPathProgress(SELF, 0.25)"), "");
    EXPECT_EQ(globalText("GetSpawnPointPathProgress(SELF)"), "0.25");
    EXPECT_EQ(globalText("HowManyMetersLeft(SELF)"), "7.5");
    ASSERT_EQ(run("ResetFrame(SELF) SendMsgIfXmetersLeft(SELF, 3, 'Near') SendMsgIfXProgressLeft(SELF, 10, 'End')"), "");
    EXPECT_EQ(spawn->elements[0].progress, 0.0f);
    EXPECT_EQ(spawn->elements[0].distance, 0.0f);
    EXPECT_EQ(spawn->elements[0].metresLeftThreshold, 3.0f);
    // Ten percent of the 60 frames left: at key 54. One message string serves both.
    EXPECT_EQ(spawn->elements[0].progressLeftThreshold, 54.0f);
    EXPECT_EQ(spawn->elements[0].message, "End");
    EXPECT_EQ(globalText("GetCoverInfoSpawnPoint(SELF)"), "left");
    EXPECT_EQ(globalText("CheckIfObjectExist('sp0')") + globalText("CheckIfObjectExist('sp9')"), "truefalse");
    EXPECT_EQ(globalText("GetSpawnPointAI('sp0') == SELF"), "true");
    OnRObject* other = place(addSpawnPoint("sp1"));
    // SELF is at the origin, so the distance is sqrt(9 + 16) = 5.
    other->setTransform(at(3, 4, 0), 1);
    EXPECT_EQ(globalText("GetTwoSpawnPointsDist(SELF, 'sp1')"), "5");

    OnRObject* loose = place(nullptr);
    ASSERT_EQ(run("LOOSE = " + loose->ai->name), "");
    // Without a spawn point the metres read -2, while the cover info returns no value at all.
    // Counting with select('#') tells no value from nil.
    EXPECT_EQ(globalText("HowManyMetersLeft(LOOSE)"), "-2");
    EXPECT_EQ(globalText("select('#', GetCoverInfoSpawnPoint(LOOSE))"), "0");
}

TEST_F(RuntimeFunctions, MessagesWaitForTheirDelay)
{
    OnRObject* other = place(addSpawnPoint("sp1"));
    // 'soon' is no number, so that message goes without a delay. The last table has no type, so it
    // is never delivered.
    ASSERT_EQ(run("SendMsgAfterTime(SELF, 0.5, 'Wake') SendMsgAfterTime(SELF, 'soon', { type = 'Now', x = 4 }) "
                  "SendMsgToSpawnPoint('sp1', 'Hello', 1) SendMsgAfterTime(SELF, 1, { x = 1 })"),
              "");
    // The counts add up to 8, 18 and 33 frames, or about 0.27, 0.6 and 1.1 seconds, which fall
    // before 0.5, after 0.5 and after 1.
    frames(8);  // a quarter of a second
    EXPECT_EQ(globalText("table.concat(SELF.got, ',')"), "Now");
    EXPECT_EQ(globalText("LAST.x"), "4");
    frames(10);
    EXPECT_EQ(globalText("table.concat(SELF.got, ',')"), "Now,Wake");
    frames(15);
    EXPECT_EQ(globalText("table.concat(" + other->ai->name + ".got, ',')"), "Hello");
    EXPECT_EQ(runtime->messagesDelivered, 3);
}

TEST_F(RuntimeFunctions, DeletionWaitsForTheNextUpdateAndDropsTheObjectsMessages)
{
    SpawnPoint* at = addSpawnPoint("sp1");
    OnRObject* doomed = place(at);
    const std::string name = doomed->ai->name;
    // Deleting twice in one script must free the object once, so the second request has to change
    // nothing.
    ASSERT_EQ(run("DOOMED = " + name + " SendMsgAfterTime(DOOMED, 5, { type = 'Late' }) DeleteObject(DOOMED) DeleteObject(DOOMED)"), "");
    EXPECT_EQ(at->elements.size(), 1u);
    frames(1);
    EXPECT_TRUE(at->isEmpty());
    EXPECT_EQ(spawn->elements.size(), 1u);
    EXPECT_EQ(globalText("type(" + name + ")"), "nil");
    // DOOMED still refers to the table after the object is gone. The cleared cObject is what shows
    // functions that nothing is behind it.
    EXPECT_EQ(globalText("DOOMED.cObject"), "nil");
    // Ten seconds, well past the 5 second delay, so the message would have arrived had it stayed
    // queued.
    frames(300);
    EXPECT_EQ(runtime->messagesDelivered, 0);
    // A dead object's table gives no result, unlike a live object without a spawn point, which
    // gives -2.
    EXPECT_EQ(globalText("select('#', HowManyMetersLeft(DOOMED))"), "0");
}

// An object that dies elsewhere (its map, say) tells the runtime through its death listeners: it
// leaves every list, the kill-cam ones too, and its queued message goes; after the runtime, nothing is told.
TEST_F(RuntimeFunctions, AnObjectThatDiesElsewhereLeavesTheRuntime)
{
    SpawnPoint* at = addSpawnPoint("sp1");
    OnRObject* other = place(at);
    // Enters the object in the message queue, the kill-cam list and the collision receivers, so
    // its death has to clear each of them.
    ASSERT_EQ(run("OTHER = " + other->ai->name + " SendMsgAfterTime(OTHER, 1, 'Late') RegistrateForKillCam(OTHER) "
                  "ReciveCollisionMessages(OTHER, true, 1)"),
              "");
    ASSERT_EQ(runtime->killCam.size(), 1u);
    delete other;
    EXPECT_EQ(spawn->elements.size(), 1u);
    EXPECT_TRUE(at->isEmpty());
    // The kill-cam lists compare addresses: a later object at the same one must not inherit the flag.
    EXPECT_TRUE(runtime->killCam.empty());
    EXPECT_TRUE(runtime->collisionReceivers.empty());
    frames(60);
    EXPECT_EQ(runtime->messagesDelivered, 0);
    // An object outliving its runtime: the switch is off, the gone runtime is not told.
    OnRAiParam param{nullptr, runtime.get()};
    // Deliberately not added to runtime->objects: the runtime would then own it, and the delete
    // below would be a second one.
    auto* survivor = new OnRObject(&scene, type.get(), {}, "", "patrol", &param);
    runtime.reset();
    EXPECT_FALSE(levelRuntimeAlive);
    delete survivor;
}

TEST_F(RuntimeFunctions, AdditionalMatrixFollowsTheNode)
{
    // The gun stands at (1, 2, 3) of the object, which stands at the identity.
    crate->base = at(10, 0, 0);
    EXPECT_EQ(globalText("table.concat({ SetAdditionalMtx(SELF, 'gun') }, ' ')"), "1 2 3");
    // The transform is the base times the additional matrix: 10 + 1 = 11. Setting the base alone
    // had not moved the object yet, which is why the gun was still read at 1 2 3.
    EXPECT_EQ(crate->getTransform().translation().x, 11.0f);
    // The object moved: the gun now stands at (12, 4, 6), multiplied into the additional matrix.
    EXPECT_EQ(globalText("table.concat({ MulAdditionalMtx(SELF, 'gun') }, ' ')"), "12 4 6");
    // The old additional z of 3 plus the gun's 6. The gun's x of 12 came from the object's 11 plus
    // its own offset of 1.
    EXPECT_EQ(crate->additional.translation().z, 9.0f);
    EXPECT_EQ(crate->getTransform().translation().z, 9.0f);
    ASSERT_EQ(run("ResetAdditionalMtx(SELF)"), "");
    EXPECT_EQ(crate->getTransform().translation().x, 10.0f);
    EXPECT_EQ(globalText("select('#', SetAdditionalMtx(SELF, 'nothing'))"), "0");
}

TEST_F(RuntimeFunctions, PlaySoundExReadsItsTable)
{
    // No sample lies at address 16, so the pointer may be carried or compared on the way to
    // runtime->played but not read through.
    runtime->preloadedSounds["thud"] = reinterpret_cast<Ozra::SoundSample*>(uintptr_t(16));
    // The volume has to be a table, or nothing plays. The func text is matched exactly, case
    // included: 'QUADRATIC' gives 4, while the unknown 'quadratic' and the number 7 both give 2.
    struct Case {
        const char* params;
        bool plays;
        int curve;
    } cases[] = {
        {"{}", false, 0},
        {"{ volume = 1 }", false, 0},
        {"{ volume = { min = 0.5, max = 0.5 }, func = 'QUADRATIC' }", true, 4},
        {"{ volume = { min = 0.5, max = 0.5 }, func = 'quadratic' }", true, 2},
        {"{ volume = { min = 0.5, max = 0.5 }, func = 'LINERA' }", true, 0},
        {"{ volume = { min = 0.5, max = 0.5 }, func = 'DOUBLE LOGARITHM' }", true, 3},
        {"{ volume = { min = 0.5, max = 0.5 }, func = 'LOG^2' }", true, 5},
        {"{ volume = { min = 0.5, max = 0.5 }, func = 7 }", true, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.params);
        runtime->played.clear();
        ASSERT_EQ(run(std::string("H = PlaySoundEx('thud', ") + c.params + ")"), "");
        lua_getglobal(L, "H");
        // A call that plays nothing returns the light userdata -1 and not nil, so the handle is
        // read through the C API.
        const bool none = lua_touserdata(L, -1) == reinterpret_cast<void*>(intptr_t(-1));
        lua_pop(L, 1);
        EXPECT_EQ(none, !c.plays);
        ASSERT_EQ(runtime->played.size(), c.plays ? 1u : 0u);
        if (c.plays) {
            EXPECT_EQ(runtime->played[0].params.curve, c.curve);
            // With min equal to max the range holds a single value, so the volume can be checked
            // exactly.
            EXPECT_EQ(runtime->played[0].volume, 0.5f);
        }
    }
    ASSERT_EQ(run("H = PlaySoundEx('thud', { volume = { min = 1, max = 1, fade_in_time = 2 }, is_3d = true, "
                  "node = { SELF }, loop = true, loop_time = 3, range_far = 50 }) FadeSound(H, 4)"),
              "");
    const OnRSystem::PlayedSound& s = runtime->played.back();
    // A sound with a fade-in time starts silent, although its range says 1.
    EXPECT_EQ(s.volume, 0.0f);
    EXPECT_TRUE(s.params.is3d && s.params.loop);
    EXPECT_EQ(s.params.nodeObject, crate);
    // The node table names an object but no node, and the missing name is stored as the text
    // "NULL".
    EXPECT_EQ(s.params.nodeName, "NULL");
    EXPECT_EQ(s.params.rangeFar, 50.0f);
    // Nothing played, so nothing fades (a played sound's fades: onr_time_scale_test).
    EXPECT_TRUE(runtime->soundFades.empty());
    // A missing sample and a parameter that is no table give the same -1 handle, and light
    // userdata with equal addresses compare equal in Lua.
    EXPECT_EQ(globalText("PlaySoundEx('missing', { volume = {} }) == PlaySoundEx('x', 1)"), "true");
}

TEST_F(RuntimeFunctions, RuntimeHooksGetWhatTheScriptPassed)
{
    // Makes players 0 and 1 valid and leaves player 7 out of range.
    runtime->statistics.resize(2);
    ASSERT_EQ(run("GoToFrame(1, 2, 3) CountStat('shot', 1) CountStat('shot', 7) RegistrateForKillCam(SELF) OmitFullTighteningForKillCam(SELF) ChangeSceneProps('dusk', 2) "
                  "ReciveCollisionMessages(SELF, true) ReciveCollisionMessages(SELF, true, 5) PlaySound('x')"),
              "");
    // A seek that runs no command: the clock one game step before 1 min 2.03 s.
    EXPECT_FLOAT_EQ(runtime->timeline.clock(), float(6203 / 100.0 - double(gameFrameTime)));
    // Player 1 without a shot id or a value: one more; player 7 has no statistics.
    EXPECT_TRUE(runtime->statistics[0].empty());
    EXPECT_EQ(runtime->statistics[1], (std::map<std::string, int>{{"shot", 1}}));
    EXPECT_EQ(runtime->killCam.size() + runtime->killCamOmitted.size(), 2u);
    EXPECT_EQ(runtime->sceneProps.size(), 1u);
    // The receivers are keyed by object, so the second call replaces the first one's value instead
    // of adding an entry.
    EXPECT_EQ(runtime->collisionReceivers.at(crate), 5.0f);
    // PlaySound without a volume argument records -1.
    EXPECT_EQ(runtime->played[0].volume, -1.0f);
    EXPECT_EQ(globalText("GetDifficultyLevel()"), "2");
    EXPECT_EQ(globalText("GetAnimLength(SELF, 'walk')"), "2");
    runtime->cameraPosition = {0, 3, 0};
    crate->setTransform(at(4, 0, 0), 1);
    // From (0, 3, 0) to (4, 0, 0) is sqrt(16 + 9) = 5.
    EXPECT_EQ(globalText("GetFromCamDist(SELF)"), "5");
    // The first node, the gun, at (5, 2, 3).
    EXPECT_EQ(globalText("GetFromCamDistForPhysicObj(SELF)"), "5.91608");
    EXPECT_EQ(globalText("select('#', GetFromCamDist(SELF, 'nothing'))"), "0");
}

TEST_F(RuntimeFunctions, ScreenAndIdentity)
{
    // The camera at the origin looks down -z over a square view, a quarter turn wide: a point
    // one metre ahead is on the screen at its x and -y.
    runtime->aspect = 1.0f;
    crate->setTransform(at(0.5f, 0.5f, -1), 1);
    EXPECT_EQ(globalText("ObjectOnScreen(SELF)"), "true");
    // The object is at 0.5, -0.5 on the screen, inside the usual limit but outside one of 0.4.
    EXPECT_EQ(globalText("ObjectOnScreen(SELF, 0.4)"), "false");
    EXPECT_EQ(globalText("select(2, GetOnScreenCoords({ 0.25, 0.5, -1 }))"), "false");
    EXPECT_EQ(globalText("GetOnScreenCoords({ 0.25, 0.5, -1 })[1]"), "0.25");
    EXPECT_EQ(globalText("GetOnScreenCoords({ 0.25, 0.5, -1 })[2]"), "-0.5");
    EXPECT_EQ(globalText("select(2, GetOnScreenCoords({ 0.25, 0.5, 1 }))"), "true");
    // A point needs three coordinates; with two there is no result, not even the flag.
    EXPECT_EQ(globalText("select('#', GetOnScreenCoords({ 1, 2 }))"), "0");
    // The cast comes first because a base part may have another address than the whole object, and
    // the identity is the ScriptedObjInstance address. A double holds whole numbers exactly up to
    // 2^53.
    lua_pushnumber(L, double(uintptr_t(static_cast<ScriptedObjInstance*>(crate))));
    lua_setglobal(L, "ID");
    EXPECT_EQ(globalText("CompareTwoScriptedObjects(ID, SELF)"), "true");
    // Adding 2^32 leaves the low 32 bits alone, so a comparison cut to 32 bits would wrongly say
    // true.
    EXPECT_EQ(globalText("CompareTwoScriptedObjects(ID + 2^32, SELF)"), "false");
    EXPECT_EQ(globalText("CompareTwoScriptedObjects(0/0, SELF)"), "false");
    // Map scripts are the runtime's own objects, not the spawned ones.
    EXPECT_EQ(globalText("GetMapScript('crate.3dn')"), "nil");
    OnRObject* level = place(nullptr);
    // The model file's name, in any case.
    EXPECT_EQ(globalText("GetMapScript('CRATE.3dn') == " + level->ai->name), "true");
    EXPECT_EQ(globalText("GetMapScript('crate')"), "nil");
    EXPECT_EQ(globalText("GetMapScript('barrel.3dn')"), "nil");
    ASSERT_EQ(run("SetMapCamera('gun')"), "");
    // The time itself cannot be foreseen. What matters is that the result is a number, as
    // std::stod throws on a text such as "nil".
    EXPECT_GT(std::stod(globalText("GetPreciseTime()")), -1.0);
}

// No function raises, whatever it is given, also the tables of objects that died.
TEST_F(RuntimeFunctions, WrongArgumentsDoNothing)
{
    OnRObject* doomed = place(nullptr);
    ASSERT_EQ(run("DEAD = " + doomed->ai->name), "");
    runtime->queueObjectDeletion(doomed);
    // The deletion happens in this frame, which leaves DEAD as the table of an object that no
    // longer exists.
    runtime->frame();
    const char* functions[] = {
        "ResetFrame", "HowManyMetersLeft", "SendMsgIfXmetersLeft", "SendMsgIfXProgressLeft", "SetAdditionalMtx",
        "MulAdditionalMtx", "ResetAdditionalMtx", "SplashDamage", "DeleteObject", "SendMsgAfterTime", "ResetObject",
        "UseSpawnPointSpeed", "GetAnimLength", "GetFromCamDist", "GetFromCamDistForPhysicObj",
        "GetCoverInfoSpawnPoint", "GetSpawnPointPathProgress", "SetSpawnPointPathProgress", "ObjectOnScreen",
        "ReciveCollisionMessages", "PlaySound", "PlaySoundEx", "FadeSound", "SendMsgToSpawnPoint",
        "CompareTwoScriptedObjects", "CheckIfObjectExist", "GetTwoSpawnPointsDist", "GoToFrame", "CountStat",
        "GetDifficultyLevel", "PrintSpawnPointName", "GetSpawnPointAI", "EmmitShotEffect", "RegistrateForKillCam",
        "OmitFullTighteningForKillCam", "GetMapScript", "SetMapCamera", "GetOnScreenCoords", "ChangeSceneProps",
        "GetPreciseTime"};
    const char* argLists[] = {"nil", "DEAD", "DEAD, 'x', 1, 2, 3", "{}", "{ cObject = 5 }", "SELF, nil, nil, nil",
                              "SELF, {}, {}", "SELF, 0/0, 1/0", "setmetatable({}, BOOM)", "SELF, setmetatable({}, BOOM)",
                              "{ 1 }, {}", "1/0, -1/0, 0/0", "SELF, print, print, print, print, print, print, print"};
    // Looking up a missing field in a table with this metatable raises an error, so a function
    // that reads fields without raw access or protection would let it out.
    ASSERT_EQ(run("BOOM = { __index = function() error('index') end }"), "");
    runtime->statistics.resize(2);
    for (const char* f : functions)
        for (const char* args : argLists) {
            // pcall catches the error, so run() still succeeds and R[1] carries the verdict. A
            // function name that is not registered would be nil and fail here too.
            const std::string call = std::string("R = { pcall(") + f + ", " + args + ") }";
            SCOPED_TRACE(call);
            ASSERT_EQ(run(call), "");
            EXPECT_EQ(globalText("R[1]"), "true");
        }
    // Ten game seconds, so that work queued by the calls above can still show up in the checks
    // below.
    frames(300);
    EXPECT_EQ(runtime->onHitSent + runtime->onSplashQueued, 0);
    EXPECT_TRUE(runtime->statistics[0].empty() && runtime->statistics[1].empty());
    EXPECT_TRUE(runtime->objects.empty());
    EXPECT_EQ(spawn->elements.size(), 1u);
    EXPECT_EQ(crate->getTransform().translation().x, 0.0f);
    EXPECT_EQ(crate->additional.translation().x, 0.0f);
}

// A level-sized run: 100 objects on 100 spawn points passing a message round for 1,000 steps,
// with an AI file failing half way; every table stays and every message arrives.
TEST_F(RuntimeFunctions, LevelSizedRunKeepsEveryTable)
{
    // Replaces the method in the class table, which the instances reach through __index, so the
    // crate that already exists changes too.
    ASSERT_EQ(run(R"(
        function Crate:OnMessage(sender, p)
          self.count = (self.count or 0) + 1
          SendMsgToSpawnPoint(self.next, 'Tick')
        end)"),
              "");
    std::vector<OnRObject*> ring = {crate};
    for (int i = 1; i < 100; ++i) ring.push_back(place(addSpawnPoint("sp" + std::to_string(i))));
    for (int i = 0; i < 100; ++i) {
        // The remainder closes the ring: object 99 sends to "sp0". next has to be set before the
        // object gets its first message, because the handler sends to it at once.
        ASSERT_EQ(run(ring[size_t(i)]->ai->name + ".next = 'sp" + std::to_string((i + 1) % 100) + "'"), "");
        ASSERT_TRUE(sendObjectMessage(ring[size_t(i)], "Tick", {}, -1));
    }
    for (int step = 0; step < 1000; ++step) {
        if (step == 500) {
            folder.write("data/ai/broken.lua", "Broken = {");
            // Catches the expected load error. The load fails in the middle of the run to show
            // that it disturbs neither the live tables nor their messages.
            testing::internal::CaptureStderr();
            type->addAiScriptType("crate_broken", "broken", new OnRAiScripType("data/ai/broken.lua", "Broken"));
            EXPECT_NE(testing::internal::GetCapturedStderr().find("Script data/ai/broken.lua failed: "), std::string::npos);
        }
        runtime->frame();
    }
    // A message sent during a frame waits for the next one, so each frame delivers 100. Without
    // that wait the ring would never let a frame end.
    EXPECT_EQ(runtime->messagesDelivered, 100 * 1000);
    for (OnRObject* o : ring) {
        // The 1000 delivered by frames plus the first one, which sendObjectMessage handed over
        // directly and messagesDelivered does not count.
        EXPECT_EQ(globalText(o->ai->name + ".count"), "1001");
        lua_getglobal(L, o->ai->name.c_str());
        // Checks the way back from table to C++ object as well; the pop keeps the Lua stack level
        // over the loop.
        EXPECT_EQ(scriptObjectAt(L, -1), o);
        lua_pop(L, 1);
    }
}

}  // namespace
