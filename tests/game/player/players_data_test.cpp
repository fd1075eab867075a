/*
 * Exercises the player profile from its built-in defaults through script-driven resets, level
 * results and leaderboard rows to the calls of the menu scripts and the save file. The reset and
 * menu tests work on the one shared PlayersData::instance(), so they first set up a ProfileFolder
 * with the list scripts and call resetProfile(), or values from an earlier test would remain. The
 * save tests instead build their own profile on a save in memory, where loadProfile() comes first
 * and onSaveUtilPoll() then finishes the work. Where a call must change nothing, the test compares
 * the text of snapshot() taken before and after it.
 */
#include "game/player/players_data.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "game/player/info_notifier.h"
#include "game/player/players_data_menu_functions.h"
#include "game/player/skill_names.h"
#include "tests/game/player/menu_calls_fixture.h"
#include "tests/game/player/profile_fixture.h"
#include "tests/game/player/recording_menu_sink.h"

using namespace ozra_test_player;

namespace {

}  // namespace

// The profile is const and no reset runs, so the values read here can come from construction
// alone.
TEST(PlayersData, AProfileJustMadeHoldsEveryDefaultBeforeAnyReset)
{
    NullSaveUtil saveUtil;
    const PlayersData p(saveUtil);
    EXPECT_EQ(p.rank, 1);
    EXPECT_EQ(p.experience, 0);
    EXPECT_EQ(p.freeSkillPoints, 0);
    EXPECT_EQ(p.skills.size(), size_t(kSkillCount));
    EXPECT_EQ(p.perks.size(), size_t(kPerkCount));
    for (int id = 0; id < kPerkCount; ++id) EXPECT_EQ(p.perkLevel(id), 0);
    EXPECT_EQ(p.globalStats[0].score, 0);
    EXPECT_EQ(p.globalStats[1].longestKillChain, 0);
    EXPECT_TRUE(p.levels.empty());
    EXPECT_TRUE(p.challenges.empty());
    // ASSERT stops the test here, because the lines below index entry 4 and a shorter list would
    // be read past its end. X360_PAD stands at index 4 for player 2 and at index 1 for player 1,
    // which the menu test reads as Lua entry 2.
    ASSERT_EQ(p.controllerSettings.size(), 6u);
    EXPECT_EQ(p.controllerSettings[4].player, 2);
    EXPECT_EQ(p.controllerSettings[4].controller, "X360_PAD");
    EXPECT_EQ(p.controllerSettings[4].settings.at("INVERT_Y"), 2);
    EXPECT_EQ(p.settings.at("SFX"), 100);
    EXPECT_EQ(p.settings.at("TUTORIALS"), 1);
    EXPECT_EQ(p.settings.size(), 7u);
}

TEST(PlayersData, ResetReadsTheListsInOrderAndCountsEveryChallengeCategory)
{
    // Keys set out of order and a hash part beside the list: position decides, and all five
    // categories count.
    ProfileFolder folder("select_level = { levels = { extra = { name = 'x' } } }\n"
                         "select_level.levels[3] = { name = 'c' }\n"
                         "select_level.levels[1] = { name = 'a' }\n"
                         "select_level.levels[2] = { name = 'b' }\n",
                         "gorrick = { challenges = { {1, 2}, {}, {1}, {1, 2, 3}, {1}, note = {1, 2} } }\n");
    // An empty text means that the reset had nothing to report, so both scripts were accepted,
    // including the extra named keys in their tables.
    EXPECT_EQ(resetProfile(), "");
    const PlayersData& p = PlayersData::instance();
    ASSERT_EQ(p.levels.size(), 3u);
    EXPECT_EQ(p.levels[0].name, "a");
    EXPECT_EQ(p.levels[1].name, "b");
    EXPECT_EQ(p.levels[2].name, "c");
    // Flattens the list to "typ.id" words, so that one comparison covers order, numbering and
    // count. A "!" would show a challenge that starts unlocked or done. The empty second category
    // adds no word but still uses up its number, which is why 3.1 follows 1.2.
    std::string challenges;
    for (const ChallengeEntry& c : p.challenges)
        challenges += std::to_string(c.typ) + "." + std::to_string(c.id) + (c.unlocked || c.done ? "!" : "") + " ";
    EXPECT_EQ(challenges, "1.1 1.2 3.1 4.1 4.2 4.3 5.1 ");
}

TEST(PlayersData, TheDemoListsGiveTheDemoLevelAndTwoChallengeCategories)
{
    // The folder must not hold the two lists yet: copy_file without options throws when its target
    // exists.
    ProfileFolder folder("", "");
    // Takes the two list scripts from the source tree, so a change to them there can break the
    // expectations below.
    for (const char* list : {"data/t_menu/select_level.lua", "data/t_menu/gorrick.lua"})
        std::filesystem::copy_file(std::string(OZRA_SOURCE_DIR_PATH) + "/" + list, folder.folder.file(list));
    EXPECT_EQ(resetProfile(), "");
    const PlayersData& p = PlayersData::instance();
    ASSERT_EQ(p.levels.size(), 1u);
    EXPECT_EQ(p.levels[0].name, "data/levels/level01");
    std::string challenges;
    for (const ChallengeEntry& c : p.challenges) challenges += std::to_string(c.typ) + "." + std::to_string(c.id) + " ";
    EXPECT_EQ(challenges, "1.1 1.2 1.3 2.1 2.2 ");
}

