// What the main loop calls outside itself in every step and frame: the input
// pump and the frame begin and end. The input and frame-scheduling code
// registers its implementation; the defaults do nothing.
#pragma once

namespace Ozra {

class MainLoopHooks {
public:
    virtual ~MainLoopHooks() = default;
    // Refreshes the input tables before a step.
    virtual void pumpInput() {}
    // Starts a frame on a screen view (0 is the main view).
    virtual void beginFrame(int view, int flags) {}
    // Ends the frame; bit 2 of flags presents it.
    virtual void endFrame(int flags) {}
};

// The registered hooks (the do-nothing ones when none, or null, is set).
MainLoopHooks& mainLoopHooks();
void setMainLoopHooks(MainLoopHooks* hooks);

}  // namespace Ozra
