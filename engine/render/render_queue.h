// The list of everything one frame draws. This is the part of the render
// queue that the frame cycle uses (open, close, clear, viewport, frame flags,
// time, clear colour); the queue's draw items, lights, sprites and effects
// extend it.
#pragma once

#include <cstdint>

#include "engine/core/maths/maths.h"

namespace Ozra_render {

class IRenderQueue {
public:
    virtual ~IRenderQueue() = default;
    // Makes the queue ready for filling.
    virtual void open() = 0;
    // Ends filling before the queue is drawn.
    virtual void close() = 0;
    // Empties the frame's content.
    virtual void clear() = 0;
    // The two frame flag bytes of the frame scheduling.
    virtual void setFrameFlags(const uint8_t* flags) = 0;
    // (left, top, right, bottom).
    virtual void setViewport(const int32_t* rect) = 0;
    virtual void setClearColor(const Ozra::float4* color) = 0;
    virtual void setTime(float time, int32_t frameCounter, float frameDelta) = 0;
    // The viewport rectangle the frame is drawn into.
    virtual const int32_t* viewport() const = 0;
    // The frame counter of setTime; the renderer hands it to the device at present.
    virtual int32_t frameNumber() const = 0;
};

// Packs a colour as A8R8G8B8, each channel clamped to [0, 1] and truncated.
uint32_t packColor(const Ozra::float4& color);

class RenderQueue : public IRenderQueue {
public:
    void open() override { isOpen_ = true; }
    void close() override { isOpen_ = false; }
    void clear() override { clearColor_ = 0; }
    void setFrameFlags(const uint8_t* flags) override
    {
        frameFlags_[0] = flags[0];
        frameFlags_[1] = flags[1];
    }
    void setViewport(const int32_t* rect) override
    {
        for (int i = 0; i < 4; ++i) viewport_[i] = rect[i];
    }
    void setClearColor(const Ozra::float4* color) override { clearColor_ = packColor(*color); }
    void setTime(float time, int32_t frameCounter, float frameDelta) override
    {
        time_ = time;
        frameCounter_ = frameCounter;
        frameDelta_ = frameDelta;
    }

    bool isOpen() const { return isOpen_; }
    const uint8_t* frameFlags() const { return frameFlags_; }
    const int32_t* viewport() const override { return viewport_; }
    uint32_t clearColor() const { return clearColor_; }
    float time() const { return time_; }
    int32_t frameNumber() const override { return frameCounter_; }
    float frameDelta() const { return frameDelta_; }

private:
    bool isOpen_ = false;
    uint8_t frameFlags_[2] = {};
    int32_t viewport_[4] = {};
    uint32_t clearColor_ = 0;
    float time_ = 0;
    int32_t frameCounter_ = 0;
    float frameDelta_ = 0;
};

}  // namespace Ozra_render
