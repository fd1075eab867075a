/*
 * Tests how a pad turns sticks, triggers and buttons into cursor moves, snapping to targets, menu
 * and weapon answers, and rumble. The fixture builds a pad on slot 0; a test feeds it device
 * values, pumps the input layer and, where the cursor, snapping or menu repeats matter, runs the
 * pad's update, then compares the pad's answers with expected ones. Device values stay until they
 * are set again or the input is reset, while the cursor, snap lock and settings live in the pad,
 * so a case that must start clean resets one, the other or both.
 */
#include "game/player/pad_x360_controller.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "tests/game/player/controller_fixture.h"

using namespace Ozra;
using ozra_test_player::kAspect;
namespace pn = plat::input::null;
using Pad = PadX360Instance;

namespace {

// Building a pad reads the controller config file, so a test that writes its own config has to
// call make() again afterwards. Tests also call make() between cases to drop the cursor, snap lock
// and rumble left by the previous case.
class PadTest : public ozra_test_player::ControllerTest {
protected:
    void SetUp() override
    {
        ControllerTest::SetUp();
        make();
    }
    // A pad on device slot 0 with the profile's default settings (auto snap).
    void make()
    {
        p = std::make_unique<Pad>(&type);
        p->deviceSlot = 0;
        p->applySettings({{"SENSITIVITY", 50}, {"INVERT_Y", 2}, {"SNAP", 1}, {"VIBRA", 1}});
        // Must follow applySettings(): SENSITIVITY 50 sets the factor to 1.75, which would throw
        // off the expected cursor moves.
        p->sensitivity = 1.0f;  // round numbers in the cursor maths below
    }
    // Pumping comes first so that update() works on the values just set with pad() or press(); the
    // other way round the cursor would lag one step behind the stick.
    void step()
    {
        pumpInput();
        p->update();
    }
    void press(int code, bool down) { pad(code, {down ? 1.0f : 0.0f}); }

    // Declared before p because the pad is built with a pointer to it: members are destroyed in
    // reverse order, so the pad goes first.
    PadX360Controller type;
    std::unique_ptr<Pad> p;
};

}  // namespace

TEST_F(PadTest, StickPassesBothAxesOnceEitherLeavesTheDeadZone)
{
    // Layout 1 aims with the right stick; the cursor goes along the linear part by 2 x |cubic|.
    const struct {
        // The move is the stick's unit direction times twice the length of (x^3, y^3). For (0.1,
        // 0.5) the direction is (0.196, 0.981) and the cubic length 0.125, so the move is 0.196 x
        // 0.25 = 0.049 and 0.981 x 0.25 = 0.245.
        float x, y;
        float moveX, moveY;
    } cases[] = {
        {0.1f, 0.5f, 0.0490306f, 0.2451530f},  // y counts, so x = 0.1 moves too
        {0.1f, 0.1f, 0.0f, 0.0f},
        {-0.5f, 0.1f, -0.2451530f, 0.0490306f},
        {0.15f, -0.15f, 0.0f, 0.0f},           // on the dead zone's edge: still inside
    };
    for (const auto& c : cases) {
        resetInputForTests();
        // Moves add up in the cursor, so it starts at the origin and its position after one step
        // is the move itself.
        p->cursor = {};
        pad(Pad::kRightStick, {c.x, c.y});
        step();
        EXPECT_NEAR(p->cursor.x, c.moveX, 1e-5) << c.x << "," << c.y;
        EXPECT_NEAR(p->cursor.y, c.moveY, 1e-5) << c.x << "," << c.y;
    }
}

