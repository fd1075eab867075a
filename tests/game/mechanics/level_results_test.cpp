// A finished level's results: the summary screen's table and the answer that rewrites the scores
// and deaths (answers missing, of the wrong kind, NaN or huge take their neutral values), the
// challenge screen's facts for one and two players, and the level entered into the profile and
// saved under the test's user-data folder.
#include <gtest/gtest.h>

#include <lua.hpp>

#include <array>
#include <climits>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "game/mechanics/hud/basic_mech_visualizer.h"
#include "game/mechanics/tharrow_level_module.h"
#include "game/mechanics/tharrow_system.h"
#include "game/menu/screens/menu_lua_vm.h"
#include "game/player/new_input_sub_module.h"
#include "game/player/players_data.h"
#include "game/player/profile_text.h"
#include "game/player/save_util.h"
#include "tests/game/mechanics/game_system_fixtures.h"

namespace {

const char* const kLevel = game_system_test::kLevelFolder;

// Logs a table as "name: key=value ..." with the keys sorted; an array's items joined by "|".
const char* const kTableLog = R"(
function logTable(name, t)
  local keys = {}
  for k in pairs(t) do keys[#keys + 1] = k end
  table.sort(keys)
  local parts = { name .. ":" }
  for _, k in ipairs(keys) do
    local v = t[k]
    if type(v) == "table" then v = table.concat(v, "|") end
    parts[#parts + 1] = k .. "=" .. tostring(v)
  end
  log(table.concat(parts, " "))
end
)";

// "summary" logs its table and answers what the test's ANSWER gives; "gorrick" logs its table and
// also holds the profile's challenge list.
const char* const kSummaryScript = R"(
summary = {}
function summary:SetLevelStats(t) logTable("summary", t) return ANSWER() end
function summary:OnCreate() _cpp_Connect(self, TMENU, "SetLevelStats", summary.SetLevelStats) end
)";
const char* const kGorrickScript = R"(
gorrick = { challenges = { {'a'} } }
function gorrick:HandleStats(t) logTable("gorrick", t) end
function gorrick:OnCreate() _cpp_Connect(self, TMENU, "HandleStats", gorrick.HandleStats) end
)";

std::string readText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

class LevelResultsTest : public game_system_test::GameSystemTest {
protected:
    void SetUp() override
    {
        GameSystemTest::SetUp();
        PlayersData& profile = PlayersData::instance();
        savedLevels = profile.levels;
        savedStats = profile.globalStats;
        writeLevel("SETTINGS_LOW = { file_name_3dn = { \"a.3dn\" }, file_name_scnprop = \"day.scnprop\","
                   " file_name_hf3map = \"l.hf3map\", file_name_ls = \"l.ls\" }\n"
                   "SCORE_TRESSHOLDS = { one_stars = 100, two_stars = 200, three_stars = 300 }\n");
        write("data/config.lua", "DATA_SCRIPTTESTER = { weapons = { \"pistol\" } }\n");
        write("data/t_menu/select_level.lua",
              std::string("select_level = { levels = { { name = \"data/levels/x\" }, { name = \"") + kLevel +
                  "\" } } }\n");
        removeSaves();
    }
    void TearDown() override
    {
        if (module) module->unloadNow();
        module.reset();
        NewInputSubModule::instance()->clearPlayers();
        PlayersData& profile = PlayersData::instance();
        profile.levels = savedLevels;
        profile.globalStats = savedStats;
        removeSaves();
        GameSystemTest::TearDown();
    }
    static void removeSaves()
    {
        std::filesystem::remove(PCSaveUtil::instance().path());
        std::filesystem::remove(PCSaveUtil::instance().backupPath());
    }

