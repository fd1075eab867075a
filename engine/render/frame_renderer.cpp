#include "engine/render/frame_renderer.h"

#include <algorithm>
#include <atomic>

#include "engine/render/render_device.h"

namespace Ozra_render {

using namespace plat::d3d;

namespace {
std::atomic<FrameRenderer*> g_frameRenderer{nullptr};
}

FrameRenderer* frameRenderer() { return g_frameRenderer; }
void setFrameRenderer(FrameRenderer* renderer) { g_frameRenderer = renderer; }

void FrameRenderer::beginTextureFrame(IRenderTexture* output, int32_t)
{
    nextFrameStamp();
    window_ = nullptr;
    width = output ? output->width() : 0;
    height = output ? output->height() : 0;
}

void FrameRenderer::beginWindowFrame(IRenderWindow* output)
{
    nextFrameStamp();
    window_ = output;
    auto* window = dynamic_cast<RenderWindow*>(output);
    width = window ? window->presentParams.BackBufferWidth : 0;
    height = window ? window->presentParams.BackBufferHeight : 0;
    if (output && std::find(windowBuffers_.begin(), windowBuffers_.end(), output) == windowBuffers_.end())
        windowBuffers_.push_back(output);
}

void FrameRenderer::prepareQueue(IRenderQueue* frameQueue)
{
    nextFrameStamp();
    queue_ = frameQueue;
    queue = dynamic_cast<RenderQueue*>(frameQueue);
    sortBuckets();
}

void FrameRenderer::renderDeferred(const int32_t* rect, const int32_t*)
{
    clearOutput(rect);
    drawColourPass(rect);
    drawOverlay2D(rect);
}

void FrameRenderer::renderForward()
{
    clearOutput(nullptr);
    drawColourPass(nullptr);
    drawOverlay2D(nullptr);
}

void FrameRenderer::endFrame()
{
    window_ = nullptr;
    queue_ = nullptr;
    queue = nullptr;
}

void FrameRenderer::dropWindowBuffers(IRenderWindow* window)
{
    std::erase(windowBuffers_, window);
}

// Clears the output window's back buffer to black and the viewport inside it
// to the queue's clear colour.
void FrameRenderer::clearOutput(const int32_t* rect)
{
    RenderDevice* device = renderDevice();
    auto* window = dynamic_cast<RenderWindow*>(window_);
    auto* queue = dynamic_cast<RenderQueue*>(queue_);
    if (!device || !window || !window->backBuffer) return;
    device->setRenderTargets(reinterpret_cast<uintptr_t>(window->depthSurface),
                             reinterpret_cast<uintptr_t>(window->backBuffer));
    device->clear(1, 1, 1, 0, 1.0f, 0);
    if (!rect || rect[2] <= rect[0] || rect[3] <= rect[1]) return;
    device->setViewport({rect[0], rect[1], rect[2], rect[3]}, 0, 1);
    device->clear(1, 0, 0, queue ? queue->clearColor() : 0, 1.0f, 0);
}

}  // namespace Ozra_render
