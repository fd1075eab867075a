// The frame pipeline's per-queue light lists, as the render queue drives
// them. The pipeline registers its own lists and its light-shader preload
// here; without it a queue's lights see no shadow views.
#pragma once

#include <cstdint>
#include <memory>

#include "engine/core/maths/geometry.h"

namespace Ozra_render {

class RenderQueue;
struct QueueLightEntry;

class LightLists {
public:
    virtual ~LightLists() = default;
    // Empties the light vectors.
    virtual void clear() {}
    // Turns the light just appended into the pipeline's entries; fills views
    // with up to 6 shadow views and viewCount with their number (0 when the
    // light is not visible).
    virtual void addLight(RenderQueue* queue, QueueLightEntry* light, Ozra::ViewFrustum* views, int32_t* viewCount)
    {
        *viewCount = 0;
    }
};

using LightListsCreator = std::unique_ptr<LightLists> (*)();
void setLightListsCreator(LightListsCreator creator);
// The registered pipeline's lists, or the empty base.
std::unique_ptr<LightLists> createLightLists();

// Requests and collects the light shader variants (the pipeline's, when registered).
void setLightShaderPrecompiler(void (*precompile)());
void precompileLightShaders();

}  // namespace Ozra_render
