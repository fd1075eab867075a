// The "r3" statistics counters that the device setters and the render code count into.
#pragma once

#include <cstdint>

#include "engine/core/loop/stat_counter_table.h"

namespace Ozra_render {

struct RenderStats {
    Ozra::StatCounter* vsSet;
    Ozra::StatCounter* psSet;
    Ozra::StatCounter* materialChange;
    Ozra::StatCounter* materialSet;
    Ozra::StatCounter* vdeclSet;
    Ozra::StatCounter* dip;
    Ozra::StatCounter* triTotal;
    Ozra::StatCounter* triFinal;
    Ozra::StatCounter* vbSet;
    Ozra::StatCounter* ibSet;
    Ozra::StatCounter* shadersCompiled;
    Ozra::StatCounter* shadersLoaded;
    Ozra::StatCounter* shaderLocks;
    Ozra::StatCounter* sunLights;
    Ozra::StatCounter* spotLights;
    Ozra::StatCounter* omniLights;
    Ozra::StatCounter* particles;
};

// The counters, registered in the counter table on first use.
RenderStats& renderStats();
// Adds to a counter; a counter the full table refused is skipped.
void statAdd(Ozra::StatCounter* counter, int32_t amount);

}  // namespace Ozra_render