    // The menu (with or without "summary"), the profile's defaults and the level loaded for the
    // players, restarted from its start.
    TharrowSystem& start(int players, bool withSummary = true)
    {
        writeLoggingScreen("hud", {});
        if (withSummary) writeScript("summary", kSummaryScript);
        writeScript("gorrick", kGorrickScript);
        startMenu();
        runMenuLua("LOG = {} " + std::string(kTableLog));
        testing::internal::CaptureStderr();
        PlayersData::instance().resetToDefaults();
        testing::internal::GetCapturedStderr();

        module = std::make_unique<TharrowLevelModule>();
        module->setLevelName(kLevel);
        module->assignPlayers(0, players == 2 ? 1 : -1, 1, 1);
        module->loadNow();
        TharrowSystem* system = module->system();
        EXPECT_TRUE(system && system->levelLoaded());
        system->resetLevel(nullptr);
        menuLog();
        return *system;
    }
    void writeScript(const std::string& name, const std::string& script)
    {
        writeLoggingScreen(name, {});
        write("data/t_menu/" + name + ".lua", script);
    }
    static void runMenuLua(const std::string& chunk)
    {
        lua_State* state = MenuLuaVM::instance()->state();
        ASSERT_EQ(luaL_dostring(state, chunk.c_str()), 0) << lua_tostring(state, -1);
    }
    // What the summary script answers from now on: the Lua expressions after "return".
    static void answer(const std::string& values) { runMenuLua("function ANSWER() return " + values + " end"); }

    // Player i's counters: score, kills in seconds of play, and the statistics given.
    static void play(TharrowSystem& g, int i, int score, int kills, int seconds)
    {
        BasicMechPlayerData& data = *g.scoreAndHealth()->players()[i];
        data.addPoints(score - data.score(), false);
        g.statistics[i]["KilledEnemies"] = kills;
        g.frameCount = seconds * 30;
    }

    std::unique_ptr<TharrowLevelModule> module;
    std::vector<LevelProgressEntry> savedLevels;
    std::array<LevelStats, 2> savedStats{};
};

// The score is trunc(trunc((deaths x points per death + score) x multiplier) x max(kpm / 10, 1));
// each answer missing, nil, of another kind or NaN takes its neutral value (1, 0, 0); huge ones
// and the products are held at the int32 ends.
TEST_F(LevelResultsTest, SummaryAnswersRewriteTheScoreAndDeaths)
{
    TharrowSystem& g = start(1);
    const struct Case {
        const char* answer;
        int score, kills, seconds;
        int32_t expectedScore, expectedDeaths;
        const char* kpm;  // the summary's "kills_per_minute1"
    } cases[] = {
        {"1.5, 2, -500", 10000, 30, 120, 20250, 2, "15"},
        {"1, 0, 0", 1000, 8, 60, 1000, 0, "8"},     // 10 or fewer a minute leave the factor at 1
        {"1, 0, 0", 1000, 12, 60, 1200, 0, "12"},
        {"1, 0, 0", 1000, 30, 0, 1000, 0, "0"},    // finished within its first second
        {"2.5", 1000, 0, 60, 2500, 0, "0"},        // the missing two take 0
        {"", 1000, 0, 60, 1000, 0, "0"},
        {"nil, nil, nil", 1000, 0, 60, 1000, 0, "0"},
        {"'2', true, {}", 1000, 0, 60, 1000, 0, "0"},
        {"0/0, 3, 7", 1000, 0, 60, 1021, 3, "0"},  // a NaN multiplier is no number
        {"2, 0/0, 7", 1000, 0, 60, 2000, 0, "0"},
        {"1e30, 0, 0", 1000, 0, 60, INT32_MAX, 0, "0"},
        {"-1e30, 0, 0", 1000, 0, 60, INT32_MIN, 0, "0"},
        {"math.huge, 0, 0", 1000, 0, 60, INT32_MAX, 0, "0"},
        {"math.huge, 0, 0", 0, 0, 60, 0, 0, "0"},  // 0 x infinity
        {"1, 1e12, 1e12", 1000, 0, 60, INT32_MAX, INT32_MAX, "0"},
        {"1, 1e12, -1e12", 1000, 0, 60, INT32_MIN, INT32_MAX, "0"},
        {"1e30, 0, 0", 1000, 1000000, 1, INT32_MAX, 0, "60000000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer);
        answer(c.answer);
        play(g, 0, c.score, c.kills, c.seconds);
        module->onLevelFinished();
        ASSERT_EQ(module->finishedResults().size(), 1u);
        EXPECT_EQ(module->finishedResults()[0].score, c.expectedScore);
        EXPECT_EQ(module->finishedResults()[0].deaths, c.expectedDeaths);
        const std::vector<std::string> lines = menuLog();
        ASSERT_EQ(lines.size(), 2u);
        EXPECT_NE(lines[0].find(std::string(" kills_per_minute1=") + c.kpm + " "), std::string::npos) << lines[0];
    }
}

// A script that fails answers nothing: the score stays as played.
TEST_F(LevelResultsTest, AFailingSummaryScriptKeepsTheScore)
{
    TharrowSystem& g = start(1);
    answer("error('no stats')");
    play(g, 0, 4321, 0, 60);
    testing::internal::CaptureStderr();
    module->onLevelFinished();
    EXPECT_NE(testing::internal::GetCapturedStderr().find("no stats"), std::string::npos);
    ASSERT_EQ(module->finishedResults().size(), 1u);
    EXPECT_EQ(module->finishedResults()[0].score, 4321);
    EXPECT_EQ(module->finishedResults()[0].deaths, 0);
}

// Without a summary screen there is no answer at all: only the kills-per-minute factor changes
// the score, and the challenge facts still go out.
TEST_F(LevelResultsTest, NoSummaryScreenKeepsTheScore)
{
    TharrowSystem& g = start(1, false);
    play(g, 0, 4321, 24, 60);
    module->onLevelFinished();
    ASSERT_EQ(module->finishedResults().size(), 1u);
    EXPECT_EQ(module->finishedResults()[0].score, 10370);  // x 2.4
    EXPECT_EQ(module->finishedResults()[0].deaths, 0);
    const std::vector<std::string> lines = menuLog();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].rfind("gorrick:", 0), 0u);
}