TEST_F(PadTest, LayoutChoosesTheAimAndCoverSticks)
{
    // Both sticks are deflected at once, the left one to the left and the right one down, so the
    // axis that moves and the sector that answers show which stick a layout gave each role.
    const struct {
        int layout;
        float cursorX, cursorY;  // sign of the move
        bool left, down;
    } cases[] = {
        {1, 0, 1, true, false},   // aims right stick (pushed down), covers left stick (pushed left)
        {2, -1, 0, false, true},  // aims left stick, covers right stick
        {3, 0, 0, false, false},  // neither
    };
    for (const auto& c : cases) {
        resetInputForTests();
        p->cursor = {};
        p->layout = c.layout;
        pad(Pad::kLeftStick, {-1.0f, 0.0f});
        pad(Pad::kRightStick, {0.0f, 0.8f});
        step();
        SCOPED_TRACE(c.layout);
        // Reduces the move to -1, 0 or 1, so the table states directions and does not depend on
        // the cursor speed.
        EXPECT_EQ((p->cursor.x > 0) - (p->cursor.x < 0), c.cursorX);
        EXPECT_EQ((p->cursor.y > 0) - (p->cursor.y < 0), c.cursorY);
        EXPECT_EQ(p->coverLeftHeld(), c.left);
        EXPECT_EQ(p->coverDownHeld(), c.down);
        EXPECT_FALSE(p->coverRightHeld());
    }
}

TEST_F(PadTest, CoverSectors)
{
    // Past the half deflection the larger axis decides: (-0.4, 0.2) has length 0.447 and gives
    // nothing, (-0.7, 0.6) is left because 0.7 > 0.6, and (0.7, 0.72) is down by a small margin.
    const struct {
        float x, y;
        bool left, right, down;
    } cases[] = {
        {-1, 0, true, false, false},  {1, 0, false, true, false},      {0, 1, false, false, true},
        {0, -1, false, false, false},  // no up sector
        {-0.4f, 0.2f, false, false, false},  // inside the half-deflection circle
        {-0.7f, 0.6f, true, false, false},   // within 45 degrees of left
        {-0.6f, 0.7f, false, false, true},   // past 45 degrees: down
        {0.3f, -0.6f, false, false, false},  // up-ish: no sector
        {0.7f, 0.72f, false, false, true},
    };
    for (const auto& c : cases) {
        // Each call sets both axes, so no reset is needed between cases. There is no update()
        // either: the cover queries answer straight from the pumped input.
        pad(Pad::kLeftStick, {c.x, c.y});
        pumpInput();
        EXPECT_EQ(p->coverLeftHeld(), c.left) << c.x << "," << c.y;
        EXPECT_EQ(p->coverRightHeld(), c.right) << c.x << "," << c.y;
        EXPECT_EQ(p->coverDownHeld(), c.down) << c.x << "," << c.y;
    }
}

TEST_F(PadTest, HeldMenuDirectionRepeatsAfterPointFourSecondsThenEveryStep)
{
    const struct {
        int code;
        std::initializer_list<float> on, off;
        bool (Pad::*query)();
    } sources[] = {
        {Pad::kPadDown, {1.0f}, {0.0f}, &Pad::menuDown},
        {Pad::kLeftStick, {0.0f, 0.7f}, {0.0f, 0.0f}, &Pad::menuDown},
        {Pad::kLeftStick, {0.0f, -0.6f}, {0.0f, 0.0f}, &Pad::menuUp},
        {Pad::kLeftStick, {-0.61f, 0.0f}, {0.0f, 0.0f}, &Pad::menuLeft},
        {Pad::kPadRight, {1.0f}, {0.0f}, &Pad::menuRight},
    };
    for (const auto& s : sources) {
        // A fresh pad for each source, so that the repeat of the previous direction cannot shift
        // the pattern of this one.
        make();
        resetInputForTests();
        pad(s.code, s.on);
        std::string answers;
        for (int i = 0; i < 16; ++i) {
            step();
            answers += ((*p).*s.query)() ? '1' : '.';
        }
        // One character per step: true on the step of the press, silent for twelve steps, then
        // true on the fourteenth, fifteenth and sixteenth.
        EXPECT_EQ(answers, "1............111") << s.code;
        pad(s.code, s.off);
        // The release ends the repeat at the next step, although the query was still answering
        // true on the step before.
        step();
        EXPECT_FALSE(((*p).*s.query)()) << s.code;
    }
    // Only beyond 0.6 counts as a direction on the stick.
    resetInputForTests();
    // Exactly 0.6 is not yet a direction, while the -0.61 in the table above is.
    pad(Pad::kLeftStick, {0.6f, 0.5f});
    step();
    EXPECT_FALSE(p->menuRight());
    EXPECT_FALSE(p->menuDown());
}

