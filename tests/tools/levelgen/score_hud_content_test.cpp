// The score, health and HUD settings as the game folder holds them: the score mechanic's tables
// and its hit look (named by the bundled skills' "HitSceneProps" text), the HUD's tables and the 27
// achievement thresholds, each readable as the game reads it.
#include <gtest/gtest.h>
#include <lua.hpp>

#include <climits>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "game/player/achievement_util.h"
#include "game/player/players_data.h"
#include "game/player/skill_names.h"
#include "game/player/skills.h"
#include "game/scene/properties/scene_properties.h"
#include "tests/support/data_script_numbers.h"
#include "tests/support/file_fixtures.h"
#include "tests/tools/levelgen/bundled_content.h"
#include "tools/writers/score_hud_content_writer.h"

namespace {

namespace fs = std::filesystem;
using S = ozra_writers::ScoreHudLayout;

const fs::path kGame = OZRA_GAME_DIR;

// The file run in a fresh Lua state; null (with a failure) when it does not run.
std::unique_ptr<lua_State, void (*)(lua_State*)> runFile(const fs::path& path)
{
    std::unique_ptr<lua_State, void (*)(lua_State*)> state(luaL_newstate(), lua_close);
    if (luaL_dofile(state.get(), path.string().c_str()) != LUA_OK) {
        ADD_FAILURE() << lua_tostring(state.get(), -1);
        state.reset();
    }
    return state;
}

// table.key as a number; NaN when it is none.
double number(lua_State* state, const char* table, const char* key)
{
    lua_getglobal(state, table);
    double value = std::nan("");
    if (lua_istable(state, -1)) {
        lua_getfield(state, -1, key);
        if (lua_type(state, -1) == LUA_TNUMBER) value = lua_tonumber(state, -1);
        lua_pop(state, 1);
    }
    lua_pop(state, 1);
    return value;
}

TEST(ScoreHudContent, TheTablesHoldEveryKeyTheGameReads)
{
    const auto score = runFile(kGame / S::kScoreConfig);
    ASSERT_TRUE(score);
    // Every key a number; the rumble grows with the damage, the hit look fades, the multiplier
    // holds and steps down.
    const struct {
        const char* table;
        const char* key;
    } keys[] = {
        {"HP", "MAX_DMG_VIB_POWER"},         {"HP", "MAX_DMG_VIB_TIME"},    {"HP", "MAX_VIB_DMG"},
        {"HP", "MIN_DMG_VIB_POWER"},         {"HP", "MIN_DMG_VIB_TIME"},    {"HP", "MIN_VIB_DMG"},
        {"HP", "ON_HIT_BACK_TIME"},          {"HP", "onDamageEffecTime"},   {"SCORE_MULTIPLIER", "time_of_active_mul"},
        {"SCORE_MULTIPLIER", "decrease_time_step"}, {"SCORE_MULTIPLIER", "mul_decrease_in_step"}, {"POINTS", "KILL"},
    };
    for (const auto& k : keys) EXPECT_FALSE(std::isnan(number(score.get(), k.table, k.key))) << k.table << "." << k.key;
    const auto hp = [&score](const char* key) { return number(score.get(), "HP", key); };
    EXPECT_LT(hp("MIN_VIB_DMG"), hp("MAX_VIB_DMG"));
    EXPECT_LE(hp("MIN_DMG_VIB_POWER"), hp("MAX_DMG_VIB_POWER"));
    EXPECT_LE(hp("MIN_DMG_VIB_TIME"), hp("MAX_DMG_VIB_TIME"));
    EXPECT_GT(hp("ON_HIT_BACK_TIME"), 0.0);
    for (const char* key : {"time_of_active_mul", "decrease_time_step", "mul_decrease_in_step"})
        EXPECT_GT(number(score.get(), "SCORE_MULTIPLIER", key), 0.0) << key;
    // What the demo's enemy gives for a kill, as its script says.
    EXPECT_EQ(number(score.get(), "POINTS", "KILL"),
              ozra_test::dataScriptNumber("assets/enemy/stand.ai", "Enemy.KILL_POINTS"));

    const auto hud = runFile(kGame / S::kHudConfig);
    ASSERT_TRUE(hud);
    EXPECT_GE(number(hud.get(), "RAIN", "rand_size"), 0.0);
    EXPECT_GT(number(hud.get(), "HP_BARS", "animation_speed"), 0.0);

    // ACHIEVEMENTS.thresholds: one whole number a signed 16-bit value holds for each of the game's
    // achievements, in order.
    const auto achievements = runFile(kGame / S::kAchievements);
    ASSERT_TRUE(achievements);
    lua_State* state = achievements.get();
    lua_getglobal(state, "ACHIEVEMENTS");
    ASSERT_TRUE(lua_istable(state, -1));
    lua_getfield(state, -1, "thresholds");
    ASSERT_TRUE(lua_istable(state, -1));
    EXPECT_EQ(lua_rawlen(state, -1), size_t(kAchievementCount));
    for (int i = 0; i < kAchievementCount; ++i) {
        lua_rawgeti(state, -1, i + 1);
        ASSERT_EQ(lua_type(state, -1), LUA_TNUMBER) << i;
        const double value = lua_tonumber(state, -1);
        EXPECT_EQ(value, std::floor(value)) << i;
        EXPECT_GE(value, SHRT_MIN);
        EXPECT_LE(value, SHRT_MAX);
        lua_pop(state, 1);
    }
}

TEST(ScoreHudContent, TheHitLookIsTheFileTheBundledSkillsNameAndLoadsCleanly)
{
    bundled_content::LevelZero profile;
    Skills skills(&profile);
    EXPECT_EQ(bundled_content::loadSkills(skills, kGame), "");
    const std::string perk = skills.perkText(perkIndexFromName("HitSceneProps"));
    EXPECT_EQ("data/mechanics/basic_mech/" + perk + ".scnprop", S::kHitLook);
    bundled_content::expectLookLoads(kGame, S::kHitLook);
}

}  // namespace
