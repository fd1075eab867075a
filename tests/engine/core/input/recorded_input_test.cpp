#include "engine/core/input/recorded_input.h"

#include <fstream>
#include <thread>

#include "tests/support/file_fixtures.h"
#include "tests/support/input_fixture.h"

using namespace Ozra;
namespace pw = plat::win;

namespace {

// What parsing says (the engine's debug output goes to standard output).
std::string parseSaying(RecordedInput& input, const std::string& text, const std::string& name = "in.txt")
{
    testing::internal::CaptureStdout();
    input.parse(text, name);
    return testing::internal::GetCapturedStdout();
}

// The headless window with a window thread of its own that hands every message to the input
// layer, as the program's does.
class RecordedInputSendTest : public OzraTest::HeadlessInputTest {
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

    // Plays one step as the program does: its events, then the input pump.
    void play(RecordedInput& input, int index)
    {
        ASSERT_TRUE(input.sendStepAndWait(window, index));
        pumpInput();
    }

    pw::Window* window = nullptr;
    std::thread thread;
};

}  // namespace

TEST(RecordedInput, KeyNamesLettersDigitsAndNamedKeys)
{
    const std::pair<const char*, int> cases[] = {
        {"w", 'W'}, {"W", 'W'}, {"f", 'F'}, {"0", '0'}, {"9", '9'}, {"shift", pw::VK_SHIFT},
        {"space", pw::VK_SPACE}, {"up", pw::VK_UP}, {"down", pw::VK_DOWN}, {"left", pw::VK_LEFT},
        {"right", pw::VK_RIGHT}, {"enter", pw::VK_RETURN}, {"back", pw::VK_BACK},
        {"esc", pw::VK_ESCAPE}, {"tab", pw::VK_TAB}, {"pause", pw::VK_PAUSE}, {"end", pw::VK_END},
        {"semicolon", pw::VK_OEM_1}, {"f1", 0x70}, {"f9", 0x78}, {"f10", 0x79}, {"f12", 0x7B},
        {"f13", 0}, {"f0", 0}, {"f01", 0}, {"f1x", 0}, {"f100", 0}, {"F1", 0}, {"escape", 0},
        {"Shift", 0}, {"ww", 0}, {"!", 0}, {"", 0}, {"move", 0},
    };
    for (const auto& [word, code] : cases) EXPECT_EQ(recordedKeyCode(word), code) << word;
}

TEST(RecordedInput, LinesAreStepsWithTheirKeysPointerAndButton)
{
    RecordedInput input;
    const std::string said = parseSaying(input, "f w  # F and W\n-\nw shift w\r\nmove 640 360 press\n\nrelease\n");
    EXPECT_EQ(said, "");
    ASSERT_EQ(input.stepCount(), 6);
    EXPECT_EQ(input.step(0).keys, (std::vector<int>{'F', 'W'}));
    EXPECT_TRUE(input.step(1).keys.empty());
    EXPECT_EQ(input.step(2).keys, (std::vector<int>{'W', pw::VK_SHIFT}));  // listed twice, held once
    EXPECT_TRUE(input.step(3).move);
    EXPECT_FLOAT_EQ(input.step(3).x, 640.0f);
    EXPECT_FLOAT_EQ(input.step(3).y, 360.0f);
    EXPECT_TRUE(input.step(3).press);
    EXPECT_FALSE(input.step(4).press || input.step(4).move || !input.step(4).keys.empty());
    EXPECT_TRUE(input.step(5).release);
    // Before the first line and past the last: no input.
    for (int index : {-1, 6, 1000000}) {
        EXPECT_TRUE(input.step(index).keys.empty());
        EXPECT_FALSE(input.step(index).move || input.step(index).press || input.step(index).release);
    }
}

// Each unknown word is said once, with the file and the first line holding it; the rest of its
// line is played.
TEST(RecordedInput, UnknownWordsAreSaidOnceWithFileAndLine)
{
    RecordedInput input;
    const std::string said =
        parseSaying(input, "w\njump w\njump\nleft fly jump\nmove\nmove 1 x w\nF10\n", "rec/input.txt");
    EXPECT_EQ(said,
              "rec/input.txt:2: unknown word \"jump\" left out\n"
              "rec/input.txt:4: unknown word \"fly\" left out\n"
              "rec/input.txt:5: \"move\" needs two numbers; left out\n"
              "rec/input.txt:7: unknown word \"F10\" left out\n");
    ASSERT_EQ(input.stepCount(), 7);
    EXPECT_EQ(input.step(1).keys, (std::vector<int>{'W'}));
    EXPECT_EQ(input.step(3).keys, (std::vector<int>{pw::VK_LEFT}));
    EXPECT_FALSE(input.step(4).move || input.step(5).move);
    EXPECT_EQ(input.step(5).keys, (std::vector<int>{'W'}));  // the move's words are not keys
}