// Each row breaks one of the two list scripts and leaves the other good, to show that one failure
// neither stops the other list from loading nor keeps the plain values from being reset.
TEST(PlayersData, AFailingListScriptLeavesItsListEmptySaysSoOnceAndTheRestIsReset)
{
    const std::string goodLevels = levelList(2);
    const std::string goodChallenges = "gorrick = { challenges = { {1}, {1, 2} } }\n";
    struct Case {
        const char* what;
        std::string levels, challenges;
        // The path that the message must start with. It also tells the loop which of the two lists
        // has to be empty.
        const char* file;
        // A piece of the message that is particular to this failure. The whole text is not
        // compared.
        const char* said;
    } cases[] = {
        {"levels missing", "", goodChallenges, "data/t_menu/select_level.lua", "not found; the level list stays empty"},
        {"levels syntax", "select_level = {", goodChallenges, "data/t_menu/select_level.lua", "the level list stays empty"},
        {"levels raise", "error('broken')", goodChallenges, "data/t_menu/select_level.lua", "broken"},
        {"levels loop", "while true do end", goodChallenges, "data/t_menu/select_level.lua", "instructions"},
        {"no levels table", "select_level = { levels = 5 }", goodChallenges, "data/t_menu/select_level.lua",
         "select_level.levels is not a table"},
        {"entry without name", "select_level = { levels = { {name = 'a'}, {} } }", goodChallenges,
         "data/t_menu/select_level.lua", "select_level.levels[2].name is not a text"},
        {"challenges missing", goodLevels, "", "data/t_menu/gorrick.lua", "not found; the challenge list stays empty"},
        {"challenges raise", goodLevels, "gorrick = nil + 1", "data/t_menu/gorrick.lua", "the challenge list stays empty"},
        {"category not a table", goodLevels, "gorrick = { challenges = { {1}, 'x' } }", "data/t_menu/gorrick.lua",
         "gorrick.challenges[2] is not a table"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ProfileFolder folder(c.levels, c.challenges);
        // The same object serves all rows, so what one row leaves behind is still there when the
        // next begins. The values set below differ from the defaults for that reason: a reset that
        // skipped them would be noticed.
        PlayersData& p = PlayersData::instance();
        // Values a reset must put back whatever failed.
        p.rank = 7;
        p.freeSkillPoints = 3;
        p.settings["SFX"] = 5;
        p.controllerSettings.clear();
        const std::string said = resetProfile();
        // One line break means one message; a second report of the same failure would make this 2.
        EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
        // rfind with start position 0 can match at the beginning alone, so this asks whether the
        // message starts with the file's path.
        EXPECT_EQ(said.rfind(std::string(c.file) + ": ", 0), 0u) << said;
        EXPECT_NE(said.find(c.said), std::string::npos) << said;
        const bool levelsFailed = std::string(c.file).find("select_level") != std::string::npos;
        // The good list must arrive in full beside the failed one: levelList(2) gives 2 levels,
        // and the categories {1} and {1, 2} give 1 + 2 = 3 challenges.
        EXPECT_EQ(p.levels.size(), levelsFailed ? 0u : 2u);
        EXPECT_EQ(p.challenges.size(), levelsFailed ? 3u : 0u);
        EXPECT_EQ(p.rank, 1);
        EXPECT_EQ(p.freeSkillPoints, 0);
        EXPECT_EQ(p.settings.at("SFX"), 100);
        EXPECT_EQ(p.controllerSettings.size(), 6u);
    }
}

// The switch sits in a config script of its own, passed as the third argument. The reset reads it
// and fills the profile with advanced values in place of the defaults.
TEST(PlayersData, AllUnlockedMakesEveryLevelAndChallengeDone)
{
    ProfileFolder folder(levelList(3), "gorrick = { challenges = { {1}, {1, 2} } }\n",
                         "DATA_SCRIPTTESTER = { create_save_with_all_unlocked = true }\n");
    EXPECT_EQ(resetProfile(), "");
    const PlayersData& p = PlayersData::instance();
    EXPECT_EQ(p.rank, 20);
    EXPECT_EQ(p.freeSkillPoints, 19);
    // The progress values do not depend on the list: they are 16 and 3 although this list has
    // three levels.
    EXPECT_EQ(p.campaignProgress, 16);
    EXPECT_EQ(p.dlcCampaignProgress, 3);
    ASSERT_EQ(p.levels.size(), 3u);
    for (const LevelProgressEntry& l : p.levels) EXPECT_TRUE(l.done && l.accessible) << l.name;
    ASSERT_EQ(p.challenges.size(), 3u);
    for (const ChallengeEntry& c : p.challenges) EXPECT_TRUE(c.unlocked && c.done);
}

// Follows one level through several results. globalStats[0] collects games with one player and
// globalStats[1] games with two, so a result must change one row and leave the other alone.
TEST(PlayersData, LevelResultsAddToTheirPlayerCountsRow)
{
    ProfileFolder folder;
    resetProfile();
    PlayersData& p = PlayersData::instance();
    const std::string name = levelName(2);
    // The numbers stand for score, time, deaths, kills, headshots, accuracy hits, accuracy shots
    // and longest kill chain, in that order. There is one such group per player, and the last
    // value says that the level was finished.
    p.addLevelResult({name, {{500, 60, 1, 10, 4, 20, 40, 5}}, true});
    // A lower score keeps the best and the score sum, and still adds the counts.
    p.addLevelResult({name, {{300, 30, 2, 6, 1, 5, 10, 3}}, true});
    // levelName() counts from 1 and the list from 0, so levelName(2) is levels[1].
    EXPECT_TRUE(p.levels[1].done);
    EXPECT_EQ(p.levels[1].onePlayerScore, 500);
    const LevelStats& one = p.globalStats[0];
    // After 500 and then 300 the score stays 500, while the counts add up: time 60 + 30 = 90,
    // kills 10 + 6 = 16, shots 40 + 10 = 50. The kill chain is a maximum, so 5 and 3 give 5.
    EXPECT_EQ(one.score, 500);
    EXPECT_EQ(one.time, 90);
    EXPECT_EQ(one.deaths, 3);
    EXPECT_EQ(one.kills, 16);
    EXPECT_EQ(one.headshots, 5);
    EXPECT_EQ(one.accuracyHits, 25);
    EXPECT_EQ(one.accuracyShots, 50);
    EXPECT_EQ(one.longestKillChain, 5);
    // A better one replaces the level's share of the sum.
    p.addLevelResult({name, {{800, 1, 0, 0, 0, 0, 0, 0}}, true});
    // The old best leaves the sum before the new one enters it: 500 - 500 + 800 = 800. Plain
    // adding would give 1300.
    EXPECT_EQ(p.globalStats[0].score, 800);

    // Two players: both players' kills and hits, the first player's time and deaths only.
    p.addLevelResult({name, {{100, 70, 2, 8, 3, 9, 12, 4}, {150, 80, 5, 7, 2, 6, 11, 9}}, true});
    const LevelStats& two = p.globalStats[1];
    // The level's score for two players is the sum of both, 100 + 150 = 250, and is kept apart
    // from its score for one player.
    EXPECT_EQ(p.levels[1].twoPlayersScore, 250);
    EXPECT_EQ(two.score, 250);
    EXPECT_EQ(two.time, 70);
    EXPECT_EQ(two.deaths, 2);
    EXPECT_EQ(two.kills, 15);
    EXPECT_EQ(two.headshots, 5);
    EXPECT_EQ(two.accuracyHits, 15);
    EXPECT_EQ(two.accuracyShots, 23);
    // The chain is the longer of the two players' chains, 4 and 9, and not their sum.
    EXPECT_EQ(two.longestKillChain, 9);
    // The game with two players left the first row alone: 60 + 30 + 1 = 91, without its 70.
    EXPECT_EQ(p.globalStats[0].time, 91);

    // Sums stop at the int32 bounds.
    p.addLevelResult({name, {{0, 2147483647, 0, 0, 0, 0, 0, 0}}, true});
    // 91 is already in the row, so 91 + 2147483647 does not fit in an int32. The sum has to stay
    // at the upper bound and not wrap to a negative time.
    EXPECT_EQ(p.globalStats[0].time, 2147483647);
}

// Covers three results that add nothing: a level not finished, a result with three players and a
// level missing from the list. The last of them alone is reported, on stderr.
TEST(PlayersData, AResultThatChangesNothingSaysAnUnknownLevel)
{
    ProfileFolder folder;
    resetProfile();
    PlayersData& p = PlayersData::instance();
    const std::string before = snapshot(p);
    testing::internal::CaptureStderr();
    // The name is known and the score high, but the closing false marks the level as not finished,
    // so neither the level nor the sums may change.
    p.addLevelResult({levelName(3), {{900, 10, 0, 0, 0, 0, 0, 0}}, false});
    p.addLevelResult({levelName(3), {{900, 10, 0, 0, 0, 0, 0, 0}, {1, 1, 1, 1, 1, 1, 1, 1}, {}}, true});
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    // Takes back the one change expected from the result with three entries. Any other change it
    // made would still show in the snapshot below.
    p.levels[2].done = false;  // three entries mark the level done and add nothing
    EXPECT_EQ(snapshot(p), before);
    testing::internal::CaptureStderr();
    p.addLevelResult({"data/levels/nowhere", {{900, 10, 0, 0, 0, 0, 0, 0}}, true});
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Level result dropped: \"data/levels/nowhere\" is not in the level list of data/t_menu/select_level.lua\n");
    EXPECT_EQ(snapshot(p), before);
}

