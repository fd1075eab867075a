/*
 * Runs the micro-move manager against a real camera, with its content written to a working folder,
 * and checks sets, camera actions, script calls, timeline commands, bad content and checkpoints.
 * Data goes from the Lua file and model through onLevelLoaded into named sets; starting a set adds
 * its moves to the camera and keeps the ids it gets, with -1 for a move the camera does not hold.
 * Actions are registered with the camera during loading and picked by name. The Lua state, the
 * frame time and the current manager are global, so the fixture builds and tears down its runtime
 * around each test.
 */
#include "game/mechanics/camera/micro_move_manager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <memory>
#include <set>
#include <string>

#include "engine/core/loop/batch_queue.h"
#include "engine/core/scripting/print_tags.h"
#include "engine/core/scripting/state_store.h"
#include "game/onr/camera/onr_camera.h"
#include "game/onr/onr_system.h"
#include "game/scene/level_runtime_links.h"
#include "tests/game/scene/objects/script_fixtures.h"
#include "tools/writers/micromove_content_writer.h"

namespace {

using L = ozra_writers::MicroMoveLayout;

// The demo's micro-move file and model in a working folder, a bare runtime whose objects live in
// the script scene, and the manager as its mechanic.
struct MicroMoveTest : script_test::SharedState {
    std::unique_ptr<OnRSystem> runtime = std::make_unique<OnRSystem>();
    // Borrowed: the runtime's mechanics list owns the manager, so this pointer is dead once the
    // runtime is reset.
    MicroMoveManager* manager = nullptr;
    // The frame time is a global that the tests overwrite; the value found here goes back in the
    // destructor so that later tests do not inherit it.
    float savedFrameTime = gameFrameTime;

    // The content is written first because loading reads it from the folder. The runtime is
    // pointed at the fixture's scene, and the raw manager pointer is taken before ownership moves
    // into the mechanics list.
    MicroMoveTest()
    {
        for (const auto& [path, bytes] : ozra_writers::microMoveContentFiles()) folder.write(path, bytes);
        runtime->spawnScene = &scene;
        auto made = std::make_unique<MicroMoveManager>(runtime.get(), &textures, nullptr);
        manager = made.get();
        runtime->mechanics.push_back(std::move(made));
    }
    // The runtime goes first, while the scene, textures and folder of the base fixture that it and
    // its manager refer to are still alive.
    ~MicroMoveTest() override
    {
        runtime.reset();
        gameFrameTime = savedFrameTime;
    }

