// What each controller back end implements behind platform/input/input.h.
#pragma once

#include "platform/input/input.h"

namespace plat::input {

class InputBackend {
public:
    virtual ~InputBackend() = default;
    virtual uint32_t getState(uint32_t userIndex, XInputGamepad* state) = 0;
    virtual uint32_t setState(uint32_t userIndex, const XInputVibration& vibration) = 0;
    virtual bool create() = 0;
    virtual void closeAll() = 0;
    virtual std::vector<DeviceInstance> enumDevices() = 0;
    virtual bool isPad(const DeviceInstance& device) = 0;
    virtual std::unique_ptr<Device> createDevice(const Guid& instance) = 0;
    // Virtual pads (see input.h); the index is checked by the caller.
    virtual bool plugVirtual(int pad) = 0;
    virtual void unplugVirtual(int pad) = 0;
    virtual void setVirtual(int pad, const XInputGamepad& state) = 0;
};

// Records a virtual pad's rumble (the back ends call it when the motors are told new speeds).
void noteVirtualRumble(int pad, uint16_t low, uint16_t high);
void noteVirtualPlugged(int pad);

enum class Backend { Sdl, Null };
// Chosen by plat::startPlatform only.
void selectBackend(Backend backend);

InputBackend& sdlInput();
InputBackend& nullInput();

}  // namespace plat::input