TEST_F(PadTest, ReservedFaceButtonsStopTheirWeaponActionsButNotTheMenu)
{
    // The last two columns are the expected answers with the reservation off and on. Weapon action
    // 2 sits on both X and the right shoulder, so reserving takes it from X only; A stops
    // answering for rage but still accepts.
    const struct {
        int code;
        int action;  // weapon action, or -1
        bool (Pad::*query)();
        bool free, reserved;
    } cases[] = {
        {Pad::kButtonX, 2, nullptr, true, false},        {Pad::kRightShoulder, 2, nullptr, true, true},
        {Pad::kButtonB, 3, nullptr, true, false},        {Pad::kButtonY, 5, nullptr, true, false},
        {Pad::kButtonA, -1, &Pad::ragePressed, true, false},
        {Pad::kButtonA, -1, &Pad::acceptPressed, true, true},
        {Pad::kButtonA, -1, &Pad::action1Pressed, true, true},
        {Pad::kButtonX, -1, &Pad::action2Pressed, true, true},
        {Pad::kButtonY, -1, &Pad::action3Pressed, true, true},
        {Pad::kButtonB, -1, &Pad::backPressed, true, true},
        {Pad::kButtonX, -1, &Pad::anyDirectionPressed, true, true},
        {Pad::kStart, -1, &Pad::pausePressed, true, true},
        {Pad::kBack, -1, &Pad::tutorialClosePressed, true, true},
        {Pad::kRightTrigger, 0, nullptr, true, true},    {Pad::kLeftShoulder, 1, nullptr, true, true},
        {Pad::kPadDown, 4, nullptr, true, true},         {Pad::kPadRight, 6, nullptr, true, true},
        {Pad::kPadLeft, 7, nullptr, true, true},         {Pad::kPadUp, 8, nullptr, true, true},
    };
    for (bool reserved : {false, true}) {
        for (const auto& c : cases) {
            // Lets go of the button of the case before, so that one button is down at a time and
            // its press is a new one.
            resetInputForTests();
            p->setFaceButtonsReserved(reserved);
            press(c.code, true);
            pumpInput();
            const bool answer = c.query ? ((*p).*c.query)() : p->weaponActionDown(c.action);
            EXPECT_EQ(answer, reserved ? c.reserved : c.free)
                << "code " << c.code << " action " << c.action << " reserved " << reserved;
        }
    }
    // X still answers direction 4 while reserved; a second face button held spoils it.
    resetInputForTests();
    p->setFaceButtonsReserved(true);
    press(Pad::kButtonX, true);
    pumpInput();
    EXPECT_TRUE(p->directionPressed(4));
    EXPECT_FALSE(p->directionPressed(1));
    resetInputForTests();
    // Both buttons go down in the same pump, so X is newly pressed here too and the second button
    // alone makes the answer false.
    press(Pad::kButtonY, true);
    press(Pad::kButtonX, true);
    pumpInput();
    EXPECT_FALSE(p->directionPressed(4));
}

TEST_F(PadTest, TriggersAndPreviousStep)
{
    pad(Pad::kRightTrigger, {0.4f});
    pad(Pad::kLeftTrigger, {0.8f});
    pumpInput();
    // Action 0 already counts the trigger as down at 0.4, a position where fireHeld() still says
    // no. The earlier state is false because nothing was held before this pump.
    EXPECT_TRUE(p->weaponActionDown(0));
    EXPECT_FALSE(p->weaponActionWasDown(0));
    EXPECT_FALSE(p->fireHeld());  // above 0.5 only
    EXPECT_FLOAT_EQ(p->analogValue1(), 0.2f);
    EXPECT_FLOAT_EQ(p->analogValue2(), 0.1f);
    pad(Pad::kRightTrigger, {0.6f});
    pumpInput();
    EXPECT_TRUE(p->fireHeld());
    // The earlier state is that of the pump before, when the trigger stood at 0.4 and counted as
    // down; update() takes no part in it.
    EXPECT_TRUE(p->weaponActionWasDown(0));
}