    OnRCamera& camera() { return *runtime->camera; }
    std::string lua(const std::string& source) { return script_test::runLua(Ozra::getLuaState(), source); }
    // Finds a loaded set by name, or null. The pointer goes into the manager's own list, so fetch
    // it again after a load.
    const MicroMoveManager::MicroMoveSet* set(const std::string& name)
    {
        for (const auto& s : manager->sets())
            if (s.name == name) return &s;
        return nullptr;
    }
    // Steps the manager n times at the frame time.
    void steps(int n, float frameTime)
    {
        gameFrameTime = frameTime;
        for (int i = 0; i < n; ++i) manager->update();
    }
    // The id the camera gives the next micro move: one past the largest it holds.
    int nextMicroMoveId()
    {
        // Adds an empty move just to read its id, then removes it, leaving the camera's moves as
        // they were. The tests use it to see what the camera holds: with ids 0 and 1 held it gives
        // 2, with none it gives 0.
        const int id = camera().addMicroMove({}, 0, 0);
        camera().removeMicroMove(id);
        return id;
    }
};

TEST_F(MicroMoveTest, TheDemoFileLoadsItsSetAndActionsAtOnceOrThroughTheLoadQueue)
{
    // The rounds share one manager, so the queued load comes on top of the immediate one; the
    // action ids checked at the end depend on that.
    for (const bool queued : {false, true}) {
        SCOPED_TRACE(queued ? "queued" : "at once");
        Ozra::BatchQueue queue;
        runtime->loadQueue = queued ? &queue : nullptr;
        manager->onLevelLoaded();
        // The pointer is cleared before the queue runs, since the queue is a local of this round
        // and the runtime outlives it.
        runtime->loadQueue = nullptr;
        // With a queue, onLevelLoaded only leaves two entries there and the sets are filled by
        // runAll; without one it finishes the work itself and the queue stays empty.
        EXPECT_EQ(queue.size(), queued ? 2u : 0u);
        queue.runAll();
        if (!queued) continue;
        const auto* breath = set("breath");
        const auto* recoil = set("recoil");
        ASSERT_NE(breath, nullptr);
        ASSERT_NE(recoil, nullptr);
        ASSERT_EQ(breath->items.size(), 2u);
        ASSERT_EQ(recoil->items.size(), 2u);
        // Both sets use the one model, loaded once.
        EXPECT_EQ(breath->items[0].node.instance, recoil->items[1].node.instance);
        EXPECT_EQ(breath->items[0].node.getName(), L::kBreathNode);
        EXPECT_EQ(recoil->items[0].node.getName(), L::kRecoilNode);
        EXPECT_FLOAT_EQ(breath->items[1].start, float(L::kDeepBreath[0]));
        EXPECT_FLOAT_EQ(breath->items[1].end, float(L::kDeepBreath[1]));
        EXPECT_FLOAT_EQ(recoil->items[1].start, float(L::kSideRecoil[0]));
        EXPECT_FLOAT_EQ(recoil->items[1].end, float(L::kSideRecoil[1]));
        // Loading gives the moves of a set no camera id; they get one when the set starts.
        for (const auto& item : breath->items) EXPECT_EQ(item.id, -1);
    }
    // Two loads: each of the two rounds registered both recoils with the camera.
    ASSERT_EQ(manager->actions().size(), 1u);
    // The second load adds ids 2 and 3 to the same name and keeps 0 and 1, so a reload does not
    // take earlier actions off the camera.
    EXPECT_EQ(manager->actions().at("recoil"), (std::vector<int32_t>{0, 1, 2, 3}));
}

TEST_F(MicroMoveTest, StartingSetsRunsThemOnTheCameraOnceAndAnUnknownNameClearsTheCamera)
{
    manager->onLevelLoaded();
    ASSERT_TRUE(lua("StartMicroMove('breath')").empty());
    EXPECT_EQ(manager->currentSet(), "breath");
    EXPECT_EQ(set("breath")->items[0].id, 0);
    EXPECT_EQ(set("breath")->items[1].id, 1);
    EXPECT_GE(camera().currentMicroMove(), 0);

    // The current set is not started again: a move added meanwhile stays on the camera.
    const int extra = camera().addMicroMove(set("breath")->items[0].node, 0, 10);
    // The set holds ids 0 and 1, so the extra move gets 2. It acts as a marker: a real restart
    // would clear it or shift the ids.
    EXPECT_EQ(extra, 2);
    manager->startSet("breath");
    // Still one past the marker's id 2, so the second startSet touched nothing.
    EXPECT_EQ(nextMicroMoveId(), 3);

    // A name of no set empties the camera and leaves no set current, so the set starts again.
    ASSERT_TRUE(lua("StartMicroMove('nothing')").empty());
    EXPECT_EQ(manager->currentSet(), "");
    EXPECT_EQ(camera().currentMicroMove(), -1);
    // The marker is gone too, though it belonged to no set: an unknown name clears the whole
    // camera, not just the current set's moves.
    EXPECT_EQ(nextMicroMoveId(), 0);
    EXPECT_EQ(set("breath")->items[0].id, -1);
    manager->startSet("breath");
    EXPECT_EQ(manager->currentSet(), "breath");
    EXPECT_EQ(nextMicroMoveId(), 2);

    // Stopping takes its moves off the camera.
    ASSERT_TRUE(lua("StopMicromove('breath')").empty());
    EXPECT_EQ(manager->currentSet(), "");
    EXPECT_EQ(nextMicroMoveId(), 0);
    EXPECT_EQ(set("breath")->items[1].id, -1);
    // The set is started again so that stopCurrentSet has something to stop; it must leave the
    // same state as stopping by name.
    manager->startSet("breath");
    manager->stopCurrentSet();
    EXPECT_EQ(manager->currentSet(), "");
    EXPECT_EQ(nextMicroMoveId(), 0);
}

// The block is counted down by the manager's update at the level's frame time, and its length is
// the time passed to the action.
TEST_F(MicroMoveTest, AnActionWithTheFlagOffBlocksActionsForItsTimeOfLevelSteps)
{
    manager->onLevelLoaded();
    ASSERT_TRUE(lua("StartCameraAction('recoil', 2.0, false)").empty());
    EXPECT_EQ(manager->actionsStarted(), 1);
    // No set was started here, so a playing action alone counts as a running micro move.
    EXPECT_TRUE(manager->isMicroMoveRunning());
    EXPECT_GE(camera().currentAction(), 0);
    EXPECT_FALSE(manager->actionsEnabled());
    EXPECT_FLOAT_EQ(manager->enableTimer(), 2.0f);

    // Blocked: neither a script nor a weapon starts one.
    ASSERT_TRUE(lua("StartCameraAction('recoil')").empty());
    manager->startCameraAction("recoil", 0.1f, 0);
    EXPECT_EQ(manager->actionsStarted(), 1);

    // Seven steps of 0.25 take 1.75 off the 2.0 and leave 0.25. Quarters are exact in binary, so
    // the block ends on the eighth step with no rounding to allow for.
    steps(7, 0.25f);
    EXPECT_FALSE(manager->actionsEnabled());
    EXPECT_FLOAT_EQ(manager->enableTimer(), 0.25f);
    steps(1, 0.25f);
    EXPECT_TRUE(manager->actionsEnabled());
    // When the time is used up the timer goes to -1, the value for no block, rather than resting
    // at 0.
    EXPECT_FLOAT_EQ(manager->enableTimer(), -1.0f);
    manager->startCameraAction("recoil", 0.1f, 0);
    EXPECT_EQ(manager->actionsStarted(), 2);
}

TEST_F(MicroMoveTest, ActionsPickEitherMoveAndANameWithoutActionsChangesNothing)
{
    manager->onLevelLoaded();
    std::set<int> picked;
    // Each start makes a random pick between the recoil's two moves. With even odds, 64 starts
    // would miss one of them about once in 2^63 runs, so the test does not flicker.
    for (int i = 0; i < 64; ++i) {
        manager->startCameraAction("recoil", 0.2f, 0);
        picked.insert(camera().currentAction());
    }
    EXPECT_EQ(picked, (std::set<int>{0, 1}));

    manager->setActionsEnabled(true);
    // A time of -1 puts the timer back to its idle value, so that the checks below would notice a
    // 2.0 written by a refused call.
    manager->startCameraAction("recoil", -1.0f, 0);
    const int started = manager->actionsStarted();
    // The breath set exists but registers no action, so its name is treated like an unknown one:
    // the off flag and the time in the call are ignored as well.
    ASSERT_TRUE(lua("StartCameraAction('breath', 2.0, false)").empty());
    ASSERT_TRUE(lua("StartCameraAction('nothing', 2.0, false)").empty());
    EXPECT_EQ(manager->actionsStarted(), started);
    EXPECT_TRUE(manager->actionsEnabled());
    EXPECT_FLOAT_EQ(manager->enableTimer(), -1.0f);
}

TEST_F(MicroMoveTest, ScriptCallsOfAnyOtherShapeDoNothing)
{
    manager->onLevelLoaded();
    // Both the count and the exact types matter. The string '2' is refused although Lua could
    // convert it to a number, and 0 does not stand in for a boolean. The empty result shows that a
    // refused call raises no script error either.
    for (const char* call : {"StartMicroMove()", "StartMicroMove('breath', 1)", "StartMicroMove(1)",
                             "StartMicroMove(nil)", "StartMicroMove({})", "StopMicromove()",
                             "StopMicromove('breath', 'breath')", "StartCameraAction()", "StartCameraAction(1)",
                             "StartCameraAction('recoil', '2')", "StartCameraAction('recoil', 2, 0)",
                             "StartCameraAction('recoil', 2, false, 1)", "StartCameraAction(nil, 2)",
                             "StartCameraAction({}, 2, false)"}) {
        SCOPED_TRACE(call);
        EXPECT_EQ(lua(call), "");
        EXPECT_EQ(manager->currentSet(), "");
        EXPECT_EQ(manager->actionsStarted(), 0);
        EXPECT_TRUE(manager->actionsEnabled());
    }
    // Calls return nothing.
    EXPECT_EQ(script_test::luaText(Ozra::getLuaState(), "select('#', StartMicroMove('breath'))"), "0");
    // A time that is no number plays at the rig's pace and sets no endless block.
    ASSERT_EQ(lua("StartCameraAction('recoil', 0/0)"), "");
    EXPECT_EQ(manager->actionsStarted(), 1);
    EXPECT_FLOAT_EQ(manager->enableTimer(), -1.0f);
    // An infinite time would never count down to zero, so with the flag off it would block actions
    // for good; the timer must stay idle instead.
    ASSERT_EQ(lua("StartCameraAction('recoil', math.huge, false)"), "");
    EXPECT_FLOAT_EQ(manager->enableTimer(), -1.0f);
}

// The bounds are two-sided: the lower ones show that a move reaches the view at all, the upper
// ones that it stays a small offset on the rig.
TEST_F(MicroMoveTest, TheDemoMovesNudgeTheViewWithoutTurningItAway)
{
    manager->onLevelLoaded();
    // The recoil node rests at the identity outside its clips: a still rig at frame 0.
    camera().changeCamera(set("recoil")->items[0].node);
    ASSERT_TRUE(camera().isActive());
    gameFrameTime = 1.0f / 30.0f;
    // The largest distance of the view from the rig's, in rotation and in translation.
    auto drift = [&](int steps) {
        // Both maxima start again at zero on each call, so each measurement covers only its own
        // steps. With the rig at the identity, the rotation part is compared with the identity
        // matrix and the translation with zero.
        float turn = 0, shift = 0;
        for (int i = 0; i < steps; ++i) {
            camera().update(0, 0);
            const Ozra::float3x4& view = camera().storedTransform();
            for (int r = 0; r < 3; ++r) {
                for (int c = 0; c < 3; ++c) turn = std::max(turn, std::fabs(view(r, c) - (r == c ? 1.0f : 0.0f)));
                shift = std::max(shift, std::fabs(view(r, 3)));
            }
        }
        return std::pair{turn, shift};
    };
    // The baseline: without any move the view must stay on the rig, or the later figures would
    // include the rig's own motion.
    const auto [stillTurn, stillShift] = drift(3);
    EXPECT_LT(stillTurn, 1e-5f);
    EXPECT_LT(stillShift, 1e-5f);

    manager->startSet("breath");
    // Ninety steps at 1/30 s cover three seconds of the breathing.
    const auto [breathTurn, breathShift] = drift(90);
    EXPECT_GT(breathShift, 0.002f);
    EXPECT_LT(breathShift, 0.05f);
    EXPECT_LT(breathTurn, 0.02f);

    // The breathing is taken off first so that the next figures belong to the recoil.
    manager->stopSet("breath");
    manager->startCameraAction("recoil", 0.4f, 0);
    const auto [recoilTurn, recoilShift] = drift(6);
    EXPECT_GT(recoilTurn, 0.01f);
    EXPECT_LT(recoilTurn, 0.1f);
    EXPECT_LT(recoilShift, 0.05f);
    // Together with the six steps before, 18 steps make 0.6 s, which is past the action's 0.4 s,
    // so nothing runs any more.
    drift(12);
    EXPECT_FALSE(manager->isMicroMoveRunning());
}

TEST_F(MicroMoveTest, MissingFilesNodesAndAnimationsLeaveMovesTheCameraNeverGets)
{
    testing::internal::CaptureStderr();
    // Each entry breaks in its own way: an unknown animation, an unknown node, a pair with one
    // name, a number, a missing model, paths that climb out of the folder, a set without a name
    // and plain text. In the last path the escapes leave single backslashes, so it goes down one
    // folder and up two.
    folder.write(L::kFile, std::string("DATA = {\n"
                                       "  global_file = 'micromove.3dn',\n"
                                       "  sets = {\n"
                                       "    { name = 'odd', cameras = { {'breath_cam', 'gasp'}, {'no_node', 'breath'},\n"
                                       "                                {'breath_cam', 'breath'}, {'breath_cam'}, 7 } },\n"
                                       "    { name = 'gone', file = 'missing.3dn', cameras = { {'breath_cam', 'breath'} } },\n"
                                       "    { name = 'away', file = '../micromove/micromove.3dn', cameras = { {'breath_cam', 'breath'} } },\n"
                                       "    { file = 'micromove.3dn' }, 'text',\n"
                                       "  },\n"
                                       "  actions = {\n"
                                       "    { name = 'dud', cameras = { {'recoil_cam', 'bang'}, {'none', 'recoil'} } },\n"
                                       "    { name = 'kick', file = 'sub\\\\..\\\\..\\\\x.3dn', cameras = { {'recoil_cam', 'recoil'} } },\n"
                                       "  },\n"
                                       "}\n"));
    manager->onLevelLoaded();
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find("../micromove/micromove.3dn"), std::string::npos) << said;
    EXPECT_NE(said.find("x.3dn"), std::string::npos) << said;