// Huge, negative and non-finite positions: held at the layout's edge (said once), or left out
// when not a number; a word of control bytes is shown without them.
TEST(RecordedInput, PointerExtremesAreHeldAtTheLayoutsEdge)
{
    RecordedInput input;
    const std::string said = parseSaying(input,
                                         "move -5 -100000\nmove 1e30 99999999999\nmove 1e999 -1e999\nmove nan 3\n"
                                         "move 0 719.5\nmove 1279 0\nx\x01y\n",
                                         "p.txt");
    EXPECT_EQ(said,
              "p.txt:1: pointer position -5 -100000 is outside the 1280 x 720 layout; held at its edge\n"
              "p.txt:4: \"move\" needs two numbers; left out\n"
              "p.txt:7: unknown word \"x?y\" left out\n");
    const float expected[][2] = {{0, 0}, {1279, 719}, {1279, 0}, {-1, -1}, {0, 719}, {1279, 0}};
    for (int i = 0; i < 6; ++i) {
        SCOPED_TRACE(i);
        if (expected[i][0] < 0) {
            EXPECT_FALSE(input.step(i).move);
            EXPECT_TRUE(input.step(i).keys.empty());
            continue;
        }
        ASSERT_TRUE(input.step(i).move);
        EXPECT_FLOAT_EQ(input.step(i).x, expected[i][0]);
        EXPECT_FLOAT_EQ(input.step(i).y, expected[i][1]);
    }
}

// The mouse's other buttons, the focus and the pads: each line's words become that step's input.
TEST(RecordedInput, ButtonsFocusAndPadWordsBecomeTheStepsInput)
{
    namespace pi = plat::input;
    RecordedInput input;
    const std::string said = parseSaying(input,
                                         "rpress mpress blur\n"
                                         "rrelease mrelease focus\n"
                                         "pad1.plug pad4.plug\n"
                                         "pad1.a pad1.dup pad1.a pad4.start pad4.back pad4.ls pad4.rs\n"
                                         "pad2.b pad2.x pad2.y pad2.lb pad2.rb pad2.ddown pad2.dleft pad2.dright\n"
                                         "pad1.lt=0.25 pad1.rt=1 pad1.lstick=0.5,-1 pad1.rstick=-0.75,0.125\n"
                                         "pad3.lt=2 pad3.rstick=-9,1e999 pad3.lstick=nan,0 pad3.rt= pad3.lstick=1\n"
                                         "pad1.unplug pad5.a pad0.a pad1.z pad1.lt pad1.a=1 pad.a pad1a\n",
                                         "pads.txt");
    EXPECT_EQ(said,
              "pads.txt:7: \"pad3.lt=2\" is outside its range; held at its end\n"
              "pads.txt:7: \"pad3.lstick=nan,0\" needs numbers; left out\n"
              "pads.txt:8: unknown word \"pad5.a\" left out\n"
              "pads.txt:8: unknown word \"pad0.a\" left out\n"
              "pads.txt:8: unknown word \"pad1.z\" left out\n"
              "pads.txt:8: unknown word \"pad1.lt\" left out\n"
              "pads.txt:8: unknown word \"pad1.a=1\" left out\n"
              "pads.txt:8: unknown word \"pad.a\" left out\n"
              "pads.txt:8: unknown word \"pad1a\" left out\n");
    ASSERT_EQ(input.stepCount(), 8);
    const RecordedStep& s0 = input.step(0);
    EXPECT_TRUE(s0.rightPress && s0.middlePress && s0.blur);
    EXPECT_FALSE(s0.press || s0.release || s0.rightRelease || s0.middleRelease || s0.focus);
    const RecordedStep& s1 = input.step(1);
    EXPECT_TRUE(s1.rightRelease && s1.middleRelease && s1.focus);
    EXPECT_FALSE(s1.rightPress || s1.middlePress || s1.blur);

    EXPECT_TRUE(input.step(2).pads[0].plug && input.step(2).pads[3].plug);
    EXPECT_FALSE(input.step(2).pads[1].plug || input.step(2).pads[2].plug || input.step(2).pads[0].unplug);
    EXPECT_EQ(input.step(3).pads[0].buttons, pi::XINPUT_GAMEPAD_A | pi::XINPUT_GAMEPAD_DPAD_UP);
    EXPECT_EQ(input.step(3).pads[3].buttons, pi::XINPUT_GAMEPAD_START | pi::XINPUT_GAMEPAD_BACK |
                                                 pi::XINPUT_GAMEPAD_LEFT_THUMB | pi::XINPUT_GAMEPAD_RIGHT_THUMB);
    EXPECT_EQ(input.step(4).pads[1].buttons,
              pi::XINPUT_GAMEPAD_B | pi::XINPUT_GAMEPAD_X | pi::XINPUT_GAMEPAD_Y | pi::XINPUT_GAMEPAD_LEFT_SHOULDER |
                  pi::XINPUT_GAMEPAD_RIGHT_SHOULDER | pi::XINPUT_GAMEPAD_DPAD_DOWN | pi::XINPUT_GAMEPAD_DPAD_LEFT |
                  pi::XINPUT_GAMEPAD_DPAD_RIGHT);
    EXPECT_EQ(input.step(4).pads[0].buttons, 0);  // not listed: at rest

    const RecordedPad& analog = input.step(5).pads[0];
    EXPECT_FLOAT_EQ(analog.leftTrigger, 0.25f);
    EXPECT_FLOAT_EQ(analog.rightTrigger, 1.0f);
    EXPECT_FLOAT_EQ(analog.leftX, 0.5f);
    EXPECT_FLOAT_EQ(analog.leftY, -1.0f);
    EXPECT_FLOAT_EQ(analog.rightX, -0.75f);
    EXPECT_FLOAT_EQ(analog.rightY, 0.125f);
    const RecordedPad& held = input.step(6).pads[2];  // out of range: held at the end
    EXPECT_FLOAT_EQ(held.leftTrigger, 1.0f);
    EXPECT_FLOAT_EQ(held.rightX, -1.0f);
    EXPECT_FLOAT_EQ(held.rightY, 1.0f);
    EXPECT_FLOAT_EQ(held.rightTrigger, 0.0f);  // no number: left out
    EXPECT_FLOAT_EQ(held.leftX, 0.0f);
    EXPECT_FLOAT_EQ(held.leftY, 0.0f);
    EXPECT_TRUE(input.step(7).pads[0].unplug);
    EXPECT_EQ(input.step(7).pads[0].buttons, 0);
    EXPECT_FLOAT_EQ(input.step(7).pads[0].leftTrigger, 0.0f);
}

