// SDL2 controller back end: SDL game controllers are the XInput pads (user
// indices 0..3), every other SDL joystick a DirectInput device. Rumble goes
// through SDL's joystick rumble, refreshed while a motor runs.
#include <SDL.h>

#include <algorithm>
#include <mutex>

#include "platform/input/input_backend.h"
#include "platform/os/os.h"

namespace plat::input {

namespace {

// SDL rumble stops by itself after this long; running motors are refreshed before.
constexpr uint32_t kMaxRumbleMs = 0xFFFF;

// Packs SDL's instance id into the first four bytes, lowest first, so that idOf can take it out
// again. The instance id is used because it stays with one attachment, while a device index shifts
// as devices come and go.
Guid guidOf(SDL_JoystickID id)
{
    Guid g;
    auto u = static_cast<uint32_t>(id);
    for (int i = 0; i < 4; ++i) g.bytes[i] = static_cast<uint8_t>(u >> (8 * i));
    // Marks the identifier as an SDL joystick instance.
    g.bytes[4] = 'S';
    g.bytes[5] = 'D';
    g.bytes[6] = 'L';
    return g;
}

// Reverses guidOf. The marker bytes are not checked, so an identifier from elsewhere still yields
// some id; the callers then look for that id among the attached devices.
SDL_JoystickID idOf(const Guid& g)
{
    uint32_t u = 0;
    for (int i = 0; i < 4; ++i) u |= static_cast<uint32_t>(g.bytes[i]) << (8 * i);
    return static_cast<SDL_JoystickID>(u);
}

// The current device index of a joystick instance, or -1 when it is gone.
int deviceIndexOf(SDL_JoystickID id)
{
    // The index holds only while the device list stands still, so callers keep SDL's joystick lock
    // from this search until they have used the result.
    int n = SDL_NumJoysticks();
    for (int i = 0; i < n; ++i)
        if (SDL_JoystickGetDeviceInstanceID(i) == id) return i;
    return -1;
}

// Shifts SDL's signed range to the unsigned one: -32768 becomes 0, 0 becomes 32768 and 32767
// becomes 65535. An axis the device lacks reads as centred, not as fully to one side.
int32_t rawAxis(SDL_Joystick* j, int axis)
{
    return axis < SDL_JoystickNumAxes(j) ? static_cast<int32_t>(SDL_JoystickGetAxis(j, axis)) + 32768 : 32768;
}

// SDL's game-controller buttons and their XInput bits.
const struct {
    // The table serves both directions: getState turns SDL buttons into bits, and setVirtual turns
    // bits into the buttons of a virtual pad.
    SDL_GameControllerButton button;
    uint16_t bit;
} kButtonMap[] = {
    {SDL_CONTROLLER_BUTTON_DPAD_UP, XINPUT_GAMEPAD_DPAD_UP},
    {SDL_CONTROLLER_BUTTON_DPAD_DOWN, XINPUT_GAMEPAD_DPAD_DOWN},
    {SDL_CONTROLLER_BUTTON_DPAD_LEFT, XINPUT_GAMEPAD_DPAD_LEFT},
    {SDL_CONTROLLER_BUTTON_DPAD_RIGHT, XINPUT_GAMEPAD_DPAD_RIGHT},
    {SDL_CONTROLLER_BUTTON_START, XINPUT_GAMEPAD_START},
    {SDL_CONTROLLER_BUTTON_BACK, XINPUT_GAMEPAD_BACK},
    {SDL_CONTROLLER_BUTTON_LEFTSTICK, XINPUT_GAMEPAD_LEFT_THUMB},
    {SDL_CONTROLLER_BUTTON_RIGHTSTICK, XINPUT_GAMEPAD_RIGHT_THUMB},
    {SDL_CONTROLLER_BUTTON_LEFTSHOULDER, XINPUT_GAMEPAD_LEFT_SHOULDER},
    {SDL_CONTROLLER_BUTTON_RIGHTSHOULDER, XINPUT_GAMEPAD_RIGHT_SHOULDER},
    {SDL_CONTROLLER_BUTTON_A, XINPUT_GAMEPAD_A},
    {SDL_CONTROLLER_BUTTON_B, XINPUT_GAMEPAD_B},
    {SDL_CONTROLLER_BUTTON_X, XINPUT_GAMEPAD_X},
    {SDL_CONTROLLER_BUTTON_Y, XINPUT_GAMEPAD_Y},
};

// Hundredths of a degree clockwise from up, so right-up is 4500. The centred hat, and any value
// that is not one of the eight directions, gives the centred code.
uint32_t povFromHat(uint8_t hat)
{
    switch (hat) {
    case SDL_HAT_UP: return 0;
    case SDL_HAT_RIGHTUP: return 4500;
    case SDL_HAT_RIGHT: return 9000;
    case SDL_HAT_RIGHTDOWN: return 13500;
    case SDL_HAT_DOWN: return 18000;
    case SDL_HAT_LEFTDOWN: return 22500;
    case SDL_HAT_LEFT: return 27000;
    case SDL_HAT_LEFTUP: return 31500;
    default: return 0xFFFFFFFFu;
    }
}

// Two constant-force motors over one SDL joystick's rumble.
class SdlDevice : public Device {
public:
    // Takes over the open joystick handle; the destructor closes it.
    explicit SdlDevice(SDL_Joystick* j) : joystick_(j) {}
    ~SdlDevice() override
    {
        // Sent directly, whatever the motors' records say, so that no rumble runs on after the
        // device is released.
        SDL_JoystickRumble(joystick_, 0, 0, 0);
        SDL_JoystickClose(joystick_);
    }