TEST_F(PadTest, SettingsSensitivityInvertYAndSnapOff)
{
    for (auto [value, factor] : {std::pair{0, 0.5f}, {50, 1.75f}, {100, 3.0f}}) {
        // The factor is linear, from 0.5 at 0 to 3.0 at 100: for 50 it is 0.5 + 50 x 0.025 = 1.75.
        p->applySettings({{"SENSITIVITY", value}});
        EXPECT_FLOAT_EQ(p->sensitivity, factor) << value;
    }
    p->sensitivity = 1.0f;
    // Stick pushed up (y negative): the cursor rises unless INVERT_Y is 1.
    for (auto [value, rises] : {std::pair{1, false}, {2, true}, {0, false}}) {
        resetInputForTests();
        p->cursor = {};
        p->applySettings({{"INVERT_Y", value}});
        pad(Pad::kRightStick, {0.0f, -0.5f});
        step();
        // Of the three values tried, 2 lets the cursor rise with the stick; 0 and 1 both send it
        // down.
        EXPECT_EQ(p->cursor.y < 0, rises) << value;
        EXPECT_NE(p->cursor.y, 0.0f);
    }
    p->applySettings({{"SNAP", 3}});
    // The stored mode is not the setting's own number: SNAP 3 becomes mode 2, in which nothing
    // snaps.
    EXPECT_EQ(p->snapMode, 2);
    // A target is given as x, y, depth, radius and identity. This circle of radius 0.2 covers the
    // cursor at the origin, so any snapping would show within the five steps.
    AimSnapTargetList targets{{0.05f, 0, 5, 0.2f, 7}};
    p->snapTargets = &targets;
    resetInputForTests();
    p->cursor = {};
    for (int i = 0; i < 5; ++i) step();
    EXPECT_EQ(p->cursor.x, 0.0f);
    EXPECT_EQ(p->snapTargetId, 0u);
}

TEST_F(PadTest, AutoSnapApproachesByTheStepLocksAndHolds)
{
    AimSnapTargetList targets{{0.09f, 0, 5, 0.2f, 7}};
    // The pad keeps a pointer to the list, not a copy: the edits of targets[0] below take effect
    // at the next step, and the list has to stay alive as long as the pad is stepped.
    p->snapTargets = &targets;
    // Four steps of 0.02 reach 0.08. The 0.01 that is left is less than a step, so the fifth lands
    // exactly on the target instead of passing it, and the lock begins there.
    const float expected[] = {0.02f, 0.04f, 0.06f, 0.08f, 0.09f};
    for (float x : expected) {
        step();
        EXPECT_NEAR(p->cursor.x, x, 1e-6);
        EXPECT_EQ(p->cursor.y, 0.0f);
    }
    EXPECT_EQ(p->snapState, Pad::kLocked);
    EXPECT_EQ(p->snapTargetId, 7u);
    // Locked and idle: the cursor follows the target.
    targets[0].x = 0.12f;
    targets[0].y = 0.01f;
    // The target jumped by 0.03 in x, more than the 0.02 of an approach step, and the cursor still
    // arrives at once: the step size limits the approach, not the lock.
    step();
    EXPECT_FLOAT_EQ(p->cursor.x, 0.12f);
    EXPECT_FLOAT_EQ(p->cursor.y, 0.01f);
    // The target leaves the list: free, the cursor stays where it was.
    targets[0].id = 8;
    // Same place and same index but another identity, so the lock does not carry over. The new
    // target is not taken up in the step that frees the cursor either.
    step();
    EXPECT_EQ(p->snapState, Pad::kFree);
    EXPECT_FLOAT_EQ(p->cursor.x, 0.12f);
}

