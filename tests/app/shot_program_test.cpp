// The road of a shot in the program: on the bundled level the pistol is drawn at the lower right of
// the view, the breath micro-move set plays from half a second, and a recorded file points at the
// spawned enemy and clicks four times. Each click is one shot of the pistol's single-shot mode:
// one ray through the runtime from the camera's place along the aim, 200 units long, with the
// accuracy ids 0 to 3 (the runtime's first four of the level) and the pistol's damage; the enemy's script says each hit and falls at the
// fourth, where it lies to the run's end, and each shot starts the "recoil" camera action. The exit report says it all.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <future>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "tests/app/bringup/demo_scene_picture.h"
#include "tests/app/enemy_aim_input.h"
#include "tests/support/file_fixtures.h"
#include "tests/support/game_folder.h"
#include "tests/support/image_compare.h"
#include "tests/support/level_files.h"

namespace {

struct Vec {
    double x, y, z;
};

Vec vec(const std::smatch& m, int first)
{
    return {std::stod(m[first].str()), std::stod(m[first + 1].str()), std::stod(m[first + 2].str())};
}

double length(const Vec& v) { return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z); }

// The pistol's dark metal: grey, blue a shade above green (the ground, sky and crates fail it).
bool pistolColour(uint32_t c)
{
    const int r = int((c >> 16) & 0xFF), g = int((c >> 8) & 0xFF), b = int(c & 0xFF);
    return r < 110 && g < 110 && b < 110 && std::abs(r - g) < 24 && std::abs(b - g) < 24;
}

TEST(ShotProgram, FourClicksAreFourShotsThatHitTheEnemyWithTheRecoilAndThePistolIsDrawn)
{
    ozra_test::TempFolder folder;
    ozra_test::mirrorGameFolder(OZRA_GAME_DIR, folder.path());
    // Past the input's last click the run goes on until the felled enemy has lain for a second (its
    // fall takes about 30 steps), and ends before its spawn point's time runs out (step 258).
    constexpr int kSteps = 240;
    std::ofstream(folder.file("input.txt")) << enemy_aim::recordedInput();
    const std::string png = folder.file("screenshot.png");
    std::string output;
    const int status = demo_picture::runProgram(folder.path(),
                                                "steps = " + std::to_string(kSteps) +
                                                    ", input = '" + folder.file("input.txt") +
                                                    "', screenshot = '" + png + "'",
                                                output);
    ASSERT_EQ(status, 0) << output;

    EXPECT_NE(output.find("\ntharrow: shots: fired 4 and 0, hit calls 4, logged 4\n"), std::string::npos) << output;
    const std::regex shotLine(
        R"(\ntharrow: shot (\d+): camera \((-?[\d.]+), (-?[\d.]+), (-?[\d.]+)\), origin \((-?[\d.]+), (-?[\d.]+), )"
        R"((-?[\d.]+)\), ray \((-?[\d.]+), (-?[\d.]+), (-?[\d.]+)\), damage ([\d.]+), shooter (-?\d+), accuracy id )"
        R"((-?\d+)(?=\n))");
    int shots = 0;
    for (auto it = std::sregex_iterator(output.begin(), output.end(), shotLine); it != std::sregex_iterator(); ++it) {
        const std::smatch& m = *it;
        ++shots;
        SCOPED_TRACE(m[0].str());
        EXPECT_EQ(std::stoi(m[1].str()), shots);
        // From the camera's place, the weapon's full range along the aim.
        const Vec camera = vec(m, 2), origin = vec(m, 5), ray = vec(m, 8);
        EXPECT_NEAR(origin.x, camera.x, 0.02);
        EXPECT_NEAR(origin.y, camera.y, 0.02);
        EXPECT_NEAR(origin.z, camera.z, 0.02);
        EXPECT_NEAR(length(ray), 200.0, 0.1);
        EXPECT_EQ(m[11].str(), "25.00");
        EXPECT_EQ(m[12].str(), "0");
        // The runtime numbers its shots from 0 at the level's start.
        EXPECT_EQ(std::stoi(m[13].str()), shots - 1);
        // The enemy's script heard this shot with the same values.
        EXPECT_NE(output.find("enemy: hit " + std::to_string(shots) + ": damage 25.0, shooter 0, accuracy id " +
                              std::to_string(shots - 1) + "\n"),
                  std::string::npos)
            << output;
    }
    EXPECT_EQ(shots, 4) << output;
    EXPECT_NE(output.find("enemy: falls\n"), std::string::npos) << output;
    // The felled enemy (e1) lies to the run's end, its head near the ground, while the other one
    // (e2) still stands.
    std::smatch heads;
    ASSERT_TRUE(std::regex_search(output, heads,
                                  std::regex(R"(\ntharrow: heads: (?:[^\n]*, )?e1 (-?[\d.]+) m, e2 (-?[\d.]+) m(?=[,\n]))")))
        << output;
    EXPECT_LT(std::stod(heads[1].str()), 0.5) << heads[0];
    EXPECT_GT(std::stod(heads[2].str()), 1.5) << heads[0];
    EXPECT_NE(output.find("\ntharrow: hits by target: enemy 4\n"), std::string::npos) << output;
    EXPECT_NE(output.find("\ntharrow: camera moves: actions started 4, actions enabled true, micro-move set breath\n"),
              std::string::npos)
        << output;
    EXPECT_NE(output.find("\ntharrow: weapon type pistol: object data/models/weapons/pistol/pistol.3dn, draw time "
                          "0.40 s, mechanics MOVE_MECHANIC, STD_SHOOTING_MECHANIC, STD_RELOAD_MECHANIC\n"),
              std::string::npos)
        << output;

    // The pistol at the lower right of the picture, away from its edges.
    const demo_picture::Picture picture = demo_picture::loadPicture(png);
    ASSERT_GT(picture.width, 0) << output;
    int pistol = 0;
    for (int y = picture.height * 3 / 4; y < picture.height * 19 / 20; ++y)
        for (int x = picture.width * 3 / 5; x < picture.width * 19 / 20; ++x)
            if (pistolColour(picture.pixels[size_t(y) * size_t(picture.width) + size_t(x)])) ++pistol;
    EXPECT_GT(pistol, 100) << output;
}

