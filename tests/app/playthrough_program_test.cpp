// The demo level played from its start to its summary with the bundled recorded playthroughs
// (data/levels/level01/playthrough_level.input and playthrough_menu.input), at 320 x 180 with the home and data folders in the test's folder.
// On the level-only path: the perfect reload that doubles the clip, the left cover taken, rage
// started on its full bar (slow motion), the players' death and the return to the checkpoint, the
// level's end with its summary and challenge tables, the profile saved atomically under the user's
// data folder and read back by the next run, which also shows rage's red look against the plain
// look of a run without it. Framed by the front end: the splash, "Play", the same level part with
// the same score, the summary, "Continue" and "Quit" with status 0, the level done in the profile.
// Both runs' shots show the score after the hit, the death popup, the health after the return to
// the checkpoint and, on the menu path, the summary.
#include <gtest/gtest.h>
#include <lua.hpp>

#include <algorithm>
#include <cstdlib>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "tests/app/bringup/demo_scene_picture.h"
#include "tests/app/menu_calls_log.h"
#include "tests/support/data_script_numbers.h"
#include "tests/support/file_fixtures.h"
#include "tests/support/game_folder.h"
#include "tests/support/level_files.h"
#include "tests/support/menu_layers.h"
#include "tools/writers/demo_level_name.h"
#include "tools/writers/front_end_pictures_writer.h"
#include "tools/writers/menu_pictures_writer.h"