TEST_F(PadTest, LockedCursorDragsTowardsTheStickAtMostNineTenthsOfTheRadiusOrBreaksFree)
{
    // The light push drags by 0.2 x ln(1.4) = 0.067 from the target. With the trigger held, the
    // strong push stops at 0.9 x 0.2 = 0.18 from it, so at 0.27. Breaking free is an ordinary move
    // of 2 x 0.5^3 = 0.25 from where the cursor stood.
    const struct {
        int snap;      // the SNAP setting: 1 auto, 2 with the left trigger
        float stickX;  // pushed right
        int state;
        float cursorX;
    } cases[] = {
        {1, 0.2f, Pad::kLocked, 0.09f + 0.2f * std::log(0.008f / 0.02f + 1.0f)},  // light push: drag
        {1, 0.5f, Pad::kFree, 0.09f + 0.25f},                                       // strong push: free
        {2, 0.5f, Pad::kLocked, 0.09f + 0.9f * 0.2f},                               // trigger held: drag, capped
    };
    for (const auto& c : cases) {
        make();
        resetInputForTests();
        p->applySettings({{"SNAP", c.snap}});
        AimSnapTargetList targets{{0.09f, 0, 5, 0.2f, 7}};
        p->snapTargets = &targets;
        // Held before the first step because in this mode the approach itself needs the trigger,
        // and left held during the push.
        if (c.snap == 2) pad(Pad::kLeftTrigger, {1.0f});
        // The fifth step locks on 0.09; the sixth shows that the lock holds while the stick is
        // idle.
        for (int i = 0; i < 6; ++i) step();
        ASSERT_EQ(p->snapState, Pad::kLocked) << c.snap;
        ASSERT_FLOAT_EQ(p->cursor.x, 0.09f);
        pad(Pad::kRightStick, {c.stickX, 0.0f});
        step();
        EXPECT_EQ(p->snapState, c.state) << c.snap << " " << c.stickX;
        EXPECT_NEAR(p->cursor.x, c.cursorX, 1e-5) << c.snap << " " << c.stickX;
        if (c.state == Pad::kLocked) {
            EXPECT_LE(p->cursor.x - 0.09f, 0.9f * 0.2f + 1e-6f);
        }
    }
}

TEST_F(PadTest, TriggerModeSnapsOnlyWhileTheLeftTriggerIsHeld)
{
    p->applySettings({{"SNAP", 2}});
    AimSnapTargetList targets{{0.09f, 0, 5, 0.2f, 7}};
    p->snapTargets = &targets;
    step();
    EXPECT_EQ(p->cursor.x, 0.0f);
    // Half travel already counts as held, and one step covers 0.02 of the 0.09 to the target.
    pad(Pad::kLeftTrigger, {0.5f});
    step();
    EXPECT_NEAR(p->cursor.x, 0.02f, 1e-6);
    pad(Pad::kLeftTrigger, {0.0f});
    step();
    // Letting go in the middle of an approach frees the cursor where it is: it neither finishes
    // the way nor returns.
    EXPECT_EQ(p->snapState, Pad::kFree);
    EXPECT_NEAR(p->cursor.x, 0.02f, 1e-6);
}

TEST_F(PadTest, NearestCandidateWinsAndTheFirstOnATie)
{
    // The two candidates lie 0.05 to either side of the cursor with equal circles, so depth alone
    // decides: 5 against 3 picks the second, and 5 against 5 the one listed first.
    const struct {
        float depth1, depth2;
        uintptr_t chosen;
    } cases[] = {{5, 5, 11}, {5, 3, 22}, {2, 3, 11}};
    for (const auto& c : cases) {
        make();
        // A target whose circle misses the cursor is never a candidate, however near.
        AimSnapTargetList targets{{0.5f, 0.5f, 0.1f, 0.1f, 33}, {0.05f, 0, c.depth1, 0.2f, 11},
                                  {-0.05f, 0, c.depth2, 0.2f, 22}};
        p->snapTargets = &targets;
        step();
        EXPECT_EQ(p->snapTargetId, c.chosen) << c.depth1 << " " << c.depth2;
        // The index counts the whole list, including the target that was no candidate at position
        // 0.
        EXPECT_EQ(p->snapTargetIndex, c.chosen == 11 ? 1 : 2);
        // The target is 0.05 away and a step covers 0.02, so one step cannot lock yet.
        EXPECT_EQ(p->snapState, Pad::kApproaching);
    }
}

