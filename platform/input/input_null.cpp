// Headless controller back end: pads and joysticks whose states tests inject,
// and a record of the vibration they were asked for.
#include <map>
#include <mutex>

#include "platform/input/input_backend.h"

namespace plat::input {

namespace {

// Holds pads and joysticks as plain records in one shared object: tests fill them through the
// null:: functions, and the controller layer reads them through the back-end interface. Code that
// touches the records locks the object's mutex itself, and the mutex is not recursive, so none of
// it may be called with that mutex held. Devices and effects keep only an identifier and look
// their joystick up on each use, so state reads and effect calls fail after a detach instead of
// reaching a stale record. Virtual pads share the pad records and pass speed changes on to the
// layer's rumble record.
struct NullPad {
    bool connected = false;
    XInputGamepad state;
    XInputVibration vibration;
    int setCalls = 0;
    bool virtualPad = false;  // plugged as a virtual pad: its speed changes are its rumble
};

// Detaching only clears the attached flag; the record stays until reset, so the effects and the
// open count can still be read afterwards. Effect 0 is the left motor, effect 1 the right one.
struct NullJoystick {
    uint32_t productId = 0;
    bool isPad = false;
    bool failCreate = false;
    bool attached = true;
    Joystick2State state;
    int opens = 0;
    null::EffectState effects[2];
};

class NullInput;
NullInput& theNull();

class NullInput : public InputBackend {
public:
    std::mutex mutex;  // guards everything below
    NullPad pads[kMaxPads];
    std::map<Guid, NullJoystick> joysticks;
    // The number put into the next joystick's identifier. reset leaves it running, so an
    // identifier kept from before a reset does not match a joystick attached after it.
    uint32_t nextId = 1;
    int enumerations = 0;
    void (*queryHook)() = nullptr;

    uint32_t getState(uint32_t i, XInputGamepad* state) override
    {
        std::lock_guard lk(mutex);
        if (!pads[i].connected) return ERROR_DEVICE_NOT_CONNECTED;
        *state = pads[i].state;
        return ERROR_SUCCESS;
    }

    uint32_t setState(uint32_t i, const XInputVibration& v) override
    {
        std::lock_guard lk(mutex);
        if (!pads[i].connected) return ERROR_DEVICE_NOT_CONNECTED;
        // Compared before the new speeds are stored, because the engine may send the same speeds
        // again and only a change is rumble news.
        const bool changed = v.leftMotorSpeed != pads[i].vibration.leftMotorSpeed ||
                             v.rightMotorSpeed != pads[i].vibration.rightMotorSpeed;
        pads[i].vibration = v;
        ++pads[i].setCalls;
        // Called with this mutex held, and it takes the rumble mutex inside. The order is
        // therefore back end first, rumble second; calling the back end with the rumble mutex held
        // could deadlock.
        if (pads[i].virtualPad && changed) noteVirtualRumble(int(i), v.leftMotorSpeed, v.rightMotorSpeed);
        return ERROR_SUCCESS;
    }

    // A virtual pad is the injected pad of the same user index.
    bool plugVirtual(int pad) override
    {
        std::lock_guard lk(mutex);
        NullPad& p = pads[pad];
        // A pad connected through setPad also blocks the plug, since both kinds use the same
        // record.
        if (p.connected) return false;
        // Clears old speeds and counts, so the first non-zero speed after plugging counts as a
        // change.
        p = NullPad{};
        p.connected = p.virtualPad = true;
        noteVirtualPlugged(pad);
        return true;
    }

    void unplugVirtual(int pad) override
    {
        std::lock_guard lk(mutex);
        // Pads that a test connected with setPad are left alone.
        if (pads[pad].virtualPad) pads[pad] = NullPad{};
    }

    void setVirtual(int pad, const XInputGamepad& state) override
    {
        std::lock_guard lk(mutex);
        if (pads[pad].virtualPad) pads[pad].state = state;
    }

    bool create() override { return true; }
    void closeAll() override {}

    std::vector<DeviceInstance> enumDevices() override
    {
        std::lock_guard lk(mutex);
        ++enumerations;
        std::vector<DeviceInstance> out;
        // The map orders joysticks by identifier bytes, lowest number byte first, so this is not
        // always the order of attachment: number 256 (bytes 0, 1) comes before number 1 (bytes 1,
        // 0).
        for (auto& [guid, j] : joysticks)
            if (j.attached) out.push_back({guid, j.productId, "null joystick"});
        return out;
    }

    bool isPad(const DeviceInstance& d) override
    {
        // The hook is copied under the lock but run without it, so it can call the null::
        // functions, which lock the same mutex. The lookup comes after the hook and so sees what
        // the hook changed, such as a joystick detached or cleared meanwhile.
        void (*hook)() = nullptr;
        {
            std::lock_guard lk(mutex);
            hook = queryHook;
        }
        if (hook) hook();
        std::lock_guard lk(mutex);
        auto it = joysticks.find(d.instance);
        return it != joysticks.end() && it->second.isPad;
    }