    bool acquire() override { return SDL_JoystickGetAttached(joystick_); }
    void unacquire() override {}
    // Besides testing the connection, this is what drives the rumble between effect calls: timed
    // motors are found to have run out here, and long-running ones are sent again before SDL's
    // limit ends them.
    bool poll() override
    {
        refreshRumble();
        return SDL_JoystickGetAttached(joystick_);
    }

    bool getState(Joystick2State* s) override
    {
        if (!SDL_JoystickGetAttached(joystick_)) return false;
        *s = Joystick2State{};
        // SDL numbers the axes, and the fourth one (3) goes to lRz, with 4 and 5 going to lRx and
        // lRy. Axes past the sixth are not read.
        s->lX = rawAxis(joystick_, 0);
        s->lY = rawAxis(joystick_, 1);
        s->lZ = rawAxis(joystick_, 2);
        s->lRz = rawAxis(joystick_, 3);
        s->lRx = rawAxis(joystick_, 4);
        s->lRy = rawAxis(joystick_, 5);
        // Hats and buttons are cut to the sizes of the state's arrays, 4 and 128; those the device
        // lacks keep their centred or released defaults.
        int hats = std::min(SDL_JoystickNumHats(joystick_), 4);
        for (int h = 0; h < hats; ++h) s->pov[h] = povFromHat(SDL_JoystickGetHat(joystick_, h));
        int buttons = std::min(SDL_JoystickNumButtons(joystick_), 128);
        for (int b = 0; b < buttons; ++b) s->buttons[b] = SDL_JoystickGetButton(joystick_, b) ? 0x80 : 0;
        return true;
    }

    std::unique_ptr<Effect> createConstantForce(int32_t dx, int32_t dy) override;

    // What an effect asks of one motor. The effects write it and then call refreshRumble, which
    // works out the speeds to send. stopTime is in clock microseconds and has meaning only while
    // the motor runs with a finite duration.
    struct Motor {
        int32_t magnitude = 0;
        int64_t duration = kInfiniteDuration;
        bool running = false;
        int64_t stopTime = 0;
    };
    Motor motors[2];