TEST_F(PadTest, CursorAgainstTheEdgeNeverSnaps)
{
    // Both targets lie 0.05 inside an edge with a radius of 0.2, so their circles cover the cursor
    // and it is the edge that rules out the snap.
    AimSnapTargetList targets{{kAspect - 0.05f, 0, 5, 0.2f, 7}, {0, -0.95f, 5, 0.2f, 8}};
    p->snapTargets = &targets;
    for (auto [x, y] : {std::pair{kAspect, 0.0f}, {0.0f, -1.0f}}) {
        p->cursor.x = x;
        p->cursor.y = y;
        for (int i = 0; i < 3; ++i) step();
        // Compared exactly: not even a small pull towards the target is allowed.
        EXPECT_EQ(p->cursor.x, x);
        EXPECT_EQ(p->cursor.y, y);
        EXPECT_EQ(p->snapState, Pad::kFree);
    }
}

TEST_F(PadTest, ForgetSnapTargetComparesTheWholeIdentity)
{
    const uintptr_t id = (uintptr_t(1) << 40) | 7;  // an address above 32 bits
    AimSnapTargetList targets{{0.09f, 0, 5, 0.2f, id}};
    p->snapTargets = &targets;
    for (int i = 0; i < 6; ++i) step();
    ASSERT_EQ(p->snapState, Pad::kLocked);
    // The answer is the identity held before the call, whether or not it matched; the match shows
    // in snapTargetId, which the next call sets to 0.
    EXPECT_EQ(p->forgetSnapTarget(7), id);  // same low 32 bits: not this target
    EXPECT_EQ(p->snapTargetId, id);
    EXPECT_EQ(p->forgetSnapTarget(id), id);
    EXPECT_EQ(p->snapTargetId, 0u);
    // The avatar dropped it from the list as well: the lock ends and the cursor stays put.
    targets.clear();
    step();
    EXPECT_EQ(p->snapState, Pad::kFree);
    EXPECT_FLOAT_EQ(p->cursor.x, 0.09f);
}

TEST_F(PadTest, WeakerVibrationWaitsForTheStrongerToEnd)
{
    pn::setPad(0, true);
    // The pad's connection is picked up by the pump, so vibration can reach it only from here on.
    pumpInput();
    ASSERT_EQ(deviceId(0), 3);
    auto speeds = [] {
        const plat::input::XInputVibration v = pn::padVibration(0);
        return std::pair{v.leftMotorSpeed, v.rightMotorSpeed};
    };
    auto both = [](float power) {
        // The fraction is cut off, not rounded: 0.5 would give 32767, not 32768.
        const auto s = uint16_t(power * 65535.0f);
        return std::pair{s, s};
    };
    p->vibrate(0.8f, 1.0f);
    EXPECT_EQ(speeds(), both(0.8f));
    now = 500'000;
    p->vibrate(0.3f, 1.0f);  // the 0.8 runs until 1 s
    EXPECT_EQ(speeds(), both(0.8f));
    // The clock counts microseconds, so this is the very moment the first rumble ends, and the
    // weaker request is accepted already.
    now = 1'000'000;
    p->vibrate(0.3f, 1.0f);
    EXPECT_EQ(speeds(), both(0.3f));
    now = 1'200'000;
    p->vibrate(0.9f, 0.2f);  // stronger: taken at once
    EXPECT_EQ(speeds(), both(0.9f));
    // Switched off by the setting: nothing goes to the pad.
    p->applySettings({{"VIBRA", 2}});
    now = 2'000'000;
    p->vibrate(1.0f, 1.0f);
    // The 0.9 was to last until 1.4 s, but no pump has run since to end it, so the pad still shows
    // the last speeds it was sent.
    EXPECT_EQ(speeds(), both(0.9f));
}