namespace {

namespace fs = std::filesystem;
using demo_picture::at;
using demo_picture::countIn;
using demo_picture::Picture;
using menu_calls::screenCalls;

constexpr const char* kInput = "data/levels/level01/playthrough_level.input";
constexpr const char* kMenuInput = "data/levels/level01/playthrough_menu.input";
// The shots the files take: the score after the fourth click, in the left cover, the death popup,
// the health after the return to the checkpoint and, on the menu path, the summary.
constexpr const char* kHitShot = "playthrough_hit.png";
constexpr const char* kCoverShot = "playthrough_cover.png";
constexpr const char* kPopupShot = "playthrough_popup.png";
constexpr const char* kRestoredShot = "playthrough_restored.png";
constexpr const char* kSummaryShot = "playthrough_summary.png";

std::string levelInput() { return ozra_test::demoLevelFile("playthrough_level.input"); }

// A copy of the game folder with the data folder's own Lua files (the skills, the achievements).
struct GameCopy {
    GameCopy()
    {
        ozra_test::mirrorGameFolder(OZRA_GAME_DIR, folder.path());
        for (const char* name : {"skills.lua", "achievements.lua", "essential_screens.lua"})
            fs::create_symlink(std::string(OZRA_GAME_DIR) + "/data/" + name, folder.file("data/") + name);
    }
    std::string saves() const { return folder.path() + "/user-data/Morvane/Tharrow The Video Game"; }
    // The program on the level with the input file given for the steps given; its status.
    int run(const std::string& input, int steps, std::string& output, const std::string& screenshot = "")
    {
        std::string bringUp = "steps = " + std::to_string(steps) + ", input = '" + input + "'";
        if (!screenshot.empty()) bringUp += ", screenshot = '" + screenshot + "'";
        return demo_picture::runProgram(folder.path(), bringUp, output, "data/levels/level01", "'menu_calls', 'default'");
    }
    // The program from the splash to "Quit" with the recorded input given, to its end.
    int runMenu(const std::string& input, std::string& output)
    {
        return demo_picture::runProgram(folder.path(), "input = '" + input + "'", output, "data/levels/level01",
                                        "'menu_calls', 'default', 'front_end'", true);
    }
    Picture shot(const char* name) const { return demo_picture::loadPicture(folder.file(name)); }
    ozra_test::TempFolder folder;
};

bool has(const std::vector<std::string>& calls, const std::string& call)
{
    for (const std::string& c : calls)
        if (c == call) return true;
    return false;
}

// The mean of a channel (0 red, 1 green, 2 blue) over the middle of the picture, inside the
// level's overlay frame and the HUD's bars.
double meanChannel(const Picture& picture, int channel)
{
    double sum = 0;
    int count = 0;
    for (int y = picture.height / 6; y < picture.height * 5 / 6; ++y)
        for (int x = picture.width / 10; x < picture.width * 9 / 10; ++x, ++count)
            sum += double((picture.pixels[size_t(y) * size_t(picture.width) + size_t(x)] >> (16 - 8 * channel)) & 0xFF);
    return count ? sum / count : 0.0;
}

// Both playthroughs, played side by side once for the suite.
class PlaythroughProgram : public ::testing::Test {
protected:
    struct Played {
        GameCopy game;
        int status = -1;
        std::string output;
    };
    static void SetUpTestSuite()
    {
        level_ = std::make_unique<Played>();
        menu_ = std::make_unique<Played>();
        auto menu = std::async(std::launch::async, [] { menu_->status = menu_->game.runMenu(kMenuInput, menu_->output); });
        level_->status =
            level_->game.run(level_->game.folder.file(kInput), ozra_test::inputLineCount(levelInput()), level_->output);
        menu.get();
    }
    static void TearDownTestSuite()
    {
        level_.reset();
        menu_.reset();
    }
    static std::unique_ptr<Played> level_, menu_;
};
std::unique_ptr<PlaythroughProgram::Played> PlaythroughProgram::level_, PlaythroughProgram::menu_;

// The first player's score in the exit report's results line, or -1 without one.
int reportedScore(const std::string& output)
{
    const std::string head = "\ntharrow: results: player 1 score ";
    const size_t at = output.find(head);
    return at == std::string::npos ? -1 : std::atoi(output.c_str() + at + head.size());
}

// The summary's statistics table as the level's end sends it, or "" without one.
std::string levelStats(const std::string& output)
{
    const std::vector<std::string> summary = screenCalls(output, "summary");
    for (auto it = summary.rbegin(); it != summary.rend(); ++it)
        if (it->rfind("SetLevelStats {", 0) == 0) return *it;
    return "";
}


// The score's text at the HUD's top left: the columns holding a light pixel ("100" fills about
// three times the columns of "0").
int scoreColumns(const Picture& p)
{
    int columns = 0;
    for (int x = 40 / 4; x < 160 / 4; ++x) {
        bool light = false;
        for (int y = 12 / 4; y < 40 / 4; ++y) {
            const uint32_t c = p.pixels[size_t(y) * size_t(p.width) + size_t(x)];
            light = light || ((c >> 16) & 0xFF) + ((c >> 8) & 0xFF) + (c & 0xFF) > 300;
        }
        columns += light;
    }
    return columns;
}

// A popup's panel ("death_popup", "summary") covers most of its place: the pixels of its colour
// there, and the place's pixels (at 320 x 180).
struct PanelCover {
    int pixels = 0, area = 0;
};
PanelCover panelCover(const Picture& p, std::string_view screen)
{
    const ozra_test::MenuRect panel = ozra_test::menuLayerRect(screen, "panel");
    return {countIn(p, panel.x, panel.y, panel.width, panel.height,
                    [](uint32_t c) { return demo_picture::near(c, 0xFF000000 | FrontEndLayout::kPanelColour, 8); }),
            panel.width / 4 * (panel.height / 4)};
}

// The shots of the level part, the same on both paths: the score after the fourth hit, the death
// popup over the level with "Checkpoint" focused, half the health after the return to the
// checkpoint with the score kept.
void expectLevelShots(const GameCopy& game)
{
    using H = HudScreenLayout;
    const ozra_test::MenuRect hp = ozra_test::menuLayerRect("hud", "hp"),
                              button = ozra_test::menuLayerRect("death_popup", "T_BUTTON checkpoint");
    const Picture hit = game.shot(kHitShot), popup = game.shot(kPopupShot),
                  restored = game.shot(kRestoredShot);
    for (const Picture* p : {&hit, &popup, &restored}) {
        ASSERT_EQ(p->width, 320);
        ASSERT_EQ(p->height, 180);
    }
    EXPECT_GE(scoreColumns(hit), 8);
    EXPECT_EQ(scoreColumns(restored), scoreColumns(hit));
    const PanelCover clear = panelCover(hit, "death_popup"), shown = panelCover(popup, "death_popup");
    EXPECT_LT(clear.pixels, clear.area / 10);
    EXPECT_GT(shown.pixels, shown.area / 3);
    const uint32_t checkpoint = at(popup, button.x + button.width / 2, button.y + button.height / 2);
    EXPECT_GT(int(checkpoint & 0xFF), int((checkpoint >> 16) & 0xFF) + 40) << std::hex << checkpoint;
    // The health bar filled to half its width.
    const uint32_t full = 0xFF000000 | H::kHpColour, empty = 0xFF000000 | H::kHpBackColour;
    EXPECT_TRUE(demo_picture::near(at(restored, hp.x + hp.width * 45 / 100, hp.y + hp.height / 2), full, 8));
    EXPECT_TRUE(demo_picture::near(at(restored, hp.x + hp.width * 55 / 100, hp.y + hp.height / 2), empty, 8));
}

// What a player sees of the scene in a picture: the colours (each channel in steps of 32) of a grid
// of probes over the middle of the picture, clear of the HUD, and how many probes share the
// commonest. A view filled by one wall or one haze gives one or two colours, most probes alike.
struct ProbedColours {
    int distinct = 0;
    int probes = 0;
    int commonest = 0;
};
ProbedColours probeColours(const Picture& picture)
{
    std::map<uint32_t, int> seen;
    ProbedColours found;
    for (int row = 1; row < 12; ++row)
        for (int column = 1; column < 16; ++column) {
            const int x = picture.width / 10 + column * picture.width * 8 / 10 / 16;
            const int y = picture.height / 6 + row * picture.height * 4 / 6 / 12;
            const uint32_t c = picture.pixels[size_t(y) * size_t(picture.width) + size_t(x)];
            ++seen[(c >> 5) & 0x070707u];
            ++found.probes;
        }
    found.distinct = int(seen.size());
    for (const auto& [colour, count] : seen) found.commonest = std::max(found.commonest, count);
    return found;
}

// A shot of a program run kept where the drawing tests keep their failures, for a look.
std::string keepShot(const std::string& png, const std::string& name)
{
    const char* folder = std::getenv("OZRA_TEST_IMAGES");
    const fs::path kept = fs::path(folder && *folder ? folder : "test-images") / (name + ".actual.png");
    std::error_code error;
    fs::create_directories(kept.parent_path(), error);
    fs::copy_file(png, kept, fs::copy_options::overwrite_existing, error);
    return error ? "not kept: " + error.message() : "kept as " + kept.string();
}

// In the left cover, taken with A still held, the view looks at the crates with the second wave's
// attacker before them: the picture holds the scene's many colours (about twenty of the probes'),
// not one wall or haze.
TEST_F(PlaythroughProgram, TheViewInTheLeftCoverShowsTheScene)
{
    ASSERT_EQ(level_->status, 0) << level_->output;
    for (const GameCopy* game : {&level_->game, &menu_->game}) {
        SCOPED_TRACE(game == &level_->game ? "level only" : "from the menu");
        const std::string png = game->folder.file(kCoverShot);
        const Picture cover = demo_picture::loadPicture(png);
        ASSERT_EQ(cover.width, 320);
        ASSERT_EQ(cover.height, 180);
        const ProbedColours colours = probeColours(cover);
        EXPECT_GE(colours.distinct, 8) << keepShot(png, "playthrough_cover");
        EXPECT_LT(colours.commonest, colours.probes * 3 / 4) << keepShot(png, "playthrough_cover");
    }
}

TEST_F(PlaythroughProgram, TheDemoLevelPlaysFromStartToSummaryAndTheProfileKeepsIt)
{
    GameCopy& game = level_->game;
    const std::string& output = level_->output;
    ASSERT_EQ(level_->status, 0) << output;
    EXPECT_EQ(output.find("Blad w skrypcie"), std::string::npos) << output;
    EXPECT_NE(output.find("tharrow: profile: defaults, level data/levels/level01 not done, best score 0\n"),
              std::string::npos)
        << output;

    // The perfect reload: the second R in the perfect zone, twice the pistol's clip.
    const std::vector<std::string> hud = screenCalls(output, "hud");
    const int clip = int(
        ozra_test::dataTableNumber("mechanics/weapons/pistol.gun", {"GUN_DATA", "STD_RELOAD_MECHANIC", "capacity"}));
    EXPECT_TRUE(has(hud, "ReloadResult 0 \"PERFECT_RELOAD\"")) << output;
    EXPECT_TRUE(has(hud, "SetAmmo 0 " + std::to_string(2 * clip) + " " + std::to_string(clip))) << output;
    // The left cover taken, rage started on its bar in slow motion.
    EXPECT_TRUE(has(hud, "ShowCover false \"left\"")) << output;
    EXPECT_TRUE(has(hud, "ActivateCombo \"wrath\"")) << output;
    char slow[64];
    std::snprintf(slow, sizeof slow, "SLOW MOTION SPEED %f",
                  ozra_test::dataTableNumber("mechanics/rage/config.lua", {"RAGE_MECHANIC", "slowmotion_speed_level_1"}));
    EXPECT_NE(output.find(slow), std::string::npos) << output;
    // The death, and the popup's way back to the checkpoint with half the health.
    const size_t death = output.find("menu call: death_popup SetDeathReason \"tharrow_dead\"\n");
    ASSERT_NE(death, std::string::npos) << output;
    EXPECT_NE(output.find("menu call: hud SetHp 0.5\n", death), std::string::npos) << output;
    EXPECT_NE(output.find(", defeats 1, popup results CHECKPOINT\n"), std::string::npos) << output;
    // The level's end: its summary and challenge tables, and the run's result.
    EXPECT_TRUE(has(hud, "OnLevelFinished")) << output;
    const std::vector<std::string> summary = screenCalls(output, "summary");
    ASSERT_FALSE(summary.empty()) << output;
    EXPECT_EQ(summary.back().rfind("SetLevelStats {", 0), 0u) << summary.back();
    EXPECT_NE(summary.back().find("level=\"data/levels/level01\""), std::string::npos) << summary.back();
    const std::vector<std::string> gorrick = screenCalls(output, "gorrick");
    ASSERT_FALSE(gorrick.empty()) << output;
    EXPECT_EQ(gorrick.back().rfind("HandleStats {", 0), 0u) << gorrick.back();
    EXPECT_NE(output.find("\ntharrow: level module: level data/levels/level01, "), std::string::npos) << output;
    EXPECT_NE(output.find(" steps, result summary\n"), std::string::npos) << output;
    // Every quick-time prompt shown has gone from the screen by the level's end.
    int shown = -1, succeeded = -1, failed = -1, hidden = -1;
    const size_t prompts = output.find("\ntharrow: qte prompts: ");
    ASSERT_NE(prompts, std::string::npos) << output;
    EXPECT_EQ(std::sscanf(output.c_str() + prompts, "\ntharrow: qte prompts: shown %d, succeeded %d, failed %d, hidden %d",
                          &shown, &succeeded, &failed, &hidden),
              4)
        << output.substr(prompts, 80);
    EXPECT_GT(shown, 0);
    EXPECT_EQ(hidden, shown) << output.substr(prompts, 80);
    // The quick-time screen is shown with the level, not told so at every frame.
    size_t onShow = 0;
    for (size_t at = output.find("menu call: qte_screen OnShow true\n"); at != std::string::npos;
         at = output.find("menu call: qte_screen OnShow true\n", at + 1))
        ++onShow;
    EXPECT_LT(onShow, 10u);
    {
        SCOPED_TRACE("the level-only shots");
        expectLevelShots(game);
    }
    const size_t results = output.find("\ntharrow: results: player 1 score ");
    ASSERT_NE(results, std::string::npos) << output;
    const std::string resultsLine = output.substr(results + 1, output.find('\n', results + 1) - results - 1);
    EXPECT_NE(resultsLine.find(", kills 1, "), std::string::npos) << resultsLine;
    const int score = std::stoi(resultsLine.substr(std::string("tharrow: results: player 1 score ").size()));
    EXPECT_GT(score, 0) << resultsLine;

    // The profile saved whole: the save and its backup only, no temporary file left.
    ASSERT_TRUE(fs::exists(game.saves() + "/0")) << output;
    for (const fs::directory_entry& e : fs::directory_iterator(game.saves()))
        EXPECT_EQ(e.path().filename().string().find(".tmp"), std::string::npos) << e.path();
    // The program's last line counts the level and says the profile saved.
    EXPECT_NE(output.find(" frames, 1 levels finished, profile " + game.saves() + "/0: saved\n"), std::string::npos)
        << output;

    // The next run reads the level done with its score; stopped in rage mode, its frame is red
    // where a run without rage at the same step shows the plain look.
    GameCopy plain;
    // A step in rage mode: its slow motion keeps the level's look red from a few steps after E.
    const int rageFrameStep = ozra_test::inputStepOf(levelInput(), "e") + 20;
    ASSERT_GT(rageFrameStep, 20);
    const std::string withoutRage = ozra_test::withoutInputWord(levelInput(), "e");
    std::ofstream(plain.folder.file("plain.input")) << withoutRage;
    const std::string redPng = game.folder.file("rage.png"), plainPng = plain.folder.file("plain.png");
    std::string plainOutput;
    auto plainRun = std::async(std::launch::async, [&] {
        return plain.run(plain.folder.file("plain.input"), rageFrameStep, plainOutput, plainPng);
    });
    std::string second;
    ASSERT_EQ(game.run(game.folder.file(kInput), rageFrameStep, second, redPng), 0) << second;
    ASSERT_EQ(plainRun.get(), 0) << plainOutput;
    EXPECT_NE(second.find("tharrow: profile: loaded, level data/levels/level01 done, best score " +
                          std::to_string(score) + "\n"),
              std::string::npos)
        << second;
    EXPECT_NE(second.find(" frames, 0 levels finished, profile " + game.saves() + "/0: loaded\n"), std::string::npos)
        << second;
    EXPECT_NE(second.find("\ntharrow: rage: bars 1, "), std::string::npos) << second;
    EXPECT_NE(second.find(", mode on\n"), std::string::npos) << second;
    EXPECT_NE(plainOutput.find(", mode off\n"), std::string::npos) << plainOutput;

    const Picture red = demo_picture::loadPicture(redPng), look = demo_picture::loadPicture(plainPng);
    ASSERT_EQ(red.width, look.width);
    ASSERT_FALSE(red.pixels.empty());
    // The rage look's dark red haze: far less green and blue, and red well ahead of green (the plain
    // dusk look is warm already: about 1.4 times; in rage about twice).
    ASSERT_EQ(red.height, look.height);
    const double redGreen = meanChannel(red, 0) / std::max(meanChannel(red, 1), 1.0);
    const double lookGreen = meanChannel(look, 0) / std::max(meanChannel(look, 1), 1.0);
    EXPECT_LT(meanChannel(red, 1), meanChannel(look, 1) - 20.0);
    EXPECT_LT(meanChannel(red, 2), meanChannel(look, 2) - 15.0);
    EXPECT_GT(redGreen, lookGreen * 1.3) << redGreen << " against " << lookGreen;
}

// The whole game from the splash to "Quit": the front end's labels in order, the level part as the
// level-only path plays it (its statistics, score included, the same), the summary's shot, status
// 0, and the profile "0" in the user's folder, whole, with the level done, which the next start
// (level-only) loads.
TEST_F(PlaythroughProgram, TheWholeGamePlaysFromTheSplashToQuitWithTheLevelOnlyScore)
{
    GameCopy& game = menu_->game;
    const std::string& output = menu_->output;
    ASSERT_EQ(menu_->status, 0) << output;
    EXPECT_EQ(output.find("waited"), std::string::npos) << output;
    EXPECT_EQ(output.find("Blad w skrypcie"), std::string::npos) << output;
    EXPECT_EQ(ozra_test::missingInOrder(output, {"front_end: reported MENU\n", "main: play chosen\n",
                                                 "front_end: reported LEVEL\n", "menu call: hud SetScore 0 100\n",
                                                 "menu call: death_popup SetDeathReason \"tharrow_dead\"\n",
                                                 "menu call: hud SetHp 0.5\n", "menu call: hud OnLevelFinished",
                                                 "menu call: summary SetLevelStats {", "front_end: level result summary\n",
                                                 "front_end: reported summary\n", "main: quit chosen\n"}),
              "");
    const std::string stats = levelStats(output);
    EXPECT_NE(stats.find(" killed_enemies1=1 "), std::string::npos) << stats;
    EXPECT_NE(stats.find(" total_score1=100 "), std::string::npos) << stats;
    ASSERT_EQ(level_->status, 0) << level_->output;
    EXPECT_EQ(stats, levelStats(level_->output));

    expectLevelShots(game);
    const Picture summary = game.shot(kSummaryShot);
    ASSERT_EQ(summary.width, 320);
    const PanelCover summaryPanel = panelCover(summary, "summary");
    EXPECT_GT(summaryPanel.pixels, summaryPanel.area / 3);

    // The profile: "0" and its backup alone, "0" a Lua chunk with the level done at its score.
    std::vector<std::string> files;
    for (const fs::directory_entry& e : fs::directory_iterator(game.saves())) files.push_back(e.path().filename());
    std::sort(files.begin(), files.end());
    EXPECT_EQ(files, (std::vector<std::string>{"0", "0.bak"}));
    std::unique_ptr<lua_State, decltype(&lua_close)> lua(luaL_newstate(), &lua_close);
    ASSERT_EQ(luaL_dofile(lua.get(), (game.saves() + "/0").c_str()), LUA_OK) << lua_tostring(lua.get(), -1);
    ASSERT_EQ(luaL_dostring(lua.get(), "local l = LEVEL_DATA[1] return l.name, l.done, l.one_player_score"), LUA_OK);
    EXPECT_STREQ(lua_tostring(lua.get(), -3), ozra_writers::kDemoLevelName);
    EXPECT_TRUE(lua_toboolean(lua.get(), -2));
    EXPECT_EQ(lua_tointeger(lua.get(), -1), reportedScore(level_->output));

    std::string next;
    ASSERT_EQ(demo_picture::runProgram(game.folder.path(), "steps = 90", next), 0) << next;
    EXPECT_NE(next.find("tharrow: profile: loaded, level data/levels/level01 done, best score 100\n"), std::string::npos)
        << next;
}

}  // namespace