    // Sends the motors' speeds when they changed, and again before SDL's own limit runs out.
    void refreshRumble()
    {
        int64_t now = plat::os::clockMicroseconds();
        uint16_t speed[2] = {0, 0};
        int64_t remainingMs = kMaxRumbleMs;
        for (int i = 0; i < 2; ++i) {
            Motor& m = motors[i];
            // An infinite duration is tested first because its stopTime is no real end: it is the
            // start time plus -1, already past.
            if (m.running && m.duration != kInfiniteDuration && now >= m.stopTime) m.running = false;
            if (!m.running) continue;
            // Scales 0..10000 to SDL's 0..65535, so 5000 gives 32767. Clamping first keeps
            // negative or too large magnitudes from wrapping in the 16-bit cast.
            speed[i] = static_cast<uint16_t>(std::clamp<int64_t>(m.magnitude, 0, 10000) * 65535 / 10000);
            // SDL takes one time limit for both motors, so the sooner end wins. The added
            // millisecond keeps the division from cutting the run short: 2500 microseconds left
            // gives 3 ms.
            if (m.duration != kInfiniteDuration) remainingMs = std::min<int64_t>(remainingMs, (m.stopTime - now) / 1000 + 1);
        }
        bool changed = speed[0] != sent_[0] || speed[1] != sent_[1];
        // Thirty seconds is well inside the limit of about 65 seconds, which leaves time for a
        // later poll to renew the rumble. Motors at rest need no renewal.
        bool stale = (speed[0] || speed[1]) && now - sentAt_ > 30'000'000;
        if (!changed && !stale) return;
        SDL_JoystickRumble(joystick_, speed[0], speed[1], static_cast<uint32_t>(remainingMs));
        // Remembered so that later calls with the same speeds return early instead of sending
        // again on every poll.
        sent_[0] = speed[0];
        sent_[1] = speed[1];
        sentAt_ = now;
    }

private:
    SDL_Joystick* joystick_;
    uint16_t sent_[2] = {0, 0};
    int64_t sentAt_ = 0;
};

// A handle on one of the device's two motors. It keeps no state of its own and does not own the
// device, so releasing an effect does not stop its motor.
class SdlEffect : public Effect {
public:
    SdlEffect(SdlDevice* d, int i) : device_(d), index_(i) {}
    bool setParameters(int32_t magnitude, int64_t duration) override
    {
        SdlDevice::Motor& m = device_->motors[index_];
        m.magnitude = magnitude;
        // Every negative duration becomes the one infinite value, which refreshRumble tests for by
        // equality.
        m.duration = duration < 0 ? kInfiniteDuration : duration;
        // New parameters on a running motor count the duration from now, not from its start. A
        // motor at rest gets its stopTime in start.
        if (m.running) m.stopTime = plat::os::clockMicroseconds() + m.duration;
        device_->refreshRumble();
        return true;
    }
    bool start(uint32_t) override
    {
        SdlDevice::Motor& m = device_->motors[index_];
        m.running = true;
        // Starting again while running restarts the duration. The iteration count is ignored: the
        // effect runs for one duration.
        m.stopTime = plat::os::clockMicroseconds() + m.duration;
        device_->refreshRumble();
        return true;
    }
    bool stop() override
    {
        device_->motors[index_].running = false;
        // The other motor keeps its own speed, because refreshRumble builds both speeds afresh
        // from the records.
        device_->refreshRumble();
        return true;
    }

private:
    SdlDevice* device_;  // outlives its effects: the engine releases effects before the device
    int index_;
};

// Defined after SdlEffect, which it has to construct.
std::unique_ptr<Effect> SdlDevice::createConstantForce(int32_t dx, int32_t dy)
{
    if (!SDL_JoystickHasRumble(joystick_)) return nullptr;
    return std::make_unique<SdlEffect>(this, (dx == 0 && dy == 0) ? 0 : 1);
}

// SDL calls it with the speeds of SDL_JoystickRumble when they change (or run out).
int virtualRumble(void* userdata, Uint16 low, Uint16 high)
{
    // The user data is the pad number itself stored as a pointer value, put there by plugVirtual.
    // It points at nothing and must not be dereferenced.
    noteVirtualRumble(static_cast<int>(reinterpret_cast<intptr_t>(userdata)), low, high);
    return 0;
}

// Maps SDL's devices to the four user indices and to joysticks opened on request. Opened pads and
// virtual pads are separate sets, each under its own mutex; a virtual pad is attached in one and
// then found by syncPads like any real controller. Most calls first test that SDL's controller
// part is running, because the object lives on after SDL shuts down.
class SdlInput : public InputBackend {
public:
    std::mutex mutex;  // guards pads
    struct Pad {
        SDL_GameController* controller = nullptr;
        SDL_JoystickID id = -1;
    };
    Pad pads[kMaxPads];