    // Entries under actions become sets as well, which is why dud counts. A missing model still
    // leaves a set, while the two paths out of the folder (away and kick) leave none.
    ASSERT_EQ(manager->sets().size(), 3u);  // odd, gone, dud
    const auto* odd = set("odd");
    ASSERT_NE(odd, nullptr);
    // Five camera entries give three items: the pair with one name and the number are dropped,
    // while a pair whose node or animation is not found keeps its place.
    ASSERT_EQ(odd->items.size(), 3u);
    // An animation not in the model: no range.
    EXPECT_NE(odd->items[0].node.node, nullptr);
    EXPECT_FLOAT_EQ(odd->items[0].start, -1.0f);
    EXPECT_FLOAT_EQ(odd->items[0].end, -1.0f);
    // A node not in the model: no node.
    EXPECT_EQ(odd->items[1].node.node, nullptr);
    // The range is looked up apart from the node, so it is filled in even where the node is
    // missing.
    EXPECT_FLOAT_EQ(odd->items[1].end, float(L::kBreath[1]));
    const auto* gone = set("gone");
    ASSERT_NE(gone, nullptr);
    EXPECT_EQ(gone->items[0].node.instance, nullptr);
    EXPECT_FLOAT_EQ(gone->items[0].start, -1.0f);

