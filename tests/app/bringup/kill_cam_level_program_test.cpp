// The kill cam's level in the program: the timeline hands the player the bow and brings the archer
// out at e1; the player draws the bow at the archer's chest, holds past the spread time and lets
// go. The kill cam takes the shot: the view turns to the side camera, where the hero model shoots
// (a picture taken then shows it), the arrow flies under slow motion until the archer is ahead of
// it, the view watches the archer from short of it, and then the level goes on.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "tests/app/bringup/demo_scene_picture.h"
#include "tests/support/file_fixtures.h"
#include "tests/support/game_folder.h"
#include "tools/levelgen/kill_cam_level.h"
#include "tools/writers/kill_cam_content_writer.h"

namespace {

// The bow is in hand by step 60; the draw is held 70 steps (past its draw and spread times) with
// the pointer on the archer's chest (layout pixels of 1280 x 720). The kill cam's side camera and
// hero take about a second and a half from the release; the hero is shot mid-animation. The watch
// (1.5 s at a tenth of the speed) ends the kill cam, and the level's clock reaches its line at 6 s
// near step 700; the run ends a little over two seconds later.
constexpr int kPressStep = 60, kReleaseStep = 130, kHeroShotStep = 165;
constexpr int kAimX = 606, kAimY = 410;
constexpr int kSteps = 770;

TEST(KillCamLevelProgram, TheArrowAtTheArcherIsFollowedFromTheHerosShotToTheArchersFallAndTheLevelGoesOn)
{
    ozra_test::TempFolder folder;
    ozra_test::mirrorGameFolder(OZRA_GAME_DIR, folder.path());
    const std::string png = folder.file("hero.png");
    std::vector<std::pair<int, std::string>> lines;
    for (int s = kPressStep - 6; s <= kReleaseStep; ++s)
        lines.push_back({s, "move " + std::to_string(kAimX) + " " + std::to_string(kAimY) +
                                (s == kPressStep ? " press" : s == kReleaseStep ? " release" : "")});
    lines.push_back({kHeroShotStep, "shot " + png});
    std::ofstream(folder.file("level.input")) << demo_picture::recordedLines(kSteps, lines);
    std::string out;
    ASSERT_EQ(demo_picture::runProgram(folder.path(), "input = '" + folder.file("level.input") + "'", out,
                                       "data/levels/level05", "'kill_cam'"),
              0)
        << out;

    const std::string levelLine = "\ntharrow: level module: level data/levels/level05, " + std::to_string(kSteps - 1) +
                                  " steps, result exit\n";
    EXPECT_NE(out.find(levelLine), std::string::npos) << out;
    // The level's own timeline ran and its spawn point e1 brought the archer; the bow was in hand.
    EXPECT_TRUE(std::regex_search(out, std::regex(R"(\ntharrow: spawn points: \d+ \([^\n]*\), 1 spawns,)"))) << out;
    const std::regex bowInHand(R"(\ntharrow: player 0 weapons: main \[pistol\] at 0, temporary \[bow\] )"
                               R"(at 0, pending \[\], main active false; in hand bow,)");
    EXPECT_TRUE(std::regex_search(out, bowInHand)) << out;
    // The one arrow was the kill cam's: it stopped in the archer, the kill cam watched to its end,
    // and only then the level's clock reached its next line.
    EXPECT_NE(out.find("\ntharrow: weapon bow: arrows arrow 1, arrows arrow_explosive 0\n"), std::string::npos) << out;
    const size_t stopped = out.find("\narrow Arrow");
    EXPECT_NE(stopped, std::string::npos) << out;
    EXPECT_TRUE(std::regex_search(out, std::regex(R"(\narrow \w+ stopped on enemy\n)"))) << out;
    EXPECT_NE(out.find("\ntharrow: kill cams: started 1, watched to the end 1, cut short 0\n"), std::string::npos)
        << out;
    const size_t resumed = out.find(std::string("\n") + KillCamLevelLayout::kResumed + "\n");
    EXPECT_NE(resumed, std::string::npos) << out;
    EXPECT_LT(stopped, resumed) << out;
    EXPECT_EQ(out.find("Kill cam: "), std::string::npos) << out;

    // The hero model in the side camera's view: a good share of the picture in its colour, which
    // the level's light darkens to about a third but keeps in its hue (red over blue, both far
    // over green; the archer's purple has more blue than red). Before the kill cam the archer in
    // the lamp's warm light gives about half a percent.
    const demo_picture::Picture picture = demo_picture::loadPicture(png);
    ASSERT_FALSE(picture.pixels.empty());
    constexpr uint32_t kHero = ozra_writers::KillCamLayout::kHeroColour;
    static_assert((kHero >> 16 & 0xFF) > 2 * (kHero >> 8 & 0xFF) + 30 && (kHero >> 16 & 0xFF) > (kHero & 0xFF));
    size_t hero = 0;
    for (uint32_t pixel : picture.pixels) {
        const int r = int(pixel >> 16 & 0xFF), g = int(pixel >> 8 & 0xFF), b = int(pixel & 0xFF);
        hero += r > 2 * g + 30 && b > 2 * g && r > b ? 1 : 0;
    }
    EXPECT_GT(hero, picture.pixels.size() / 50) << hero << " of " << picture.pixels.size();
}

}  // namespace
