// The projectile weapons on the demo level's level-only path with its recorded input
// (harpoon_range.input): the harpoon gun (key 2) shoots the range's barrel through the
// bush; the harpoon passes the leaves, hits the barrel, drags it to the wall and sticks there, the
// barrel hanging from it; then G throws a grenade at the crates, which bursts with a boom. The
// exit report's material and projectile lines, and a picture two seconds after the pin against
// one of a run without the shot: the barrel is seen against the wall, and where it stood the
// ground shows.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <future>
#include <regex>
#include <string>
#include <vector>

#include "engine/core/files/text_reader.h"
#include "engine/core/input/recorded_input.h"
#include "game/scene/map/map_file.h"
#include "tests/app/bringup/demo_scene_picture.h"
#include "tests/support/data_script_numbers.h"
#include "tests/support/file_fixtures.h"
#include "tests/support/game_folder.h"
#include "tests/support/level_files.h"
#include "tools/writers/camera_rig_writer.h"
#include "tools/writers/projectile_content_writer.h"

namespace {

// The bundled input, its lines in all, and the step of the picture: two seconds after the harpoon
// pins the barrel to the wall, a few steps of flight after the click that shoots it.
struct RangeInput {
    std::string text;
    int steps = 0, pictureStep = 0;
};
const RangeInput& rangeInput()
{
    static const RangeInput input = [] {
        RangeInput made;
        made.text = ozra_test::demoLevelFile("harpoon_range.input");
        Ozra::RecordedInput steps;
        steps.parse(made.text, "harpoon_range.input");
        made.steps = steps.stepCount();
        for (int s = 0; s < steps.stepCount(); ++s)
            if (steps.step(s).press) {
                made.pictureStep = s + 6 + 60;
                break;
            }
        return made;
    }();
    return input;
}
using R = ozra_writers::HarpoonRangeLayout;
using demo_picture::Picture;

struct RangeRun {
    int status = -1;
    std::string output;
    Picture picture;
};

// The program on the level in a fresh copy of the game folder, playing input for steps level
// steps; with a picture, the last frame is written and read back.
RangeRun play(const std::string& input, int steps, bool picture)
{
    ozra_test::TempFolder folder;
    ozra_test::mirrorGameFolder(OZRA_GAME_DIR, folder.path());
    // The skills give the players their grenades.
    for (const char* name : {"skills.lua", "achievements.lua"})
        std::filesystem::create_symlink(std::string(OZRA_GAME_DIR) + "/data/" + name, folder.file("data/") + name);
    std::ofstream(folder.file("range.input")) << input;
    std::string bringUp = "steps = " + std::to_string(steps) + ", input = '" + folder.file("range.input") + "'";
    const std::string png = folder.file("range.png");
    if (picture) bringUp += ", screenshot = '" + png + "'";
    RangeRun run;
    run.status = demo_picture::runProgram(folder.path(), bringUp, run.output);
    if (picture) run.picture = demo_picture::loadPicture(png);
    return run;
}

// The input without the lines that click (the pointer still moves).
std::string withoutClicks(const std::string& input)
{
    std::string out;
    size_t at = 0;
    while (at < input.size()) {
        const size_t end = input.find('\n', at);
        std::string line = input.substr(at, end - at);
        for (const char* word : {" press", " release"})
            for (size_t p; (p = line.find(word)) != std::string::npos;) line.erase(p, std::string(word).size());
        out += line + "\n";
        at = end + 1;
    }
    return out;
}

// The run without the shot, to the picture's step with its picture: both tests read it, and the
// first of them to ask plays it.
const RangeRun& stillRun()
{
    static const RangeRun still = play(withoutClicks(rangeInput().text), rangeInput().pictureStep, true);
    return still;
}

// The LS clock at exit, in seconds; -1 when not said.
double exitClock(const std::string& output)
{
    std::smatch m;
    if (!std::regex_search(output, m, std::regex(R"(\ntharrow: timeline: \d+ entries run, clock ([0-9.]+) s)"))) return -1;
    return std::stod(m[1].str());
}

// The ride's camera (world to camera) at the clock: the rig's Camera01 from 0 s.
Ozra::float3x4 rideView(double clock)
{
    Ozra::float3 eye, target;
    ozra_test::cameraRigPose(int(std::lround(clock * 30.0)), eye, target);
    Ozra::float3x4 view = ozra_test::lookAt3x4(eye, target);
    Ozra::float3x4::inverse(view);
    return view;
}

// Of the pixels within two of where the camera shows p, how many are the barrel's green (dim in
// the range's light): green well above red and blue.
int limeAround(const Picture& picture, double clock, const Ozra::float3& p)
{
    const Ozra::float3x4 view = rideView(clock);
    int count = 0;
    for (int dy = -2; dy <= 2; ++dy)
        for (int dx = -2; dx <= 2; ++dx) {
            const uint32_t c = picture.at(view, ozra_test::DemoSceneLayout::kFov, p, dx, dy);
            const int r = int(c >> 16 & 0xFF), g = int(c >> 8 & 0xFF), b = int(c & 0xFF);
            if (c != 0 && g > r + 20 && g > b + 20) ++count;
        }
    return count;
}

// Where the level's map stands the object of that name (the middle of its box), as the game reads
// the map the run plays; a failure naming the object when the map has no such entry.
Ozra::float3 mapPlace(const std::string& name)
{
    const std::string path = std::string(OZRA_GAME_DIR) + "/data/levels/level01/level01.hf3map";
    std::vector<std::string> lines;
    EXPECT_TRUE(Ozra::readTextLines(lines, path)) << path;
    MapFileContents map;
    readHf3Map(lines, path, map);
    for (const MapObjectEntry& object : map.objects)
        if (object.name == name) return object.transform.translation();
    ADD_FAILURE() << path << " places no " << name;
    return {};
}

// The shot flies away from the ride's camera, so the drag shows as the barrel moving back and
// up in the picture. Where it stood: a point on its near face, right of the middle, through which
// the camera sees the ground once it is gone (the ground at its foot lies under the health bar).
// On the wall: a point on the wall's face left of the barrel's place, which the dragged barrel
// hides.
Ozra::float3 stoodPoint()
{
    const Ozra::float3 barrel = mapPlace("range_barrel");
    return {barrel.x + 0.28f, barrel.y - R::kBarrelHalf.y, barrel.z + 0.22f};
}
Ozra::float3 onWallPoint()
{
    const Ozra::float3 barrel = mapPlace("range_barrel"), wall = mapPlace("range_wall");
    return {barrel.x - 0.5f, wall.y - R::kWallHalf.y, 0.7f};
}

TEST(HarpoonRangeProgram, TheHarpoonPinsTheBarrelToTheWallAndTheGrenadeBursts)
{
    const RangeInput& input = rangeInput();
    ASSERT_GT(input.pictureStep, 0);
    auto whole = std::async(std::launch::async, [&] { return play(input.text, input.steps, false); });
    const RangeRun& still = stillRun();
    const RangeRun a = whole.get();
    ASSERT_EQ(a.status, 0) << a.output;
    ASSERT_EQ(still.status, 0) << still.output;
    EXPECT_EQ(a.output.find("Blad w skrypcie"), std::string::npos) << a.output;

    // The materials the shapes name are read.
    std::smatch m;
    ASSERT_TRUE(std::regex_search(a.output, m, std::regex(R"(\ntharrow: materials: (\d+) \(([^)\n]*)\)\n)"))) << a.output;
    for (const char* name : {"default", "leaves", "metal"})
        EXPECT_NE((", " + m[2].str() + ",").find(std::string(", ") + name + ","), std::string::npos) << m[0];

    // One harpoon: it passed the bush, hit the barrel, pinned it and stuck; one grenade thrown,
    // burst and ended with its time.
    EXPECT_NE(a.output.find("\ntharrow: projectiles: launched 1, stuck 1, pinned 1, non-contact passes 1, grenades "
                            "thrown 1, timed out 1\n"),
              std::string::npos)
        << a.output;
    EXPECT_TRUE(std::regex_search(a.output, std::regex(R"(\nbush \w+ passed through: bush\n)"))) << a.output;
    EXPECT_TRUE(std::regex_search(a.output, std::regex(R"(\nbarrel \w+ hit by harpoon at barrel\n)"))) << a.output;
    EXPECT_TRUE(std::regex_search(a.output, std::regex(R"(\nharpoon \w+ stopped on default\n)"))) << a.output;
    // The fuse told to the grenade is the configured one less the preparation.
    const auto throwing = [](const char* key) {
        return ozra_test::dataTableNumber("mechanics/weapons/grenade.gun", {"GUN_DATA", "STD_THROW_MECHANIC", key});
    };
    char fuse[32];
    std::snprintf(fuse, sizeof fuse, "%.2f", throwing("detonation_time") - throwing("prepare_anim_length"));
    const std::regex burst(R"(\ngrenade \w+ bursts after )" + std::regex_replace(fuse, std::regex(R"(\.)"), R"(\.)") +
                           R"( s\n)");
    EXPECT_TRUE(std::regex_search(a.output, burst)) << "after " << fuse << " s" << a.output;
    // The burst reaches the crates.
    EXPECT_TRUE(std::regex_search(a.output, std::regex(R"(\ncrate \w+ OnSplash: crate )"))) << a.output;
    // The still run shoots nothing.
    EXPECT_NE(still.output.find("\ntharrow: projectiles: launched 0, stuck 0, pinned 0, non-contact passes 0, "),
              std::string::npos)
        << still.output;

}

TEST(HarpoonRangeProgram, TwoSecondsAfterThePinTheBarrelHangsBeforeTheWall)
{
    const RangeInput& input = rangeInput();
    ASSERT_GT(input.pictureStep, 0);
    auto pinned = std::async(std::launch::async, [&] { return play(input.text, input.pictureStep, true); });
    const RangeRun& still = stillRun();
    const RangeRun b = pinned.get();
    ASSERT_EQ(b.status, 0) << b.output;
    ASSERT_EQ(still.status, 0) << still.output;
    // Two seconds after the pin the barrel hangs before the wall, and where it stood the ground
    // shows; without the shot the barrel stands there still.
    ASSERT_FALSE(b.picture.pixels.empty());
    ASSERT_FALSE(still.picture.pixels.empty());
    const double pinClock = exitClock(b.output), stillClock = exitClock(still.output);
    ASSERT_GT(pinClock, 0) << b.output;
    EXPECT_NEAR(pinClock, stillClock, 0.1);
    const Ozra::float3 stood = stoodPoint(), onWall = onWallPoint();
    EXPECT_GE(limeAround(still.picture, stillClock, stood), 20);
    EXPECT_EQ(limeAround(b.picture, pinClock, stood), 0);
    // Most of the wall point's neighbourhood: the hanging barrel may swing a little.
    EXPECT_GE(limeAround(b.picture, pinClock, onWall), 13);
}

}  // namespace