    // Only the whole move goes to the camera.
    manager->startSet("odd");
    EXPECT_EQ(odd->items[0].id, -1);
    EXPECT_EQ(odd->items[1].id, -1);
    // The whole move gets the first id although it is third in the list: the broken ones use up no
    // camera ids.
    EXPECT_EQ(odd->items[2].id, 0);
    EXPECT_EQ(nextMicroMoveId(), 1);
    manager->startSet("gone");
    // A set becomes current even when none of its moves could go to the camera.
    EXPECT_EQ(manager->currentSet(), "gone");
    EXPECT_EQ(camera().currentMicroMove(), -1);
    // An action none of whose moves is whole has no actions.
    EXPECT_TRUE(manager->actions().empty());
    manager->startCameraAction("dud", 2.0f, 0);
    EXPECT_EQ(manager->actionsStarted(), 0);
    EXPECT_FLOAT_EQ(manager->enableTimer(), -1.0f);
}

TEST_F(MicroMoveTest, FilesThatFailOrHoldNoTableLoadNothing)
{
    // A syntax error, a raised error, a value that is no table, fields of the wrong kind, a table
    // whose lookups raise errors, and a script that never ends. The last one passes only if the
    // load cuts the script off; otherwise the test hangs here.
    for (const char* text : {"DATA = {", "error('no')", "DATA = 3", "DATA = { sets = 'x', actions = { 1, {} } }",
                             "DATA = setmetatable({}, { __index = function() error('x') end })",
                             "while true do end"}) {
        SCOPED_TRACE(text);
        folder.write(L::kFile, std::string(text));
        testing::internal::CaptureStderr();
        manager->onLevelLoaded();
        // Ends the capture and drops the text; what is printed for these files is not checked.
        testing::internal::GetCapturedStderr();
        EXPECT_TRUE(manager->sets().empty());
    }
    // No file: one line under "load_errors", nothing without it.
    std::filesystem::remove(std::filesystem::path(folder.path()) / L::kFile);
    for (const bool tag : {true, false}) {
        if (tag) Ozra::enablePrintfTag("load_errors");
        testing::internal::CaptureStderr();
        manager->onLevelLoaded();
        EXPECT_EQ(testing::internal::GetCapturedStderr(),
                  tag ? "data/mechanics/micromove/micromove.lua: no camera moves file; no micro-move set or camera action\n"
                      : "");
        // Tags are global, so the tag is cleared before the second round, which expects silence,
        // and before other tests run.
        Ozra::clearPrintfTagsForTests();
        EXPECT_TRUE(manager->sets().empty());
    }
}

