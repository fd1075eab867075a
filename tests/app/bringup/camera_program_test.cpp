// The level's camera in the program on the runtime path (BRINGUP.runtime): its rail starts on
// the demo model's camera, so the picture of step 4 is the demo scene path's; the level's script
// switches the rig, fades to dusk and greets the reaction object, and the exit report names the
// rig the view ended on. The runs go side by side.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <future>
#include <string>
#include <utility>

#include "tests/app/bringup/demo_scene_picture.h"
#include "tests/support/file_fixtures.h"
#include "tests/support/game_folder.h"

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

// input: a recorded input file's text played from the first step, none when empty.
ProgramRun runBundled(const std::string& bringUp, const std::string& input = "")
{
    ozra_test::TempFolder folder;
    ozra_test::mirrorGameFolder(OZRA_GAME_DIR, folder.path());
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

TEST(CameraProgram, TheRailStartsOnTheModelsCameraAndTheScriptMovesTheView)
{
    auto demo = std::async(std::launch::async, [] { return runBundled("steps = 4, map = true"); });
    auto rail = std::async(std::launch::async, [] { return runBundled("steps = 4, map = true, runtime = true"); });
    auto level = std::async(std::launch::async, [] { return runBundled("steps = 270, map = true, runtime = true"); });
    const ProgramRun a = demo.get(), b = rail.get(), c = level.get();
    ASSERT_EQ(a.status, 0) << a.output;
    ASSERT_EQ(b.status, 0) << b.output;
    ASSERT_EQ(c.status, 0) << c.output;

    // Step 4: the same picture away from the picture's edges and the outlines in it. Each run
    // draws the steps its machine has time for, and what it drew before moves the picture: two
    // runs of the demo path alone differ by a few levels over the whole picture (more on a busy
    // machine) and more where the falling crates are. So: with the exposure matched, within
    // 8/255 in all but 2 % of the pixels.
    ASSERT_EQ(a.picture.width, 320);
    ASSERT_EQ(b.picture.width, 320);
    // What a run drew before sets its exposure: b's channels scaled to a's means first.
    double sumA[3] = {}, sumB[3] = {};
    for (size_t i = 0; i < a.picture.pixels.size(); ++i)
        for (int c = 0; c < 3; ++c) {
            sumA[c] += double((a.picture.pixels[i] >> (8 * c)) & 0xFF);
            sumB[c] += double((b.picture.pixels[i] >> (8 * c)) & 0xFF);
        }
    const auto exposed = [&](uint32_t p) {
        uint32_t out = 0xFF000000;
        for (int c = 0; c < 3; ++c) {
            const double v = double((p >> (8 * c)) & 0xFF) * (sumB[c] > 0 ? sumA[c] / sumB[c] : 1.0);
            out |= uint32_t(std::min(255.0, v + 0.5)) << (8 * c);
        }
        return out;
    };
    int apart = 0;
    std::string where;
    const int margin = 8;
    for (int y = margin; y < a.picture.height - margin; ++y)
        for (int x = margin; x < a.picture.width - margin; ++x) {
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

    // 270 steps: the overview from 8 s (the script went back half a second at 2 s), the dusk fade
    // from the script, "Hello" at 6 s.
    EXPECT_NE(c.output.find("tharrow: camera: rig Camera02, free camera off\n"), std::string::npos) << c.output;
    EXPECT_NE(c.output.find("reaction object: Hello\n"), std::string::npos) << c.output;
    EXPECT_NE(c.output.find(" data/levels/level01/dusk.scnprop\n"), std::string::npos) << c.output;
    int changed = 0;
    for (size_t i = 0; i < b.picture.pixels.size() && i < c.picture.pixels.size(); ++i)
        changed += !near(b.picture.pixels[i], c.picture.pixels[i], 16);
    EXPECT_GT(changed, int(b.picture.pixels.size() / 4));
}

// The debug free camera on the keyboard: F at step 60 takes the view, W held to step 90 flies it
// forward, F at step 120 gives it back. A run of 100 steps ends with the free camera's view, not
// the rail's.
TEST(CameraProgram, TheFreeCameraFliesOnTheRecordedKeys)
{
    // Line n of the file is step n's input.
    std::string input;
    for (int step = 1; step <= 120; ++step)
        input += step == 60 || step == 120 ? "f\n" : step > 60 && step <= 90 ? "w\n" : "-\n";
    const std::string bringUp = "map = true, runtime = true, steps = ";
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