    bool ready()
    {
        return SDL_WasInit(SDL_INIT_GAMECONTROLLER) == SDL_INIT_GAMECONTROLLER;
    }

    // Closes pads that went away and gives new game controllers a user index,
    // SDL's player index when that one is free, else the lowest free one.
    void syncPads()
    {
        // Departed pads are closed first, so that their user indices are free for the controllers
        // found below. The caller holds the mutex.
        for (Pad& p : pads) {
            if (p.controller && !SDL_GameControllerGetAttached(p.controller)) {
                SDL_GameControllerClose(p.controller);
                p = Pad{};
            }
        }
        int n = SDL_NumJoysticks();
        for (int i = 0; i < n; ++i) {
            if (!SDL_IsGameController(i)) continue;
            SDL_JoystickID id = SDL_JoystickGetDeviceInstanceID(i);
            bool known = false;
            // Matched by instance id, since the device index may have changed since the pad was
            // opened.
            for (const Pad& p : pads) known = known || (p.controller && p.id == id);
            if (known) continue;
            int user = SDL_JoystickGetDevicePlayerIndex(i);
            // For example, when SDL proposes 0 but index 0 is in use and 1 is free, the controller
            // gets 1.
            if (user < 0 || user >= static_cast<int>(kMaxPads) || pads[user].controller) {
                user = -1;
                for (uint32_t u = 0; u < kMaxPads && user < 0; ++u)
                    if (!pads[u].controller) user = static_cast<int>(u);
            }
            // All four indices are taken, so the remaining devices cannot be placed either. They
            // are tried again on the next getState.
            if (user < 0) return;
            SDL_GameController* c = SDL_GameControllerOpen(i);
            if (!c) continue;
            // Tells SDL the index really given, which may differ from the one it proposed.
            SDL_GameControllerSetPlayerIndex(c, user);
            pads[user] = {c, id};
        }
    }

    uint32_t getState(uint32_t i, XInputGamepad* s) override
    {
        if (!ready()) return ERROR_DEVICE_NOT_CONNECTED;
        std::lock_guard lk(mutex);
        // Pads are opened only here, so a newly attached controller becomes known, also to
        // setState, with the first getState after it arrives.
        syncPads();
        SDL_GameController* c = pads[i].controller;
        if (!c) return ERROR_DEVICE_NOT_CONNECTED;
        *s = XInputGamepad{};
        for (const auto& m : kButtonMap)
            if (SDL_GameControllerGetButton(c, m.button)) s->buttons |= m.bit;
        // Triggers 0..32767 become 0..255; SDL's y axes point down, XInput's up.
        auto trigger = [&](SDL_GameControllerAxis a) {
            // Negative readings count as released. Half way, 16384 gives 127, and 32767 gives 255.
            int v = std::max<int>(0, SDL_GameControllerGetAxis(c, a));
            return static_cast<uint8_t>(v * 255 / 32767);
        };
        auto up = [&](SDL_GameControllerAxis a) {
            // Negating -32768 gives 32768, which does not fit in 16 bits, so it is cut to 32767.
            return static_cast<int16_t>(std::min(32767, -static_cast<int>(SDL_GameControllerGetAxis(c, a))));
        };
        s->leftTrigger = trigger(SDL_CONTROLLER_AXIS_TRIGGERLEFT);
        s->rightTrigger = trigger(SDL_CONTROLLER_AXIS_TRIGGERRIGHT);
        s->thumbLX = SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_LEFTX);
        s->thumbLY = up(SDL_CONTROLLER_AXIS_LEFTY);
        s->thumbRX = SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_RIGHTX);
        s->thumbRY = up(SDL_CONTROLLER_AXIS_RIGHTY);
        return ERROR_SUCCESS;
    }