// Controller entries are looked up by player and controller name together. The second half checks
// how stored totals turn into leaderboard rows.
TEST(PlayersData, ControllerEntriesAndTheLeaderboardRows)
{
    ProfileFolder folder(levelList(3));
    resetProfile();
    PlayersData& p = PlayersData::instance();
    p.setControllerSettings(1, "WHEEL", {{"SENSITIVITY", 10}});
    // WHEEL had no entry for player 1, so setting its settings made one, and a new entry starts
    // with layout 1.
    EXPECT_EQ(p.controllerLayout(1, "WHEEL"), 1);
    p.setControllerLayout(1, "X360_PAD", 3);
    p.setControllerSettings(1, "X360_PAD", {{"SNAP", 3}});
    EXPECT_EQ(p.controllerLayout(1, "X360_PAD"), 3);
    // The given settings replace the old map as a whole: the defaults such as SENSITIVITY are gone
    // and SNAP alone is left. The layout 3 set before stays, so the two setters do not undo each
    // other.
    EXPECT_EQ(*p.findControllerSettings(1, "X360_PAD"), (PlayersData::Settings{{"SNAP", 3}}));
    // The entry made for player 1 must not answer for player 2. A missing entry reads as layout -1
    // and as a null pointer, so callers have to check before they dereference.
    EXPECT_EQ(p.controllerLayout(2, "WHEEL"), -1);
    EXPECT_EQ(p.findControllerSettings(2, "WHEEL"), nullptr);

    p.rank = 300;
    // Neither count of stars passes 255, but their sum, 300, does. That makes the cut to one byte
    // visible in the row.
    p.levels[0].stars = 200, p.levels[2].stars = 100;
    p.globalStats[0] = {1234, 120, 0, 30, 7, 3, 4, 6};
    std::array<LeaderboardEntry, 2> rows;
    p.buildLeaderboardEntries(rows);
    EXPECT_EQ(rows[0].score, 1234);
    // Rates are per minute and the time is in seconds: 120 seconds are 2 minutes, so 30 kills give
    // 15 and 4 shots give 2. Accuracy is hits by shots in percent, 3 / 4 = 75.
    EXPECT_FLOAT_EQ(rows[0].killsPerMinute, 15.0f);
    EXPECT_FLOAT_EQ(rows[0].bulletsPerMinute, 2.0f);
    EXPECT_EQ(rows[0].accuracy, 75);
    // The row keeps the low byte of a larger value: 300 & 0xff is 300 - 256 = 44. It does not stop
    // at 255.
    EXPECT_EQ(rows[0].playerLevel, 300 & 0xff);
    EXPECT_EQ(rows[0].starsEarned, 300 & 0xff);
    // Row 1 has no time and no shots: the rates stay 0.
    EXPECT_EQ(rows[1].killsPerMinute, 0.0f);
    EXPECT_EQ(rows[1].accuracy, 0);
    EXPECT_EQ(rows[1].playerId, -1);
}

