// The level's camera in the program on the level path: its rail starts on
// the demo model's camera, so the picture of step 4 is the demo scene path's but for the demo
// path's own scripted crate and the level world's sign board; the level's script switches the rig,
// fades to dusk and greets the reaction object, sp1's walker turns to face sp2's, and the exit
// report names the rig the view ended on. The runs go side by side.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <regex>
#include <string>
#include <utility>

#include "app/bringup/bringup_crate.h"
#include "app/bringup/bringup_extras.h"
#include "tests/app/bringup/demo_scene_picture.h"
#include "tests/support/file_fixtures.h"
#include "tests/support/game_folder.h"
#include "tools/writers/demo_world_writer.h"

namespace {

using namespace demo_picture;

// A pixel beside a step in the picture (the overlay's frame, an object's outline): a shift of a
// fraction of a pixel moves it.
bool onEdge(const Picture& p, int x, int y)
{
    const uint32_t c = p.pixels[size_t(y) * size_t(p.width) + size_t(x)];
    for (const auto& [dx, dy] : {std::pair{1, 0}, {-1, 0}, {0, 1}, {0, -1}})
        if (!near(c, p.pixels[size_t(y + dy) * size_t(p.width) + size_t(x + dx)], 24)) return true;
    return false;
}

// Whether the model's camera shows the world box (corners low and high), grown by margin pixels,
// at the pixel.
bool shows(const Picture& p, const Ozra::float3& low, const Ozra::float3& high, int margin, int x, int y)
{
    using L = ozra_test::DemoSceneLayout;
    const Ozra::float3x4 view = cameraView();
    const float halfWidth = std::tan(L::kFov * 0.5f * 3.14159265f / 180.0f);
    const float halfHeight = halfWidth * float(p.height) / float(p.width);
    float minX = 1e9f, minY = 1e9f, maxX = -1e9f, maxY = -1e9f;
    for (int corner = 0; corner < 8; ++corner) {
        const Ozra::float3 w{corner & 1 ? high.x : low.x, corner & 2 ? high.y : low.y, corner & 4 ? high.z : low.z};
        Ozra::float3 c;
        Ozra::float3x4::transformPoint(view, c, w);
        const float px = (c.x / -c.z / halfWidth + 1.0f) * 0.5f * float(p.width);
        const float py = (1.0f - c.y / -c.z / halfHeight) * 0.5f * float(p.height);
        minX = std::min(minX, px), maxX = std::max(maxX, px), minY = std::min(minY, py), maxY = std::max(maxY, py);
    }
    return x >= minX - float(margin) && x <= maxX + float(margin) && y >= minY - float(margin) && y <= maxY + float(margin);
}

// input: a recorded input file's text played from the first step, none when empty.
ProgramRun runBundled(const std::string& bringUp, const std::string& input = "")
{
    ozra_test::TempFolder folder;
    ozra_test::mirrorGameFolder(OZRA_GAME_DIR, folder.path());
    // A returning player: a first run's saving notice would show over the level path's picture.
    const std::string saves = folder.file("user-data/Morvane/Tharrow The Video Game");
    std::filesystem::create_directories(saves);
    std::ofstream(saves + "/0") << "RANK = 3\n";
    const std::string png = folder.file("screenshot.png");
    std::string settings = bringUp;
    if (!input.empty()) {
        std::ofstream(folder.file("input.txt")) << input;
        settings += ", input = '" + folder.file("input.txt") + "'";
    }
    ProgramRun run;
    run.status = runProgram(folder.path(), settings + ", screenshot = '" + png + "'", run.output);
    run.picture = loadPicture(png);
    return run;
}

// Whether a pixel may show one of the bring-up's extras, which only the bring-up module draws: the
// pane, the box and the lines in the world, and the label at the picture's top left.
bool bringUpExtra(const Picture& p, int x, int y)
{
    using E = Tharrow::BringUpExtras;
    const float h = E::kBoxHalf;
    const Ozra::float3 box = E::kBoxCentre;
    if (shows(p, E::kPaneLow, E::kPaneHigh, 4, x, y) ||
        shows(p, {box.x - h, box.y - h, box.z - h}, {box.x + h, box.y + h, box.z + h}, 4, x, y))
        return true;
    for (const E::Line& line : E::kLines)
        if (shows(p, line.a, line.b, 4, x, y)) return true;
    // The label: from its top left (x and y from -1 to 1 over the picture) a text of its size high,
    // at most ten heights wide.
    const float left = (E::kLabelLeft + 1.0f) * 0.5f * float(p.width), top = (E::kLabelTop + 1.0f) * 0.5f * float(p.height);
    const float height = E::kLabelSize * 0.5f * float(p.height);
    return float(x) >= left - 4 && float(x) <= left + 10 * height + 4 && float(y) >= top - 4 && float(y) <= top + height + 4;
}

TEST(CameraProgram, TheRailStartsOnTheModelsCameraAndTheScriptMovesTheView)
{
    auto demo = std::async(std::launch::async, [] { return runBundled("module = true, steps = 4, map = true"); });
    auto rail = std::async(std::launch::async, [] { return runBundled("steps = 4, map = true"); });
    auto level = std::async(std::launch::async, [] { return runBundled("steps = 440, map = true"); });
    const ProgramRun a = demo.get(), b = rail.get(), c = level.get();
    ASSERT_EQ(a.status, 0) << a.output;
    ASSERT_EQ(b.status, 0) << b.output;
    ASSERT_EQ(c.status, 0) << c.output;

    // Step 4: the same picture away from the picture's edges and the outlines in it, and from what
    // only one path has: the demo path's scripted crate (with its shadow), the level world's sign
    // board (with the shadow the map's lamp light gives it behind) and the map lamp's glow, which
    // the demo path's map starts with the lamp's start events and the level does not, the level's
    // HUD, and the bring-up's extras (its label, pane, box and lines, the demo path's alone). Each run
    // draws the steps its machine has time for, and what it drew before moves the picture: two
    // runs of the demo path alone differ by a few levels over the whole picture (more on a busy
    // machine) and more where the falling crates are. So: with the exposure matched, within
    // 8/255 in all but 2 % of the pixels.
    ASSERT_EQ(a.picture.width, 320);
    ASSERT_EQ(b.picture.width, 320);
    int apart = 0;
    std::string where;
    const int margin = 8;
    using W = ozra_writers::DemoWorldLayout;
    const Ozra::float3 crate = Tharrow::BringUpCrate::kPlace, sign = W::kSignCentre;
    const auto onePathOnly = [&](int x, int y) {
        return shows(a.picture, {crate.x - 1.0f, crate.y - 1.0f, 0}, {crate.x + 2.0f, crate.y + 1.0f, 1.2f}, 4, x, y) ||
               shows(a.picture, {sign.x - W::kSignHalf.x - 0.2f, sign.y - 0.2f, 0},
                     {sign.x + W::kSignHalf.x + 0.2f, sign.y + 4.0f, sign.z + W::kSignHalf.z + 0.2f}, 4, x, y) ||
               shows(a.picture, {-1.5f, 2.0f, 0.0f}, {1.5f, 4.0f, 3.5f}, 4, x, y) || inLevelHud(a.picture, x, y) ||
               bringUpExtra(a.picture, x, y);
    };
    // What a run drew before sets its exposure: b's channels scaled to a's means (over what both
    // paths show) first.
    double sumA[3] = {}, sumB[3] = {};
    for (int y = 0; y < a.picture.height; ++y)
        for (int x = 0; x < a.picture.width; ++x) {
            if (onePathOnly(x, y)) continue;
            const size_t i = size_t(y) * size_t(a.picture.width) + size_t(x);
            for (int c = 0; c < 3; ++c) {
                sumA[c] += double((a.picture.pixels[i] >> (8 * c)) & 0xFF);
                sumB[c] += double((b.picture.pixels[i] >> (8 * c)) & 0xFF);
            }
        }
    const auto exposed = [&](uint32_t p) {
        uint32_t out = 0xFF000000;
        for (int c = 0; c < 3; ++c) {
            const double v = double((p >> (8 * c)) & 0xFF) * (sumB[c] > 0 ? sumA[c] / sumB[c] : 1.0);
            out |= uint32_t(std::min(255.0, v + 0.5)) << (8 * c);
        }
        return out;
    };
    for (int y = margin; y < a.picture.height - margin; ++y)
        for (int x = margin; x < a.picture.width - margin; ++x) {
            if (onePathOnly(x, y)) continue;
            const size_t i = size_t(y) * size_t(a.picture.width) + size_t(x);
            if (near(a.picture.pixels[i], exposed(b.picture.pixels[i]), 8) || onEdge(a.picture, x, y)) continue;
            if (++apart <= 40) {
                char text[64];
                std::snprintf(text, sizeof text, " (%d, %d) %08x %08x", x, y, a.picture.pixels[i], b.picture.pixels[i]);
                where += text;
            }
        }
    EXPECT_LT(apart, int(a.picture.pixels.size() / 50)) << where << "\n" << a.output << b.output;
    EXPECT_NE(b.output.find("tharrow: camera: rig Camera01, free camera off\n"), std::string::npos) << b.output;
    EXPECT_EQ(a.output.find("tharrow: camera:"), std::string::npos) << a.output;

    // 440 steps: the overview from 8 s (the script went back half a second at 2 s, to its clock of
    // step 45 at the checkpoint's restore at step 120, ran at half speed from 5 s to 6.5 s and
    // stood for the kill cam's 60 steps at 7.5 s), the dusk fade from the script, "Hello" at 6 s.
    EXPECT_NE(c.output.find("tharrow: camera: rig Camera02, free camera off\n"), std::string::npos) << c.output;
    EXPECT_NE(c.output.find("reaction object: Hello\n"), std::string::npos) << c.output;
    // With 2 m left sp1's walker turns to face sp2's, and has before the run ends.
    EXPECT_TRUE(std::regex_search(c.output, std::regex(R"(\nwalker \w+ faces sp2: OnRotationFinished\n)"))) << c.output;
    EXPECT_NE(c.output.find(" data/levels/level01/dusk.scnprop\n"), std::string::npos) << c.output;
    int changed = 0;
    for (size_t i = 0; i < b.picture.pixels.size() && i < c.picture.pixels.size(); ++i)
        changed += !near(b.picture.pixels[i], c.picture.pixels[i], 16);
    EXPECT_GT(changed, int(b.picture.pixels.size() / 4));
}

// The debug free camera on the keyboard: F8 at step 60 takes the view, W held to step 90 flies it
// forward, F8 at step 120 gives it back. A run of 100 steps ends with the free camera's view, not
// the rail's.
TEST(CameraProgram, TheFreeCameraFliesOnTheRecordedKeys)
{
    // Line n of the file is step n's input.
    std::string input;
    for (int step = 1; step <= 120; ++step)
        input += step == 60 || step == 120 ? "f8\n" : step > 60 && step <= 90 ? "w\n" : "-\n";
    const std::string bringUp = "map = true, steps = ";
    auto whole = std::async(std::launch::async, [&] { return runBundled(bringUp + "130", input); });
    auto flying = std::async(std::launch::async, [&] { return runBundled(bringUp + "100", input); });
    auto rail = std::async(std::launch::async, [&] { return runBundled(bringUp + "100"); });
    const ProgramRun a = whole.get(), b = flying.get(), c = rail.get();
    ASSERT_EQ(a.status, 0) << a.output;
    ASSERT_EQ(b.status, 0) << b.output;
    ASSERT_EQ(c.status, 0) << c.output;
    EXPECT_NE(a.output.find("tharrow: camera: rig Camera01, free camera on 60-120\n"), std::string::npos) << a.output;
    EXPECT_NE(b.output.find("tharrow: camera: rig Camera01, free camera on 60-end\n"), std::string::npos) << b.output;
    EXPECT_NE(c.output.find("tharrow: camera: rig Camera01, free camera off\n"), std::string::npos) << c.output;
    ASSERT_EQ(b.picture.pixels.size(), c.picture.pixels.size());
    int changed = 0;
    for (size_t i = 0; i < b.picture.pixels.size(); ++i) changed += !near(b.picture.pixels[i], c.picture.pixels[i], 16);
    EXPECT_GT(changed, int(b.picture.pixels.size() / 4));
}

}  // namespace
