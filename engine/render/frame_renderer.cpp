/*
 * Holds the current frame renderer and its creator in atomic globals; createFrameRenderer only
 * returns the new object, so frameRenderer does not see it until setFrameRenderer is called with
 * it.
 */
#include "engine/render/frame_renderer.h"

#include <atomic>

namespace Ozra_render {

namespace {
std::atomic<IFrameRenderer*> g_frameRenderer{nullptr};
std::atomic<FrameRendererCreator> g_creator{nullptr};
}  // namespace

IFrameRenderer* frameRenderer() { return g_frameRenderer; }
void setFrameRenderer(IFrameRenderer* renderer) { g_frameRenderer = renderer; }

void setFrameRendererCreator(FrameRendererCreator creator) { g_creator = creator; }

IFrameRenderer* createFrameRenderer()
{
    const FrameRendererCreator creator = g_creator;
    return creator ? creator() : nullptr;
}

}  // namespace Ozra_render
