// The demo level's quick-time route on the level-only path with its recorded input
// (quick_time.input): D answers the gesture's right arrow, W in the Asura bar's third band earns
// the bonus and the full points, the blocker waits through A for S, A takes the path chooser's left
// route, Enter ends the wait, W makes the crate jump and D fills its tapping bar. The exit report's
// quick-time lines and the route's prints; and the picture taken during the gesture, whose left
// and right arrows show where "qte_screen" places them, against the same moment of a run whose
// gesture offers up and down instead.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <regex>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "tests/app/bringup/demo_scene_picture.h"
#include "tests/support/file_fixtures.h"
#include "tests/support/game_folder.h"
#include "tests/support/level_files.h"
#include "tests/support/menu_layers.h"
#include "tools/writers/menu_pictures_writer.h"

namespace {

using demo_picture::Picture;
using Q = QteScreenLayout;

// Lines after the gesture's arrows show: the picture, before the bundled input's D.
constexpr int kPictureAfter = 10;

struct QuickTimeRun {
    int status = -1;
    std::string output;
    Picture picture;
};

std::string bundledScript()
{
    std::stringstream text;
    text << std::ifstream(std::string(OZRA_GAME_DIR) + "/data/levels/level01/level01.ls").rdbuf();
    return text.str();
}

// The program on the level with its script as given, in a fresh copy of the game folder with the
// bundled skills (their "QTEScore" perk scales the events' points), playing the input made for the
// picture's path; the picture read back.
QuickTimeRun play(const std::string& script, const std::function<std::string(const std::string& png)>& input)
{
    ozra_test::TempFolder folder;
    const std::string level = folder.file("data/levels/level01");
    std::filesystem::create_directories(level);
    std::ofstream(level + "/level01.ls") << script;
    ozra_test::mirrorGameFolder(OZRA_GAME_DIR, folder.path());
    for (const char* name : {"skills.lua", "achievements.lua"})
        std::filesystem::create_symlink(std::string(OZRA_GAME_DIR) + "/data/" + name, folder.file("data/") + name);
    const std::string png = folder.file("gesture.png");
    std::ofstream(folder.file("quick_time.input")) << input(png);
    QuickTimeRun run;
    // The screens say what they show.
    run.status = demo_picture::runProgram(folder.path(), "input = '" + folder.file("quick_time.input") + "'", run.output,
                                          "data/levels/level01", "'menu_calls'");
    run.picture = demo_picture::loadPicture(png);
    return run;
}

// The bundled input with the picture kPictureAfter lines after the gesture's arrows show.
std::string withPicture(const std::string& png)
{
    return ozra_test::withInputWord(ozra_test::demoLevelFile("quick_time.input"), "wait shown qte_screen/T_PICTURE right",
                                    kPictureAfter, "shot " + png);
}

// The bundled script with the gesture game's left and right keys turned to up and down.
std::string upDownScript()
{
    std::string script = bundledScript();
    const size_t gesture = script.find("GESTURE_GAME(");
    if (gesture == std::string::npos) return script;
    const size_t end = script.find('\n', gesture);
    for (const auto& [from, to] : {std::pair<std::string, std::string>{"KEY_LEFT", "KEY_UP"}, {"KEY_RIGHT", "KEY_DOWN"}})
        if (const size_t at = script.find(from, gesture); at < end) script.replace(at, from.size(), to);
    return script;
}

// Up to the picture, taken as many lines after the up arrow shows as the route's after its right
// arrow.
std::string upToThePicture(const std::string& png)
{
    std::string text = "wait shown qte_screen/T_PICTURE up\n";
    for (int i = 1; i < kPictureAfter; ++i) text += "-\n";
    text += "shot " + png + "\n-\n-\n-\n";
    return text;
}

// An arrow's square in the picture, and the patch well inside its triangle (three quarters of the
// way from its tip to its base, on its middle line) where it covers the scene whole.
struct ArrowPlace {
    const char* direction;
    int left, top, size;  // the square, in the picture's pixels
    int probeX, probeY;
};

ArrowPlace arrowPlace(const Picture& picture, const char* direction)
{
    const float scale = float(picture.width) / 1280.0f;
    for (const char* known : Q::kDirections) {
        if (std::string(known) != direction) continue;
        // The arrow's square as the screen's layer tree lays it out.
        const ozra_test::MenuRect a = ozra_test::menuLayerRect("qte_screen", std::string("T_PICTURE ") + direction);
        ArrowPlace place{direction, int(float(a.x) * scale), int(float(a.y) * scale), int(float(a.width) * scale), 0, 0};
        // Fractions of the square from its top left corner.
        float u = 0.5f, v = 0.5f;
        const std::string d = direction;
        if (d == "up") v = 0.75f;
        if (d == "down") v = 0.25f;
        if (d == "right") u = 0.25f;
        if (d == "left") u = 0.75f;
        place.probeX = place.left + int(u * float(place.size));
        place.probeY = place.top + int(v * float(place.size));
        return place;
    }
    return {};
}

constexpr uint32_t kArrowPixel = 0xFF000000u | Q::kArrowColour;

// The pixels of the probe patch near the arrows' colour.
int arrowPixels(const Picture& picture, const ArrowPlace& a)
{
    int count = 0;
    for (int y = a.probeY - 2; y <= a.probeY + 2; ++y)
        for (int x = a.probeX - 2; x <= a.probeX + 2; ++x)
            if (demo_picture::near(picture.pixels[size_t(y) * size_t(picture.width) + size_t(x)], kArrowPixel, 12))
                ++count;
    return count;
}

// Of the probe patch, the pixels where the two pictures differ by more than the tolerance.
int differingPixels(const Picture& a, const Picture& b, const ArrowPlace& place)
{
    int count = 0;
    for (int y = place.probeY - 2; y <= place.probeY + 2; ++y)
        for (int x = place.probeX - 2; x <= place.probeX + 2; ++x) {
            const size_t i = size_t(y) * size_t(a.width) + size_t(x);
            if (!demo_picture::near(a.pixels[i], b.pixels[i], 12)) ++count;
        }
    return count;
}

// The output's lines starting with one of the prefixes, for failure messages.
std::string linesStartingWith(const std::string& output, const std::vector<std::string>& prefixes)
{
    std::string lines;
    std::istringstream in(output);
    for (std::string line; std::getline(in, line);)
        for (const std::string& prefix : prefixes)
            if (line.starts_with(prefix)) lines += line + "\n";
    return lines;
}

// The probe's middle pixel, for failure messages.
std::string probeColour(const Picture& picture, const ArrowPlace& a)
{
    std::ostringstream text;
    text << std::hex << picture.pixels[size_t(a.probeY) * size_t(picture.width) + size_t(a.probeX)];
    return text.str();
}

TEST(QuickTimeProgram, TheRecordedRouteAnswersEveryEventAndTheReportSaysHow)
{
    auto upDown = std::async(std::launch::async, [] { return play(upDownScript(), upToThePicture); });
    // The whole route, the bundled input with the picture.
    const QuickTimeRun route = play(bundledScript(), withPicture);
    const QuickTimeRun reference = upDown.get();
    ASSERT_EQ(route.status, 0) << route.output;
    ASSERT_EQ(reference.status, 0) << reference.output;
    EXPECT_EQ(route.output.find("Blad w skrypcie"), std::string::npos) << route.output;

    // The events in turn: the branches the forks print, none of the others.
    size_t from = 0;
    for (const char* line : {"\nqte_screen: right success\n", "\nqte_right\n", "\na3\n", "\nblocker_passed\n",
                             "\nleft_route\n", "\nhud: hint_b hidden\n", "\naccepted\n", "\nqte_screen: up success\n",
                             "\nqte_screen: tapping bar shown\n"}) {
        const size_t at = route.output.find(line, from);
        EXPECT_NE(at, std::string::npos) << line << " after " << from;
        if (at != std::string::npos) from = at;
    }
    // The crate jumps on W and hears how its tapping game ended.
    EXPECT_TRUE(std::regex_search(route.output, std::regex(R"(\ncrate \w+ OnInput: key 1\n)")));
    EXPECT_TRUE(std::regex_search(route.output, std::regex(R"(\ncrate \w+ FinishMiniGame: success true\n)")));
    for (const char* line : {"\nqte_miss\n", "\nqte_left\n", "\na1\n", "\na2\n", "\na4\n", "\nASURA_FAIL_PATH\n",
                             "\nright_route\n"})
        EXPECT_EQ(route.output.find(line), std::string::npos) << line;
    // The gesture's left arrow fails at D; the wait shows its two hints and hides them at Enter.
    for (const char* line : {"\nqte_screen: left fail\n", "\nhud: hint_a shown\n", "\nhud: hint_b shown\n",
                             "\nhud: hint_a hidden\n"})
        EXPECT_NE(route.output.find(line), std::string::npos)
            << line << linesStartingWith(route.output, {"tharrow: qte", "tharrow: mini-game results"});

    // The gesture's two prompts (D: right succeeds, left fails) and the crate's up prompt, which W
    // answers, each gone from the screen once its answer showed; the Asura press in the third band with the bonus and the full points (the bundled
    // "QTEScore" is 1); the tapping game filled; one "OnInput" and one "FinishMiniGame".
    for (const char* line :
         {"\ntharrow: qte prompts: shown 3, succeeded 2, failed 1, hidden 3\n",
          "\ntharrow: qte events: gesture qte_right, asura player 1 band 2 a3 10000 points bonus, tapping success 100 "
          "points\n",
          "\ntharrow: qte messages: OnInput 1, FinishMiniGame 1 (last success true)\n",
          "\ntharrow: mini-game results: blocker 1 made, 1 wrong presses; path chooser 1 chosen, last left_route; "
          "wait for accept 1 shown, 1 accepted (hint_a, hint_b)\n"})
        EXPECT_NE(route.output.find(line), std::string::npos) << line;

    // The picture during the gesture: the left and right arrows at their places, the up and down
    // places showing the scene; the run offering up and down, at the same moment, the other way
    // round. (The scene around them is not compared: the recorded input's shot reads the frame
    // last drawn, and a loaded machine that catches up several steps between two frames takes an
    // earlier moment of the scene.)
    const Picture& a = route.picture;
    const Picture& b = reference.picture;
    ASSERT_FALSE(a.pixels.empty());
    ASSERT_EQ(a.pixels.size(), b.pixels.size());
    std::vector<ArrowPlace> shown, others;
    for (const char* d : {"left", "right"}) shown.push_back(arrowPlace(a, d));
    for (const char* d : {"up", "down"}) others.push_back(arrowPlace(a, d));
    for (const ArrowPlace& place : shown) {
        SCOPED_TRACE(place.direction);
        EXPECT_EQ(arrowPixels(a, place), 25) << probeColour(a, place);
        EXPECT_EQ(arrowPixels(b, place), 0) << probeColour(b, place);
    }
    // Where the scene itself is near the arrows' white the pictures agree, so the route's picture
    // is only asked to differ from the reference's arrow in most of the patch.
    for (const ArrowPlace& place : others) {
        SCOPED_TRACE(place.direction);
        EXPECT_GT(differingPixels(a, b, place), 12) << probeColour(a, place);
        EXPECT_EQ(arrowPixels(b, place), 25) << probeColour(b, place);
    }
}

}  // namespace