// One player's summary table whole, and the challenge facts from the record and player 1's
// marks: accuracy held at 100, a "civil_killed" of any count clears the civilian flag.
TEST_F(LevelResultsTest, OnePlayersTablesCarryTheCountersAndMarks)
{
    TharrowSystem& g = start(1);
    answer("1, 0, 0");
    play(g, 0, 500, 30, 120);
    g.statistics[0]["Headshots"] = 4;
    g.statistics[0]["Accuracy"] = 25;
    g.shotsFired[0] = 20;
    g.statistics[0]["KillChain"] = 6;
    g.statistics[0]["justice_shot"] = 2;
    g.statistics[0]["red_barrel"] = 3;
    g.statistics[0]["civil_killed"] = 0;
    g.challengeStats().addWeaponName("pistol");
    g.challengeStats().addWeaponName("m16");
    g.challengeStats().noWrath = false;
    const int health = int(g.scoreAndHealth()->healthRecord()->health());

    module->onLevelFinished();
    const std::vector<std::string> lines = menuLog();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0],
              "summary: accuracy1=100 exp=500 headshots1=4 killed_enemies1=30 kills_chain1=6 kills_per_minute1=15 "
              "level=" + std::string(kLevel) +
                  " playersNum=1 total_score1=500 total_time1=120 tresshold1=100 tresshold2=200 tresshold3=300");
    EXPECT_EQ(lines[1], "gorrick: accuracy=100 all_perfect_qte=true demolition_bonus=false headshots_num=4 health=" +
                            std::to_string(health) +
                            " justice_shots_num=2 kills_num=30 kpm=15 no_civilian_killed=false "
                            "no_policeman_killed=true no_wrath=false red_barrels_num=3 weapon_only=pistol|m16");
    ASSERT_EQ(module->finishedResults().size(), 1u);
    const LevelStats& s = module->finishedResults()[0];
    EXPECT_EQ(s.score, 750);  // kpm 15
    EXPECT_EQ(s.time, 120);
    EXPECT_EQ(s.kills, 30);
    EXPECT_EQ(s.headshots, 4);
    EXPECT_EQ(s.accuracyHits, 25);
    EXPECT_EQ(s.accuracyShots, 20);
    EXPECT_EQ(s.longestKillChain, 6);

    // No shot fired: accuracy 0; names missing from the map count 0.
    g.statistics[0].clear();
    g.shotsFired[0] = 0;
    module->onLevelFinished();
    const std::vector<std::string> again = menuLog();
    ASSERT_EQ(again.size(), 2u);
    EXPECT_NE(again[0].find("accuracy1=0 "), std::string::npos) << again[0];
    EXPECT_NE(again[0].find("killed_enemies1=0 "), std::string::npos) << again[0];
}

