/*
 * Drives one KeyboardAndMouseInstance with queued key and pointer events and checks what its
 * queries answer. An event counts only once pumpInput has taken it in, and a second pump with
 * nothing queued turns a fresh press into a held one, which is how the tests tell the two apart.
 * Tests of the cursor and of menu repeat go through step(), which also updates the controller;
 * those of plain key and button queries pump alone. Table-driven tests reset the input layer
 * before each row, while the controller itself lives through the whole test.
 */
#include "game/player/keyboard_and_mouse_controller.h"

#include "tests/game/player/controller_fixture.h"

using namespace Ozra;
using ozra_test_player::kAspect;
namespace pw = plat::win;

namespace {

class KeyboardAndMouseTest : public ozra_test_player::ControllerTest {
protected:
    // One game step. The pump comes first so that update() works on this step's events rather than
    // the last step's.
    void step()
    {
        pumpInput();
        km.update();
    }

    // Declared before km, which keeps a pointer to it: members are built in this order and
    // destroyed in reverse.
    KeyboardAndMouseController type;
    KeyboardAndMouseInstance km{&type};
};

}  // namespace

TEST_F(KeyboardAndMouseTest, RelativeCursorSumsMovementTimesSensitivityAndStopsAtTheEdges)
{
    // The factor is 0.5 + 2.5 x value / 100, so 50 gives 1.75. INVERT_Y leaves the cursor alone:
    // moving up still makes y negative below.
    km.applySettings({{"SENSITIVITY", 50}, {"INVERT_Y", 1}});
    EXPECT_FLOAT_EQ(km.sensitivity, 1.75f);
    // Half the window height, 360 pixels, is one cursor unit on both axes: 72 / 360 = 0.2 and 36 /
    // 360 = 0.1.
    pointer(640, 360, 72, -36, 0);  // 0.2 right, 0.1 up
    step();
    EXPECT_NEAR(km.cursor.x, 0.2f * 1.75f, 1e-5);
    EXPECT_NEAR(km.cursor.y, -0.1f * 1.75f, 1e-5);
    // 2000 / 360 x 1.75 is about 9.7 units, far past both edges from any starting point.
    pointer(640, 360, 2000, -2000, 0);
    step();
    EXPECT_FLOAT_EQ(km.cursor.x, kAspect);
    EXPECT_FLOAT_EQ(km.cursor.y, -1.0f);
    pointer(640, 360, -3000, 3000, 0);
    step();
    EXPECT_FLOAT_EQ(km.cursor.x, -kAspect);
    EXPECT_FLOAT_EQ(km.cursor.y, 1.0f);
    // No movement this step: the cursor stays.
    step();
    EXPECT_FLOAT_EQ(km.cursor.x, -kAspect);
}

TEST_F(KeyboardAndMouseTest, AbsoluteCursorIsPointerZeroUnclamped)
{
    km.enableAbsoluteCursor();
    // (1500 - 640) / 360 is about 2.39, against an edge at 1.78.
    pointer(1500, 700, 300, 300, 0);  // right of the picture: x past 16/9
    step();
    EXPECT_EQ(km.cursor.x, pointerX(0));
    EXPECT_EQ(km.cursor.y, pointerY(0));
    EXPECT_GT(km.cursor.x, kAspect);
}

TEST_F(KeyboardAndMouseTest, SensitivitySettingScalesFromHalfToThree)
{
    for (auto [value, factor] : {std::pair{0, 0.5f}, {50, 1.75f}, {100, 3.0f}}) {
        km.applySettings({{"SENSITIVITY", value}, {"OTHER", 7}});
        EXPECT_FLOAT_EQ(km.sensitivity, factor) << value;
    }
}

TEST_F(KeyboardAndMouseTest, WeaponActionsFollowTheLayout)
{
    // Button bits as the pointer event carries them. Layouts 1 and 2 swap bits 2 and 4 between
    // actions 1 and 2; bit 1 is action 0 in both. The R key also gives action 2 in either layout,
    // and the numbers 9 and -1 answer false.
    enum : uint8_t { L = 1, R = 2, M = 4 };
    const struct {
        int layout;
        uint8_t buttons;
        int keyCode;  // 0: none
        int action;
        bool down;
    } cases[] = {
        {1, L, 0, 0, true},    {2, L, 0, 0, true},   {1, M, 0, 1, true},   {1, R, 0, 1, false},
        {2, R, 0, 1, true},    {2, M, 0, 1, false},  {1, R, 0, 2, true},   {2, M, 0, 2, true},
        {2, R, 0, 2, false},   {1, 0, 'R', 2, true}, {2, 0, 'R', 2, true}, {1, 0, 'G', 3, true},
        {1, 0, 'F', 4, true},  {1, 0, 'Q', 5, true}, {1, 0, '1', 6, true}, {1, 0, '2', 7, true},
        {1, 0, '3', 8, true},  {1, 0, '3', 9, false}, {1, L, 0, -1, false},
    };
    for (const auto& c : cases) {
        // Without this, keys and buttons held by the previous row would still be down.
        resetInputForTests();
        km.layout = c.layout;
        pointer(640, 360, 0, 0, c.buttons);
        if (c.keyCode) key(c.keyCode, true);
        pumpInput();
        SCOPED_TRACE(testing::Message() << "layout " << c.layout << " buttons " << int(c.buttons) << " key "
                                        << c.keyCode << " action " << c.action);
        EXPECT_EQ(km.weaponActionDown(c.action), c.down);
        EXPECT_FALSE(km.weaponActionWasDown(c.action));
        pumpInput();  // nothing changes: now down before too
        EXPECT_EQ(km.weaponActionWasDown(c.action), c.down);
    }
}