TEST(RecordedInput, AFileThatCannotBeReadIsSaid)
{
    ozra_test::TempFolder folder;
    RecordedInput input;
    for (const std::string& path : {folder.file("missing.txt"), folder.path()}) {
        testing::internal::CaptureStdout();
        EXPECT_FALSE(input.load(path));
        const std::string said = testing::internal::GetCapturedStdout();
        EXPECT_EQ(said, path + (path == folder.path() ? ": recorded input not played (it is a folder)\n"
                                                      : ": recorded input not played (the file cannot be read)\n"));
    }
    std::ofstream(folder.file("in.txt")) << "w\nw\n";
    ASSERT_TRUE(input.load(folder.file("in.txt")));
    EXPECT_EQ(input.stepCount(), 2);
}

// The waits and shots: a wait takes the rest of its line (a menu path may hold blanks), a shot its
// file (each of two on a line); the line's other words are played; a wait or a shot without what it needs is said once and
// left out with its words.
TEST(RecordedInput, WaitsAndShotsTakeTheirWordsAndTheRestOfTheLinePlays)
{
    RecordedInput input;
    const std::string said = parseSaying(input,
                                         "enter wait shown main/T_BUTTON play\nshot s/a.png shot s/b.png wait module MenuModul\n"
                                         "shot\nshot a.jpg w\nwait\nenter wait later x\nwait shown\n",
                                         "f.input");
    EXPECT_EQ(said,
              "f.input:3: \"shot\" needs a .png file name; left out\n"
              "f.input:4: unknown word \"a.jpg\" left out\n"
              "f.input:5: \"wait\" needs \"shown <path>\" or \"module <name>\"; left out\n");
    ASSERT_EQ(input.stepCount(), 7);
    EXPECT_EQ(input.step(0).wait, RecordedStep::Wait::kShown);
    EXPECT_EQ(input.step(0).waitFor, "main/T_BUTTON play");
    EXPECT_EQ(input.step(0).keys, (std::vector<int>{pw::VK_RETURN}));
    EXPECT_EQ(input.step(1).wait, RecordedStep::Wait::kModule);
    EXPECT_EQ(input.step(1).waitFor, "MenuModul");
    EXPECT_EQ(input.step(1).shots, (std::vector<std::string>{"s/a.png", "s/b.png"}));
    EXPECT_TRUE(input.step(3).shots.empty());
    EXPECT_EQ(input.step(3).keys, (std::vector<int>{'W'}));
    EXPECT_EQ(input.step(5).keys, (std::vector<int>{pw::VK_RETURN}));
    for (int index : {2, 4, 5, 6}) EXPECT_EQ(input.step(index).wait, RecordedStep::Wait::kNone) << index;
}