TEST_F(MicroMoveTest, ACheckpointBringsBackTheCurrentSetTheIdsAndTheTimer)
{
    manager->onLevelLoaded();
    manager->startSet("breath");
    manager->startCameraAction("recoil", 2.0f, 0);
    // Turned off only after the action has started, because a blocked manager would refuse it and
    // leave no time to save.
    manager->setActionsEnabled(false);
    // Two steps of 0.25 bring the timer from 2.0 to 1.5, the value the restore must give back.
    steps(2, 0.25f);
    StateStore store;
    manager->save(store);

    manager->stopSet("breath");
    // Six more steps use up the 1.5 s, so set, flag and timer all differ from the saved state
    // before the restore.
    steps(6, 0.25f);
    ASSERT_TRUE(manager->actionsEnabled());
    ASSERT_EQ(manager->currentSet(), "");

    store.rewind();
    manager->restore(&store);
    EXPECT_EQ(manager->currentSet(), "breath");
    EXPECT_FALSE(manager->actionsEnabled());
    EXPECT_FLOAT_EQ(manager->enableTimer(), 1.5f);
    EXPECT_EQ(set("breath")->items[0].id, 0);
    EXPECT_EQ(set("breath")->items[1].id, 1);
    EXPECT_FLOAT_EQ(set("recoil")->items[1].end, float(L::kSideRecoil[1]));
    // The restored time goes on counting: 1.5 s is again six steps.
    steps(6, 0.25f);
    EXPECT_TRUE(manager->actionsEnabled());

    // A store without this mechanic changes nothing.
    StateStore other;
    other.pushObject("someone else", uintptr_t(1));
    // Sets a timer that neither the saved state nor the defaults hold, so any change made by the
    // foreign store would show.
    manager->startCameraAction("recoil", 3.0f, 0);
    other.rewind();
    manager->restore(&other);
    EXPECT_FLOAT_EQ(manager->enableTimer(), 3.0f);

    // The level's start: actions on, no set, no timer, nothing on the camera.
    manager->setActionsEnabled(false);
    manager->restore(nullptr);
    EXPECT_TRUE(manager->actionsEnabled());
    EXPECT_EQ(manager->currentSet(), "");
    EXPECT_FLOAT_EQ(manager->enableTimer(), -1.0f);
    EXPECT_EQ(set("breath")->items[0].id, -1);
    EXPECT_EQ(camera().currentMicroMove(), -1);
}

