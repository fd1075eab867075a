// The recorded input that aims at the bundled level's enemy: the file reads back as four clicks
// at least 8 steps apart with the pointer held on its place, and at each click's step the program's
// picture shows the enemy's colour all around the pointer.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <fstream>
#include <string>
#include <vector>

#include "engine/core/input/recorded_input.h"
#include "tests/app/bringup/demo_scene_picture.h"
#include "tests/app/enemy_aim_input.h"
#include "tests/support/file_fixtures.h"
#include "tests/support/game_folder.h"
#include "tests/support/level_files.h"

namespace {

// Steps the pointer must be on its place before each press: the aim follows it over a few frames.
constexpr int kLeadSteps = 4;

struct Click {
    int step;  // the line of the press
    int x, y;  // the pointer's place in layout pixels
};

// The presses of the input, where the pointer is at each.
std::vector<Click> clicksOf(const Ozra::RecordedInput& input)
{
    std::vector<Click> clicks;
    for (int s = 0; s < input.stepCount(); ++s)
        if (input.step(s).press) clicks.push_back({s, int(input.step(s).x), int(input.step(s).y)});
    return clicks;
}

TEST(EnemyAimInput, ReadsBackAsFourClicksOnTheirPlaces)
{
    const std::string text = enemy_aim::recordedInput();
    Ozra::RecordedInput input;
    input.parse(text, "enemy aim");
    ASSERT_EQ(input.stepCount(), ozra_test::inputLineCount(text));
    int presses = 0, lastPress = -1000;
    for (const Click& click : clicksOf(input)) {
        const int s = click.step;
        ++presses;
        EXPECT_GE(s - lastPress, 8) << s;
        lastPress = s;
        ASSERT_LT(s + 1, input.stepCount()) << s;
        EXPECT_TRUE(input.step(s + 1).release) << s;
        EXPECT_FALSE(input.step(s).release) << s;
        ASSERT_GE(s, kLeadSteps) << s;
        for (int lead = s - kLeadSteps; lead <= s + 1; ++lead) {
            EXPECT_TRUE(input.step(lead).move) << lead;
            EXPECT_FLOAT_EQ(input.step(lead).x, float(click.x)) << lead;
            EXPECT_FLOAT_EQ(input.step(lead).y, float(click.y)) << lead;
        }
    }
    EXPECT_EQ(presses, 4);
}

// The enemy's purple under the level's day and dusk looks: red and blue well above green (the
// crates' orange and blue, the marks' dark red, the walkers and the ground all fail it).
bool enemyColour(uint32_t c)
{
    const int r = int((c >> 16) & 0xFF), g = int((c >> 8) & 0xFF), b = int(c & 0xFF);
    return r > 2 * g + 8 && 10 * b > 13 * g + 80;
}

// The program stopped at each click's step: around the pointer (in the picture's pixels) the
// enemy's colour reaches past it on every side, so the pointer is on the enemy, not beside it.
TEST(EnemyAimInput, ThePointerIsOnTheEnemyAtEachClick)
{
    const std::string text = enemy_aim::recordedInput();
    Ozra::RecordedInput input;
    input.parse(text, "enemy aim");
    const std::vector<Click> clicks = clicksOf(input);
    ASSERT_EQ(clicks.size(), 4u);
    for (const Click& click : clicks) {
        SCOPED_TRACE("click at step " + std::to_string(click.step));
        ozra_test::TempFolder folder;
        ozra_test::mirrorGameFolder(OZRA_GAME_DIR, folder.path());
        std::ofstream(folder.file("input.txt")) << text;
        const std::string png = folder.file("screenshot.png");
        std::string output;
        const int status = demo_picture::runProgram(folder.path(),
                                                    "steps = " + std::to_string(click.step) +
                                                        ", input = '" + folder.file("input.txt") +
                                                        "', screenshot = '" + png + "'",
                                                    output);
        ASSERT_EQ(status, 0) << output;
        const demo_picture::Picture picture = demo_picture::loadPicture(png);
        ASSERT_GT(picture.width, 0) << output;
        const int px = click.x * picture.width / 1280, py = click.y * picture.height / 720;
        // The enemy's pixels within 12 pixels of the pointer, and how far they reach on each side.
        int count = 0, left = INT_MAX, right = INT_MIN, top = INT_MAX, bottom = INT_MIN;
        for (int y = std::max(0, py - 12); y <= std::min(picture.height - 1, py + 12); ++y)
            for (int x = std::max(0, px - 12); x <= std::min(picture.width - 1, px + 12); ++x) {
                if (!enemyColour(picture.pixels[size_t(y) * size_t(picture.width) + size_t(x)])) continue;
                ++count;
                left = std::min(left, x), right = std::max(right, x);
                top = std::min(top, y), bottom = std::max(bottom, y);
            }
        EXPECT_GE(count, 30);
        EXPECT_LT(left, px - 1);
        EXPECT_GT(right, px + 1);
        EXPECT_LT(top, py - 3);
        EXPECT_GT(bottom, py + 3);
    }
}

}  // namespace
