// The level's spawn points in the program: the bring-up's runtime places the level model
// "paths.3dn", makes its spawn points and plays level01.ls, whose SPAWN lines bring a walker onto
// sp1 and a red one onto sp2 and the stack of crates onto k1. The walkers say the messages they
// get; the exit report counts the spawns and how far sp1's walker went. A run whose script has no
// SPAWN line shows the same picture except where the walkers and the crates of k1 stand.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <future>
#include <regex>
#include <string>
#include <vector>

#include "tests/app/bringup/demo_scene_picture.h"
#include "tests/support/file_fixtures.h"
#include "tests/support/game_folder.h"
#include "tools/levelgen/walker_content.h"
#include "tools/writers/ls_script_writer.h"

namespace {

using namespace demo_picture;
using P = DemoPathsLayout;
using L = ozra_test::DemoSceneLayout;

// 8 s of steps: the LS clock (half a second back at the fork) reaches 7.5 s, past the point
// where sp1's walker has 2 m left.
constexpr int kSteps = 240;

// 13.5 s of steps: past the end of sp1's walker's lifetime, 12 s from its spawn at 1 s.
constexpr int kBundledSteps = 405;

// The program on the bundled level with its script as given (data/levels/level01/level01.ls),
// for the steps given, with the print tags given.
ProgramRun runWithScript(const std::string& script, int steps = kSteps, const std::string& printTags = "")
{
    ozra_test::TempFolder folder;
    const std::string level = folder.file("data/levels/level01");
    std::filesystem::create_directories(level);
    std::ofstream(level + "/level01.ls") << script;
    ozra_test::mirrorGameFolder(OZRA_GAME_DIR, folder.path());
    const std::string png = folder.file("screenshot.png");
    ProgramRun run;
    run.status = runProgram(folder.path(),
                            "steps = " + std::to_string(steps) + ", screenshot = '" + png + "'",
                            run.output, "data/levels/level01", printTags);
    run.picture = loadPicture(png);
    return run;
}

// The script's lines less those with a SPAWN command.
std::string withoutSpawns(const std::string& script)
{
    std::string out;
    size_t at = 0;
    while (at < script.size()) {
        const size_t end = std::min(script.find('\n', at), script.size() - 1);
        const std::string line = script.substr(at, end + 1 - at);
        if (line.find("SPAWN(") == std::string::npos) out += line;
        at = end + 1;
    }
    return out;
}

// Every line of the output that matches, in order, with its captures.
std::vector<std::smatch> linesMatching(const std::string& output, const std::regex& pattern)
{
    std::vector<std::smatch> found;
    for (auto it = std::sregex_iterator(output.begin(), output.end(), pattern); it != std::sregex_iterator(); ++it)
        found.push_back(*it);
    return found;
}

// A rectangle of pixels, right and bottom edges outside.
struct Rect {
    int left = 0, top = 0, right = 0, bottom = 0;
    bool holds(int x, int y) const { return x >= left && x < right && y >= top && y < bottom; }
};

// The pixels the model's camera shows a world box (corners low and high) on, grown by margin pixels.
Rect screenRect(const Picture& picture, const Ozra::float3& low, const Ozra::float3& high, int margin)
{
    const Ozra::float3x4 view = cameraView();
    const float halfWidth = std::tan(L::kFov * 0.5f * 3.14159265f / 180.0f);
    const float halfHeight = halfWidth * float(picture.height) / float(picture.width);
    float minX = 1e9f, minY = 1e9f, maxX = -1e9f, maxY = -1e9f;
    for (int corner = 0; corner < 8; ++corner) {
        const Ozra::float3 p{corner & 1 ? high.x : low.x, corner & 2 ? high.y : low.y, corner & 4 ? high.z : low.z};
        Ozra::float3 c;
        Ozra::float3x4::transformPoint(view, c, p);
        const float x = (c.x / -c.z / halfWidth + 1.0f) * 0.5f * float(picture.width);
        const float y = (1.0f - c.y / -c.z / halfHeight) * 0.5f * float(picture.height);
        minX = std::min(minX, x), maxX = std::max(maxX, x), minY = std::min(minY, y), maxY = std::max(maxY, y);
    }
    return {int(std::floor(minX)) - margin, int(std::floor(minY)) - margin, int(std::ceil(maxX)) + margin,
            int(std::ceil(maxY)) + margin};
}

class SpawnPointsProgram : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        const std::string script = ozra_writers::demoLevelScriptWithSpawns();
        auto spawning = std::async(std::launch::async, runWithScript, script, kSteps, "");
        auto still = std::async(std::launch::async, runWithScript, withoutSpawns(script), kSteps, "");
        auto whole = std::async(std::launch::async, runWithScript, script, kBundledSteps, "'default'");
        spawned_ = new ProgramRun(spawning.get());
        plain_ = new ProgramRun(still.get());
        whole_ = new ProgramRun(whole.get());
    }
    static void TearDownTestSuite()
    {
        delete spawned_;
        delete plain_;
        delete whole_;
    }
    static ProgramRun* spawned_;
    static ProgramRun* plain_;
    static ProgramRun* whole_;  // the bundled run's steps, the spawn points' comings and goings said
};

