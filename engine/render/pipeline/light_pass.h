// The light pass of the deferred frame: every light of the frame's queue
// accumulated into the target set's "Light" buffer, each after its shadow
// maps. Suns peel their cascades from far to near with the stencil buffer;
// spots and point lights draw their light volume.
#pragma once

#include <cstdint>

#include "engine/render/pipeline/light_lists.h"
#include "engine/render/pipeline/screen_quads.h"

namespace Ozra_render {

class FrameRenderer;
class ShaderVariantCache;

// The deferred frame's light step, after the G-buffer (stencil 0 everywhere):
// draws the lights of the frame's queue into the bound set's "Light" with its
// primary depth and leaves `stencilRef` at 2 plus the volumes drawn; without
// lights (or light lists) "Light" is cleared to 0. `viewport` is (left, top,
// right, bottom), null for the whole target. Nothing without a frame, targets or queue.
void renderLightPass(FrameRenderer& frame, const int32_t* viewport);

void renderSunLight(ShadowMapSet& set, const SunLightRecord& light, const int32_t* viewport);
void renderSpotLight(ShadowMapSet& set, const SpotLightRecord& light, const int32_t* viewport);
void renderPointLight(ShadowMapSet& set, const PointLightRecord& light, const int32_t* viewport);

// The two-way volume draw of spots (useStencil: the far side marks where the
// scene lies in front of it, the near side then lights the marked pixels) and
// point lights (the near side alone); from inside, the far side where the
// scene lies in front of it.
void drawLightVolume(const SpotLightRecord* spot, const PointLightRecord* point, const LightVolume& volume,
                     bool cameraInside, bool useStencil);

// The pixel rectangle of atlas cell `face` (0..5) for cells of side s.
ViewportRect pointAtlasCell(int face, uint32_t s);

}  // namespace Ozra_render