    uint32_t setState(uint32_t i, const XInputVibration& v) override
    {
        if (!ready()) return ERROR_DEVICE_NOT_CONNECTED;
        std::lock_guard lk(mutex);
        SDL_GameController* c = pads[i].controller;
        if (!c) return ERROR_DEVICE_NOT_CONNECTED;
        // The engine sends the speeds every poll; a short limit stops the motors
        // soon after the game stops polling.
        SDL_GameControllerRumble(c, v.leftMotorSpeed, v.rightMotorSpeed, 1000);
        return ERROR_SUCCESS;
    }

    bool create() override
    {
        // The window thread started joysticks and controllers with its window class.
        const uint32_t wanted = SDL_INIT_JOYSTICK | SDL_INIT_GAMECONTROLLER;
        // Both bits must be set; having the joystick part alone is not enough.
        return SDL_WasInit(wanted) == wanted;
    }

    void closeAll() override
    {
        {
            std::lock_guard lk(mutex);
            for (Pad& p : pads) {
                // Once SDL has shut down the handle is no longer valid, so it is only forgotten,
                // not closed.
                if (p.controller && ready()) SDL_GameControllerClose(p.controller);
                p = Pad{};
            }
        }
        // Done after the pad mutex is released, so the two mutexes are not held together.
        for (int pad = 0; pad < kVirtualPads; ++pad) unplugVirtual(pad);
    }

    // Virtual pads: SDL virtual joysticks of the game-controller kind with every standard button
    // and axis, so that SDL maps them as game controllers by themselves.
    std::mutex virtualMutex;  // guards virtuals
    SDL_Joystick* virtuals[kVirtualPads] = {};

    bool plugVirtual(int pad) override
    {
        static const char* const kNames[kVirtualPads] = {"virtual pad 1", "virtual pad 2", "virtual pad 3",
                                                         "virtual pad 4"};
        if (!ready()) return false;
        std::lock_guard lk(virtualMutex);
        // A second plug would lose the handle of the first, so it is refused until the pad is
        // unplugged.
        if (virtuals[pad]) return false;
        SDL_VirtualJoystickDesc d{};
        d.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
        d.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
        d.naxes = SDL_CONTROLLER_AXIS_MAX;
        // MISC1 is the first button after the standard ones, so its number is also their count,
        // and the mask below sets one bit for each button before it.
        d.nbuttons = SDL_CONTROLLER_BUTTON_MISC1;
        d.button_mask = (1u << SDL_CONTROLLER_BUTTON_MISC1) - 1;
        d.axis_mask = (1u << SDL_CONTROLLER_AXIS_MAX) - 1;
        d.name = kNames[pad];
        d.userdata = reinterpret_cast<void*>(static_cast<intptr_t>(pad));
        d.Rumble = &virtualRumble;
        const int index = SDL_JoystickAttachVirtualEx(&d);
        if (index < 0) return false;
        // Its values are set through an open handle of our own.
        SDL_Joystick* j = SDL_JoystickOpen(index);
        if (!j) {
            // Without a handle the pad could be neither set nor unplugged later, so the attachment
            // is undone.
            SDL_JoystickDetachVirtual(index);
            return false;
        }
        virtuals[pad] = j;
        noteVirtualPlugged(pad);
        return true;
    }

    void unplugVirtual(int pad) override
    {
        std::lock_guard lk(virtualMutex);
        SDL_Joystick* j = virtuals[pad];
        if (!j) return;
        virtuals[pad] = nullptr;
        if (!ready()) return;  // SDL has gone, and the joystick with it
        // Held from the search to the detach, so that another device coming or going cannot shift
        // the index and get the wrong one detached.
        SDL_LockJoysticks();
        const int index = deviceIndexOf(SDL_JoystickInstanceID(j));
        if (index >= 0) SDL_JoystickDetachVirtual(index);
        SDL_UnlockJoysticks();
        SDL_JoystickClose(j);
    }

