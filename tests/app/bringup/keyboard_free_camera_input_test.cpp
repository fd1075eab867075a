// The keyboard stand-in for the free camera's input, driven by recorded key events through the
// headless window thread and the input pump.
#include "app/bringup/keyboard_free_camera_input.h"

#include <cstdio>
#include <thread>
#include <vector>

#include "engine/core/input/recorded_input.h"
#include "engine/core/scripting/print_tags.h"
#include "tests/support/input_fixture.h"

using namespace Ozra;
using Tharrow::KeyboardFreeCameraInput;
namespace pw = plat::win;

namespace {

class KeyboardFreeCameraInputTest : public OzraTest::HeadlessInputTest {
protected:
    void SetUp() override
    {
        HeadlessInputTest::SetUp();
        ASSERT_TRUE(pw::registerClass("render", &pw::defWindowProc));
        window = pw::createWindow("render", "", 0, 0, 0, 640, 360);
        ASSERT_NE(window, nullptr);
        thread = std::thread([] {
            pw::Message m;
            while (pw::getMessage(&m)) onWindowMessage(m);
        });
    }
    void TearDown() override
    {
        pw::null::injectMessage(window, pw::WM_QUIT, 0, 0);
        thread.join();
        HeadlessInputTest::TearDown();
    }

    // Plays each line of the recorded text as a step (the events, the pump, the poll) and
    // describes what the stand-in answers after it.
    std::vector<std::string> play(const std::string& text, KeyboardFreeCameraInput& keys, bool askToggle = true)
    {
        RecordedInput input;
        input.parse(text, "keys.txt");
        std::vector<std::string> out;
        for (int i = 0; i < input.stepCount(); ++i) {
            EXPECT_TRUE(input.sendStepAndWait(window, i));
            pumpInput();
            keys.poll();
            float lx = 9, ly = 9, rx = 9, ry = 9;
            keys.leftStick(lx, ly);
            keys.rightStick(rx, ry);
            char line[160];
            std::snprintf(line, sizeof line, "L %g %g R %g %g up %g down %g speed %g slow %g%s", lx, ly, rx, ry,
                          keys.riseAmount(), keys.lowerAmount(), keys.speedFactor(), keys.slowMotionFactor(),
                          askToggle && keys.togglePressed() ? " toggle" : "");
            out.push_back(line);
        }
        // Past the last line every key is let go.
        EXPECT_TRUE(input.sendStepAndWait(window, input.stepCount()));
        pumpInput();
        return out;
    }

    pw::Window* window = nullptr;
    std::thread thread;
};

}  // namespace

