// The frame renderer as the renderer drives it: begin a frame on an output,
// take the queue, draw, end. Until the frame pipeline is built it clears the
// output's picture to the queue's clear colour.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/render/render_queue.h"
#include "engine/render/render_settings.h"

namespace Ozra_render {

class IRenderTexture;

class FrameRenderer {
public:
    virtual ~FrameRenderer() = default;
    virtual void beginTextureFrame(IRenderTexture* output, int32_t face);
    virtual void beginWindowFrame(IRenderWindow* output);
    virtual void prepareQueue(IRenderQueue* queue);
    // Both pointers name the queue's viewport rectangle (left, top, right, bottom).
    virtual void renderDeferred(const int32_t* rect, const int32_t* sameRect);
    virtual void renderForward();
    virtual void endFrame();
    // Deletes the buffer set kept for the window, if there is one.
    virtual void dropWindowBuffers(IRenderWindow* window);

    // Windows that have a buffer set (one per window drawn to).
    const std::vector<IRenderWindow*>& windowsWithBuffers() const { return windowBuffers_; }

protected:
    void clearOutput(const int32_t* rect);
    IRenderWindow* window_ = nullptr;  // output of the frame being drawn
    IRenderQueue* queue_ = nullptr;
    std::vector<IRenderWindow*> windowBuffers_;
};

FrameRenderer* frameRenderer();
void setFrameRenderer(FrameRenderer* renderer);

}  // namespace Ozra_render
