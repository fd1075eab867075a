// Forwards the controller layer to the back end chosen at start-up.
#include <atomic>

#include "platform/input/input_backend.h"

namespace plat::input {

namespace {
std::atomic<Backend> g_backend{Backend::Null};

InputBackend& backend() { return g_backend.load() == Backend::Sdl ? sdlInput() : nullInput(); }
}  // namespace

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