// A line with a wait is held while it is not met and plays once it is; a line without a wait plays
// without asking. Held kMaxWaitSteps steps, it gives up, said once with the file and the line.
TEST(RecordedInput, AWaitHoldsItsLineUntilMetOrGivesUpAfterItsLongestHold)
{
    RecordedInput input;
    input.parse("-\nwait shown hud\nwait module Level\n", "run.input");
    int asked = 0;
    bool shown = false;
    const auto met = [&](const RecordedStep& line) {
        ++asked;
        return line.wait == RecordedStep::Wait::kShown && line.waitFor == "hud" && shown;
    };
    EXPECT_EQ(input.checkWait(0, met), RecordedWaitResult::kPlay);
    EXPECT_EQ(asked, 0);
    for (int i = 0; i < 10; ++i) EXPECT_EQ(input.checkWait(1, met), RecordedWaitResult::kHold);
    shown = true;
    EXPECT_EQ(input.checkWait(1, met), RecordedWaitResult::kPlay);

    testing::internal::CaptureStdout();
    RecordedWaitResult last = RecordedWaitResult::kPlay;
    int held = 0;
    for (int i = 0; i < RecordedInput::kMaxWaitSteps + 5; ++i) {
        last = input.checkWait(2, met);
        held += last == RecordedWaitResult::kHold;
    }
    const std::string said = testing::internal::GetCapturedStdout();
    EXPECT_EQ(last, RecordedWaitResult::kGiveUp);
    EXPECT_EQ(held, RecordedInput::kMaxWaitSteps - 1);
    EXPECT_EQ(said, "run.input:3: waited 3000 steps for the module Level; the playing ends\n");
}

// A key listed on consecutive lines is down from the first to the step after the last, through
// the window thread and the input pump; a run longer than the file lets go of everything.
TEST_F(RecordedInputSendTest, KeysListedOnConsecutiveLinesAreHeld)
{
    RecordedInput input;
    testing::internal::CaptureStdout();
    input.parse("w\nw shift\nw\n-\nf\n", "in.txt");
    testing::internal::GetCapturedStdout();
    const struct {
        uint8_t w, shift, f;
    } expected[] = {{1, 0, 0}, {1, 1, 0}, {1, 0, 0}, {0, 0, 0}, {0, 0, 1}, {0, 0, 0}, {0, 0, 0}};
    int wDowns = 0;
    for (int i = 0; i < 7; ++i) {
        SCOPED_TRACE(i);
        play(input, i);
        EXPECT_EQ(keyDown('W'), expected[i].w);
        EXPECT_EQ(keyDown(pw::VK_SHIFT), expected[i].shift);
        EXPECT_EQ(keyDown('F'), expected[i].f);
        EXPECT_EQ(pw::getAsyncKeyState('W') != 0, expected[i].w == 1);
        if (keyDown('W') && !keyDownBefore('W')) ++wDowns;
    }
    EXPECT_EQ(wDowns, 1);
    EXPECT_TRUE(input.heldKeys().empty());
}

// The pointer is scaled from the layout to the client area; extremes stay inside it, and the
// button goes down and up where the pointer is.
TEST_F(RecordedInputSendTest, PointerPositionsAreScaledAndStayInTheWindow)
{
    RecordedInput input;
    testing::internal::CaptureStdout();
    input.parse("move 640 360\nmove -99999 1e30 press\nrelease\nmove 1e999 1e999\n", "in.txt");
    testing::internal::GetCapturedStdout();
    input.setClientSize(640, 360);
    const struct {
        int x, y;
        uint8_t buttons;
    } expected[] = {{320, 180, 0}, {0, 359, 1}, {0, 359, 0}, {639, 359, 0}};
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        play(input, i);
        EXPECT_EQ(cursorState().lastX, expected[i].x);
        EXPECT_EQ(cursorState().lastY, expected[i].y);
        EXPECT_EQ(cursorState().trackedButtons, expected[i].buttons);
    }
}