    std::unique_ptr<Device> createDevice(const Guid& instance) override;
};

class NullEffect : public Effect {
public:
    NullEffect(Guid g, int i) : guid_(g), index_(i) {}
    bool setParameters(int32_t magnitude, int64_t duration) override
    {
        return with([&](null::EffectState& e) {
            e.magnitude = magnitude;
            e.durationMicroseconds = duration;
        });
    }
    bool start(uint32_t) override
    {
        return with([](null::EffectState& e) {
            e.running = true;
            ++e.starts;
        });
    }
    bool stop() override
    {
        return with([](null::EffectState& e) {
            e.running = false;
            ++e.stops;
        });
    }

private:
    // Runs f on this effect's record under the lock. Returns false without running it when the
    // joystick is detached or was cleared by reset, which is how the effect calls report a lost
    // device.
    template <class F>
    bool with(F f)
    {
        NullInput& b = theNull();
        std::lock_guard lk(b.mutex);
        auto it = b.joysticks.find(guid_);
        if (it == b.joysticks.end() || !it->second.attached) return false;
        f(it->second.effects[index_]);
        return true;
    }
    Guid guid_;
    int index_;
};

class NullDevice : public Device {
public:
    explicit NullDevice(Guid g) : guid_(g) {}
    bool acquire() override { return true; }
    void unacquire() override {}
    bool poll() override { return true; }
    bool getState(Joystick2State* state) override
    {
        NullInput& b = theNull();
        std::lock_guard lk(b.mutex);
        auto it = b.joysticks.find(guid_);
        if (it == b.joysticks.end() || !it->second.attached) return false;
        *state = it->second.state;
        return true;
    }
    // Marks the effect as created in the joystick's record, where effectState finds it. Two
    // effects made with the same direction kind share one record.
    std::unique_ptr<Effect> createConstantForce(int32_t dx, int32_t dy) override
    {
        int index = (dx == 0 && dy == 0) ? 0 : 1;
        NullInput& b = theNull();
        std::lock_guard lk(b.mutex);
        auto it = b.joysticks.find(guid_);
        if (it == b.joysticks.end()) return nullptr;
        it->second.effects[index].created = true;
        return std::make_unique<NullEffect>(guid_, index);
    }

private:
    Guid guid_;
};

// Defined after NullDevice, which must be complete here. A detached joystick or one attached with
// failCreate gives null and is not counted as an open.
std::unique_ptr<Device> NullInput::createDevice(const Guid& instance)
{
    std::lock_guard lk(mutex);
    auto it = joysticks.find(instance);
    if (it == joysticks.end() || !it->second.attached || it->second.failCreate) return nullptr;
    ++it->second.opens;
    return std::make_unique<NullDevice>(instance);
}

NullInput& theNull()
{
    static NullInput b;
    return b;
}

}  // namespace

InputBackend& nullInput() { return theNull(); }

namespace null {

// Changes only the connection and the input state; the recorded vibration, its call count and the
// virtual mark stay as they were.
void setPad(uint32_t i, bool connected, const XInputGamepad& state)
{
    if (i >= kMaxPads) return;
    NullInput& b = theNull();
    std::lock_guard lk(b.mutex);
    b.pads[i].connected = connected;
    b.pads[i].state = state;
}

XInputVibration padVibration(uint32_t i)
{
    NullInput& b = theNull();
    std::lock_guard lk(b.mutex);
    return i < kMaxPads ? b.pads[i].vibration : XInputVibration{};
}

int padSetStateCalls(uint32_t i)
{
    NullInput& b = theNull();
    std::lock_guard lk(b.mutex);
    return i < kMaxPads ? b.pads[i].setCalls : 0;
}

Guid attachJoystick(uint32_t productId, bool isPad, bool failCreate)
{
    NullInput& b = theNull();
    std::lock_guard lk(b.mutex);
    Guid g;
    uint32_t id = b.nextId++;
    // Spreads the number over the first four bytes, lowest first: 258 becomes 2, 1, 0, 0. The
    // other twelve bytes stay zero.
    for (int i = 0; i < 4; ++i) g.bytes[i] = static_cast<uint8_t>(id >> (8 * i));
    NullJoystick j;
    j.productId = productId;
    j.isPad = isPad;
    j.failCreate = failCreate;
    b.joysticks[g] = j;
    return g;
}

void setJoystickState(const Guid& g, const Joystick2State& state)
{
    NullInput& b = theNull();
    std::lock_guard lk(b.mutex);
    auto it = b.joysticks.find(g);
    if (it != b.joysticks.end()) it->second.state = state;
}

void detachJoystick(const Guid& g)
{
    NullInput& b = theNull();
    std::lock_guard lk(b.mutex);
    auto it = b.joysticks.find(g);
    if (it != b.joysticks.end()) it->second.attached = false;
}

EffectState effectState(const Guid& g, int effect)
{
    NullInput& b = theNull();
    std::lock_guard lk(b.mutex);
    auto it = b.joysticks.find(g);
    // Only 0 and 1 index the effects array; other numbers and unknown joysticks give a default
    // record.
    if (it == b.joysticks.end() || effect < 0 || effect > 1) return {};
    return it->second.effects[effect];
}

int openCount(const Guid& g)
{
    NullInput& b = theNull();
    std::lock_guard lk(b.mutex);
    auto it = b.joysticks.find(g);
    return it == b.joysticks.end() ? 0 : it->second.opens;
}

int enumerations()
{
    NullInput& b = theNull();
    std::lock_guard lk(b.mutex);
    return b.enumerations;
}

void setXInputQueryHook(void (*hook)())
{
    NullInput& b = theNull();
    std::lock_guard lk(b.mutex);
    b.queryHook = hook;
}

void reset()
{
    NullInput& b = theNull();
    std::lock_guard lk(b.mutex);
    for (auto& p : b.pads) p = NullPad{};
    b.joysticks.clear();
    b.enumerations = 0;
    b.queryHook = nullptr;
}

}  // namespace null

}  // namespace plat::input
