// The covers' and rage's content as the game folder holds them, each readable as the game reads it:
// the cover speed, loop and nine sounds (made by soundgen), rage's table with every key for each
// rage level, its sounds and its look; the bundled skills give at least one rage bar; the level's
// COVER, CLEAR_COVER and END_LEVEL lines; and the recorded playthrough's keys where the story
// needs them: E on the full bar, the second R in the perfect zone, A held long enough to take cover.
#include <gtest/gtest.h>
#include <lua.hpp>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "engine/core/input/recorded_input.h"
#include "game/player/skills.h"
#include "tests/support/data_script_numbers.h"
#include "tests/support/file_fixtures.h"
#include "tests/support/level_files.h"
#include "tests/tools/levelgen/bundled_content.h"
#include "tools/writers/combat_content_writer.h"
#include "tools/writers/demo_world_writer.h"
#include "tools/writers/ls_script_writer.h"

namespace {

using ozra_test::readText;

namespace fs = std::filesystem;
using C = ozra_writers::CombatLayout;

const fs::path kGame = OZRA_GAME_DIR;

using LuaState = std::unique_ptr<lua_State, void (*)(lua_State*)>;

// The files run one after the other in a fresh Lua state; null (with a failure) when one does not run.
LuaState runFiles(std::initializer_list<fs::path> paths)
{
    LuaState state(luaL_newstate(), lua_close);
    for (const fs::path& path : paths)
        if (luaL_dofile(state.get(), path.string().c_str()) != LUA_OK) {
            ADD_FAILURE() << lua_tostring(state.get(), -1);
            state.reset();
            break;
        }
    return state;
}

// The field of the table on top; pushed (nil when the top is no table).
void field(lua_State* state, const char* key)
{
    if (lua_istable(state, -1)) lua_getfield(state, -1, key);
    else lua_pushnil(state);
}

// global.key (or global.key.sub) as a number, NaN when it is none; as a text, "" when it is none.
double number(lua_State* state, const char* global, const char* key, const char* sub = nullptr)
{
    lua_getglobal(state, global);
    field(state, key);
    if (sub) field(state, sub);
    const double value = lua_type(state, -1) == LUA_TNUMBER ? lua_tonumber(state, -1) : std::nan("");
    lua_settop(state, 0);
    return value;
}
std::string text(lua_State* state, const char* global, const char* key, const char* sub = nullptr)
{
    lua_getglobal(state, global);
    field(state, key);
    if (sub) field(state, sub);
    const std::string value = lua_type(state, -1) == LUA_TSTRING ? lua_tostring(state, -1) : "";
    lua_settop(state, 0);
    return value;
}

TEST(CombatContent, CoversHoldTheirSpeedLoopAndNineSoundsByDirection)
{
    const LuaState covers = runFiles({kGame / C::kCoversConfig, kGame / C::kCoverSounds});
    ASSERT_TRUE(covers);
    EXPECT_GT(number(covers.get(), "COVERS", "cover_speed"), 0.0);
    const std::string loop = text(covers.get(), "COVERS", "Micromove", "loop");
    EXPECT_FALSE(loop.empty());
    for (const char* key : C::kCoverSoundKeys) {
        const std::string name = text(covers.get(), "SOUNDS", key);
        EXPECT_EQ(name, ozra_writers::coverSoundName(key)) << key;
        EXPECT_TRUE(fs::is_regular_file(kGame / "data" / "sounds" / name)) << name;
    }
    // The loop a taken cover starts is a set of the micro-move file.
    const std::string set = "name = \"" + loop + "\"";
    EXPECT_NE(readText(kGame / "data/mechanics/micromove/micromove.lua").find(set), std::string::npos);
}

TEST(CombatContent, RageHoldsEveryKeyForEachLevelAndAFelledEnemyFillsABar)
{
    const LuaState rage = runFiles({kGame / C::kRageConfig});
    ASSERT_TRUE(rage);
    lua_State* L = rage.get();
    // A felled enemy gives the rage its script says.
    EXPECT_EQ(number(L, "RAGE_MECHANIC", "rage_per_bar"),
              ozra_test::dataScriptNumber("assets/enemy/stand.ai", "Enemy.FALL_RAGE"));
    EXPECT_EQ(number(L, "RAGE_MECHANIC", "rage_diff_per_second_std"), 0.0);
    EXPECT_LT(number(L, "RAGE_MECHANIC", "rage_diff_per_second_rage"), 0.0);
    for (const char* key : {"infinity_ammo_start_wrtah_level", "in_ragemode_rage_multiplayer"})
        EXPECT_FALSE(std::isnan(number(L, "RAGE_MECHANIC", key))) << key;
    lua_getglobal(L, "RAGE_MECHANIC");
    field(L, "burning_multipliers");
    const int levels = int(lua_rawlen(L, -1));
    lua_settop(L, 0);
    EXPECT_GE(levels, 1);
    for (int n = 1; n <= levels; ++n)
        for (const std::string key : {"slowmotion_speed_level_", "heal_level_", "damge_multiplayer_level_",
                                      "damge_taken_multiplayer_level_"}) {
            const double value = number(L, "RAGE_MECHANIC", (key + std::to_string(n)).c_str());
            EXPECT_GT(value, 0.0) << key << n;
        }
    for (const char* key : {"start", "finish"}) {
        const std::string name = text(L, "RAGE_MECHANIC", "SOUNDS", key);
        EXPECT_TRUE(fs::is_regular_file(kGame / "data" / "sounds" / name)) << key << ": " << name;
    }
}

TEST(CombatContent, TheDefaultProfileHasARageBarAndTheRageLookLoads)
{
    bundled_content::LevelZero profile;
    Skills skills(&profile);
    EXPECT_EQ(bundled_content::loadSkills(skills, kGame), "");
    EXPECT_GE(skills.wrathLevel(), 1);
    bundled_content::expectLookLoads(kGame, C::kRageLook);
}

TEST(CombatContent, TheLevelMakesItsCoverOfTheWorldsPointsClearsItAndEnds)
{
    const std::vector<ozra_test::TimelineLine> lines =
        ozra_test::timelineLines(readText(kGame / "data/levels/level01/level01.ls"));
    const auto find = [&lines](std::string_view command, size_t from = 0) {
        return ozra_test::findTimelineLine(lines, command, from);
    };
    const size_t cover = find("COVER("), checkpoint = find("CHECKPOINT()"), secondWave = find("SPAWN(e3,"),
                 clear = find("CLEAR_COVER()"), end = find("END_LEVEL()");
    ASSERT_LT(end + 1, lines.size());
    // The cover before the checkpoint, cleared after the second wave, the fight's end after that.
    EXPECT_LT(cover, checkpoint);
    EXPECT_LT(checkpoint, secondWave);
    EXPECT_LT(secondWave, clear);
    EXPECT_LT(clear, end);
    EXPECT_LT(ozra_test::timelineSeconds(lines[clear].time), ozra_test::timelineSeconds(lines[end].time));
    // The last line of the fight: the quick-time route, where the gesture's fork jumps, follows it.
    const size_t jump = find("GO_TO_FRAME(", find("GESTURE_GAME("));
    ASSERT_LT(jump, end);
    EXPECT_EQ("GO_TO_FRAME(" + lines[end + 1].time + ")", lines[jump].command) << "END_LEVEL ends the fight";
    for (const auto& point : ozra_writers::DemoWorldLayout::kCovers)
        EXPECT_NE(lines[cover].command.find(point.name), std::string::npos) << point.name;
}

// The menu's playthrough: the front end's waits in the story's order around the level part, which
// is the level-only file's text line for line up to its last input.
TEST(CombatContent, TheMenuPlaythroughFramesTheLevelPartWithTheFrontEndsWaits)
{
    const std::string file = readText(kGame / "data/levels/level01/playthrough_menu.input");
    Ozra::RecordedInput input;
    testing::internal::CaptureStderr();
    input.parse(file, "playthrough_menu.input");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    std::vector<std::string> waits;
    for (int s = 0; s < input.stepCount(); ++s)
        if (input.step(s).wait != Ozra::RecordedStep::Wait::kNone) waits.push_back(input.step(s).waitFor);
    EXPECT_EQ(waits, (std::vector<std::string>{"splash/T_TEXT press enter", "main", "loading_screen/T_TEXT press enter",
                                               "TharrowLevelModule", "death_popup/T_BUTTON checkpoint", "summary",
                                               "main"}));
    const std::string start = "wait module TharrowLevelModule\n";
    const std::string level = readText(kGame / "data/levels/level01/playthrough_level.input");
    const size_t lastInput = level.find_last_not_of("-\n") + 2;
    const size_t at = file.find(start);
    ASSERT_NE(at, std::string::npos);
    EXPECT_EQ(file.substr(at + start.size(), lastInput), level.substr(0, lastInput));
    EXPECT_EQ(file.compare(at + start.size() + lastInput, 19, "wait shown summary\n"), 0);
}

TEST(CombatContent, ThePlaythroughPressesItsKeysWhereTheStoryNeedsThem)
{
    const std::string file = readText(kGame / "data/levels/level01/playthrough_level.input");
    Ozra::RecordedInput input;
    testing::internal::CaptureStderr();
    input.parse(file, "playthrough_level.input");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    const int steps = input.stepCount();
    const auto keyed = [&input, steps](int key) {
        std::vector<int> at;
        for (int s = 0; s < steps; ++s)
            if (std::find(input.step(s).keys.begin(), input.step(s).keys.end(), key) != input.step(s).keys.end())
                at.push_back(s);
        return at;
    };
    std::vector<int> presses;
    for (int s = 0; s < steps; ++s)
        if (input.step(s).press) presses.push_back(s);
    // Four clicks at the enemy; E once, after the fourth has felled it.
    ASSERT_EQ(presses.size(), 4u);
    const std::vector<int> rage = keyed('E');
    ASSERT_EQ(rage.size(), 1u);
    EXPECT_GT(rage[0], presses[3]);
    // Two R presses; the HUD's needle stands at the steps between them over the window's steps, in
    // the perfect zone of the pistol's reload: after the zones' first percent of the window, before
    // the end of the second (the default profile's reload skill leaves them as the file sets them).
    const std::vector<int> reload = keyed('R');
    ASSERT_EQ(reload.size(), 2u);
    const char* pistol = "mechanics/weapons/pistol.gun";
    const double window = ozra_test::dataTableNumber(pistol, {"GUN_DATA", "STD_RELOAD_MECHANIC", "active_reload_lasting"});
    const double jammed =
        ozra_test::dataTableNumber(pistol, {"GUN_DATA", "STD_RELOAD_MECHANIC", "active_reload_zones", "first"});
    const double perfect =
        ozra_test::dataTableNumber(pistol, {"GUN_DATA", "STD_RELOAD_MECHANIC", "active_reload_zones", "second"});
    const double needle = double(reload[1] - reload[0]) / (window * 30.0);
    EXPECT_GT(needle, jammed / 100.0);
    EXPECT_LT(needle, (jammed + perfect) / 100.0);
    // A held without a gap for longer than the blend takes (twice the cover speed a step of 1/30 s).
    const std::vector<int> cover = keyed('A');
    ASSERT_FALSE(cover.empty());
    EXPECT_EQ(cover.back() - cover.front() + 1, int(cover.size())) << "held without a gap";
    const LuaState covers = runFiles({kGame / C::kCoversConfig});
    ASSERT_TRUE(covers);
    const double speed = number(covers.get(), "COVERS", "cover_speed");
    ASSERT_GT(speed, 0.0);
    EXPECT_GT(int(cover.size()), int(std::ceil(1.0 / (speed * 2.0))));
}

}  // namespace