// In a window of another shape than 16:9 the level's picture is 16:9 between bars, the runtime's
// aspect is the picture's and the recorded pointer's layout pixels are the picture's: the four
// clicks at the enemy's chest (placed for a 16:9 window) hit it at 4:3 and at 12:5.
TEST(ShotProgram, ClicksAtTheEnemyHitItInWindowsOfOtherShapes)
{
    const struct {
        int width, height;
    } windows[] = {{320, 240}, {384, 160}};
    for (const auto& w : windows) {
        SCOPED_TRACE(std::to_string(w.width) + " x " + std::to_string(w.height));
        ozra_test::TempFolder folder;
        ozra_test::mirrorGameFolder(OZRA_GAME_DIR, folder.path());
        const std::string input = enemy_aim::recordedInput();
        std::ofstream(folder.file("input.txt")) << input;
        // The user's own quality settings, with the window's size.
        const std::string user = folder.file("user-data/Morvane/Tharrow The Video Game");
        std::filesystem::create_directories(user);
        std::ofstream(user + "/quality_settings.lua") << "QUALITY_SETTINGS = { resolutionX = " << w.width
                                                      << ", resolutionY = " << w.height
                                                      << ", settings = 'SETTINGS_HIGH' }";
        std::string output;
        const int status = demo_picture::runProgram(
            folder.path(),
            "steps = " + std::to_string(ozra_test::inputLineCount(input)) + ", input = '" + folder.file("input.txt") + "'",
            output);
        ASSERT_EQ(status, 0) << output;
        EXPECT_NE(output.find("\ntharrow: hits by target: enemy 4\n"), std::string::npos) << output;
        EXPECT_NE(output.find("enemy: falls\n"), std::string::npos) << output;
    }
}

