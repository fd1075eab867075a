/*
 * Drives a CoverManager through scripted COVER and CLEAR_COVER lines, held keys and counted
 * updates, and checks what comes out: menu log lines, camera look targets, blend weights, playing
 * voices and messages to Lua objects. The fixture builds a bare runtime with one level object and
 * a logging menu, and the manager reads its keys from a struct the tests flip by hand. Time passes
 * only through explicit update calls, so weights can be predicted from the number of updates.
 * Timeline commands run at once, without a manager update. Directions are numbered 0 left, 1 down,
 * 2 right, with -1 for none.
 */
#include "game/mechanics/combat/cover_manager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/core/scripting/state_store.h"
#include "engine/sound/sound_cache.h"
#include "engine/sound/sound_manager.h"
#include "game/menu/screens/sub_module_2d.h"
#include "game/onr/onr_object.h"
#include "game/onr/onr_system.h"
#include "game/player/input_interfaces.h"
#include "tests/game/mechanics/game_system_fixtures.h"
#include "tests/game/menu/screens/lua_menu_fixture.h"
#include "tests/game/onr/body_objects_fixtures.h"
#include "tests/support/recording_audio.h"
#include "tools/writers/layer_tree_writer.h"
#include "tools/writers/sound_writer.h"

namespace {

using Lines = std::vector<std::string>;

// Objects of this class log the messages they get in the shared state's MESSAGES.
constexpr const char* kTargetClass = R"(
MESSAGES = {}
Target = {} Target.__index = Target
function Target:Create(name) return setmetatable({}, Target) end
function Target:OnMessage(_, params)
  MESSAGES[#MESSAGES + 1] = self.tag .. " " .. params.type .. " " .. tostring(params.damage)
end
)";

// The manager is given a pointer to this object, so a test changes the input by writing the
// fields. Assigning an empty value releases all three keys and leaves that pointer valid.
struct HeldKeys : CoverInput {
    bool left = false, down = false, right = false;
    bool coverLeftHeld() override { return left; }
    bool coverRightHeld() override { return right; }
    bool coverDownHeld() override { return down; }
};

// A bare runtime with one level object carrying the nodes "c_left", "c_down" and "c_right", a
// menu whose "hud" screen logs "ShowCover", and the manager.
class CoverManagerTest : public onr_test::BodyObjectsTest {
protected:
    // The order matters: the target class and the menu files are on disk before the runtime and
    // the menu that use them are set up, and the manager comes last because it takes the runtime's
    // pointer.
    void SetUp() override
    {
        BodyObjectsTest::SetUp();
        write("data/ai/target.lua", kTargetClass);
        makeBareRuntime(1);
        write("data/t_menu/log.lua", menu_test::kLogScript);
        write("data/t_menu/menu.menu", "MENU_INIT_DATA = { activeScreen = \"hud\" }\n");
        // The screen's handler turns each ShowCover signal into one log line with its arguments,
        // which is what shown() hands back to the tests.
        write("data/t_menu/hud.lua", "hud = {}\nfunction hud:OnCreate() _cpp_Connect(self, TMENU, 'ShowCover', "
                                     "function(self, ...) log('ShowCover', ...) end) end\n");
        const std::vector<uint8_t> tree = Ozra::LayerTreeWriter(1280, 720).bytes();
        writeBytes("data/t_menu/hud/layers_AMMO.txt", ozra_test::Bytes(tree.begin(), tree.end()));
        SubModule2d::instance()->load();
        level = object({{"core", "0.5\x1Fx", 0, {0, 0, 0}}}, "", {"c_left", "c_down", "c_right"});
        make();
        // The commands are registered here and nowhere else, so a test that calls make() again has
        // a new manager that the timeline lines do not reach.
        covers->registerCommands(*runtime);
    }
    // The manager holds plain pointers to the runtime and the keys, so it is destroyed before the
    // base class takes its own state down.
    void TearDown() override
    {
        covers.reset();
        SubModule2d::instance(true);
        BodyObjectsTest::TearDown();
    }