// In a window of another shape than the picture's the layout is the picture's, inside the bars:
// the same layout point lands on the same spot of the picture.
TEST_F(RecordedInputSendTest, PointerPositionsAreScaledIntoThePictureBetweenTheBars)
{
    RecordedInput input;
    testing::internal::CaptureStdout();
    input.parse("move 0 0\nmove 640 360\nmove 1279 719\n", "in.txt");
    testing::internal::GetCapturedStdout();
    const struct {
        int x, y, width, height;  // the picture in the window
        int expected[3][2];
    } pictures[] = {
        {0, 60, 640, 360, {{0, 60}, {320, 240}, {639, 419}}},   // 640 x 480: bars above and below
        {80, 0, 480, 270, {{80, 0}, {320, 135}, {559, 269}}},  // 640 x 270: bars left and right
    };
    for (const auto& p : pictures) {
        SCOPED_TRACE(p.x);
        input.setPicture(p.x, p.y, p.width, p.height);
        for (int i = 0; i < 3; ++i) {
            SCOPED_TRACE(i);
            play(input, i);
            EXPECT_EQ(cursorState().lastX, p.expected[i][0]);
            EXPECT_EQ(cursorState().lastY, p.expected[i][1]);
        }
    }
}

// The right and middle buttons go down and up where the pointer is; a pad plugged in by the file
// reads its buttons, triggers and sticks as the engine's pad (y down in the engine's pairs) while
// they are listed, and unplugging it empties its slot.
TEST_F(RecordedInputSendTest, OtherButtonsAndPadsReachTheTables)
{
    plat::input::resetVirtualPads();
    RecordedInput input;
    testing::internal::CaptureStdout();
    input.parse("move 640 360 rpress\nmpress\nrrelease\nmrelease pad2.plug\n"
                "pad2.a pad2.ddown pad2.lt=0.5 pad2.rstick=0.5,1\npad2.a\npad2.unplug\n",
                "in.txt");
    testing::internal::GetCapturedStdout();
    input.setClientSize(640, 360);
    const uint8_t buttons[] = {2, 6, 4};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        play(input, i);
        EXPECT_EQ(cursorState().trackedButtons, buttons[i]);
    }
    now += 2'000'000;  // an absent pad is looked for once a second
    play(input, 3);
    EXPECT_TRUE(input.padPlugged(2));
    EXPECT_EQ(deviceId(1), 3);  // user index 1 takes device slot 1
    play(input, 4);
    EXPECT_EQ(deviceValue(1, 9), 1.0f);
    EXPECT_EQ(deviceValue(1, 5), 1.0f);
    EXPECT_NEAR(deviceValue(1, 18), 0.5f, 0.01f);
    float x = 0, y = 0;
    deviceAxisPair(1, 30, &x, &y);
    EXPECT_NEAR(x, 0.5f, 1e-3);
    EXPECT_NEAR(y, -1.0f, 1e-3);  // up in the file, up-negative in the engine's pair
    play(input, 5);
    EXPECT_EQ(deviceValue(1, 9), 1.0f);
    EXPECT_EQ(deviceValue(1, 5), 0.0f);
    EXPECT_EQ(deviceValue(1, 18), 0.0f);
    deviceAxisPair(1, 30, &x, &y);
    EXPECT_EQ(x, 0.0f);
    play(input, 6);
    EXPECT_FALSE(input.padPlugged(2));
    EXPECT_EQ(deviceId(1), 0);
    EXPECT_TRUE(plat::input::virtualPadRumble(1).plugged);
    plat::input::resetVirtualPads();
}

// Without a window thread to take them, the wait for a step's events ends instead of hanging.
TEST(RecordedInputNoThread, TheWaitEndsWhenNoWindowThreadTakesTheEvents)
{
    plat::startPlatform(plat::Backends::Headless);
    pw::null::reset();
    ASSERT_TRUE(pw::registerClass("render", &pw::defWindowProc));
    pw::Window* window = pw::createWindow("render", "", 0, 0, 0, 64, 36);
    RecordedInput input;
    input.parse("w\n", "in.txt");
    input.sendStep(window, 0);
    EXPECT_FALSE(pw::waitForSystemEvents(10));
    pw::null::reset();
}