// The camera is restored after the mechanics: the set's moves it saved find their nodes on the
// manager's models again, so the view keeps its axes after a checkpoint.
TEST_F(MicroMoveTest, TheCameraFindsTheMovesNodesAgainAfterACheckpoint)
{
    manager->onLevelLoaded();
    // The recoil node rests at the identity, so in the check below any turn of the view comes from
    // the moves.
    camera().changeCamera(set("recoil")->items[0].node);
    gameFrameTime = 1.0f / 30.0f;
    manager->startSet("breath");
    camera().update(0, 0);
    StateStore store;
    // The manager is saved before the camera, and both are read back in that same order from the
    // one store.
    manager->save(store);
    camera().save(store);
    store.rewind();
    manager->restore(&store);
    camera().restore(&store);
    // (The rig stands on the manager's model too: it comes back with the moves.)
    ASSERT_TRUE(camera().isActive());
    // The node pointer must have been found again on a loaded model; an active camera alone would
    // not show that.
    ASSERT_NE(camera().rigNode().node, nullptr);
    ASSERT_GE(camera().currentMicroMove(), 0);
    float turn = 0;
    for (int i = 0; i < 30; ++i) {
        camera().update(0, 0);
        const Ozra::float3x4& view = camera().storedTransform();
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c) turn = std::max(turn, std::fabs(view(r, c) - (r == c ? 1.0f : 0.0f)));
    }
    // The same limit the breathing keeps without a checkpoint, here over one second of steps.
    EXPECT_LT(turn, 0.02f);
}

