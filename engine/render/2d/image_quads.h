// Image quads made without handing them over, for a caller that draws several images in a row
// and hands their quads to the 2D target at once (Ozra_render::addQuads2D): a target that
// serialises its callers then does it once for them all.
#pragma once

#include <cstdint>

#include "engine/core/maths/maths.h"
#include "engine/render/2d/image.h"
#include "engine/render/2d/quad2d_target.h"

// The drawing space's aspect: the current view's picture width over its height (1 between
// frames, when there is no picture). A caller making several quads of a frame reads it once.
float drawingAspect();

// The quad Image::draw hands over for the same arguments at the given drawing aspect, written to
// quad; false, with quad left as it was, when draw would draw nothing (an empty image, no colour,
// alpha below 0).
bool makeImageQuad(const Image& image, float x, float y, float depth, float width, float height,
                   const Ozra::float4* colour, float rotation, const float* texRect, int32_t blendMode, float aspect,
                   Ozra_render::Quad2D* quad);