// Runs Lua calls against the profile and compares the values they return as text. The steps build
// on each other, so their order matters.
TEST(PlayersDataMenu, TheProfileAsTheMenuScriptsSeeIt)
{
    ProfileFolder folder;
    resetProfile();
    MenuCalls lua(playersDataMenuFunctions());
    const PlayersData& p = PlayersData::instance();
    // A name listed twice gives level 3 whatever the entries say; the rest become 0.
    EXPECT_EQ(lua.run("SetActivePerks({ {'ScoreMult', 2} })"), "()");
    EXPECT_EQ(lua.run("SetActivePerks({ {'FasterCover', 1}, {'QTEScore', 2}, {'FasterCover', 1}, {'NoSuchPerk', 1} })"),
              "()");
    // The answer does not follow the order of the call, where FasterCover came before QTEScore.
    // The unknown name is skipped and the rest of the list still counts.
    EXPECT_EQ(lua.run("return GetActivePerks()"), "({1={1=\"QTEScore\",2=2},2={1=\"FasterCover\",2=3}})");
    // ScoreMult had level 2 from the first call and is not named in the second, so a call replaces
    // the whole set and does not add to it.
    EXPECT_EQ(p.perkLevel(perkIndexFromName("ScoreMult")), 0);

    // Fewer stars keep the old ones.
    lua.run("SetLevelStars('" + levelName(1) + "', 3) SetLevelStars('" + levelName(1) + "', 2)");
    // The default folder's list has 18 levels. The positions checked further down, such as 17 for
    // the last one, rest on that number.
    EXPECT_EQ(lua.run("return GetLevelsStars()[1], #GetLevelsStars()"), "(3, 18)");
    EXPECT_EQ(lua.run("return GetLevelInfo('" + levelName(1) + "')"),
              "({\"accessible\"=false,\"done\"=false,\"onePlayerScore\"=0,\"stars\"=3,\"twoPlayersScore\"=0})");
    EXPECT_EQ(lua.run("return GetLevelInfo('data/levels/nowhere')"), "(nil)");

    // The third level of the list; with the flag, the DLC's second level at position 17.
    lua.run("SetCampaignProgress(3) SetCampaignProgress(2, true)");
    EXPECT_EQ(lua.run("return GetCampaignProgress(), GetCampaignProgress(true), GetCampaignProgress(false)"),
              "(3, 2, 3)");
    std::vector<size_t> accessible;
    for (size_t i = 0; i < p.levels.size(); ++i)
        if (p.levels[i].accessible) accessible.push_back(i);
    // Progress counts from 1 and positions from 0, so progress 3 opens position 2. With the flag
    // the DLC levels begin at position 16, and progress 2 opens 16 + 2 - 1 = 17. The levels before
    // them stay closed, because a call opens a single level.
    EXPECT_EQ(accessible, (std::vector<size_t>{2, 17}));
    // Past the list: the progress is kept, no level opens.
    lua.run("SetCampaignProgress(19) SetCampaignProgress(3, true) SetCampaignProgress(2147483647, true)");
    // With 18 levels, progress 19 and DLC progress 3 both fall just behind the end. The largest
    // int32 is there because adding the DLC offset to it in 32 bits would overflow.
    EXPECT_EQ(lua.run("return GetCampaignProgress(), GetCampaignProgress(true)"), "(19, 2147483647)");
    size_t open = 0;
    for (const LevelProgressEntry& l : p.levels) open += l.accessible;
    // The two levels still open are those from the calls before, at positions 2 and 17.
    EXPECT_EQ(open, 2u);

    // A missing entry is nil for the scripts, where controllerLayout() answers -1 in C++.
    EXPECT_EQ(lua.run("return GetControllerLayout(1, 'WHEEL')"), "(nil)");
    EXPECT_EQ(lua.run("SetControllerLayout(2, 'PS3_PAD', 3) return GetControllerLayout(2, 'PS3_PAD')"), "(3)");
    EXPECT_EQ(lua.run("SetRank(4, 250) return GetRank()"), "(4, 250)");
    // Skill names are matched by exact case. A text that names no skill reads as level 0, while a
    // missing or wrongly typed argument gives nil, as the table of wrong calls shows.
    EXPECT_EQ(lua.run("SetSkillLevel('WRATH', 2) return GetSkillLevel('WRATH'), GetSkillLevel('wrath')"), "(2, 0)");
    // The fraction is cut off, not rounded, so 5.9 becomes 5. An argument that the getter does not
    // take is ignored.
    EXPECT_EQ(lua.run("setFreeSkillPoints(5.9) return getFreeSkillPoints('ignored')"), "(5)");
    // A key that the defaults do not have is added, and negative values are allowed.
    EXPECT_EQ(lua.run("ChangeSetting('NEW_KEY', -2) return GetSettings().NEW_KEY, GetSettings().SFX"), "(-2, 100)");
    EXPECT_EQ(lua.run("return GetControllerSettings()[2]"),
              "({\"controller\"=\"X360_PAD\",\"player\"=1,\"settings\"={\"INVERT_Y\"=2,\"SENSITIVITY\"=50,\"SNAP\"=1,"
              "\"VIBRA\"=1}})");
    // Scripts use the key "category" for what the C++ entry calls typ.
    EXPECT_EQ(lua.run("SetGorrickChallenges({ {category = 2, id = 1, unlocked = true, done = false} }) "
                      "return GetGorrickChallenges()"),
              "({1={\"category\"=2,\"done\"=false,\"id\"=1,\"unlocked\"=true}})");
    EXPECT_EQ(lua.run("return GetDlcList()"), "({})");
    std::filesystem::create_directories(folder.folder.file("data/dlc/pack1"));
    std::filesystem::create_directories(folder.folder.file("data/dlc/.hidden"));
    // The folder is read at the time of the call: the same question had an empty answer before
    // pack1 was made. A name that starts with a dot is left out.
    EXPECT_EQ(lua.run("return GetDlcList()"), "({1=\"pack1\"})");
    EXPECT_EQ(lua.run("return SaveProfile()"), "()");
}