    // A fresh manager (the commands stay with the first one).
    void make()
    {
        // Without this reset the assignment below would build the new manager while the old one
        // still lived, and the old destructor would run last. CoverManager::current() is expected
        // to be null once a manager is gone, so the two must not overlap.
        covers.reset();
        covers = std::make_unique<CoverManager>(runtime.get(), &keys, nullptr);
        // Throws away whatever was logged so far, so that a test's first shown() holds just its
        // own lines.
        shown();
    }
    // Runs timeline lines at time 0 through the runtime's command table.
    void commands(const std::vector<std::string>& lines)
    {
        std::vector<std::string> timed;
        // All lines get the same time stamp, so a single timeline update runs them in the given
        // order.
        for (const std::string& line : lines) timed.push_back("00.00.00 " + line);
        runtime->timeline.loadLines("test.ls", timed);
        runtime->timeline.update();
    }
    void updates(int n)
    {
        for (int i = 0; i < n; ++i) covers->update();
    }
    // The "ShowCover" calls since the last call.
    Lines shown() { return game_system_test::takeMenuLog(); }
    // A cover registers three look targets even when some of its points are absent, so the count
    // is three per live cover, leaving ones included, plus one for a forced target.
    size_t cameraTargets() const { return runtime->camera->lookTargets().size(); }
    int direction()
    {
        // The start value is neither a direction nor -1, so a currentCover that left its argument
        // alone would show up as -7 and not pass for "none".
        int d = -7;
        covers->currentCover(d);
        return d;
    }
    // The tag becomes the object's self.tag in Lua, the first word of the lines in MESSAGES.
    OnRObjectInstance* enemy(const std::string& tag) { return object({{"e" + tag, "0.5\x1Fx", 0, {0, 0, 0}}}, tag); }