// Two players: each score rewritten with its own kills per minute; the facts sum headshots and
// kills, take the better accuracy and the weaker kills per minute; player 2's marks do not count.
TEST_F(LevelResultsTest, TwoPlayersAreCombined)
{
    TharrowSystem& g = start(2);
    answer("1, 1, -100");
    play(g, 0, 10000, 30, 120);
    play(g, 1, 2000, 10, 120);
    g.statistics[0]["Headshots"] = 5;
    g.statistics[1]["Headshots"] = 3;
    g.statistics[0]["Accuracy"] = 10;
    g.shotsFired[0] = 40;
    g.statistics[1]["Accuracy"] = 30;
    g.shotsFired[1] = 40;
    g.statistics[1]["civil_killed"] = 1;

    module->onLevelFinished();
    const std::vector<std::string> lines = menuLog();
    ASSERT_EQ(lines.size(), 2u);
    for (const char* entry : {"playersNum=2 ", "total_score1=10000 ", "total_score2=2000 ", "kills_per_minute1=15 ",
                              "kills_per_minute2=5 ", "accuracy1=25 ", "accuracy2=75 ", "exp=12000"})
        EXPECT_NE(lines[0].find(entry), std::string::npos) << entry << " in " << lines[0];
    for (const char* entry : {"headshots_num=8 ", "kills_num=40 ", "accuracy=75 ", "kpm=5 ", "no_civilian_killed=true "})
        EXPECT_NE(lines[1].find(entry), std::string::npos) << entry << " in " << lines[1];

    const std::vector<LevelStats>& results = module->finishedResults();
    ASSERT_EQ(results.size(), 2u);
    EXPECT_EQ(results[0].score, 14850);  // (10000 - 100) x 1.5
    EXPECT_EQ(results[1].score, 1900);   // kpm 5: factor 1
    EXPECT_EQ(results[0].deaths, 1);
    EXPECT_EQ(results[1].deaths, 1);
}

// The rewritten result marks the level done with its best score, and the profile is saved
// whole to the user-data folder.
TEST_F(LevelResultsTest, TheResultIsEnteredIntoTheProfileAndSaved)
{
    TharrowSystem& g = start(1);
    answer("1, 2, -500");
    play(g, 0, 10000, 30, 120);
    g.statistics[0]["KillChain"] = 7;
    module->onLevelFinished();

    PlayersData& profile = PlayersData::instance();
    const auto level = profile.findLevel(kLevel);
    ASSERT_TRUE(level.has_value());
    EXPECT_TRUE(level->first->done);
    EXPECT_EQ(level->first->onePlayerScore, 13500);
    EXPECT_FALSE(profile.levels[0].done);
    const LevelStats& row = profile.globalStats[0];
    EXPECT_EQ(row.score, 13500);
    EXPECT_EQ(row.deaths, 2);
    EXPECT_EQ(row.kills, 30);
    EXPECT_EQ(row.time, 120);
    EXPECT_EQ(row.longestKillChain, 7);

    std::string expected;
    writeProfileText(profile, expected);
    EXPECT_EQ(readText(PCSaveUtil::instance().path()), expected);
    const ProfileTextRead read = readProfileText(expected.data(), expected.size(), profile.levels.size());
    ASSERT_TRUE(read.clean) << read.error;
    ASSERT_EQ(read.values.levels.size(), 2u);
    ASSERT_TRUE(read.values.levels[1].has_value());
    EXPECT_TRUE(read.values.levels[1]->entry.done);
    EXPECT_EQ(read.values.levels[1]->entry.onePlayerScore, 13500);

    // A weaker second finish keeps the best.
    answer("1, 0, 0");
    play(g, 0, 100, 0, 120);
    module->onLevelFinished();
    EXPECT_EQ(profile.findLevel(kLevel)->first->onePlayerScore, 13500);
    EXPECT_EQ(module->finishedResults()[0].score, 100);
}

}  // namespace
