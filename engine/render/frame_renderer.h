// What materials, the render queue and the renderer see of the frame
// renderer. The frame pipeline (engine/render/pipeline) makes the renderer,
// registers its creator here at start-up and fills these fields while it
// draws; without a registered creator the renderer draws no frames.
#pragma once

#include <cstdint>

#include "engine/core/maths/maths.h"

namespace Ozra_render {

class IRenderQueue;
class IRenderTexture;
class IRenderWindow;
class RenderQueue;
class ShaderProgram;
struct LightDesc;
struct PoseBuffer;

// The textures of the current target set that materials sample, as sampler
// handles (bit 0 the target's sRGB-read bit; 0 for none).
struct FrameTargetTextures {
    uintptr_t light = 0;
    uintptr_t normal = 0;
    uintptr_t currentHdrConfig = 0;
    uintptr_t ambient = 0;
    uintptr_t effectMap = 0;  // the fog texture
    uintptr_t depthTexture = 0;
    uintptr_t alphaAccumulation = 0;
    uintptr_t destinationCopy = 0;
};

class IFrameRenderer {
public:
    virtual ~IFrameRenderer() = default;
    // Output a render texture (face -1 for none), or a render window; both take the shader lock.
    virtual void beginTextureFrame(IRenderTexture* output, int32_t face) = 0;
    virtual void beginWindowFrame(IRenderWindow* output) = 0;
    virtual void prepareQueue(IRenderQueue* queue) = 0;
    // Both pointers name the queue's viewport rectangle (left, top, right, bottom).
    virtual void renderDeferred(const int32_t* rect, const int32_t* sameRect) = 0;
    virtual void renderForward() = 0;
    // Every item's identification value instead of its colour.
    virtual void renderObjectIds() = 0;
    // Finishes the frame and releases the shader lock.
    virtual void endFrame() = 0;
    // Deletes the target set kept for the window, if there is one.
    virtual void dropWindowTargets(IRenderWindow* window) = 0;
    // Binds a skinned item's bone matrices to the program's constant at
    // constantSlot (its index in the program's parameter chain).
    virtual void setSkinningParams(const ShaderProgram* program, const PoseBuffer* skin, int32_t constantSlot) {}

    // What materials read while they are applied.
    RenderQueue* queue = nullptr;  // the queue being drawn
    int32_t pass = 0;              // 0 colour, 1 G-buffer, 5 glow, 6 light shafts, 7 2D overlay
    Ozra::float4 timeValues{};     // (t, sin t, cos t, 1)
    const LightDesc* keyLight = nullptr;
    uint32_t width = 0, height = 0;
    FrameTargetTextures targetTextures;
    // Changes whenever an output or a queue is taken (never 0): programs set
    // their per-frame values on their first bind under a new stamp.
    uint32_t frameStamp = 1;

protected:
    void nextFrameStamp() { frameStamp = frameStamp + 1 ? frameStamp + 1 : 1; }
};

// The renderer's frame renderer (null outside its life).
IFrameRenderer* frameRenderer();
void setFrameRenderer(IFrameRenderer* renderer);

// The pipeline's maker of frame renderers, called when the renderer starts.
using FrameRendererCreator = IFrameRenderer* (*)();
void setFrameRendererCreator(FrameRendererCreator creator);
// A new frame renderer from the registered creator, or null without one.
IFrameRenderer* createFrameRenderer();

}  // namespace Ozra_render
