// The 2D overlay of the frame: the queue's 2D quads on top of the picture.
#include "engine/render/frame_renderer.h"

namespace Ozra_render {

void FrameRenderer::drawOverlay2D(const int32_t*) {}

}  // namespace Ozra_render