ProgramRun* SpawnPointsProgram::spawned_ = nullptr;
ProgramRun* SpawnPointsProgram::plain_ = nullptr;
ProgramRun* SpawnPointsProgram::whole_ = nullptr;

TEST_F(SpawnPointsProgram, WalkersGetTheirMessagesAndTheExitReportCountsTheSpawns)
{
    const ProgramRun& r = *spawned_;
    ASSERT_EQ(r.status, 0) << r.output;
    // sp1's walker: "Wave" from SEND_MESSAGE at 4 s, delivered half a second later (the LS clock
    // went back half a second at the fork, so 5 s of steps: 4 m walked from its start at 1 s, where
    // without the delay it would have walked 3.5 m); "AlmostThere" once, with 2 m left or just under.
    const std::regex sp1Line(R"(\nwalker (\w+) got (\w+) with (-?[0-9.]+) m left \(params tag nil\)\n)");
    const auto got = linesMatching(r.output, sp1Line);
    ASSERT_EQ(got.size(), 2u) << r.output;
    EXPECT_EQ(got[0][2].str(), "Wave");
    EXPECT_NEAR(std::stod(got[0][3].str()), 4.0, 0.15);
    EXPECT_EQ(got[1][2].str(), "AlmostThere");
    EXPECT_EQ(got[1][1].str(), got[0][1].str());
    EXPECT_LE(std::stod(got[1][3].str()), 2.0);
    EXPECT_GT(std::stod(got[1][3].str()), 1.9);
    // The red walker of sp2 says the tag of the parameters its SPAWN line gave, once, when it starts.
    const auto red = linesMatching(r.output, std::regex(R"(\nred walker \w+ starts \(params tag red\)\n)"));
    EXPECT_EQ(red.size(), 1u) << r.output;
    // Three spawns (the enemies' spawn points e1 to e3 and the stage's two stay empty under this
    // script); sp1's walker walked at 1 m/s from its spawn at 1 s to the run's end at 8 s.
    const std::regex exit(R"(\ntharrow: spawn points: 8 \(sp1 enemy, sp2 enemy, k1 construct, e1 enemy, e2 enemy, )"
                          R"(e3 enemy, stage\(yard\) enemy, stage\(yard\) enemy\), 3 spawns, sp1 walked ([0-9.]+) m\n)");
    std::smatch report;
    ASSERT_TRUE(std::regex_search(r.output, report, exit)) << r.output;
    EXPECT_NEAR(std::stod(report[1].str()), 7.0, 0.15);
    EXPECT_EQ(r.output.find("Blad w skrypcie"), std::string::npos) << r.output;

    const ProgramRun& plain = *plain_;
    ASSERT_EQ(plain.status, 0) << plain.output;
    EXPECT_NE(plain.output.find("\ntharrow: spawn points: 8 (sp1 enemy, sp2 enemy, k1 construct, e1 enemy, e2 enemy, "
                                "e3 enemy, stage(yard) enemy, stage(yard) enemy), 0 spawns, sp1 walked 0.00 m\n"),
              std::string::npos)
        << plain.output;
    // No walker says a word (the materials line names the walker's materials).
    EXPECT_FALSE(std::regex_search(plain.output, std::regex(R"(\n(red )?walker )"))) << plain.output;
}

// Over the bundled run's steps sp1's walker goes when its lifetime of 12 s is over; sp2's
// walker (lifetime -1) and k1's crates (no lifetime given) stay.
TEST_F(SpawnPointsProgram, Sp1sWalkerGoesAtItsLifetimesEnd)
{
    const ProgramRun& r = *whole_;
    ASSERT_EQ(r.status, 0) << r.output;
    ASSERT_NE(r.output.find("bring-up module ran " + std::to_string(kBundledSteps) + " steps"), std::string::npos)
        << r.output;
    const auto changes = linesMatching(r.output, std::regex(R"(tharrow: spawn point (\w+) (filled|emptied) at step (\d+)\n)"));
    // sp2 and k1 fill in about the same step: in either order.
    std::vector<std::string> seen;
    int filledAt = -1, emptiedAt = -1;
    for (const std::smatch& m : changes) {
        seen.push_back(m[1].str() + " " + m[2].str());
        if (m[1].str() == "sp1") (m[2].str() == "filled" ? filledAt : emptiedAt) = std::stoi(m[3].str());
    }
    std::sort(seen.begin() + std::min<std::ptrdiff_t>(1, std::ssize(seen)),
              seen.begin() + std::min<std::ptrdiff_t>(3, std::ssize(seen)));
    EXPECT_EQ(seen, (std::vector<std::string>{"sp1 filled", "k1 filled", "sp2 filled", "sp1 emptied"})) << r.output;
    // Spawned at the LS clock's 1 s (step 30), gone 12 s of steps later, within a step.
    EXPECT_NEAR(filledAt, 30, 1) << r.output;
    EXPECT_NEAR(emptiedAt - filledAt, 12 * 30, 1) << r.output;
}