// In a window of another shape than 16:9 the level's picture is the 16:9 window's between black
// bars. The program runs the bundled level for 45 steps (the view on the spawned enemy, the
// ground and the crates) at 320 x 180 and in a 4:3 (320 x 240) and a 12:5 (432 x 180) window,
// whose pictures are 320 x 180 too; the screenshots hold the 16:9 one's pixels inside the picture
// away from edges, HUD included, and black around it.
TEST(ShotProgram, WindowsOfOtherShapesShowTheLevelsPictureBetweenBlackBars)
{
    constexpr int kPictureWidth = 320, kPictureHeight = 180;
    struct Shape {
        int width, height, left, top;
    };
    const Shape reference{320, 180, 0, 0};
    const Shape shapes[] = {{320, 240, 0, 30}, {432, 180, 56, 0}};
    auto run = [](const Shape& s) {
        ozra_test::TempFolder folder;
        ozra_test::mirrorGameFolder(OZRA_GAME_DIR, folder.path());
        const std::string user = folder.file("user-data/Morvane/Tharrow The Video Game");
        std::filesystem::create_directories(user);
        std::ofstream(user + "/quality_settings.lua") << "QUALITY_SETTINGS = { resolutionX = " << s.width
                                                      << ", resolutionY = " << s.height
                                                      << ", settings = 'SETTINGS_HIGH' }";
        const std::string png = folder.file("screenshot.png");
        demo_picture::ProgramRun r;
        r.status = demo_picture::runProgram(folder.path(), "steps = 45, screenshot = '" + png + "'", r.output);
        r.picture = demo_picture::loadPicture(png);
        return r;
    };
    std::vector<std::future<demo_picture::ProgramRun>> runs;
    runs.push_back(std::async(std::launch::async, run, reference));
    for (const Shape& s : shapes) runs.push_back(std::async(std::launch::async, run, s));
    const demo_picture::ProgramRun wide = runs[0].get();
    ASSERT_EQ(wide.status, 0) << wide.output;
    ASSERT_EQ(wide.picture.width, kPictureWidth) << wide.output;
    ASSERT_EQ(wide.picture.height, kPictureHeight) << wide.output;
    const std::vector<uint32_t>& ref = wide.picture.pixels;
    // The level's picture, not a dark one: hardly a pixel is near black.
    EXPECT_LT(std::count_if(ref.begin(), ref.end(), [](uint32_t p) { return demo_picture::brightness(p) < 30; }),
              kPictureWidth * kPictureHeight / 20);

    // Whether the 16:9 picture is flat around (x, y): its neighbours within two pixels, all inside
    // it, differ from it by at most 4/255 in every channel.
    auto flat = [&](int x, int y) {
        if (x < 2 || y < 2 || x >= kPictureWidth - 2 || y >= kPictureHeight - 2) return false;
        const uint32_t c = ref[size_t(y) * kPictureWidth + size_t(x)];
        for (int dy = -2; dy <= 2; ++dy)
            for (int dx = -2; dx <= 2; ++dx)
                if (!demo_picture::near(ref[size_t(y + dy) * kPictureWidth + size_t(x + dx)], c, 4)) return false;
        return true;
    };
    int flatPixels = 0;
    for (int y = 0; y < kPictureHeight; ++y)
        for (int x = 0; x < kPictureWidth; ++x) flatPixels += flat(x, y);
    EXPECT_GT(flatPixels, kPictureWidth * kPictureHeight / 4);

    for (size_t i = 0; i < std::size(shapes); ++i) {
        const Shape& s = shapes[i];
        SCOPED_TRACE(std::to_string(s.width) + " x " + std::to_string(s.height));
        const demo_picture::ProgramRun r = runs[i + 1].get();
        ASSERT_EQ(r.status, 0) << r.output;
        ASSERT_EQ(r.picture.width, s.width) << r.output;
        ASSERT_EQ(r.picture.height, s.height) << r.output;
        // Expected: the 16:9 picture in its place, black around it.
        std::vector<uint32_t> expected(size_t(s.width) * size_t(s.height), 0xFF000000);
        for (int y = 0; y < kPictureHeight; ++y)
            for (int x = 0; x < kPictureWidth; ++x)
                expected[size_t(y + s.top) * size_t(s.width) + size_t(x + s.left)] = ref[size_t(y) * kPictureWidth + size_t(x)];
        // A few pixels of the moving view's motion blur differ by a few steps between runs.
        const test_support::ImageCompare how{s.width, s.height, 8, 0, [&](int x, int y) {
                                                 const int px = x - s.left, py = y - s.top;
                                                 const bool inside =
                                                     px >= 0 && py >= 0 && px < kPictureWidth && py < kPictureHeight;
                                                 return !inside || flat(px, py);
                                             }};
        EXPECT_TRUE(test_support::imagesMatch(r.picture.pixels, expected, how,
                                              "level_" + std::to_string(s.width) + "x" + std::to_string(s.height)));
    }
}

}  // namespace
