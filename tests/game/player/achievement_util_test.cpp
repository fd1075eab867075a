#include "game/player/achievement_util.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "tests/support/file_fixtures.h"
#include "tests/support/scoped_state.h"

namespace {

// Writes data/achievements.lua under the current folder ("" writes none) and reads it into a
// table that held 9s before; returns what went to standard error.
std::string readThresholds(const std::string& text, AchievementThresholds& thresholds)
{
    std::filesystem::create_directories("data");
    std::remove(kAchievementsFile);
    if (!text.empty()) std::ofstream(kAchievementsFile) << text;
    thresholds.fill(9);
    testing::internal::CaptureStderr();
    loadAchievementThresholds(thresholds);
    return testing::internal::GetCapturedStderr();
}

}  // namespace

// 27 values in order: the fraction cut, held at the 16-bit bounds (infinities too), NaN and what
// is not a number 0, values beyond the 27th ignored and missing ones 0.
TEST(AchievementThresholds, ValuesAreCutAndHeldToSixteenBits)
{
    ozra_test::TempFolder folder;
    test_support::ScopedCurrentPath here(folder.path());
    AchievementThresholds t;
    EXPECT_EQ(readThresholds("ACHIEVEMENTS = { thresholds = { 5, 2.9, -2.9, 1e9, -1e9, 0/0, 1/0, -1/0, 'x', {},"
                             " [11] = 11, [26] = 26 } }",
                             t),
              "");
    const AchievementThresholds expected = {5, 2, -2, 32767, -32768, 0, 32767, -32768, 0, 0, 11, 0, 0, 0,
                                            0, 0, 0, 0, 0,     0,      0, 0, 0,      0,      0, 26, 0};
    EXPECT_EQ(t, expected);
    std::string all = "ACHIEVEMENTS = { thresholds = {";
    for (int i = 1; i <= 30; ++i) all += std::to_string(i) + ",";
    EXPECT_EQ(readThresholds(all + "} }", t), "");
    EXPECT_EQ(t[0], 1);
    EXPECT_EQ(t[26], 27);
}

// Whatever keeps the thresholds from being read leaves all 27 at 0, said in one line that names
// the file.
TEST(AchievementThresholds, AFileWithoutAThresholdsTableLeavesThemAllZero)
{
    ozra_test::TempFolder folder;
    test_support::ScopedCurrentPath here(folder.path());
    const struct {
        const char* text;
        const char* said;
    } cases[] = {
        {"", "missing"},
        {"X = 1", "not a table"},
        {"ACHIEVEMENTS = 4", "not a table"},
        {"ACHIEVEMENTS = { 1, 2, 3 }", "not a table"},
        {"ACHIEVEMENTS = { thresholds = 'x' }", "not a table"},
        {"ACHIEVEMENTS = { thresholds = { 1, 2 }", ""},
        {"error('broken')", "broken"},
        {"while true do end", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        AchievementThresholds t;
        const std::string said = readThresholds(c.text, t);
        EXPECT_EQ(t, AchievementThresholds{});
        EXPECT_EQ(said.rfind("data/achievements.lua: ", 0), 0u) << said;
        EXPECT_NE(said.find(c.said), std::string::npos) << said;
        EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
    }
}

TEST(AchievementUtil, ThisPlatformHasNoAchievementsAndIsAlwaysSynced)
{
    IAchievementUtil& util = PCAchievementUtil::instance();
    util.startSync();
    util.proposeAchievement(3);
    EXPECT_TRUE(util.isSynced());
    EXPECT_TRUE(util.achievements().empty());
    EXPECT_FALSE(util.isUnlocked(3));
    EXPECT_EQ(&achievementUtil(), &util);
}
