// The device's built-in effects. Stand-in until the effect records are built:
// the device constructs them first and releases them last.
#pragma once

namespace Ozra_render {

class BuiltinEffects {
public:
    BuiltinEffects() = default;
    // Resets every program of the records.
    void release() {}
};

}  // namespace Ozra_render
