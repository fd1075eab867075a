/*
 * Reads XInput pads and DirectInput controllers, turns both into device events with shared code
 * numbers, and drives their rumble motors. The window thread discovers DirectInput controllers and
 * publishes them in a table, which the game thread polls under the device lock; the pads are found
 * by polling alone. Both back ends take slots from one mask and announce arrival and loss with a
 * status event of code 0. Where both locks are needed, the input lock comes first. Pads send their
 * full state at each poll, the other controllers just their changes.
 */
#include "engine/core/input/input_devices.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <memory>
#include <vector>

#include "engineslowlevel/corelib/common/timer.h"
#include "platform/input/input.h"

namespace Ozra {

namespace pi = plat::input;

namespace {

// The slot is -1 while the pad is not connected, which keeps vibrate from matching it. The stop
// times are clock microseconds, checked at each poll that reaches the pad.
struct XInputPad {
    uint8_t connected = 0;
    int32_t slot = -1;
    pi::XInputVibration vibration;
    int64_t leftStop = 0, rightStop = 0;
};

// An ignored record has no open device and stays in the table so that later discovery passes skip
// it. The effects are indexed by motor number. The previous values start at zero like a fresh
// slot, so the first poll reports whatever differs from rest.
struct DeviceRecord {
    int32_t slot = -1;
    uint8_t ignored = 0;
    std::unique_ptr<pi::Device> device;
    std::unique_ptr<pi::Effect> effect[2];
    float previousAxes[2][2] = {};
    uint8_t previousButtons[22] = {};
};

// Game thread only (the pump and vibrate).
XInputPad g_pads[pi::kMaxPads];
// Lets the first poll run at once; afterwards an absent pad is polled once a second.
int64_t g_lastXInputPoll = std::numeric_limits<int64_t>::min() / 2;
// Guarded by deviceLock().
std::map<pi::Guid, DeviceRecord> g_devices;

// The product id DirectInput forms for vendor 054C, product 03D5: never opened.
constexpr uint32_t kSkippedProduct = 0x03D5054C;

// Indexed by DirectInput button number: button 1 gives 9, the code that the A button gives on an
// XInput pad.
constexpr int kDirectInputButtonCodes[18] = {6, 9, 7, 8, 16, 17, 18, 19, 14, 15, 20, 21, 22, 23, 24, 25, 26, 27};

// The values fill the event's words in order, and twelve is the most that fit. It pushes without
// locking, so the caller must hold the input lock.
void pushDevice(InputQueue& queue, int slot, int code, int64_t time, std::initializer_list<float> values)
{
    InputEvent ev;
    ev.kind = InputEvent::kDevice;
    ev.deviceSlot = static_cast<uint8_t>(slot);
    ev.deviceCode = static_cast<uint16_t>(code);
    ev.time = time;
    int i = 0;
    for (float v : values) ev.setValue(i++, v);
    queue.push_back(ev);
}

// The kind is stored as an integer, since the dispatch compares it with 0, which means gone. The
// zero in word 1 picks screen view 0 for the slot.
void pushStatus(InputQueue& queue, int slot, int32_t kind, int64_t time)
{
    InputEvent ev;
    ev.kind = InputEvent::kDevice;
    ev.deviceSlot = static_cast<uint8_t>(slot);
    ev.deviceCode = 0;
    ev.time = time;
    ev.words[0] = static_cast<uint32_t>(kind);
    ev.words[1] = 0;
    queue.push_back(ev);
}

// Takes the lowest free slot at or above from, without wrapping round, and marks it used: a mask
// of binary 0011 with from 0 gives slot 2 and leaves 0111. Returns -1 when none is free.
int takeSlot(uint32_t& mask, int from)
{
    for (int s = from; s < kDeviceSlots; ++s) {
        if (!(mask & (1u << s))) {
            mask |= 1u << s;
            return s;
        }
    }
    return -1;
}

// Releases the effects and the device, frees the slot and reports the controller gone.
void closeController(DeviceRecord& r, InputQueue& queue, uint32_t& mask, int64_t time)
{
    r.effect[0].reset();
    r.effect[1].reset();
    if (r.device) r.device->unacquire();
    r.device.reset();
    // A controller that never got a slot has nothing to free and nothing to report.
    if (r.slot >= 0) {
        mask &= ~(1u << r.slot);
        pushStatus(queue, r.slot, 0, time);
    }
    r.slot = -1;
}

// A NaN fails the first comparison and becomes 0, so the later casts to integer stay in range.
float clampStrength(float s) { return s > 0.0f ? (s < 1.0f ? s : 1.0f) : 0.0f; }

// Seconds as whole microseconds, held to about 30 years (a NaN is 0): the cast of a larger value
// or of a NaN has no defined result.
int64_t microsecondsOf(float seconds)
{
    return seconds > 0.0f ? static_cast<int64_t>(std::min(double(seconds) * 1e6, 1e15)) : 0;
}

}  // namespace

uint32_t& deviceSlotMask()
{
    static uint32_t mask = 0;
    return mask;
}

CriticalSection& deviceLock()
{
    static CriticalSection lock;
    return lock;
}

void openDirectInput() { pi::directInputCreate(); }

void pollXInput(InputQueue& queue, uint32_t& mask)
{
    int64_t now = clockMicroseconds();
    // The mask covers both back ends, so a DirectInput controller in use also lifts the limit of
    // one pass a second.
    if (mask == 0) {
        if (now - g_lastXInputPoll <= 1'000'000) return;
        g_lastXInputPoll = now;
    }
    for (uint32_t i = 0; i < pi::kMaxPads; ++i) {
        XInputPad& pad = g_pads[i];
        pi::XInputGamepad st;
        if (pi::xinputGetState(i, &st) == pi::ERROR_SUCCESS) {
            // A motor whose time has run out is zeroed before the speeds are sent below, so a
            // rumble ends at the first poll at or after its stop time.
            if (pad.vibration.leftMotorSpeed != 0 && now >= pad.leftStop) pad.vibration.leftMotorSpeed = 0;
            if (pad.vibration.rightMotorSpeed != 0 && now >= pad.rightStop) pad.vibration.rightMotorSpeed = 0;
            pi::xinputSetState(i, pad.vibration);
            if (!pad.connected) {
                // Pad 2 tries slot 2 first and then higher ones; it does not look at slots 0 and
                // 1.
                int slot = takeSlot(mask, static_cast<int>(i));
                if (slot < 0) continue;  // every slot taken: tried again at the next poll
                pad.slot = slot;
                // Queued ahead of the values below, so the dispatch sets up the slot before it
                // writes them.
                pushStatus(queue, slot, 3, now);
                pad.connected = 1;
            }
            static const struct {
                uint16_t bit;
                int code;
            } buttons[] = {
                {pi::XINPUT_GAMEPAD_DPAD_UP, 4},        {pi::XINPUT_GAMEPAD_DPAD_DOWN, 5},
                {pi::XINPUT_GAMEPAD_DPAD_LEFT, 2},      {pi::XINPUT_GAMEPAD_DPAD_RIGHT, 3},
                {pi::XINPUT_GAMEPAD_START, 15},         {pi::XINPUT_GAMEPAD_BACK, 14},
                {pi::XINPUT_GAMEPAD_LEFT_THUMB, 20},    {pi::XINPUT_GAMEPAD_RIGHT_THUMB, 21},
                {pi::XINPUT_GAMEPAD_LEFT_SHOULDER, 16}, {pi::XINPUT_GAMEPAD_RIGHT_SHOULDER, 17},
                {pi::XINPUT_GAMEPAD_A, 9},              {pi::XINPUT_GAMEPAD_B, 7},
                {pi::XINPUT_GAMEPAD_X, 6},              {pi::XINPUT_GAMEPAD_Y, 8},
            };
            // Sent at every poll, changed or not, so the dispatch marks these codes as written
            // each time.
            for (const auto& b : buttons) pushDevice(queue, pad.slot, b.code, now, {(st.buttons & b.bit) ? 1.0f : 0.0f});
            // Scales 0..255 to 0..1.
            pushDevice(queue, pad.slot, 18, now, {st.leftTrigger / 255.0f});
            pushDevice(queue, pad.slot, 19, now, {st.rightTrigger / 255.0f});
            // XInput sticks are up-positive; the engine's pairs are up-negative.
            pushDevice(queue, pad.slot, 29, now, {st.thumbLX / 32768.0f, -st.thumbLY / 32768.0f});
            // The negation is done in int, so a stick at -32768 becomes exactly 1.0 without
            // overflowing 16 bits.
            pushDevice(queue, pad.slot, 30, now, {st.thumbRX / 32768.0f, -st.thumbRY / 32768.0f});
        } else if (pad.connected) {
            // The event and the mask both need the slot number, so it is cleared last.
            pushStatus(queue, pad.slot, 0, now);
            mask &= ~(1u << pad.slot);
            pad.connected = 0;
            pad.slot = -1;
        }
    }
}

void pollDirectInput(InputQueue& queue, uint32_t& mask)
{
    ScopedLock lock(deviceLock());
    for (auto it = g_devices.begin(); it != g_devices.end();) {
        DeviceRecord& r = it->second;
        if (r.ignored || !r.device) {
            ++it;
            continue;
        }
        r.device->poll();
        pi::Joystick2State st;
        if (!r.device->getState(&st)) {
            // Gone: the next discovery pass finds it again when it returns.
            closeController(r, queue, mask, clockMicroseconds());
            it = g_devices.erase(it);
            continue;
        }
        int64_t now = clockMicroseconds();
        uint8_t buttons[22];
        // The high bit of a button byte tells that the button is pressed.
        for (int b = 0; b < 18; ++b) buttons[b] = (st.buttons[b] & 0x80) ? 1 : 0;
        bool left = false, right = false, up = false, down = false;
        // The hat gives hundredths of a degree clockwise from up, so 4500 is up and right
        // together. Any other value, such as the centred one, presses nothing.
        switch (st.pov[0]) {
        case 0: up = true; break;
        case 4500: up = right = true; break;
        case 9000: right = true; break;
        case 13500: right = down = true; break;
        case 18000: down = true; break;
        case 22500: down = left = true; break;
        case 27000: left = true; break;
        case 31500: left = up = true; break;
        default: break;
        }
        buttons[18] = left;
        buttons[19] = right;
        buttons[20] = up;
        buttons[21] = down;
        // Maps 0..65535 to about -1..1: 0 gives -1, 32768 gives 0 and 65535 gives just under 1.
        float axes[2][2] = {{st.lX / 32768.0f - 1.0f, st.lY / 32768.0f - 1.0f},
                            {st.lZ / 32768.0f - 1.0f, st.lRz / 32768.0f - 1.0f}};
        static const int povCodes[4] = {2, 3, 4, 5};
        for (int b = 0; b < 22; ++b) {
            if (buttons[b] == r.previousButtons[b]) continue;
            // Entries 18..21 are the hat's left, right, up and down, which take codes 2..5 as an
            // XInput pad's direction buttons do.
            int code = b < 18 ? kDirectInputButtonCodes[b] : povCodes[b - 18];
            pushDevice(queue, r.slot, code, now, {buttons[b] ? 1.0f : 0.0f});
        }
        for (int p = 0; p < 2; ++p) {
            // A change in either axis sends both, because the event overwrites both words of the
            // pair.
            if (axes[p][0] != r.previousAxes[p][0] || axes[p][1] != r.previousAxes[p][1])
                pushDevice(queue, r.slot, 28 + p, now, {axes[p][0], axes[p][1]});
        }
        std::memcpy(r.previousButtons, buttons, sizeof buttons);
        std::memcpy(r.previousAxes, axes, sizeof axes);
        ++it;
    }
}

void enumerateDevices()
{
    // Discovery and opening run without the locks; only publishing takes them.
    for (const pi::DeviceInstance& d : pi::enumDevices()) {
        if (d.productId == kSkippedProduct) continue;
        {
            // A short check that avoids opening a known controller again; the lock is dropped
            // before the slow work of opening.
            ScopedLock lock(deviceLock());
            if (g_devices.count(d.instance)) continue;
        }
        DeviceRecord r;
        if (pi::isXInputDevice(d)) {
            // The XInput back end reads this controller; opening it here as well would report it
            // twice.
            r.ignored = 1;
        } else {
            r.device = pi::createDevice(d.instance);
            if (!r.device) {
                r.ignored = 1;
            } else {
                r.device->acquire();
                r.effect[0] = r.device->createConstantForce(0, 0);
                r.effect[1] = r.device->createConstantForce(9000, 9000);
            }
        }
        // The same order as the pump, which holds the input lock when it polls this table; the
        // reverse order could deadlock the two threads.
        ScopedLock input(inputLock());
        ScopedLock lock(deviceLock());
        if (g_devices.count(d.instance)) continue;  // another pass published it meanwhile
        if (!r.ignored) {
            r.slot = takeSlot(deviceSlotMask(), 0);
            if (r.slot < 0) {
                // No slot left: the controller is closed and not examined again.
                closeController(r, inputQueue(), deviceSlotMask(), clockMicroseconds());
                r.ignored = 1;
            } else {
                // Queued under the same hold of the locks that publishes the record, so no poll
                // can put values ahead of it.
                pushStatus(inputQueue(), r.slot, 2, clockMicroseconds());
            }
        }
        g_devices.emplace(d.instance, std::move(r));
    }
}

// Sets the motor on pads and on DirectInput controllers alike. Pads have no timer of their own
// here, so a stop time is stored for the poll to act on; the others get the duration with the
// effect.
void vibrate(int slot, int motor, float strength, float duration)
{
    if (slot < 0 || slot >= kDeviceSlots) return;
    // Strength outside 0..1 would wrap the motor speeds.
    strength = clampStrength(strength);
    int64_t now = clockMicroseconds();
    for (uint32_t i = 0; i < pi::kMaxPads; ++i) {
        XInputPad& pad = g_pads[i];
        if (pad.slot != slot) continue;
        // Strength 0.5 gives 32767.
        auto speed = static_cast<uint16_t>(strength * 65535.0f);
        float seconds = duration < 0 ? 3600.0f : duration;
        int64_t stop = now + microsecondsOf(seconds);
        if (motor == 0) {
            pad.vibration.leftMotorSpeed = speed;
            pad.leftStop = stop;
        } else if (motor == 1) {
            pad.vibration.rightMotorSpeed = speed;
            pad.rightStop = stop;
        }
        pi::xinputSetState(i, pad.vibration);
    }
    // The motor number indexes the two effects below, so anything else has to leave here.
    if (motor != 0 && motor != 1) return;
    // The table changes under hot-plug on the window thread: walk it under its lock.
    ScopedLock lock(deviceLock());
    for (auto& [guid, r] : g_devices) {
        if (r.ignored || r.slot != slot || !r.effect[motor]) continue;
        pi::Effect& e = *r.effect[motor];
        if (strength == 0.0f) {
            e.stop();
            continue;
        }
        // Full strength is 10000, so 0.25 gives 2500.
        auto magnitude = static_cast<int32_t>(strength * 10000.0f);
        int64_t micros = duration > 0 ? microsecondsOf(duration) : pi::kInfiniteDuration;
        e.setParameters(magnitude, micros);
        e.start(1);
    }
}

void resetDevicesForTests()
{
    // Clearing the table releases the devices without queuing status events, so the dispatch
    // tables need their own reset.
    ScopedLock input(inputLock());
    ScopedLock lock(deviceLock());
    g_devices.clear();
    for (XInputPad& p : g_pads) p = XInputPad{};
    // Half the minimum makes the next poll run at once, while now minus this value still fits in
    // 64 bits.
    g_lastXInputPoll = std::numeric_limits<int64_t>::min() / 2;
    deviceSlotMask() = 0;
}

}  // namespace Ozra
