// The two game-controller back ends that feed the device slots: XInput pads
// (user indices 0..3, read every step) and every other controller through
// DirectInput (discovered when the set of devices changes, read every step).
#pragma once

#include <cstdint>

#include "engine/core/input/input.h"
#include "engineslowlevel/corelib/common/lock.h"

namespace Ozra {

// Mask of device slots 0..7 in use, shared by both back ends; guarded by the input lock.
uint32_t& deviceSlotMask();
// Guards the DirectInput device table; taken after the input lock.
CriticalSection& deviceLock();

// Creates the DirectInput object (window thread); a failure leaves no devices.
void openDirectInput();
// Polls the pads and the controllers; the caller holds the input lock.
void pollXInput(InputQueue& queue, uint32_t& slotMask);
void pollDirectInput(InputQueue& queue, uint32_t& slotMask);
// Finds controllers attached since the last pass and opens them; runs on the
// window thread when the set of devices changes.
void enumerateDevices();
// Rumbles motor 0 (left) or 1 (right) of every controller in the slot;
// strength 0..1, duration in seconds (negative: 3600 s on pads, infinite on others).
void vibrate(int slot, int motor, float strength, float duration);

// Closes every controller and forgets the pads.
void resetDevicesForTests();

}  // namespace Ozra