// The pictures differ where sp1's walker stands and match everywhere away from the walkers and
// the crates of k1.
TEST_F(SpawnPointsProgram, TheWalkerShowsWhereItStandsAndNothingElseChanges)
{
    const Picture& a = spawned_->picture;
    const Picture& b = plain_->picture;
    ASSERT_FALSE(a.pixels.empty()) << spawned_->output;
    ASSERT_EQ(a.width, b.width);
    ASSERT_EQ(a.height, b.height);
    std::smatch report;
    ASSERT_TRUE(std::regex_search(spawned_->output, report, std::regex(R"(sp1 walked ([0-9.]+) m)")));
    const float x = P::kSp1StartX + std::copysign(std::stof(report[1].str()), P::kSp1EndX - P::kSp1StartX);
    // The walker: a figure 1.9 m tall, its body 0.4 m deep and 0.6 m wide; its legs swing 0.45 m.
    const Rect walker = screenRect(a, {x - 0.5f, P::kSp1Y - 0.35f, 0}, {x + 0.5f, P::kSp1Y + 0.35f, 1.9f}, 0);
    // Its body's core where the exit says it stands and up to 0.15 m back along its path (1 m/s):
    // the frame drawn last can be a pass's steps and the render thread's frame behind the step the
    // exit reads, more on a loaded machine. The core that differs most is the walker's.
    std::vector<Rect> cores;
    const float back = std::copysign(1.0f, P::kSp1StartX - P::kSp1EndX);
    for (float lag : {0.0f, 0.05f, 0.1f, 0.15f})
        cores.push_back(screenRect(a, {x + back * lag - 0.1f, P::kSp1Y - 0.1f, 1.0f},
                                   {x + back * lag + 0.1f, P::kSp1Y + 0.1f, 1.5f}, 0));
    // What else the spawns changed: the walker's shadow from the spot on its left, the red walker
    // on sp2's path and the stacked crates on k1.
    const Rect changed[] = {
        screenRect(a, {x - 1.0f, P::kSp1Y - 1.0f, 0}, {x + 2.5f, P::kSp1Y + 1.0f, 2.0f}, 6),
        screenRect(a, {P::kSp2StartX - 0.6f, P::kSp2Y - 1.0f, 0}, {P::kSp2EndX + 0.6f, P::kSp2Y + 1.0f, 2.0f}, 6),
        screenRect(a, {P::kK1X - 1.0f, P::kK1Y - 1.0f, -0.5f}, {P::kK1X + 1.0f, P::kK1Y + 1.0f, 1.5f}, 6),
    };
    std::string strays;  // where pixels away from the changes differ, the first few
    std::vector<int> coreDiffering(cores.size()), coreCount(cores.size());
    int walkerDiffering = 0, walkerCount = 0, elsewhereDiffering = 0, elsewhereCount = 0;
    for (int py = 0; py < a.height; ++py)
        for (int px = 0; px < a.width; ++px) {
            const size_t i = size_t(py) * size_t(a.width) + size_t(px);
            const bool differs = !near(a.pixels[i], b.pixels[i], 6);
            for (size_t c = 0; c < cores.size(); ++c)
                if (cores[c].holds(px, py)) ++coreCount[c], coreDiffering[c] += differs;
            if (walker.holds(px, py)) ++walkerCount, walkerDiffering += differs;
            if (std::none_of(std::begin(changed), std::end(changed), [&](const Rect& r) { return r.holds(px, py); }))
            {
                ++elsewhereCount, elsewhereDiffering += differs;
                if (differs && elsewhereDiffering <= 12)
                    strays += " (" + std::to_string(px) + ", " + std::to_string(py) + ")";
            }
        }
    // The walker's checkered body shows over the checkered crate: a few of its pixels may match.
    size_t best = 0;
    for (size_t c = 0; c < cores.size(); ++c) {
        ASSERT_GT(coreCount[c], 0);
        if (coreDiffering[c] * coreCount[best] > coreDiffering[best] * coreCount[c]) best = c;
    }
    EXPECT_GT(coreDiffering[best] * 10, coreCount[best] * 8)
        << "the walker's body: " << coreDiffering[best] << " of " << coreCount[best] << " differ";
    EXPECT_GT(walkerDiffering * 4, walkerCount) << "the walker's box";
    ASSERT_GT(elsewhereCount, a.width * a.height / 2);
    // Two runs of the scene are not alike to the bit: a few scattered pixels (edges of the crates
    // that fell, the screen-space shading) may differ by more than a few steps, more on a loaded
    // machine, where each run draws the frames it has time for (beside other runs, 228 of 42,748):
    // a hundredth of them. A view that moved would change most.
    EXPECT_LE(elsewhereDiffering * 100, elsewhereCount) << "of " << elsewhereCount << " pixels away from what the spawns changed:" << strays << "; the walker at "
        << walker.left << ".." << walker.right << ", " << walker.top << ".." << walker.bottom;
}

}  // namespace