    // Declared before the manager, so it is also destroyed after it, and the manager's pointer to
    // it never dangles.
    HeldKeys keys;
    OnRObjectInstance* level = nullptr;
    std::unique_ptr<CoverManager> covers;
};

TEST_F(CoverManagerTest, AnAvailableDirectionIsPromptedEveryUpdateAndAnnouncedOnce)
{
    // NULL leaves the left point absent and the right one is not given at all, so down is the one
    // direction on offer.
    commands({"COVER(NULL, c_down)"});
    ASSERT_EQ(covers->coverCount(), 1u);
    EXPECT_EQ(cameraTargets(), 3u);
    updates(1);
    // The line ending in "true" is the prompt that returns with the next update; the one without
    // it is the announcement, sent on the first update alone.
    EXPECT_EQ(shown(), (Lines{"ShowCover true down true", "ShowCover true down"}));
    // One digit per direction in the order left, down, right; 1 means the point is there.
    EXPECT_EQ(covers->currentState(), "010");
    updates(1);
    EXPECT_EQ(shown(), Lines{"ShowCover true down true"});
    // Holding a direction without a point takes nothing.
    keys.left = true;
    updates(3);
    EXPECT_EQ(direction(), -1);
    EXPECT_FLOAT_EQ(covers->currentWeight(0), 0.0f);
}

TEST_F(CoverManagerTest, HoldingLeftTakesCoverAndLettingGoBringsTheViewBack)
{
    commands({"COVER(c_left, c_down, c_right)"});
    updates(1);
    shown();
    keys.left = true;
    int steps = 0;
    Lines taken;
    // The weight grows by 0.02 an update, so a full blend from 0 to 1 takes 50. The bound of 100
    // keeps a cover that is never taken from hanging the test, and the range 49 to 51 allows for
    // float rounding.
    while (covers->takenDirection() != 0 && steps < 100) {
        covers->update();
        ++steps;
        for (const std::string& line : shown())
            if (line.rfind("ShowCover false", 0) == 0) taken.push_back(line);
            else EXPECT_EQ(line.find("left"), std::string::npos) << line;  // the held one is not prompted
    }
    EXPECT_GE(steps, 49);
    EXPECT_LE(steps, 51);
    // About fifty updates ran, yet the taken direction is reported a single time.
    EXPECT_EQ(taken, Lines{"ShowCover false left"});
    EXPECT_EQ(covers->coversTaken(), 1);
    EXPECT_FLOAT_EQ(covers->currentWeight(0), 1.0f);
    int d = -1;
    EXPECT_TRUE(covers->currentCover(d));
    EXPECT_EQ(d, 0);

    // Holding on keeps the cover and announces nothing more; the others stay at 0.
    updates(20);
    const Lines held = shown();
    EXPECT_EQ(std::count(held.begin(), held.end(), "ShowCover false left"), 0);
    EXPECT_FLOAT_EQ(covers->currentWeight(1), 0.0f);
    EXPECT_FLOAT_EQ(covers->currentWeight(2), 0.0f);
    EXPECT_EQ(covers->coversTaken(), 1);

    // Paused, nothing moves.
    keys.left = false;
    // The key is already up, so without the pause five updates would bring the weight down to 0.9.
    covers->setPaused(true);
    updates(5);
    EXPECT_FLOAT_EQ(covers->currentWeight(0), 1.0f);
    covers->setPaused(false);

    // Let go: the weight falls at the same rate and the direction returns to -1 when it is 0.
    float before = covers->currentWeight(0);
    steps = 0;
    while (direction() != -1 && steps < 100) {
        covers->update();
        ++steps;
        // Each step is compared with the weight read just before it, so rounding errors do not add
        // up: 1.0 gives 0.98, then 0.96, and the last step stops at 0.
        EXPECT_NEAR(covers->currentWeight(0), std::max(before - 0.02f, 0.0f), 1e-4f);
        before = covers->currentWeight(0);
    }
    EXPECT_GE(steps, 49);
    EXPECT_LE(steps, 51);
    EXPECT_EQ(covers->takenDirection(), -1);
    EXPECT_FLOAT_EQ(covers->currentWeight(0), 0.0f);
}

TEST_F(CoverManagerTest, LettingGoWhileTakingFallsBackFromWhereTheBlendWas)
{
    commands({"COVER(c_left, c_down, c_right)"});
    keys.right = true;
    updates(10);
    // Ten updates of 0.02 make 0.2. The current direction is already 2 while the blend runs, but
    // takenDirection stays -1 until the weight is full.
    EXPECT_NEAR(covers->currentWeight(2), 0.2f, 1e-4f);
    EXPECT_EQ(direction(), 2);
    EXPECT_EQ(covers->takenDirection(), -1);
    keys.right = false;
    // Nine updates down from 0.2 leave 0.02, so the direction still stands. The tenth would reach
    // 0, and the eleventh leaves room for rounding.
    updates(9);
    EXPECT_EQ(direction(), 2);
    updates(2);
    EXPECT_EQ(direction(), -1);
    // A blend given up halfway does not count as a cover taken.
    EXPECT_EQ(covers->coversTaken(), 0);
}

// Each direction plays one of its own three sounds; when several are pressed at once only the
// first in the order left, down, right sounds; a direction whose sounds are missing plays nothing.
TEST_F(CoverManagerTest, EachDirectionPlaysItsOwnSoundsAndAMissingOneNothing)
{
    ozra_test::ScopedRecordingAudio audio;
    Ozra::SoundManager manager(8, 0);
    Ozra::SoundCache cache(&manager, folder.file("data/sounds/"));
    std::string table = "SOUNDS = {";
    for (const char* name : {"left_1", "left_2", "left_3", "down_1", "down_2", "down_3"}) {
        // 800 samples at 8000 a second last a tenth of a second, and each name gets its own file
        // so that a voice can be traced back to its direction.
        writeBytes(std::string("data/sounds/cover/") + name + ".wav",
                   Ozra::wavPcm16(1, 8000, std::vector<int16_t>(800, 500)));
        table += std::string(" ") + name + " = 'cover/" + name + ".wav',";
    }
    // The right entries name files that are not there.
    table += " right_1 = 'cover/none.wav', right_2 = 'cover/none.wav' }\n";
    // The table may be empty but the file has to be there: without it the sounds are not loaded
    // either, as the first case of the next test shows.
    write("data/mechanics/covers/covers.lua", "COVERS = {}\n");
    write("data/mechanics/covers/sounds.lua", table);
    // The runtome now points at locals of this test, so both pointers are cleared at the end,
    // before those locals go out of scope.
    runtime->sounds = &cache;
    runtime->setSoundManager(&manager);
    covers->onLevelLoaded();
    EXPECT_EQ(covers->soundCount(), 6u);

    struct Case {
        bool left, down, right;
        const char* group;  // the file name's start, or null for silence
    };
    const Case cases[] = {
        {false, true, true, "down_"}, {true, false, false, "left_"}, {false, false, true, nullptr},
        {true, true, true, "left_"},  {false, true, false, "down_"},
    };
    for (const Case& c : cases) {
        commands({"COVER(c_left, c_down, c_right)"});
        // Silences voices left from the case before, since the check below counts everything that
        // is playing.
        manager.stopGroup(runtime->levelSoundGroup());
        keys = {};
        keys.left = c.left, keys.down = c.down, keys.right = c.right;
        updates(1);
        std::vector<Ozra::SoundVoice*> voices;
        manager.collectActiveVoices(voices);
        if (!c.group) {
            EXPECT_TRUE(voices.empty()) << c.left << c.down << c.right;
        } else {
            ASSERT_EQ(voices.size(), 1u) << c.group;
            // Any of the direction's three sounds may have been chosen, so the voice's sample is
            // looked up in the cache and only the start of the file name is compared.
            const Ozra::SoundCacheEntry* entry = cache.findBySample(voices[0]->sample);
            ASSERT_NE(entry, nullptr);
            EXPECT_NE(entry->name.find(std::string("cover/") + c.group), std::string::npos) << entry->name;
            EXPECT_EQ(voices[0]->group, runtime->levelSoundGroup());
            EXPECT_EQ(voices[0]->flags & Ozra::kVoiceLoop, 0u);
        }
        // Held on, nothing sounds again.
        manager.stopGroup(runtime->levelSoundGroup());
        // The first voice was stopped by hand, so a voice found now could only come from this
        // update. The sound belongs to the press, not to the holding.
        updates(1);
        voices.clear();
        manager.collectActiveVoices(voices);
        EXPECT_TRUE(voices.empty());
        // Drops the cover so that the next case begins with a new one and not with one stacked on
        // top.
        covers->restore(nullptr);
    }

    // The manager must be gone before the count: its destructor gives back its references, and the
    // cache still has to be alive to be looked at.
    covers.reset();
    for (const Ozra::SoundCacheEntry& e : cache.entries()) EXPECT_EQ(e.refCount, 0) << e.name;
    runtime->sounds = nullptr;
    runtime->setSoundManager(nullptr);
}

TEST_F(CoverManagerTest, BadConfigurationsKeepTheDefaults)
{
    ozra_test::ScopedRecordingAudio audio;
    Ozra::SoundManager manager(8, 0);
    Ozra::SoundCache cache(&manager, folder.file("data/sounds/"));
    writeBytes("data/sounds/a.wav", Ozra::wavPcm16(1, 8000, std::vector<int16_t>(80, 5)));
    // A file whose whole name is a digit, for the case that writes left_2 = 7: a Lua number is
    // taken as a file name.
    writeBytes("data/sounds/7", Ozra::wavPcm16(1, 8000, std::vector<int16_t>(80, 5)));
    runtime->sounds = &cache;

    const char* nine = "SOUNDS = { left_1 = 'a.wav', left_2 = 'a.wav', left_3 = 'a.wav', down_1 = 'a.wav', "
                       "down_2 = 'a.wav', down_3 = 'a.wav', right_1 = 'a.wav', right_2 = 'a.wav', right_3 = 'a.wav' }";
    struct Case {
        const char* covers;  // null: no file
        const char* sounds;
        float speed;
        size_t soundCount;
        const char* loop;
    };
    // The sounds are read only when covers.lua exists and is read without an error, so a script
    // that breaks after setting cover_speed = 0.2 gives 0.01 and no sounds, while "COVERS = 5"
    // still gives all nine. A speed that is not a finite float falls back to 0.01; 1e300 is finite
    // in Lua but too large for a float. In the mixed table a.wav and 7 load, while the table, the
    // boolean and the missing file are passed over, which makes two.
    const Case cases[] = {
        {nullptr, nine, 0.01f, 0, ""},
        {"COVERS = { cover_speed = 0.05, Micromove = { loop = 'breath', left = 'l' } }", nine, 0.05f, 9, "breath"},
        {"COVERS = { cover_speed = 0/0 }", nullptr, 0.01f, 0, ""},
        {"COVERS = { cover_speed = math.huge }", nullptr, 0.01f, 0, ""},
        {"COVERS = { cover_speed = -math.huge }", nullptr, 0.01f, 0, ""},
        {"COVERS = { cover_speed = 1e300 }", nullptr, 0.01f, 0, ""},
        {"COVERS = { cover_speed = 'fast', Micromove = { loop = 5 } }", nullptr, 0.01f, 0, ""},
        {"COVERS = 5", nine, 0.01f, 9, ""},
        {"COVERS = { cover_speed = 0.2 } error('broken')", nine, 0.01f, 0, ""},
        {"while true do end", nine, 0.01f, 0, ""},
        {"COVERS = setmetatable({}, { __index = function() error('no') end })", nine, 0.01f, 0, ""},
        {"COVERS = { cover_speed = 0.03 }", "error('broken')", 0.03f, 0, ""},
        {"COVERS = { cover_speed = 0.03 }", "SOUNDS = 'x'", 0.03f, 0, ""},
        {"COVERS = { cover_speed = 0.03 }",
         "SOUNDS = { left_1 = 'a.wav', left_2 = 7, left_3 = {}, down_1 = 'gone.wav', right_3 = true }", 0.03f, 2, ""},
        {"COVERS = {}", "SOUNDS = { left_1 = 'a.wav' }", 0.01f, 1, ""},
    };
    for (const Case& c : cases) {
        // Both files are removed first, because a null in the case means "no file" and the
        // previous case's would otherwise still be read.
        std::filesystem::remove(folder.file("data/mechanics/covers/covers.lua"));
        std::filesystem::remove(folder.file("data/mechanics/covers/sounds.lua"));
        if (c.covers) write("data/mechanics/covers/covers.lua", c.covers);
        if (c.sounds) write("data/mechanics/covers/sounds.lua", c.sounds);
        // A new manager starts from the defaults, so a speed or sound read in an earlier case
        // cannot be mistaken for the result of this one.
        make();
        // The broken scripts may print errors; the captured text is thrown away to keep the test
        // output readable.
        testing::internal::CaptureStderr();
        covers->onLevelLoaded();
        testing::internal::GetCapturedStderr();
        EXPECT_FLOAT_EQ(covers->coverSpeed(), c.speed) << (c.covers ? c.covers : "none");
        EXPECT_EQ(covers->soundCount(), c.soundCount) << (c.covers ? c.covers : "none") << " / " << (c.sounds ? c.sounds : "");
        EXPECT_EQ(covers->microMoveNames()[3], c.loop);
    }
    // A second load over a good file reads the same, holding the sounds once.
    write("data/mechanics/covers/covers.lua", "COVERS = { cover_speed = 0.04 }");
    write("data/mechanics/covers/sounds.lua", nine);
    covers->onLevelLoaded();
    // The second load has to replace the first one's sounds: the count stays 9 instead of 18, and
    // no reference may be left once the manager is destroyed.
    covers->onLevelLoaded();
    EXPECT_FLOAT_EQ(covers->coverSpeed(), 0.04f);
    EXPECT_EQ(covers->soundCount(), 9u);
    covers.reset();
    for (const Ozra::SoundCacheEntry& e : cache.entries()) EXPECT_EQ(e.refCount, 0) << e.name;
    runtime->sounds = nullptr;
}

TEST_F(CoverManagerTest, CommandsTakeAnyArgumentCount)
{
    // Each line follows a full cover: a COVER line stacks a second one, a CLEAR_COVER line clears it.
    struct Case {
        const char* line;
        size_t covers;
        const char* state;
    };
    // Arguments after the third are ignored and unknown node names count as absent points. An
    // empty argument is skipped and does not take up a place: in "c_right,c_down,,c_left" the
    // third point is c_left, hence "111" and not "110". The state tells which points are present,
    // not which nodes they use.
    const Case cases[] = {
        {"COVER()", 2, "000"},
        {"COVER(c_left)", 2, "100"},
        {"COVER(NULL, NULL, c_right, c_left, c_down)", 2, "001"},
        {"COVER(nosuch, c_down, c_nothing)", 2, "010"},
        {"COVER(c_right,c_down,,c_left)", 2, "111"},
        {"CLEAR_COVER(1, 2, 3)", 0, ""},
        {"CLEAR_COVER()", 0, ""},
    };
    for (const Case& c : cases) {
        commands({"COVER(c_left, c_down, c_right)", c.line});
        updates(1);
        EXPECT_EQ(covers->coverCount(), c.covers) << c.line;
        EXPECT_EQ(covers->currentState(), c.state) << c.line;
        // Takes away both stacked covers at once, and their look targets with them, so no case
        // sees the covers of the one before.
        covers->restore(nullptr);
        EXPECT_EQ(cameraTargets(), 0u);
    }
}

TEST_F(CoverManagerTest, ClearingDeletesAnUnusedCoverAndFadesOneInUse)
{
    // No cover: nothing is sent.
    commands({"CLEAR_COVER()"});
    EXPECT_TRUE(shown().empty());

    commands({"COVER(c_left, c_down, c_right)"});
    updates(1);
    shown();
    commands({"CLEAR_COVER()"});
    // A cover nobody is using goes within the command itself: the menu line is sent and the
    // targets are gone before any manager update.
    EXPECT_EQ(shown(), Lines{"ShowCover false all"});
    EXPECT_EQ(covers->coverCount(), 0u);
    EXPECT_FALSE(covers->hasLeavingCover());
    EXPECT_EQ(cameraTargets(), 0u);

    // In use: it leaves, fading whatever is held, and goes when its direction is back to -1.
    commands({"COVER(c_left, c_down, c_right)"});
    keys.left = true;
    // Ten updates bring the weight to 0.2, enough for the cover to count as in use although it is
    // not fully taken.
    updates(10);
    commands({"CLEAR_COVER()"});
    EXPECT_EQ(covers->coverCount(), 0u);
    EXPECT_TRUE(covers->hasLeavingCover());
    EXPECT_EQ(cameraTargets(), 3u);
    int d = 0;
    // A leaving cover is no longer the current one, but it keeps its three look targets until its
    // blend has run out.
    EXPECT_FALSE(covers->currentCover(d));
    // Left is still held, yet the weight falls: nine updates leave 0.02, and the two after them
    // finish it.
    updates(9);
    EXPECT_TRUE(covers->hasLeavingCover());
    updates(2);
    EXPECT_FALSE(covers->hasLeavingCover());
    EXPECT_EQ(cameraTargets(), 0u);

    // A leaving cover replaced by a later clear, or dropped at a restore, takes its targets along.
    for (bool restore : {false, true}) {
        commands({"COVER(c_left, c_down, c_right)"});
        keys.left = true;
        updates(10);
        commands({"CLEAR_COVER()", "COVER(c_left, c_down, c_right)"});
        updates(3);
        // Three targets belong to the leaving cover, now at about 0.14, and three to the new one,
        // which the held key has already started to blend in.
        EXPECT_EQ(cameraTargets(), 6u);
        if (restore) {
            covers->restore(nullptr);
            EXPECT_EQ(cameraTargets(), 0u);
            EXPECT_FALSE(covers->hasLeavingCover());
        } else {
            // The newer cover is in use too, so it becomes the leaving one and pushes out the
            // older, whose targets go at once: 6 becomes 3.
            commands({"CLEAR_COVER()"});
            EXPECT_EQ(cameraTargets(), 3u);
            EXPECT_TRUE(covers->hasLeavingCover());
            covers->restore(nullptr);
        }
        keys = {};
    }
}

// A look target the camera dropped with its dying object is the cover's no more: its point is
// absent from then on.
TEST_F(CoverManagerTest, APointWhoseObjectDiedIsAbsent)
{
    commands({"COVER(c_left, c_down, c_right)"});
    keys.left = true;
    updates(5);
    shown();
    // The camera is told of the removal directly while the object itself stays alive, so the test
    // covers just the loss of the targets.
    runtime->camera->objectRemoved(level);
    EXPECT_EQ(cameraTargets(), 0u);
    // Five updates had raised the weight to about 0.1, so sixty are ample for it to fade, even
    // with left still held.
    updates(60);
    EXPECT_EQ(direction(), -1);
    EXPECT_EQ(covers->currentState(), "000");
    commands({"CLEAR_COVER()"});
    EXPECT_FALSE(covers->hasLeavingCover());
}

TEST_F(CoverManagerTest, ProtectionTakesEveryOccurrenceAndRefusesOtherCalls)
{
    OnRObjectInstance* e = enemy("e");
    OnRObjectInstance* gone = enemy("gone");
    ASSERT_EQ(lua("E = " + e->ai->name + " GONE = " + gone->ai->name), "");
    // The object leaves the runtime's list before it is deleted, so the list never holds a dead
    // pointer. GONE was assigned earlier and still refers to the Lua side of an object that no
    // longer exists.
    runtime->objects.erase(std::find(runtime->objects.begin(), runtime->objects.end(), gone));
    delete gone;

    ASSERT_EQ(lua("SetForCoverProtection(E, false) SetForCoverProtection(E, false)"), "");
    // Repeated calls are stored twice and not merged, so switching protection back on has to
    // remove both entries.
    EXPECT_EQ(covers->unprotectedObjects().size(), 2u);
    ASSERT_EQ(lua("SetForCoverProtection(E, true)"), "");
    EXPECT_TRUE(covers->unprotectedObjects().empty());

    const char* refused[] = {"SetForCoverProtection()", "SetForCoverProtection(E)",
                             "SetForCoverProtection(E, false, 1)", "SetForCoverProtection('E', false)",
                             "SetForCoverProtection({}, false)", "SetForCoverProtection(GONE, false)",
                             "SetForCoverProtection(nil, false)"};
    // A refused call raises no error, returns no values at all (select counts zero, not one nil)
    // and leaves the list empty.
    for (const char* call : refused) {
        EXPECT_EQ(lua(std::string("assert(select('#', ") + call + ") == 0)"), "") << call;
        EXPECT_TRUE(covers->unprotectedObjects().empty()) << call;
    }
    // Without a manager the function does nothing.
    covers.reset();
    EXPECT_EQ(CoverManager::current(), nullptr);
    EXPECT_EQ(lua("SetForCoverProtection(E, false)"), "");
}

TEST_F(CoverManagerTest, CoverDamageGoesToThePointObjectUnlessTheSourceIsUnprotected)
{
    OnRObjectInstance* wall = enemy("wall");
    OnRObjectInstance* sniper = enemy("sniper");
    OnRObjectInstance* grunt = enemy("grunt");
    // True does not mean that a message was sent: it also comes back with no cover or no point
    // object. False is the answer for an unprotected source.
    EXPECT_TRUE(covers->coverDamage(0, 5, grunt));  // no cover
    OnRObjectInstance* at = nullptr;
    ExtendedObjNode node;
    ASSERT_TRUE(runtime->findNodesByName("c_left", at, node));
    // Pushed directly because a COVER line names just nodes, while this test needs a point with an
    // object to receive the damage.
    covers->pushCover({CoverPointSpec{at, node, wall}, CoverPointSpec{}, CoverPointSpec{}});
    covers->setProtected(sniper, false);

    EXPECT_TRUE(covers->isPointUnprotected(0) == false);
    EXPECT_FALSE(covers->coverDamage(0, 5, sniper));
    EXPECT_EQ(value("#MESSAGES"), "0");
    EXPECT_TRUE(covers->coverDamage(1, 5, grunt));  // no point object there
    EXPECT_TRUE(covers->coverDamage(0, 7.5f, grunt));
    EXPECT_EQ(value("MESSAGES[1]"), "wall CoverDamage 7.5");
    EXPECT_EQ(value("#MESSAGES"), "1");
    // The same list serves both questions: an object in it is refused as a source of damage, and a
    // point that carries it reads as unprotected.
    covers->setProtected(wall, false);
    EXPECT_TRUE(covers->isPointUnprotected(0));
    EXPECT_FALSE(covers->isPointUnprotected(1));
    // An index past the three directions answers false.
    EXPECT_FALSE(covers->isPointUnprotected(7));
}

TEST_F(CoverManagerTest, ACheckpointBringsBackTheCoversAndTheLinkedObjects)
{
    OnRObjectInstance* wall = enemy("wall");
    OnRObjectInstance* kept = enemy("kept");
    OnRObjectInstance* lost = enemy("lost");
    // The lower cover has left and right, the one pushed on top has only down, so the state string
    // tells which of them is current.
    commands({"COVER(c_left, NULL, c_right)"});
    OnRObjectInstance* at = nullptr;
    ExtendedObjNode node;
    ASSERT_TRUE(runtime->findNodesByName("c_down", at, node));
    covers->pushCover({CoverPointSpec{}, CoverPointSpec{at, node, wall}, CoverPointSpec{}});
    covers->forceTarget(at, node, 1);
    covers->update();
    keys.down = true;
    // The weights are saved in the middle of a blend, so the restore has to bring back partial
    // values and not just 0 or 1.
    updates(3);
    covers->setProtected(kept, false);
    covers->setProtected(lost, false);
    covers->setProtected(wall, false);
    const std::string state = covers->currentState();
    const float down = covers->currentWeight(1);
    const float forced = covers->currentWeight(3);
    int forcedIndex = -1;
    ASSERT_TRUE(covers->forcedTarget(forcedIndex));

    StateStore store;
    covers->save(store);
    const uintptr_t savedWall = uintptr_t(wall), savedKept = uintptr_t(kept);
    // Restoring reads the store from its start, so it is rewound after the save and again before
    // the second restore.
    store.rewind();
    // The objects that live on after the checkpoint are linked; "lost" is not.
    store.setLink(savedWall, savedWall);
    store.setLink(savedKept, savedKept);
    keys = {};
    // Two clears take off both covers, and the null restore after them drops what remains, such as
    // a leaving cover and the forced target.
    commands({"CLEAR_COVER()", "CLEAR_COVER()"});
    covers->restore(nullptr);
    ASSERT_EQ(cameraTargets(), 0u);

    covers->restore(&store);
    EXPECT_EQ(covers->coverCount(), 2u);
    // Three for each of the two covers and one for the forced target.
    EXPECT_EQ(cameraTargets(), 7u);
    EXPECT_EQ(covers->currentState(), state);
    EXPECT_FLOAT_EQ(covers->currentWeight(1), down);
    EXPECT_FLOAT_EQ(covers->currentWeight(3), forced);
    int restoredIndex = -1;
    EXPECT_TRUE(covers->forcedTarget(restoredIndex));
    EXPECT_EQ(restoredIndex, forcedIndex);
    // The unlinked object drops out, and the others keep their order.
    EXPECT_EQ(covers->unprotectedObjects(), (std::vector<PhysicalObjInstance*>{kept, wall}));
    EXPECT_TRUE(covers->isPointUnprotected(1));
    EXPECT_TRUE(covers->active());

    // The lower cover comes back too, with its points.
    covers->releaseForcedTarget();
    commands({"CLEAR_COVER()"});
    covers->restore(nullptr);
    store.rewind();
    store.setLink(savedWall, savedWall);
    covers->restore(&store);
    // Takes the upper cover off the restored stack; "101" then shows that the lower one came back
    // with its own left and right points.
    commands({"CLEAR_COVER()"});
    updates(1);
    EXPECT_EQ(covers->currentState(), "101");

    // A store without the manager's entry changes nothing.
    StateStore empty;
    empty.pushObject("Other", uintptr_t(1));
    covers->restore(&empty);
    EXPECT_EQ(covers->coverCount(), 1u);
}

}  // namespace
