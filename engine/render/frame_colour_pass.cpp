// The colour pass of the frame: the queue's objects drawn with their materials.
#include "engine/render/frame_renderer.h"

namespace Ozra_render {

void FrameRenderer::drawColourPass(const int32_t*) {}

}  // namespace Ozra_render
