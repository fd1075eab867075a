// The demo level's stage fight on the level-only path with the recorded input levelgen writes
// (stage.input): the Asura game left to run out jumps to the stage, which holds the timeline
// while its enemy is felled three times out of cover and from the left cover and comes back 2 to 4 s
// after it leaves; its attacks reach the player in the left cover and the right cover takes them;
// the last one, felled after the stage's 20 s, was flagged for the kill cam; the cover comes down
// and the timeline's PRINT runs; the exit report's stage line counts it all.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "tests/app/bringup/demo_scene_picture.h"
#include "tests/support/file_fixtures.h"
#include "tests/support/game_folder.h"

namespace {

// The positions in the output of each match of the pattern, and its first capture.
std::vector<std::pair<size_t, std::string>> matches(const std::string& output, const std::regex& pattern)
{
    std::vector<std::pair<size_t, std::string>> found;
    for (auto it = std::sregex_iterator(output.begin(), output.end(), pattern); it != std::sregex_iterator(); ++it)
        found.emplace_back(size_t(it->position(0)), it->size() > 1 ? (*it)[1].str() : std::string());
    return found;
}

TEST(StageProgram, TheRecordedFightHoldsTheTimelineRespawnsItsEnemyAndTheReportCountsIt)
{
    ozra_test::TempFolder folder;
    ozra_test::mirrorGameFolder(OZRA_GAME_DIR, folder.path());
    std::string output;
    const int status = demo_picture::runProgram(
        folder.path(), "input = '" + std::string(OZRA_GAME_DIR) + "/data/levels/level01/stage.input'", output,
        "data/levels/level01", "'menu_calls', 'default'");
    ASSERT_EQ(status, 0) << output;
    EXPECT_EQ(output.find("Blad w skrypcie"), std::string::npos) << output;

    // The stage line: three deaths, two comebacks, one last-enemy flag; the stage's 20 s and its
    // end delay's 45 updates at least.
    std::smatch stage;
    ASSERT_TRUE(std::regex_search(output, stage,
                                  std::regex(R"(\ntharrow: stage YARD: deaths 3, respawns 2, attacks hit (\d+), on cover )"
                                             R"((\d+), stopped by invulnerability (\d+), last-enemy flags 1, ended at )"
                                             R"(step (\d+)\n)")))
        << output;
    EXPECT_GE(std::stoi(stage[4].str()), 20 * 30 + 45);
    // Every attack the enemy made the stage counted: a hit as a hit, a stopped one on the cover or
    // by invulnerability.
    const auto hits = matches(output, std::regex(R"(\nenemy: stage attack \d+ \(l\): hit(?=\n))"));
    const auto stopped = matches(output, std::regex(R"(\nenemy: stage attack \d+ \(l\): stopped(?=\n))"));
    EXPECT_EQ(int(hits.size()), std::stoi(stage[1].str())) << output;
    EXPECT_EQ(int(stopped.size()), std::stoi(stage[2].str()) + std::stoi(stage[3].str())) << output;

    // In turn: the fail path, the first kill, the left cover taken and an attack that reaches the
    // player there, the second kill, the right cover taken and an attack it takes, the last kill, the
    // cover down, the PRINT after the stage and the level's end.
    const auto falls = matches(output, std::regex(R"(\nenemy: falls(?=\n))"));
    ASSERT_EQ(falls.size(), 3u) << output;
    const auto firstAfter = [](const std::vector<std::pair<size_t, std::string>>& list, size_t from) {
        for (const auto& [at, text] : list)
            if (from != std::string::npos && at > from) return at;
        return std::string::npos;
    };
    const auto lineAfter = [&output](const std::string& line, size_t from) {
        return from == std::string::npos ? from : output.find("\n" + line + "\n", from);
    };
    size_t at = lineAfter("ASURA_FAIL_PATH", 0);
    const auto next = [&at](size_t found, const char* what) {
        EXPECT_NE(found, std::string::npos) << what;
        if (found != std::string::npos) {
            EXPECT_GT(found, at) << what;
        }
        at = found;
    };
    ASSERT_NE(at, std::string::npos) << output;
    next(firstAfter(falls, at), "the first kill");
    next(lineAfter("menu call: hud ShowCover false \"left\"", at), "the left cover taken");
    next(firstAfter(hits, at), "an attack reaching the left cover");
    next(firstAfter(falls, at), "the second kill");
    next(lineAfter("menu call: hud ShowCover false \"right\"", at), "the right cover taken");
    next(firstAfter(stopped, at), "an attack the right cover takes");
    next(firstAfter(falls, at), "the last kill");
    next(lineAfter("menu call: hud ShowCover false \"all\"", at), "the cover down");
    next(lineAfter("stage_over", at), "the PRINT after the stage");
    next(lineAfter("menu call: hud OnLevelFinished", at), "the level's end");
    EXPECT_NE(at, std::string::npos) << output;

    // The enemy leaves its point once it lies and is back between RespawnTimeMin and RespawnTimeMax.
    const auto changes = matches(output, std::regex(R"(\ntharrow: spawn point stage\(yard\) (filled|emptied) at step \d+(?=\n))"));
    const auto steps = matches(output, std::regex(R"(\ntharrow: spawn point stage\(yard\) \w+ at step (\d+)(?=\n))"));
    ASSERT_EQ(changes.size(), 6u) << output;
    for (size_t i = 0; i < changes.size(); ++i) EXPECT_EQ(changes[i].second, i % 2 ? "emptied" : "filled") << i;
    for (size_t i = 1; i + 1 < steps.size(); i += 2) {
        const int away = std::stoi(steps[i + 1].second) - std::stoi(steps[i].second);
        EXPECT_GE(away, 2 * 30) << i;
        EXPECT_LE(away, 4 * 30 + 1) << i;
    }
}

}  // namespace
