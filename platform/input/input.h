// Game-controller layer: XInput-style pads (user indices 0..3, vibration) and
// DirectInput-style joysticks (instance ids, the joystick-2 state, two
// constant-force effects) with the values and ranges the engine expects. The
// SDL back end reads SDL game controllers as pads and every other SDL joystick
// as a DirectInput device; the null back end reads device states that tests
// inject.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace plat::input {

// The back end is chosen by plat::startPlatform (platform/platform.h).

// --------------------------------------------------------------- XInput

constexpr uint32_t kMaxPads = 4;
constexpr uint32_t ERROR_SUCCESS = 0;
constexpr uint32_t ERROR_DEVICE_NOT_CONNECTED = 1167;

// Button bits of XInputGamepad::buttons.
constexpr uint16_t XINPUT_GAMEPAD_DPAD_UP = 0x0001;
constexpr uint16_t XINPUT_GAMEPAD_DPAD_DOWN = 0x0002;
constexpr uint16_t XINPUT_GAMEPAD_DPAD_LEFT = 0x0004;
constexpr uint16_t XINPUT_GAMEPAD_DPAD_RIGHT = 0x0008;
constexpr uint16_t XINPUT_GAMEPAD_START = 0x0010;
constexpr uint16_t XINPUT_GAMEPAD_BACK = 0x0020;
constexpr uint16_t XINPUT_GAMEPAD_LEFT_THUMB = 0x0040;
constexpr uint16_t XINPUT_GAMEPAD_RIGHT_THUMB = 0x0080;
constexpr uint16_t XINPUT_GAMEPAD_LEFT_SHOULDER = 0x0100;
constexpr uint16_t XINPUT_GAMEPAD_RIGHT_SHOULDER = 0x0200;
constexpr uint16_t XINPUT_GAMEPAD_A = 0x1000;
constexpr uint16_t XINPUT_GAMEPAD_B = 0x2000;
constexpr uint16_t XINPUT_GAMEPAD_X = 0x4000;
constexpr uint16_t XINPUT_GAMEPAD_Y = 0x8000;

// Sticks are up-positive (-32768..32767), triggers 0..255.
struct XInputGamepad {
    uint16_t buttons = 0;
    uint8_t leftTrigger = 0, rightTrigger = 0;
    int16_t thumbLX = 0, thumbLY = 0, thumbRX = 0, thumbRY = 0;
};

struct XInputVibration {
    uint16_t leftMotorSpeed = 0, rightMotorSpeed = 0;
};

// ERROR_SUCCESS with the pad's state, or ERROR_DEVICE_NOT_CONNECTED.
uint32_t xinputGetState(uint32_t userIndex, XInputGamepad* state);
// Sets both motor speeds; they hold until the next call.
uint32_t xinputSetState(uint32_t userIndex, const XInputVibration& vibration);

// ---------------------------------------------------------- DirectInput

// A 16-byte identifier ordered by its bytes.
struct Guid {
    std::array<uint8_t, 16> bytes{};
    auto operator<=>(const Guid&) const = default;
};

struct DeviceInstance {
    Guid instance;       // this attachment of the device
    uint32_t productId;  // vendor in the low, product in the high 16 bits
    std::string name;
};

// The joystick-2 state: axes in the default range 0..65535 (centre 32768,
// y down), point-of-view hats in hundredths of a degree (0xFFFFFFFF centred),
// buttons with the top bit set while pressed.
struct Joystick2State {
    int32_t lX = 32768, lY = 32768, lZ = 32768, lRx = 32768, lRy = 32768, lRz = 32768;
    uint32_t pov[4] = {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu};
    uint8_t buttons[128] = {};
};

constexpr int32_t kInfiniteDuration = -1;

