/*
 * Drives the controller code against simulated XInput pads and DirectInput joysticks. Pads show up
 * by polling alone, while joysticks must first be found by enumerateDevices; in both cases
 * pumpInput then makes the slot's device id and values visible. Both kinds share one set of slots
 * and one slot mask, so the order of attaching, enumerating and pumping decides who gets which
 * slot. Time comes from the fixture's now, counted in microseconds, which lets the tests step over
 * polling intervals and vibration ends without waiting.
 */
#include "engine/core/input/input_devices.h"

#include <map>
#include <thread>

#include "tests/support/input_fixture.h"

using namespace Ozra;
namespace pn = plat::input::null;
namespace pi = plat::input;

namespace {

// Adds a way to look at raw events: pollOnce runs both pollers on an emptied queue and hands back
// a copy, holding the input lock throughout. The pollers still update the slot mask, so it can be
// checked afterwards.
class InputDevicesTest : public OzraTest::HeadlessInputTest {
protected:
    // Events the controller polls append, without dispatching them.
    std::vector<InputEvent> pollOnce()
    {
        ScopedLock lock(inputLock());
        inputQueue().clear();
        pollXInput(inputQueue(), deviceSlotMask());
        pollDirectInput(inputQueue(), deviceSlotMask());
        std::vector<InputEvent> out(inputQueue().begin(), inputQueue().end());
        inputQueue().clear();
        return out;
    }

    static pi::Joystick2State centred() { return pi::Joystick2State{}; }
};

}  // namespace

TEST_F(InputDevicesTest, PadsTakeTheLowestFreeSlotFromTheirUserIndex)
{
    pn::setPad(0, true);
    pn::setPad(2, true);
    pumpInput();
    // Device id 3 marks a pad, 2 a DirectInput device and 0 an empty slot. Pad 2 starts its search
    // at slot 2, so slot 1 stays free and the mask is 101 in binary.
    EXPECT_EQ(deviceId(0), 3);
    EXPECT_EQ(deviceId(1), 0);
    EXPECT_EQ(deviceId(2), 3);
    EXPECT_EQ(deviceSlotMask(), 0b101u);

    // Unplugged: the slot is cleared and freed.
    pn::setPad(2, false);
    pumpInput();
    EXPECT_EQ(deviceId(2), 0);
    EXPECT_EQ(deviceSlotMask(), 0b1u);
}

TEST_F(InputDevicesTest, PadAfterADirectInputWheelTakesTheNextSlot)
{
    pi::Guid wheel = pn::attachJoystick(0x1234046D);
    enumerateDevices();
    pumpInput();
    ASSERT_EQ(deviceId(0), 2);
    pn::setPad(0, true);
    pumpInput();
    // Pad 0 starts looking at slot 0, finds the wheel there and moves on to slot 1.
    EXPECT_EQ(deviceId(1), 3);
    // Later pumps must not open the wheel a second time.
    EXPECT_EQ(pn::openCount(wheel), 1);
}

TEST_F(InputDevicesTest, EveryPollSendsTheWholePad)
{
    pi::XInputGamepad st;
    st.buttons = pi::XINPUT_GAMEPAD_A | pi::XINPUT_GAMEPAD_DPAD_LEFT;
    st.leftTrigger = 255;
    st.thumbLY = 32767;  // pushed up
    st.thumbRX = -32768;
    pn::setPad(1, true, st);
    std::vector<InputEvent> first = pollOnce();
    // One connection event comes first, then 14 buttons, 2 triggers and 2 sticks. The connection
    // event has code 0 and carries the device id in its first word.
    ASSERT_EQ(first.size(), 1u + 14 + 2 + 2);
    EXPECT_EQ(first[0].deviceCode, 0);
    EXPECT_EQ(first[0].words[0], 3u);
    EXPECT_EQ(first[0].deviceSlot, 1);
    for (int i = 0; i < 3; ++i) {
        std::vector<InputEvent> evs = pollOnce();  // unchanged state, sent again in full
        ASSERT_EQ(evs.size(), 14u + 2 + 2);
        std::map<int, const InputEvent*> byCode;
        for (const InputEvent& e : evs) byCode[e.deviceCode] = &e;
        // 18 different codes among 18 events prove that no control is sent twice.
        EXPECT_EQ(byCode.size(), 18u);
        EXPECT_EQ(byCode[9]->value(0), 1.0f);   // A
        EXPECT_EQ(byCode[2]->value(0), 1.0f);   // pad left
        EXPECT_EQ(byCode[7]->value(0), 0.0f);   // B
        EXPECT_EQ(byCode[18]->value(0), 1.0f);  // left trigger
        EXPECT_EQ(byCode[19]->value(0), 0.0f);
        // The tolerance allows for 32767 / 32768, which falls just short of 1; the raw value
        // -32768 on the other stick gives exactly -1.
        EXPECT_NEAR(byCode[29]->value(1), -1.0f, 1e-4);  // up reads negative
        EXPECT_EQ(byCode[30]->value(0), -1.0f);
    }
}