TEST_F(MicroMoveTest, TimelineCommandsTakeExactlyOneSetName)
{
    manager->onLevelLoaded();
    // The flag picks the command: false starts the named set, true stops it.
    MicroMoveCO start(runtime.get(), false), stop(runtime.get(), true);
    for (const char* line : {"MICROMOVE()", "MICROMOVE(breath, breath)", "MICROMOVE(breath recoil)"})
        EXPECT_EQ(start.parse(line), nullptr) << line;
    EXPECT_EQ(stop.parse("STOP_MICROMOVE()"), nullptr);
    EXPECT_EQ(stop.parse("STOP_MICROMOVE(a, b)"), nullptr);

    // The caller owns what parse returns, hence the unique_ptr. Parsing alone starts nothing; the
    // set changes on execute.
    std::unique_ptr<CommandObjInstance> go(start.parse("MICROMOVE(breath)"));
    ASSERT_NE(go, nullptr);
    go->execute();
    EXPECT_EQ(manager->currentSet(), "breath");
    // Spaces around the name are trimmed, while a space inside it, as in the refused line above,
    // makes the line invalid.
    std::unique_ptr<CommandObjInstance> halt(stop.parse("STOP_MICROMOVE( breath )"));
    ASSERT_NE(halt, nullptr);
    halt->execute();
    EXPECT_EQ(manager->currentSet(), "");

    // Without the mechanic the line does nothing.
    MicroMoveCOI lost(nullptr, "breath", false);
    lost.execute();
    EXPECT_EQ(manager->currentSet(), "");
}

// Built without the fixture, so there is no runtime, camera or content folder; every call must
// return without reaching for them.
TEST(MicroMoveManagerAlone, EveryCallIsSafeWithoutARuntime)
{
    MicroMoveManager manager(nullptr, nullptr, nullptr);
    manager.onLevelLoadedFrom("data/none.lua");
    // The model does not exist, yet the set is kept with its one item, which is what the count at
    // the end finds. Starting it gives that item no id.
    manager.loadSet("s", "data/mechanics/micromove/none.3dn", {"a"}, {"b"}, true);
    manager.startSet("s");
    manager.startCameraAction("s", 1.0f, 0);
    manager.stopSet("s");
    manager.stopCurrentSet();
    manager.update();
    EXPECT_FALSE(manager.isMicroMoveRunning());
    StateStore store;
    manager.save(store);
    store.rewind();
    manager.restore(&store);
    manager.restore(nullptr);
    ASSERT_EQ(manager.sets().size(), 1u);
    EXPECT_EQ(manager.sets()[0].items[0].id, -1);
    // The manager makes itself the current one on construction, with or without a runtime.
    EXPECT_EQ(MicroMoveManager::current(), &manager);
}

}  // namespace