TEST_F(PadTest, VibrationHandsOnFiniteValuesOnly)
{
    constexpr float inf = std::numeric_limits<float>::infinity();
    constexpr float nan = std::numeric_limits<float>::quiet_NaN();
    // Power is held between 0 and 1, with NaN as 0. A negative, NaN or infinite duration still
    // starts the motors but is over by the next pump, while 1e30, being finite, keeps running.
    const struct {
        float power, duration;
        uint16_t speed;
        bool runningAfterASecond;  // a negative duration would be an hour to the engine
    } cases[] = {
        {1.5f, 2.0f, 65535, true},   {inf, 2.0f, 65535, true},   {-0.5f, 2.0f, 0, false}, {nan, 2.0f, 0, false},
        {0.5f, -1.0f, 32767, false}, {0.5f, nan, 32767, false}, {0.5f, inf, 32767, false},
        {-inf, -inf, 0, false},      {0.5f, 1e30f, 32767, true},
    };
    pn::setPad(0, true);
    pumpInput();
    ASSERT_EQ(deviceId(0), 3);
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.power << " " << c.duration);
        // A new pad, since a rumble still running from the case before would hold back a weaker
        // one: full power for 2 s has a second left when the next case starts.
        make();
        p->vibrate(c.power, c.duration);
        EXPECT_EQ(pn::padVibration(0).leftMotorSpeed, c.speed);
        EXPECT_EQ(pn::padVibration(0).rightMotorSpeed, c.speed);
        EXPECT_TRUE(std::isfinite(p->vibrationPower));
        now += 1'000'000;
        // The clock alone does not stop the motors; the pump is what ends a rumble whose time is
        // up.
        pumpInput();
        EXPECT_EQ(pn::padVibration(0).leftMotorSpeed != 0, c.runningAfterASecond);
    }
}

TEST_F(PadTest, ConfigFileMendsKeepTheDefaultsAndNameTheFile)
{
    // The snap step is twice snap_strength: 0.05 gives 0.1, and the default 0.01 gives 0.02. Each
    // value is checked by itself, so a refused cursor_speed does not lose a good snap_strength.
    // 1e300 and 1e-300 are valid Lua numbers, but as a float one overflows and the other becomes
    // zero.
    const struct {
        const char* text;  // null: no file
        float cursorSpeed, snapStep;
        const char* said;  // "" nothing
    } cases[] = {
        {nullptr, 1.0f, 0.02f, ""},
        {"OTHER = { cursor_speed = 2 }", 1.0f, 0.02f, ""},
        {"PAD = 5", 1.0f, 0.02f, ""},
        {"PAD = { }", 1.0f, 0.02f, ""},
        {"PAD = { cursor_speed = 2, snap_strength = 0.05 }", 2.0f, 0.1f, ""},
        {"PAD = { snap_strength = 0.03 }", 1.0f, 0.06f, ""},
        {"PAD = { cursor_speed = 0, snap_strength = 0.03 }", 1.0f, 0.06f,
         "data/controller_config.lua: PAD.cursor_speed 0 is not a usable speed; the cursor speed stays 1\n"},
        {"PAD = { cursor_speed = 'x' }", 1.0f, 0.02f,
         "data/controller_config.lua: PAD.cursor_speed is not a number; the cursor speed stays 1\n"},
        {"PAD = { cursor_speed = 0/0 }", 1.0f, 0.02f, "data/controller_config.lua: PAD.cursor_speed "},
        {"PAD = { cursor_speed = 1e300 }", 1.0f, 0.02f,
         "data/controller_config.lua: PAD.cursor_speed 1e+300 is not a usable speed; the cursor speed stays 1\n"},
        {"PAD = { cursor_speed = 1e-300 }", 1.0f, 0.02f, "data/controller_config.lua: PAD.cursor_speed 1e-300 "},
        {"PAD = { snap_strength = 1/0 }", 1.0f, 0.02f,
         "data/controller_config.lua: PAD.snap_strength inf is not a finite number; the snap strength stays 0.01\n"},
        {"PAD = { cursor_speed = ", 1.0f, 0.02f, "data/controller_config.lua: PAD not read, the cursor speed and "
                                                 "snap strength keep their defaults: "},
        {"PAD = setmetatable({}, { __index = function() error('no') end })", 1.0f, 0.02f,
         "data/controller_config.lua: PAD not read"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text ? c.text : "(no file)");
        // The file of the previous case must go first, or the "no file" case would read it.
        std::filesystem::remove(folder.file("data/controller_config.lua"));
        if (c.text) writeConfig(c.text);
        testing::internal::CaptureStderr();
        // The config is read while the pad is built, so the file has to be written by now and the
        // capture around this call holds whatever the reading says.
        make();
        const std::string said = testing::internal::GetCapturedStderr();
        EXPECT_FLOAT_EQ(p->cursorSpeed, c.cursorSpeed);
        EXPECT_FLOAT_EQ(p->snapStepSize, c.snapStep);
        if (*c.said) {
            // Only the start has to match, so a row may stop before the part of the message it
            // does not fix. The newline count below makes sure that one problem gives one line.
            EXPECT_EQ(said.rfind(c.said, 0), 0u) << said;
            EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
        } else {
            EXPECT_EQ(said, "");
        }
        // The stick always moves the cursor by a finite amount.
        resetInputForTests();
        pad(Pad::kRightStick, {0.9f, 0.9f});
        step();
        EXPECT_TRUE(std::isfinite(p->cursor.x) && std::isfinite(p->cursor.y));
        EXPECT_GT(p->cursor.x, 0.0f);
    }
}