TEST_F(InputDevicesTest, AbsentPadsArePolledOnceASecond)
{
    pumpInput();  // t = 0: polled, nothing there
    pn::setPad(0, true);
    // 0.9 seconds after the first poll the empty index is not asked again, so the new pad goes
    // unnoticed until more than a second has passed.
    now = 900'000;
    pumpInput();
    EXPECT_EQ(deviceId(0), 0);
    now = 1'000'001;
    pumpInput();
    EXPECT_EQ(deviceId(0), 3);
}

TEST_F(InputDevicesTest, DirectInputButtonsHatAndAxes)
{
    pi::Guid g = pn::attachJoystick(0x00011111);
    enumerateDevices();
    pumpInput();
    ASSERT_EQ(deviceId(0), 2);

    pi::Joystick2State st = centred();
    // The hat counts hundredths of a degree clockwise from up, so 13500 is 135 degrees, between
    // right at 9000 and down at 18000. Both directions must read as pressed.
    st.pov[0] = 13500;  // right and down
    // DirectInput marks a pressed button by the high bit of its byte.
    st.buttons[0] = 0x80;
    st.buttons[1] = 0x80;
    st.buttons[12] = 0x80;
    // Axes run from 0 to 65535 around 32768: 65535 gives about 1, 0 gives -1, and 49152 gives
    // (49152 - 32768) / 32768 = 0.5.
    st.lX = 65535;
    st.lY = 0;
    st.lRz = 49152;
    pn::setJoystickState(g, st);
    pumpInput();
    EXPECT_EQ(deviceValue(0, 3), 1.0f);
    EXPECT_EQ(deviceValue(0, 5), 1.0f);
    EXPECT_EQ(deviceValue(0, 2), 0.0f);
    EXPECT_EQ(deviceValue(0, 4), 0.0f);
    EXPECT_EQ(deviceValue(0, 6), 1.0f);   // button 0
    EXPECT_EQ(deviceValue(0, 9), 1.0f);   // button 1
    EXPECT_EQ(deviceValue(0, 22), 1.0f);  // button 12
    float x, y;
    deviceAxisPair(0, 28, &x, &y);
    EXPECT_NEAR(x, 1.0f, 1e-4);
    EXPECT_EQ(y, -1.0f);  // DirectInput's y is not inverted
    deviceAxisPair(0, 29, &x, &y);
    EXPECT_EQ(x, 0.0f);
    EXPECT_EQ(y, 0.5f);

    // Only changes are sent.
    EXPECT_TRUE(pollOnce().empty());
}

TEST_F(InputDevicesTest, VibrationOnPadsAndDirectInputDevices)
{
    pn::setPad(0, true);
    // This pump comes before the joystick is attached, so the pad is sure to hold slot 0.
    pumpInput();  // pad in slot 0
    pi::Guid g = pn::attachJoystick(0x00022222);
    enumerateDevices();
    pumpInput();  // joystick in slot 1
    ASSERT_EQ(deviceId(0), 3);
    ASSERT_EQ(deviceId(1), 2);
    ASSERT_TRUE(pn::effectState(g, 0).created);
    ASSERT_TRUE(pn::effectState(g, 1).created);

    // The arguments are slot, motor, strength and seconds. Half of 65535 is cut down to 32767, and
    // the speed is set at once, without a pump.
    vibrate(0, 0, 0.5f, -1);
    EXPECT_EQ(pn::padVibration(0).leftMotorSpeed, 32767);
    // A negative duration on a pad lasts an hour: one second before 3600 the motor still runs, and
    // the pump at 3600 stops it. The stop happens in pumpInput, so moving the clock alone would
    // not be enough.
    now = 3599'000'000;
    pumpInput();
    EXPECT_EQ(pn::padVibration(0).leftMotorSpeed, 32767);
    now = 3600'000'000;
    pumpInput();
    EXPECT_EQ(pn::padVibration(0).leftMotorSpeed, 0);

    // On a DirectInput device the effect itself holds the duration, so a negative one becomes
    // infinite. Strength is scaled to 10000, giving 5000 for 0.5, and 2.0 seconds become 2,000,000
    // microseconds.
    vibrate(1, 0, 0.5f, -1);
    pn::EffectState e = pn::effectState(g, 0);
    EXPECT_EQ(e.magnitude, 5000);
    EXPECT_EQ(e.durationMicroseconds, pi::kInfiniteDuration);
    EXPECT_TRUE(e.running);
    vibrate(1, 1, 0.25f, 2.0f);
    EXPECT_EQ(pn::effectState(g, 1).durationMicroseconds, 2'000'000);

    // Strength 0 stops the running effect, whatever duration is passed with it.
    vibrate(1, 0, 0.0f, 1.0f);
    EXPECT_FALSE(pn::effectState(g, 0).running);
    vibrate(0, 1, 0.0f, 1.0f);
    EXPECT_EQ(pn::padVibration(0).rightMotorSpeed, 0);
}