// The fraction goes first, towards zero, and the result is then held between the int32 bounds. So
// -2.9 gives -2, and 2^31, one more than the largest int32, gives 2147483647. -2^31 - 0.5 loses
// its half and lands on the lower bound itself.
TEST(PlayersDataMenu, NumbersAreTruncatedAndHeldAtTheInt32Bounds)
{
    ProfileFolder folder;
    resetProfile();
    MenuCalls lua(playersDataMenuFunctions());
    const struct {
        const char* value;
        const char* read;
    } cases[] = {{"2.9", "(2)"},         {"-2.9", "(-2)"},          {"1e12", "(2147483647)"},
                 {"-1e12", "(-2147483648)"}, {"2^31", "(2147483647)"}, {"-2^31 - 0.5", "(-2147483648)"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(lua.run(std::string("setFreeSkillPoints(") + c.value + ") return getFreeSkillPoints()"), c.read);
    }
}

// Setters refuse a wrong argument as a whole, and none of these calls raises an error in the
// calling script. Infinity and NaN are refused, unlike 1e12, which is held at the bound. Texts
// such as '5' are not converted, although Lua arithmetic would do so, and 1 does not pass as a
// boolean.
TEST(PlayersDataMenu, AWrongCallChangesNothingAndAnswersNothingOrNil)
{
    ProfileFolder folder;
    resetProfile();
    MenuCalls lua(playersDataMenuFunctions());
    const struct {
        const char* call;
        // "()" means that the call returned no value at all and "(nil)" that it returned one nil.
        // The setters in the table do the first and the getters the second.
        const char* answer;
    } cases[] = {
        {"setFreeSkillPoints()", "()"},
        {"setFreeSkillPoints('5')", "()"},
        {"setFreeSkillPoints(0/0)", "()"},
        {"setFreeSkillPoints(1/0)", "()"},
        {"setFreeSkillPoints(-1/0)", "()"},
        {"setFreeSkillPoints({})", "()"},
        {"SetCampaignProgress(nil, true)", "()"},
        {"SetCampaignProgress(0/0)", "()"},
        {"SetCampaignProgress('3')", "()"},
        {"SetRank(4)", "()"},
        {"SetRank(4, 0/0)", "()"},
        {"SetRank(true, 1)", "()"},
        {"SetSkillLevel('WRATH')", "()"},
        {"SetSkillLevel('WRATH', 1/0)", "()"},
        {"SetSkillLevel(4, 1)", "()"},
        {"SetSkillLevel('NO_SKILL', 1)", "()"},
        {"GetSkillLevel()", "(nil)"},
        {"GetSkillLevel({})", "(nil)"},
        {"GetLevelInfo()", "(nil)"},
        {"GetLevelInfo(1)", "(nil)"},
        {"GetLevelInfo(true)", "(nil)"},
        {"SetLevelStars('data/levels/level01', '3')", "()"},
        {"SetLevelStars('data/levels/level01', 0/0)", "()"},
        {"SetLevelStars('data/levels/nowhere', 3)", "()"},
        {"SetLevelStars(nil, 3)", "()"},
        {"SetActivePerks()", "()"},
        {"SetActivePerks('ScoreMult')", "()"},
        {"SetActivePerks({ {'ScoreMult', 1}, 'QTEScore' })", "()"},
        {"SetActivePerks({ {'ScoreMult'} })", "()"},
        {"SetActivePerks({ {'ScoreMult', 1/0} })", "()"},
        {"SetActivePerks({ {1, 'ScoreMult'} })", "()"},
        {"SetActivePerks(setmetatable({}, { __index = function() error('raised') end }))", "()"},
        {"SetGorrickChallenges(5)", "()"},
        {"SetGorrickChallenges({ {category = 1} })", "()"},
        {"SetGorrickChallenges({ {category = 1, id = 1, unlocked = 1, done = false} })", "()"},
        {"SetGorrickChallenges({ {category = 0/0, id = 1, unlocked = true, done = false} })", "()"},
        {"SetGorrickChallenges({ 7 })", "()"},
        {"ChangeSetting('SFX')", "()"},
        {"ChangeSetting('SFX', 0/0)", "()"},
        {"ChangeSetting(nil, 1)", "()"},
        {"ChangeSetting(1, 1)", "()"},
        {"SetControllerLayout(1, 'KM', 1/0)", "()"},
        {"SetControllerLayout(0/0, 'KM', 2)", "()"},
        {"SetControllerLayout(1, nil, 2)", "()"},
        {"SetControllerLayout(3, 'KM', 2)", "()"},
        {"GetControllerLayout('1', 'KM')", "(nil)"},
        {"GetControllerLayout(1)", "(nil)"},
        {"GetControllerLayout(0/0, 'KM')", "(nil)"},
    };
    // One snapshot serves all rows, because no row may change anything. If one does, the rows
    // after it fail as well, so the first failure is the one to look at. In the lists, one bad
    // entry must void the good ones too: {'ScoreMult', 1} before a plain text sets no perk.
    const std::string before = snapshot(PlayersData::instance());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.call);
        EXPECT_EQ(lua.run(std::string("return ") + c.call), c.answer);
        EXPECT_EQ(snapshot(PlayersData::instance()), before);
    }
}

namespace {

// A profile on a save in memory, with the menu calls ("LoggedOn", the notices) recorded.
struct SavingProfile {
    // Members are built in the order written and destroyed in reverse. The folder comes first
    // because the profile needs the list scripts in place, and util comes before profile because
    // profile is constructed from it.
    ProfileFolder folder;
    MemorySaveUtil util;
    PlayersData profile{util};
    RecordingMenuSink menu;

    // The lists give three levels and three challenges. A challenge's id is its position within
    // its category, so 'a', 'b' and 'c' become 1.1, 1.2 and 2.1.
    explicit SavingProfile(const std::string& config = "")
        : folder(levelList(3), "gorrick = { challenges = { {'a', 'b'}, {'c'} } }\n", config)
    {
        // The profile and the notifier report to the same recorder, so "LoggedOn" and the notices
        // appear in one list in the order in which they were sent.
        profile.setMenuSink(&menu);
        InfoNotifier::instance().setMenuSink(&menu);
    }
    // The notifier is shared by the whole program and outlives this object. Without the reset it
    // would keep a pointer to the destroyed menu member.
    ~SavingProfile() { InfoNotifier::instance().setMenuSink(nullptr); }

    // loadProfile and the poll after it; what they printed.
    std::string loadAndPoll()
    {
        testing::internal::CaptureStdout();
        // Loading alone does not log on; the poll after it sends "LoggedOn". Both belong inside
        // the capture, so that messages from either are returned.
        profile.loadProfile();
        profile.onSaveUtilPoll();
        return testing::internal::GetCapturedStdout();
    }
    // The text the profile writes now.
    std::string writtenBack()
    {
        // With false the write adds no menu call here, so a test can still compare the recorded
        // calls afterwards. The text is the latest one written, or empty if nothing was written
        // yet.
        profile.saveProfile(false);
        return util.written.empty() ? std::string() : util.written.back();
    }
};

const char* const kAllUnlocked = "DATA_SCRIPTTESTER = { create_save_with_all_unlocked = true }\n";

}  // namespace

// The load writes the defaults without a menu call. The first poll then turns that write into a
// "saved" notice, saves again with a "saving" notice and logs on. The second poll reports the
// second write as saved, and the third finds nothing left to do.
TEST(PlayersDataSave, TheFirstRunWritesTheDefaultsTwiceAndLogsOn)
{
    SavingProfile s;
    testing::internal::CaptureStdout();
    s.profile.loadProfile();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "profile: /saves/0: no save, defaults written\n");
    EXPECT_EQ(s.util.written.size(), 1u);
    EXPECT_TRUE(s.menu.calls.empty());
    s.profile.onSaveUtilPoll();
    s.profile.onSaveUtilPoll();
    s.profile.onSaveUtilPoll();
    ASSERT_EQ(s.util.written.size(), 2u);
    // Nothing changes between the two writes, so their texts must be identical.
    EXPECT_EQ(s.util.written[0], s.util.written[1]);
    EXPECT_NE(s.util.written[0].find("RANK = 1\n"), std::string::npos);
    EXPECT_EQ(s.menu.calls, (std::vector<std::string>{
                                "system ChangeInfo (\"saving\", \"saved\", \"ico3\", true, 3)",
                                "system ShowInfo (\"saving\", \"ico3\", false, 3)",
                                "splash LoggedOn ()",
                                "system ChangeInfo (\"saving\", \"saved\", \"ico3\", true, 3)",
                            }));
    EXPECT_TRUE(s.util.keptAside.empty());
}

