// The frame renderer as the renderer drives it: begin a frame on an output,
// take the queue, draw, end. Until the frame pipeline is built it clears the
// output to the queue's clear colour and draws the queue forward onto it.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/render/render_queue.h"
#include "engine/render/render_settings.h"
#include "engine/render/render_texture.h"

namespace Ozra_render {

class IRenderTexture;
class ShaderProgram;
struct LightDesc;
struct PoseBuffer;

// The targets of the current output that materials sample, as texture
// handles (0 for none).
struct TargetSet {
    uintptr_t light = 0;
    uintptr_t normal = 0;
    uintptr_t currentHdrConfig = 0;
    uintptr_t ambient = 0;
    uintptr_t effectMap = 0;  // the fog texture
    uintptr_t depthTexture = 0;
    uintptr_t alphaAccumulation = 0;
    uintptr_t destinationCopy = 0;
};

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
    // Binds a skinned item's bone data to the program.
    virtual void setSkinningParams(const ShaderProgram* program, const PoseBuffer* skin) {}

    // What materials read while they are applied.
    RenderQueue* queue = nullptr;  // the queue being drawn
    int32_t pass = 0;              // 1 G-buffer, 5 glow, 6 light shafts
    Ozra::float4 timeValues{};     // (t, sin t, cos t, 1)
    const LightDesc* keyLight = nullptr;
    uint32_t width = 0, height = 0;
    TargetSet targets;
    // Changes whenever an output or a queue is taken (never 0): materials set
    // their per-frame values on the first apply of each program under a new stamp.
    uint32_t frameStamp = 1;

    // Windows that have a buffer set (one per window drawn to).
    const std::vector<IRenderWindow*>& windowsWithBuffers() const { return windowBuffers_; }

protected:
    void nextFrameStamp() { frameStamp = frameStamp + 1 ? frameStamp + 1 : 1; }
    void clearOutput(const int32_t* rect);
    // The frame's drawing steps after the clear, each in its own file:
    // the queue's objects with their materials (frame_colour_pass.cpp) and
    // the 2D overlay on top (frame_overlay2d.cpp). `rect` is the viewport
    // (left, top, right, bottom), null for the whole output.
    void drawColourPass(const int32_t* rect);
    void drawOverlay2D(const int32_t* rect);
    IRenderWindow* window_ = nullptr;  // output of the frame being drawn
    IRenderQueue* queue_ = nullptr;
    std::vector<IRenderWindow*> windowBuffers_;

    // The 2D overlay's own (frame_overlay2d.cpp): the strip of the batch being
    // drawn, kept between frames, and "ScreenCopy", made when a material that
    // reads the screen is first drawn.
    std::vector<SpriteVertex> overlayStrip_;
    std::unique_ptr<RenderTexture> overlayScreenCopy_;

public:
    // The colour pass's (frame_colour_pass.cpp). Bucket k holds the draw items
    // of kind k with their sort key (squared camera distance, negated for the
    // far-to-near kinds 5 and 6), filled by prepareQueue.
    struct BucketEntry {
        float key;
        const QueueMeshItem* item;
    };
    static constexpr int kBuckets = 8;
    std::vector<BucketEntry> buckets[kBuckets];

protected:
    // prepareQueue's sorting of the queue's items into the buckets, and its device state.
    void sortBuckets();
    // Stands for the light buffer while no light pass draws one: one white texel.
    std::unique_ptr<RenderTexture> fullLight_;
};

FrameRenderer* frameRenderer();
void setFrameRenderer(FrameRenderer* renderer);

}  // namespace Ozra_render