// One constant-force effect of a device. Effect 0 drives the low-frequency
// (left) motor, effect 1 the high-frequency (right) one.
class Effect {
public:
    virtual ~Effect() = default;
    // magnitude 0..10000; duration in microseconds or kInfiniteDuration.
    virtual bool setParameters(int32_t magnitude, int64_t durationMicroseconds) = 0;
    virtual bool start(uint32_t iterations) = 0;
    virtual bool stop() = 0;
};

class Device {
public:
    virtual ~Device() = default;
    virtual bool acquire() = 0;
    virtual void unacquire() = 0;
    virtual bool poll() = 0;
    // False when the device is gone or cannot be read.
    virtual bool getState(Joystick2State* state) = 0;
    // A constant-force effect whose direction picks the motor: (0, 0) the
    // left one, any other the right one. Null when the device cannot rumble.
    virtual std::unique_ptr<Effect> createConstantForce(int32_t directionX, int32_t directionY) = 0;
};

// Opens the DirectInput object; false when game controllers are not available.
bool directInputCreate();
// Closes the pads the layer opened (before the window layer shuts SDL down).
void closeDevices();
// The attached game controllers, every kind (pads included).
std::vector<DeviceInstance> enumDevices();
// True for a controller that is read as an XInput pad (an SDL game controller).
bool isXInputDevice(const DeviceInstance& device);
// Opens a controller; null when that fails or it is gone.
std::unique_ptr<Device> createDevice(const Guid& instance);

// --------------------------------------------------------- virtual pads

// Pads made by software for recorded input, numbered 0..kVirtualPads-1: SDL virtual game
// controllers on the SDL back end (read back as XInput pads like any other), the injected pad of
// the same user index on the null back end. Any thread.
constexpr int kVirtualPads = 4;

// Attaches the pad; false when it is attached already or cannot be made.
bool plugVirtualPad(int pad);
// Detaches the pad (nothing when it is not attached).
void unplugVirtualPad(int pad);
// Sets the pad's buttons, triggers and sticks (XInput's ranges, sticks up-positive).
void setVirtualPad(int pad, const XInputGamepad& state);

// What the pad's rumble motors were told since the process (or the last reset) began; every call
// that changed the speeds counts. The speeds are SDL's (0..65535). Two motors started together
// may come to rest a call apart (each runs out its own time): the speeds on record stay those
// asked for, and the run lasts until both rest.
struct VirtualPadRumble {
    bool plugged = false;  // attached at some time
    bool running = false;  // a motor runs now
    int calls = 0;
    uint16_t low = 0, high = 0;     // the last speeds asked for (a motor coming to rest leaves them)
    int64_t heldMicroseconds = 0;   // the last run, from a start at rest until both rested (or now)
};
VirtualPadRumble virtualPadRumble(int pad);
// Detaches every virtual pad and forgets their rumble.
void resetVirtualPads();

// ------------------------------------------------------- null back end only

namespace null {

// Pads: connect or disconnect a user index and set its state.
void setPad(uint32_t userIndex, bool connected, const XInputGamepad& state = {});
XInputVibration padVibration(uint32_t userIndex);
int padSetStateCalls(uint32_t userIndex);

// Joysticks: attach one (returns its instance id), set its state, detach it.
Guid attachJoystick(uint32_t productId, bool isPad = false, bool failCreate = false);
void setJoystickState(const Guid& instance, const Joystick2State& state);
void detachJoystick(const Guid& instance);

// What a device's effect was told last.
struct EffectState {
    bool created = false;
    bool running = false;
    int32_t magnitude = 0;
    int64_t durationMicroseconds = 0;
    int starts = 0, stops = 0;
};
EffectState effectState(const Guid& instance, int effect);
// Opens of a joystick so far (createDevice calls that succeeded).
int openCount(const Guid& instance);
// Counts how often enumDevices ran, so tests can see discovery.
int enumerations();
// When set, isXInputDevice calls this first (tests use it to act during the slow query).
void setXInputQueryHook(void (*hook)());
void reset();

}  // namespace null

}  // namespace plat::input