TEST_F(KeyboardAndMouseTest, DirectionNeedsTheOtherThreeKeysUp)
{
    key('D', true);
    pumpInput();
    EXPECT_TRUE(km.directionPressed(3));
    EXPECT_TRUE(km.anyDirectionPressed());
    EXPECT_FALSE(km.directionPressed(1));
    EXPECT_FALSE(km.directionPressed(0));
    key('W', true);
    pumpInput();
    EXPECT_FALSE(km.directionPressed(1));  // D is still down
    EXPECT_TRUE(km.anyDirectionPressed());
    // Unlike directionPressed, this holds for D even with W down.
    EXPECT_TRUE(km.coverRightHeld());
    EXPECT_FALSE(km.coverLeftHeld());
}

TEST_F(KeyboardAndMouseTest, MenuArrowRepeatsAndTheLetterAnswersWhenTheArrowDoesNot)
{
    key(kKeyDownArrow, true);
    std::string answers;
    for (int i = 0; i < 16; ++i) {
        step();
        answers += km.menuDown() ? '1' : '.';
    }
    // The press answers on step 0, steps 1 to 12 wait out the delay, and from step 13 on each step
    // answers.
    EXPECT_EQ(answers, "1............111");
    // The arrow goes up and the letter down in the same pump, so the next answer can come only
    // from the letter.
    key(kKeyDownArrow, false);
    key('S', true);
    step();
    EXPECT_TRUE(km.menuDown());
    step();
    EXPECT_FALSE(km.menuDown());
    EXPECT_FALSE(km.menuUp());
}

TEST_F(KeyboardAndMouseTest, PressesAndReleases)
{
    const struct {
        int code;
        bool (KeyboardAndMouseInstance::*query)();
    } cases[] = {
        {'E', &KeyboardAndMouseInstance::ragePressed},
        {pw::VK_RETURN, &KeyboardAndMouseInstance::acceptPressed},
        {pw::VK_RETURN, &KeyboardAndMouseInstance::action1Pressed},
        {pw::VK_BACK, &KeyboardAndMouseInstance::backPressed},
        {'T', &KeyboardAndMouseInstance::tutorialClosePressed},
        {pw::VK_ESCAPE, &KeyboardAndMouseInstance::pausePressed},
        {pw::VK_F1, &KeyboardAndMouseInstance::debugKey1},
    };
    for (const auto& c : cases) {
        resetInputForTests();
        key(c.code, true);
        pumpInput();
        EXPECT_TRUE((km.*c.query)()) << c.code;
        pumpInput();  // held: no longer a press
        EXPECT_FALSE((km.*c.query)()) << c.code;
    }
    EXPECT_FALSE(km.action2Pressed());

    // Top centre of the 1280 x 720 window, which is (0, -1) in cursor units. x and y start at 9, a
    // value no click here gives, so the checks prove they were written.
    pointer(640, 0, 0, 0, 1);
    pumpInput();
    float x = 9, y = 9;
    EXPECT_TRUE(km.pointerClicked(x, y));
    EXPECT_FLOAT_EQ(x, 0.0f);
    EXPECT_FLOAT_EQ(y, -1.0f);
    EXPECT_TRUE(km.fireHeld());
    pointer(640, 360, 0, 0, 0);
    pumpInput();
    EXPECT_TRUE(km.pointerReleased());
    EXPECT_FALSE(km.pointerClicked(x, y));
    EXPECT_FLOAT_EQ(y, 0.0f);  // written all the same
}

TEST_F(KeyboardAndMouseTest, DebugKeysAndVectors)
{
    // Only the '0' key, number 3, answers for as long as it is held; the others answer on the
    // press alone.
    const struct {
        int n;
        int code;
        bool onHold;  // still true on the step after the press
    } cases[] = {{2, pw::VK_F1 + 2, false}, {3, '0', true}, {4, pw::VK_F1 + 4, false}, {5, pw::VK_F1 + 7, false},
                 {6, 'Z', false}, {7, 'X', false}, {8, pw::VK_PAUSE, false}, {9, pw::VK_END, false},
                 {10, pw::VK_F1 + 1, false}, {11, pw::VK_F1 + 3, false}, {12, 186, false}};
    for (const auto& c : cases) {
        resetInputForTests();
        key(c.code, true);
        pumpInput();
        EXPECT_TRUE(km.debugKey(c.n)) << c.n;
        pumpInput();
        EXPECT_EQ(km.debugKey(c.n), c.onHold) << c.n;
    }
    resetInputForTests();
    key(kKeyRightArrow, true);
    key(kKeyUpArrow, true);
    key('I', true);
    pumpInput();
    float x, y;
    km.moveVector(x, y);
    EXPECT_EQ(x, 0.5f);
    EXPECT_EQ(y, -0.5f);
    EXPECT_EQ(km.analogValue1(), 0.25f);
    EXPECT_EQ(km.analogValue2(), 0.0f);
    // Set directly, with no update in between. x stays 0.2 in both calls yet its answer goes from
    // 0 to 0.1 when y passes from -0.29 to -0.4, so the dead zone is left by both axes together,
    // not each on its own. Outside it the answer is half the cursor.
    km.cursor.x = 0.2f;
    km.cursor.y = -0.29f;
    km.lookVector(x, y);
    EXPECT_EQ(x, 0.0f);
    EXPECT_EQ(y, 0.0f);
    km.cursor.y = -0.4f;
    km.lookVector(x, y);
    EXPECT_FLOAT_EQ(x, 0.1f);
    EXPECT_FLOAT_EQ(y, -0.2f);
}