TEST(PlayersDataSave, AWriteThatFailsShowsNoSavedNotice)
{
    SavingProfile s;
    s.util.failWrites = true;
    // A failed write returns 2 and a good one 0. The "saving" notice still appears, but the poll
    // must not change it to "saved".
    EXPECT_EQ(s.profile.saveProfile(true), 2);
    s.profile.onSaveUtilPoll();
    EXPECT_EQ(s.menu.calls, (std::vector<std::string>{"system ShowInfo (\"saving\", \"ico3\", false, 3)"}));
}

// A first run whose write fails (nothing there, or a damaged save moved aside and nothing
// writable in its place): the load's own write is the only one; the poll logs on without trying
// again, so the failure is said once and no "saving" notice waits for a "saved" that never comes.
TEST(PlayersDataSave, AFirstRunWhoseWriteFailsWritesOnceAndLogsOn)
{
    const struct {
        const char* name;
        // No value means that there is no file. An empty text is a file without content, which
        // counts as a damaged save.
        std::optional<std::string> file;
    } cases[] = {{"no save", std::nullopt}, {"an empty save", std::string()}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SavingProfile s;
        s.util.file = c.file;
        s.util.failWrites = true;
        const std::string said = s.loadAndPoll();
        // More polls after the first would bring out a late retry or a second "LoggedOn".
        s.profile.onSaveUtilPoll();
        s.profile.onSaveUtilPoll();
        EXPECT_EQ(s.util.writeCalls, 1u);
        EXPECT_EQ(said.find("defaults written"), std::string::npos) << said;
        EXPECT_EQ(s.menu.calls, (std::vector<std::string>{"splash LoggedOn ()"}));

        // The next load that finds the folder writable writes as a first run does.
        s.util.failWrites = false;
        s.menu.calls.clear();
        s.loadAndPoll();
        // The failed write from before counts as 1, and the load and the poll of the second round
        // add one each, which makes 3.
        EXPECT_EQ(s.util.writeCalls, 3u);
        EXPECT_EQ(s.menu.calls, (std::vector<std::string>{"system ChangeInfo (\"saving\", \"saved\", \"ico3\", true, 3)",
                                                          "system ShowInfo (\"saving\", \"ico3\", false, 3)",
                                                          "splash LoggedOn ()"}));
    }
}

// The same on the real save utility, its folder under a plain file (so it cannot be made, root or
// not): one line names the failed step, on the first run and on none of the polls after it.
TEST(PlayersDataSave, AFirstRunInAFolderThatCannotBeMadeSaysItOnce)
{
    ProfileFolder folder(levelList(3));
    folder.write("taken", "a plain file");
    const std::string saves = folder.folder.file("taken/Morvane");
    PCSaveUtil util(saves);
    PlayersData profile(util);
    testing::internal::CaptureStdout();
    profile.loadProfile();
    for (int step = 0; step < 3; ++step) profile.onSaveUtilPoll();
    const std::string said = testing::internal::GetCapturedStdout();
    // Comparing the whole text, not a part of it, is what proves that the three polls added no
    // line of their own.
    EXPECT_EQ(said, "profile: " + saves + ": not saved: make folder failed: Not a directory\n");
    EXPECT_EQ(util.outcome(), "not saved: make folder failed: Not a directory");
}

// Fills one profile with awkward values, hands its saved text to a second one and expects the two
// to be equal, both in memory and when written again.
TEST(PlayersDataSave, WriteThenReadGivesAnEqualProfile)
{
    SavingProfile a;
    a.loadAndPoll();
    PlayersData& p = a.profile;
    p.freeSkillPoints = 3, p.campaignProgress = 2, p.dlcCampaignProgress = 1, p.rank = 7, p.experience = 1234;
    p.skills[4] = 2, p.perks[0] = 1, p.perks[24] = 3;
    // The quotes in the name have to be escaped in the saved script. The name is also not in the
    // list of the second profile, so it can come back only if names are taken from the save by
    // position.
    p.levels[1] = {"data/levels/\"quoted\"", true, true, 500, -7, 3};
    p.globalStats[0] = {1, 2, 3, 4, 5, 6, 7, 8};
    // The bounds of int32 must survive the trip. The lower one is written as a subtraction because
    // the literal 2147483648 does not fit in an int.
    p.globalStats[1] = {-2147483647 - 1, 2147483647, 0, 0, 0, 0, 0, 9};
    p.challenges[2].unlocked = true;
    // "a b" has a space and "end" is a reserved word in Lua, so neither can stand as a bare key in
    // a table. The writer has to put them in brackets and quotes, or the save would not parse.
    p.setControllerSettings(2, "WHEEL", {{"a b", 3}, {"end", 4}, {"SENSITIVITY", 9}});
    p.setControllerLayout(1, "KM", 2);
    p.changeSetting("NEW_KEY", -5);
    p.changeSetting("x y", 6);
    ASSERT_EQ(p.saveProfile(true), 0);

    SavingProfile b;
    b.util.file = a.util.file;
    EXPECT_EQ(b.loadAndPoll(), "profile: loaded /saves/0\n");
    EXPECT_EQ(snapshot(b.profile), snapshot(a.profile));
    // Writing the loaded profile gives the same text to the byte, so repeated loading and saving
    // cannot make the file drift.
    EXPECT_EQ(b.writtenBack(), *a.util.file);
    // A good load logs on and shows no notice, unlike the first run, which saves again in its
    // poll.
    EXPECT_EQ(b.menu.calls, (std::vector<std::string>{"splash LoggedOn ()"}));
}