    void setVirtual(int pad, const XInputGamepad& s) override
    {
        std::lock_guard lk(virtualMutex);
        SDL_Joystick* j = virtuals[pad];
        if (!j) return;
        // Sends every mapped button, pressed or not, so that buttons released since the last state
        // are let go.
        for (const auto& b : kButtonMap) SDL_JoystickSetVirtualButton(j, b.button, (s.buttons & b.bit) ? 1 : 0);
        // A virtual controller's triggers are mapped from the whole axis (-32768 at rest, 32767
        // full), and SDL's y axes point down.
        const auto trigger = [](uint8_t v) { return static_cast<Sint16>(v * 65535 / 255 - 32768); };
        // The opposite of getState's flip, with the same cut: -32768 becomes 32767.
        const auto down = [](int16_t up) { return static_cast<Sint16>(std::min(32767, -static_cast<int>(up))); };
        SDL_JoystickSetVirtualAxis(j, SDL_CONTROLLER_AXIS_LEFTX, s.thumbLX);
        SDL_JoystickSetVirtualAxis(j, SDL_CONTROLLER_AXIS_LEFTY, down(s.thumbLY));
        SDL_JoystickSetVirtualAxis(j, SDL_CONTROLLER_AXIS_RIGHTX, s.thumbRX);
        SDL_JoystickSetVirtualAxis(j, SDL_CONTROLLER_AXIS_RIGHTY, down(s.thumbRY));
        // Each trigger step is 257 axis units: 0 gives -32768, 128 gives 128 and 255 gives 32767.
        SDL_JoystickSetVirtualAxis(j, SDL_CONTROLLER_AXIS_TRIGGERLEFT, trigger(s.leftTrigger));
        SDL_JoystickSetVirtualAxis(j, SDL_CONTROLLER_AXIS_TRIGGERRIGHT, trigger(s.rightTrigger));
    }

    std::vector<DeviceInstance> enumDevices() override
    {
        std::vector<DeviceInstance> out;
        if (!ready()) return out;
        // Keeps the device list fixed, so that the vendor, name and instance id read for one index
        // belong to the same device.
        SDL_LockJoysticks();
        int n = SDL_NumJoysticks();
        for (int i = 0; i < n; ++i) {
            // Vendor 0x1234 with product 0x5678 gives 0x56781234.
            uint32_t product = SDL_JoystickGetDeviceVendor(i) | (static_cast<uint32_t>(SDL_JoystickGetDeviceProduct(i)) << 16);
            const char* name = SDL_JoystickNameForIndex(i);
            // SDL may have no name for a device, and a std::string must not be built from null.
            out.push_back({guidOf(SDL_JoystickGetDeviceInstanceID(i)), product, name ? name : ""});
        }
        SDL_UnlockJoysticks();
        return out;
    }

    bool isPad(const DeviceInstance& d) override
    {
        SDL_LockJoysticks();
        int i = deviceIndexOf(idOf(d.instance));
        // False also for a device that has gone, so a caller cannot tell that from a plain
        // joystick.
        bool pad = i >= 0 && SDL_IsGameController(i);
        SDL_UnlockJoysticks();
        return pad;
    }

    std::unique_ptr<Device> createDevice(const Guid& instance) override
    {
        SDL_LockJoysticks();
        int i = deviceIndexOf(idOf(instance));
        // Opened under the same lock as the search, while the index still means this device. The
        // handle passes to the SdlDevice, which closes it.
        SDL_Joystick* j = i >= 0 ? SDL_JoystickOpen(i) : nullptr;
        SDL_UnlockJoysticks();
        if (!j) return nullptr;
        return std::make_unique<SdlDevice>(j);
    }
};

}  // namespace

// Built on first use and kept until the process ends, so references to it stay valid when SDL is
// shut down.
InputBackend& sdlInput()
{
    static SdlInput b;
    return b;
}

}  // namespace plat::input