// W is forward (left stick y -1), D right; Up looks up (right stick y -1), Right turns right; R and C
// rise and lower by a step's amount; Shift gives full speed; M held slow motion 0.3.
TEST_F(KeyboardFreeCameraInputTest, KeysGiveTheSticksRiseLowerSpeedAndSlowMotion)
{
    const struct {
        const char* keys;
        const char* answer;
    } cases[] = {
        {"-", "L 0 0 R 0 0 up 0 down 0 speed 0.25 slow 1"},
        {"w", "L 0 -1 R 0 0 up 0 down 0 speed 0.25 slow 1"},
        {"s", "L 0 1 R 0 0 up 0 down 0 speed 0.25 slow 1"},
        {"a", "L -1 0 R 0 0 up 0 down 0 speed 0.25 slow 1"},
        {"d w", "L 1 -1 R 0 0 up 0 down 0 speed 0.25 slow 1"},
        {"w s a d", "L 0 0 R 0 0 up 0 down 0 speed 0.25 slow 1"},
        {"up", "L 0 0 R 0 -1 up 0 down 0 speed 0.25 slow 1"},
        {"down right", "L 0 0 R 1 1 up 0 down 0 speed 0.25 slow 1"},
        {"left", "L 0 0 R -1 0 up 0 down 0 speed 0.25 slow 1"},
        {"r", "L 0 0 R 0 0 up 0.05 down 0 speed 0.25 slow 1"},
        {"c", "L 0 0 R 0 0 up 0 down 0.05 speed 0.25 slow 1"},
        {"shift w", "L 0 -1 R 0 0 up 0 down 0 speed 1 slow 1"},
        {"m", "L 0 0 R 0 0 up 0 down 0 speed 0.25 slow 0.3"},
    };
    std::string text;
    for (const auto& c : cases) text += std::string(c.keys) + "\n";
    KeyboardFreeCameraInput keys;
    const std::vector<std::string> answers = play(text + "-\n", keys);
    ASSERT_EQ(answers.size(), std::size(cases) + 1);
    for (std::size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(answers[i], cases[i].answer) << cases[i].keys;
    // Every key let go: at rest again.
    EXPECT_EQ(answers.back(), cases[0].answer);
    EXPECT_FLOAT_EQ(keys.zoom(), KeyboardFreeCameraInput::kZoom);
    EXPECT_EQ(keys.roll(), 0.0f);
}

// F8 toggles once per press: held over steps it counts once; a press not yet asked for is kept
// until it is (twice pressed before then, still once).
TEST_F(KeyboardFreeCameraInputTest, F8TogglesOncePerPress)
{
    KeyboardFreeCameraInput keys;
    std::vector<std::string> toggles;
    for (const std::string& a : play("f8\nf8\nf8\n-\nf8\n-\n", keys))
        toggles.push_back(a.ends_with(" toggle") ? "toggle" : "-");
    EXPECT_EQ(toggles, (std::vector<std::string>{"toggle", "-", "-", "-", "toggle", "-"}));

    KeyboardFreeCameraInput late;
    play("f8\n-\nf8\n-\n", late, false);
    EXPECT_TRUE(late.togglePressed());
    EXPECT_FALSE(late.togglePressed());
}

// The game's keys never toggle it: F (the bow's arrow type) and the other function keys, pressed
// and let go, alone or with the flying keys, and nothing is said of them under "default".
TEST_F(KeyboardFreeCameraInputTest, GameKeysAndOtherFunctionKeysDoNotToggle)
{
    Ozra::clearPrintfTagsForTests();
    Ozra::enablePrintfTag("default");
    testing::internal::CaptureStdout();
    KeyboardFreeCameraInput keys;
    // Not asked while playing: any press would still be pending at the end.
    play("f\n-\nf w\nf\n-\nf1\nf7\nf9\nf12\nshift f\n-\n", keys, false);
    const std::string said = testing::internal::GetCapturedStdout();
    Ozra::clearPrintfTagsForTests();
    EXPECT_FALSE(keys.togglePressed());
    EXPECT_EQ(said, "");
}

// "Set game input" reaches the game's callback and is kept; a press of F8 is said under the print
// tag "default" with its step.
TEST_F(KeyboardFreeCameraInputTest, GameInputIsPassedOnAndPressesAreSaidUnderTheDefaultTag)
{
    std::vector<bool> received;
    KeyboardFreeCameraInput keys([&received](bool enabled) { received.push_back(enabled); });
    EXPECT_TRUE(keys.gameInput());
    keys.setGameInput(false);
    EXPECT_FALSE(keys.gameInput());
    keys.setGameInput(true);
    EXPECT_EQ(received, (std::vector<bool>{false, true}));
    EXPECT_TRUE(keys.gameInput());

    Ozra::clearPrintfTagsForTests();
    KeyboardFreeCameraInput silent;
    testing::internal::CaptureStdout();
    play("f8\n", silent);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");

    Ozra::clearPrintfTagsForTests();
    Ozra::enablePrintfTag("default");
    testing::internal::CaptureStdout();
    play("-\n-\nf8\nf8\n", keys);
    const std::string said = testing::internal::GetCapturedStdout();
    Ozra::clearPrintfTagsForTests();
    EXPECT_EQ(said, "free camera input: F8 pressed at step 3\n");
}
