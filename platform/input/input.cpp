// Forwards the controller layer to the back end chosen at start-up.
#include <atomic>
#include <mutex>

#include "platform/os/os.h"

#include "platform/input/input_backend.h"

namespace plat::input {

namespace {
std::atomic<Backend> g_backend{Backend::Null};

InputBackend& backend() { return g_backend.load() == Backend::Sdl ? sdlInput() : nullInput(); }

struct RumbleRecord {
    VirtualPadRumble seen;
    int64_t since = 0;     // when the motors started from rest
    uint16_t lastLow = 0, lastHigh = 0;  // the speeds last received
};

std::mutex g_rumbleMutex;  // guards g_rumble: SDL calls the rumble back on the thread that asks
RumbleRecord g_rumble[kVirtualPads];

bool validPad(int pad) { return pad >= 0 && pad < kVirtualPads; }
}  // namespace

void noteVirtualPlugged(int pad)
{
    std::lock_guard lk(g_rumbleMutex);
    g_rumble[pad].seen.plugged = true;
}

void noteVirtualRumble(int pad, uint16_t low, uint16_t high)
{
    const int64_t now = plat::os::clockMicroseconds();
    std::lock_guard lk(g_rumbleMutex);
    RumbleRecord& r = g_rumble[pad];
    // SDL sends running speeds again now and then; only changes count.
    if (low == r.lastLow && high == r.lastHigh) return;
    // One motor coming to rest while the other runs on keeps the speeds asked for.
    const bool oneRested = (low == 0 && r.lastLow != 0 && high == r.lastHigh) ||
                           (high == 0 && r.lastHigh != 0 && low == r.lastLow);
    r.lastLow = low;
    r.lastHigh = high;
    ++r.seen.calls;
    const bool running = low != 0 || high != 0;
    if (running && !r.seen.running) {
        r.since = now;
        r.seen.heldMicroseconds = 0;
    }
    if (running && !oneRested) {
        r.seen.low = low;
        r.seen.high = high;
    }
    if (r.seen.running && !running) r.seen.heldMicroseconds = now - r.since;
    r.seen.running = running;
}

bool plugVirtualPad(int pad) { return validPad(pad) && backend().plugVirtual(pad); }

void unplugVirtualPad(int pad)
{
    if (validPad(pad)) backend().unplugVirtual(pad);
}

void setVirtualPad(int pad, const XInputGamepad& state)
{
    if (validPad(pad)) backend().setVirtual(pad, state);
}

VirtualPadRumble virtualPadRumble(int pad)
{
    if (!validPad(pad)) return {};
    std::lock_guard lk(g_rumbleMutex);
    const RumbleRecord& r = g_rumble[pad];
    VirtualPadRumble out = r.seen;
    if (r.seen.running) out.heldMicroseconds = plat::os::clockMicroseconds() - r.since;
    return out;
}

void resetVirtualPads()
{
    for (int pad = 0; pad < kVirtualPads; ++pad) unplugVirtualPad(pad);
    std::lock_guard lk(g_rumbleMutex);
    for (RumbleRecord& r : g_rumble) r = RumbleRecord{};
}

void selectBackend(Backend b) { g_backend = b; }

uint32_t xinputGetState(uint32_t userIndex, XInputGamepad* state)
{
    if (userIndex >= kMaxPads || !state) return ERROR_DEVICE_NOT_CONNECTED;
    return backend().getState(userIndex, state);
}

uint32_t xinputSetState(uint32_t userIndex, const XInputVibration& vibration)
{
    if (userIndex >= kMaxPads) return ERROR_DEVICE_NOT_CONNECTED;
    return backend().setState(userIndex, vibration);
}

bool directInputCreate() { return backend().create(); }
void closeDevices() { backend().closeAll(); }
std::vector<DeviceInstance> enumDevices() { return backend().enumDevices(); }
bool isXInputDevice(const DeviceInstance& device) { return backend().isPad(device); }
std::unique_ptr<Device> createDevice(const Guid& instance) { return backend().createDevice(instance); }

}  // namespace plat::input