TEST_F(InputDevicesTest, StrengthOutsideZeroToOneIsClamped)
{
    pn::setPad(0, true);
    pumpInput();
    pi::Guid g = pn::attachJoystick(0x00033333);
    enumerateDevices();
    pumpInput();
    vibrate(0, 1, 2.0f, 1.0f);
    EXPECT_EQ(pn::padVibration(0).rightMotorSpeed, 65535);
    vibrate(0, 1, -3.0f, 1.0f);
    EXPECT_EQ(pn::padVibration(0).rightMotorSpeed, 0);
    // The upper limit depends on the device: 65535 for a pad motor, 10000 for a DirectInput
    // effect. A negative strength counts as 0 and so stops the effect.
    vibrate(1, 0, 7.0f, 1.0f);
    EXPECT_EQ(pn::effectState(g, 0).magnitude, 10000);
    vibrate(1, 0, -1.0f, 1.0f);
    EXPECT_FALSE(pn::effectState(g, 0).running);
}

TEST_F(InputDevicesTest, PadsAndSkippedProductsAreNotOpenedAsDirectInputDevices)
{
    pi::Guid pad = pn::attachJoystick(0x028E045E, /*isPad=*/true);
    pi::Guid skipped = pn::attachJoystick(0x03D5054C);
    pi::Guid broken = pn::attachJoystick(0x00044444, false, /*failCreate=*/true);
    enumerateDevices();
    // The second pass shows that a device turned down once is not opened on a later search either.
    enumerateDevices();
    pumpInput();
    EXPECT_EQ(pn::openCount(pad), 0);
    EXPECT_EQ(pn::openCount(skipped), 0);
    EXPECT_EQ(pn::openCount(broken), 0);
    // The pad was attached only as a joystick, never through setPad, so XInput polling does not
    // give it a slot.
    EXPECT_EQ(deviceSlotMask(), 0u);
}

TEST_F(InputDevicesTest, UnpluggedDeviceFreesItsSlotAndIsFoundAgain)
{
    pi::Guid a = pn::attachJoystick(0x00055555);
    pi::Guid b = pn::attachJoystick(0x00066666);
    enumerateDevices();
    pumpInput();
    ASSERT_EQ(deviceId(0), 2);
    ASSERT_EQ(deviceId(1), 2);
    pn::detachJoystick(a);
    pumpInput();
    EXPECT_EQ(deviceId(0), 0);
    // Only the bit of the detached device is cleared; the other keeps slot 1 instead of moving
    // down.
    EXPECT_EQ(deviceSlotMask(), 0b10u);
    pi::Guid again = pn::attachJoystick(0x00055555);
    enumerateDevices();
    pumpInput();
    EXPECT_EQ(deviceId(0), 2);
    EXPECT_EQ(pn::openCount(again), 1);
    // The second search must leave a device that is already open alone.
    EXPECT_EQ(pn::openCount(b), 1);
}

TEST_F(InputDevicesTest, WithEverySlotTakenNewControllersGetNone)
{
    {
        ScopedLock lock(inputLock());
        // Marks all eight slots as taken with no device behind them. The mask is shared state, so
        // it is changed under the input lock.
        deviceSlotMask() = 0xFF;
    }
    pi::Guid g = pn::attachJoystick(0x00077777);
    pn::setPad(0, true);
    enumerateDevices();
    std::vector<InputEvent> evs = pollOnce();
    EXPECT_TRUE(evs.empty());
    EXPECT_EQ(pn::openCount(g), 1);  // opened, then closed and left alone
    {
        ScopedLock lock(inputLock());
        deviceSlotMask() = 0;
    }
    enumerateDevices();
    evs = pollOnce();  // the pad is tried again; the joystick stays ignored
    // Stops here when there are no events, since the next check reads the first one.
    ASSERT_FALSE(evs.empty());
    EXPECT_EQ(evs[0].words[0], 3u);
    EXPECT_EQ(pn::openCount(g), 1);
    EXPECT_EQ(deviceSlotMask(), 1u);
}

TEST_F(InputDevicesTest, DiscoveryHoldsNoLockDuringTheSlowQuery)
{
    // The hook captures nothing and can reach only static variables. Resetting the flag makes a
    // hook that never runs fail the test.
    static bool locksFree;
    locksFree = false;
    pn::setXInputQueryHook([] {
        // Another thread must be able to take both locks meanwhile.
        std::thread t([] {
            // Tried from a second thread because a lock that its owner may enter again would let
            // the same thread in even while held. Only the locks actually taken are released.
            bool input = inputLock().tryEnter();
            bool device = deviceLock().tryEnter();
            if (device) deviceLock().leave();
            if (input) inputLock().leave();
            locksFree = input && device;
        });
        // Joining inside the hook keeps the query in progress while the locks are tried, and makes
        // the result visible before discovery goes on.
        t.join();
    });
    pn::attachJoystick(0x00088888);
    enumerateDevices();
    EXPECT_TRUE(locksFree);
    pumpInput();
    EXPECT_EQ(deviceId(0), 2);
}