TEST_F(PadTest, StickVectorsAndDebugButtons)
{
    pad(Pad::kLeftStick, {0.1f, 0.1f});  // inside the dead zone
    pad(Pad::kRightStick, {0.0f, -1.0f});
    pumpInput();
    // Start values that no stick can give, so the zeros below prove that the dead zone writes both
    // outputs instead of leaving them alone.
    float x = 9, y = 9;
    p->moveVector(x, y);
    EXPECT_EQ(x, 0.0f);
    EXPECT_EQ(y, 0.0f);
    p->lookVector(x, y);
    EXPECT_FLOAT_EQ(x, 0.0f);
    EXPECT_FLOAT_EQ(y, -1.0f);
    // Unit direction times the fourth power of the squared deflection: 0.5^2 = 0.25 -> 0.25^4.
    pad(Pad::kLeftStick, {0.3f, 0.4f});
    pumpInput();
    p->moveVector(x, y);
    EXPECT_NEAR(x, 0.6f * 0.00390625f, 1e-7);
    EXPECT_NEAR(y, 0.8f * 0.00390625f, 1e-7);

    // The stick click stays held while X follows one pump later: key 9 answers although the click
    // itself is no longer new.
    press(Pad::kLeftStickClick, true);
    press(Pad::kPadLeft, true);
    pumpInput();
    EXPECT_TRUE(p->debugKey(3));
    EXPECT_FALSE(p->debugKey(4));
    EXPECT_FALSE(p->debugKey(9));  // X not pressed yet
    press(Pad::kButtonX, true);
    pumpInput();
    EXPECT_TRUE(p->debugKey(9));
    EXPECT_FALSE(p->debugKey(3));  // held, no longer pressed
    for (int n : {2, 5, 6, 7, 8, 10, 11, 12}) EXPECT_FALSE(p->debugKey(n)) << n;
    float px = 9, py = 9;
    // A pad has no pointer, so both pointer queries answer false.
    EXPECT_FALSE(p->pointerClicked(px, py));
    EXPECT_FALSE(p->pointerReleased());
    // With no target held there is nothing to forget, and the answer is 0.
    EXPECT_EQ(p->forgetSnapTarget(0), 0u);
}