TEST(PlayersDataSave, ASaveIsTakenInAsDefined)
{
    // Shows the last two characters of each name, with a "+" for a finished level; a name shorter
    // than two would make substr throw. In the first row the list 01 02 03 meets a save with 03
    // (done) and 01. The first two entries take those names and the third keeps its own, hence
    // "03+ 01 03 ".
    const auto names = [](const PlayersData& p) {
        std::string text;
        for (const LevelProgressEntry& l : p.levels) text += l.name.substr(l.name.size() - 2) + (l.done ? "+ " : " ");
        return text;
    };
    const struct Case {
        const char* what;
        const char* config;
        std::string save;
        // Receives the loaded profile and the text it writes afterwards, so a row can check both
        // what was taken in and what would be stored.
        std::function<void(const PlayersData&, const std::string& writtenBack)> check;
    } cases[] = {
        {"LEVEL_DATA in another order renames by position", "",
         "LEVEL_DATA = { { name = 'data/levels/level03', done = true }, { name = 'data/levels/level01' } }",
         [&](const PlayersData& p, const std::string&) { EXPECT_EQ(names(p), "03+ 01 03 "); }},
        {"no DLC progress keeps the profile's; other missing integers read 0", kAllUnlocked, "EXP = 5",
         [](const PlayersData& p, const std::string&) {
             EXPECT_EQ(p.dlcCampaignProgress, 3);
             EXPECT_EQ(p.experience, 5);
             // The switch had set these to 20, 19 and 16, so the zeros come from the load and are
             // not leftovers.
             EXPECT_EQ(p.rank, 0);
             EXPECT_EQ(p.freeSkillPoints, 0);
             EXPECT_EQ(p.campaignProgress, 0);
         }},
        {"an unknown setting key is kept and written back", "", "SETTINGS = { NEW_KEY = 4, SFX = 50 }",
         [](const PlayersData& p, const std::string& back) {
             EXPECT_EQ(p.settings.at("NEW_KEY"), 4);
             EXPECT_EQ(p.settings.at("SFX"), 50);
             // Settings are merged key by key: SFX takes the 50 of the save, and HUD, which the
             // save does not name, keeps its default.
             EXPECT_EQ(p.settings.at("HUD"), 1);
             EXPECT_NE(back.find("\tNEW_KEY = 4,\n"), std::string::npos) << back;
         }},
        {"a challenge the script does not define is dropped", "",
         "GORRICK_CHALLENGES = { { typ = 9, id = 1, unlocked = true, done = true }, "
         "{ typ = 1, id = 2, unlocked = true, done = false } }",
         [](const PlayersData& p, const std::string& back) {
             ASSERT_EQ(p.challenges.size(), 3u);
             EXPECT_TRUE(p.challenges[1].unlocked);
             // Challenges are matched by typ and id, not by position. The first entry of the save
             // is unlocked but has an unknown typ, so matching by position would have unlocked
             // challenges[0].
             EXPECT_FALSE(p.challenges[0].unlocked || p.challenges[2].unlocked);
             EXPECT_EQ(back.find("typ = 9"), std::string::npos) << back;
         }},
        {"an empty CONTROLLER_SETTINGS leaves none", "", "CONTROLLER_SETTINGS = {}",
         [](const PlayersData& p, const std::string& back) {
             // An empty table differs from a missing one: here the six default entries go, while
             // the last row, without the table, keeps them.
             EXPECT_TRUE(p.controllerSettings.empty());
             EXPECT_NE(back.find("CONTROLLER_SETTINGS = {\n}"), std::string::npos) << back;
         }},
        {"tables that are missing keep the defaults", "", "RANK = 2",
         [](const PlayersData& p, const std::string&) {
             EXPECT_EQ(p.rank, 2);
             EXPECT_EQ(p.controllerSettings.size(), 6u);
             EXPECT_EQ(p.settings.size(), 7u);
             EXPECT_EQ(p.levels.size(), 3u);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SavingProfile s(c.config);
        s.util.file = c.save;
        EXPECT_EQ(s.loadAndPoll(), "profile: loaded /saves/0\n");
        c.check(s.profile, s.writtenBack());
        // None of these rows counts as damage, so no save may be moved aside, even where entries
        // were dropped or tables were missing.
        EXPECT_TRUE(s.util.keptAside.empty());
    }
}

// Skill and perk levels out of their range are held to it in what the damaged save leaves.
TEST(PlayersDataSave, SkillLevelsFromADamagedSaveAreHeldToTheirRange)
{
    // Mixes good and bad levels in one save. The bad ones make it count as damaged, yet each
    // number is still used after being held to its range: 1e308 becomes the maximum and -5 becomes
    // 0.
    SavingProfile s;
    s.util.file = "SKILLS = {3, 1e308, -5, 'x', 1/0}\nPERKS = {2, 400}";
    s.loadAndPoll();
    ASSERT_EQ(s.util.keptAside.size(), 1u);
    // Lua counts from 1, so SKILLS[2] in the message is skill 1 in the profile. It is the first
    // bad value in the list.
    EXPECT_NE(s.util.keptAside[0].find("save: SKILLS[2] is 1e+308, not a number from 0 to 100"), std::string::npos)
        << s.util.keptAside[0];
    EXPECT_EQ(s.profile.skillLevel(0), 3);
    EXPECT_EQ(s.profile.skillLevel(1), kMaxSkillLevel);
    EXPECT_EQ(s.profile.skillLevel(2), 0);
    EXPECT_EQ(s.profile.perkLevel(1), kMaxSkillLevel);
    ASSERT_FALSE(s.util.written.empty());
    // A level held only at the int32 bound would show up in the file as 2147483647, so this looks
    // at what was stored and not just at what skillLevel() returns.
    EXPECT_EQ(s.util.written.back().find("2147483647"), std::string::npos) << s.util.written.back();
}

TEST(PlayersDataSave, ADamagedSaveIsKeptAsideAndNeverWrittenOver)
{
    // The all-unlocked switch gives values other than 0 to keep: rank 20, 19 free points,
    // campaign progress 16, DLC progress 3.
    const struct Case {
        const char* what;
        std::string file;
        // The reason the save utility gives for not being able to read the file; empty when the
        // file can be read.
        const char* unreadable;
        // The text of the backup, or no value when there is none. It is tried when the save is
        // damaged and is used if it is good itself; a damaged backup changes nothing.
        std::optional<std::string> backup;
        // Whether moving the damaged file aside succeeds. If it does not, the file must stay as it
        // is, so the rows with false expect 0 writes.
        bool canKeepAside;
        const char* reason;  // part of the reason given
        const char* printed;
        size_t writes;       // through the load and one poll
        // A damaged save and a good backup treat missing integers differently. "RANK = 5 error()"
        // takes the rank and keeps the 19 free points, while the good backup "RANK = 6" sets them
        // to 0, as in any load that succeeds.
        int32_t rank, experience, freeSkillPoints;
    } cases[] = {
        {"an empty save", "", "", std::nullopt, true, "empty", "", 2, 20, 0, 19},
        {"an unreadable save with a good backup", "RANK = 9", "larger than 1 MiB", "RANK = 6 EXP = 60", true,
         "larger than 1 MiB", "profile: loaded backup /saves/0.bak\n", 2, 6, 60, 0},
        {"a run error takes what ran and keeps the rest", "EXP = 5 FREE_SKILL_POINTS = 'x' RANK = nil + 1", "",
         std::nullopt, true, "arithmetic", "", 1, 20, 5, 19},
        {"a damaged save with a good backup takes the backup", "RANK = 5 EXP = = 1", "", "RANK = 6", true, "save:1:",
         "profile: loaded backup /saves/0.bak\n", 1, 6, 0, 0},
        {"a damaged backup leaves the save's own values", "RANK = 5 error()", "", "RANK = 6 while true do end", true,
         "error", "", 1, 5, 0, 19},
        {"a binary chunk", "\x1bLua", "", std::nullopt, true, "binary", "", 1, 20, 0, 19},
        {"an endless loop", "EXP = 2 while true do end", "", std::nullopt, true, "instructions", "", 1, 20, 2, 19},
        {"a text growing without end", "local s = 'xy' while true do s = s .. s end", "", std::nullopt, true,
         "memory limit", "", 1, 20, 0, 19},
        {"a damaged save that cannot be kept aside", "RANK = 5 error()", "", std::nullopt, false, "error", "", 0, 5, 0,
         19},
        // Values of a wrong type or out of their range damage a save that runs: the others are taken.
        {"a level list that is a number", "RANK = 5 LEVEL_DATA = 5", "", std::nullopt, true,
         "save: LEVEL_DATA is a number, not a table", "", 1, 5, 0, 19},
        {"a rank that is a text", "RANK = 'top' EXP = 7", "", std::nullopt, true, "save: RANK is a string, not a number",
         "", 1, 20, 7, 19},
        {"an experience past the integers", "EXP = 1e308", "", std::nullopt, true,
         "save: EXP is 1e+308, not a number from -2147483648 to 2147483647", "", 1, 20, 0, 19},
        {"skill levels of every wrong kind", "SKILLS = {0/0, 1e308, 'x', {}, -1/0}", "", std::nullopt, true,
         "save: SKILLS[1] is ", "", 1, 20, 0, 19},
        {"a level entry that is a text", "LEVEL_DATA = {'x'}", "", std::nullopt, true,
         "save: LEVEL_DATA[1] is a string, not a table", "", 1, 20, 0, 19},
        {"an unreadable save that cannot be kept aside", "RANK = 5", "unreadable: Permission denied", std::nullopt,
         false, "Permission denied", "", 0, 20, 0, 19},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SavingProfile s(kAllUnlocked);
        s.util.file = c.file;
        s.util.unreadable = c.unreadable;
        s.util.backup = c.backup;
        s.util.canKeepAside = c.canKeepAside;
        EXPECT_EQ(s.loadAndPoll(), c.printed);
        // The reason is recorded once even in the rows where keeping aside fails, so this list
        // holds the attempts and not the successes.
        ASSERT_EQ(s.util.keptAside.size(), 1u);
        EXPECT_NE(s.util.keptAside[0].find(c.reason), std::string::npos) << s.util.keptAside[0];
        EXPECT_EQ(s.util.writeCalls, c.writes);
        EXPECT_EQ(s.util.written.size(), c.writes);
        // In the run error row EXP = 5 had already run and is taken. The text 'x' is no number, so
        // the 19 free points stay, and nil + 1 raises before RANK is assigned, so the rank stays
        // 20.
        EXPECT_EQ(s.profile.rank, c.rank);
        EXPECT_EQ(s.profile.experience, c.experience);
        EXPECT_EQ(s.profile.freeSkillPoints, c.freeSkillPoints);
        // The player is logged on exactly once, whether or not anything could be recovered or
        // written.
        EXPECT_EQ(std::count(s.menu.calls.begin(), s.menu.calls.end(), "splash LoggedOn ()"), 1);
        if (c.canKeepAside) {
            // The damaged text is kept whole and "0" holds the recovered profile.
            EXPECT_EQ(s.util.damaged, std::vector<std::string>{c.file});
            ASSERT_FALSE(s.util.written.empty());
            EXPECT_EQ(s.util.file, s.util.written.back());
            // Where two writes happen, the second must repeat the first. Comparing the file with
            // both ends of the list covers rows with one write and with two.
            EXPECT_EQ(s.util.file, s.util.written.front());
        } else {
            // The damaged text is the sole copy here, so it must still be in place unchanged.
            EXPECT_EQ(s.util.file, c.file);
        }
    }
}

// While a level plays the saves show no notice, and switching the notices off takes one still up
// off the screen; switched on again, the next save shows its notice as before.
TEST(PlayersDataSave, SavesDuringALevelShowNoNoticeAndTheFrontEndsGoes)
{
    // No load comes first, so the poll adds no "LoggedOn" and the recorded calls are the notices
    // alone.
    SavingProfile s;
    EXPECT_EQ(s.profile.saveProfile(true), 0);
    s.profile.onSaveUtilPoll();
    const std::vector<std::string> shown = {"system ShowInfo (\"saving\", \"ico3\", false, 3)",
                                            "system ChangeInfo (\"saving\", \"saved\", \"ico3\", true, 3)"};
    EXPECT_EQ(s.menu.calls, shown);

    s.menu.calls.clear();
    s.profile.setSaveNoticesShown(false);
    // Both notices are taken down by name, "saving" and "saved", although the poll has already
    // changed the first into the second.
    EXPECT_EQ(s.menu.calls, (std::vector<std::string>{"system HideInfo (\"saving\")", "system HideInfo (\"saved\")"}));
    s.menu.calls.clear();
    s.profile.setSaveNoticesShown(false);  // nothing up any more
    EXPECT_EQ(s.profile.saveProfile(true), 0);
    s.profile.onSaveUtilPoll();
    s.profile.onSaveUtilPoll();
    EXPECT_TRUE(s.menu.calls.empty());
    // Switching the notices off must not stop the saving itself: one write came before the switch
    // and one after it.
    EXPECT_EQ(s.util.written.size(), 2u);

    s.profile.setSaveNoticesShown(true);
    EXPECT_EQ(s.profile.saveProfile(true), 0);
    s.profile.onSaveUtilPoll();
    EXPECT_EQ(s.menu.calls, shown);
}
