// The list of everything one frame draws. This is the part of the render
// queue that the frame cycle uses (open, close, clear, viewport, frame flags,
// time, clear colour); the queue's draw items, lights, sprites and effects
// extend it.
#pragma once

#include <cstdint>

#include "engine/core/maths/geometry.h"
#include "engine/core/maths/maths.h"

namespace Ozra_render {

class IRenderMesh;
class IRenderMaterial;
struct MaterialValueDesc;

// A light as the scene hands it to the queue (88 bytes).
struct LightDesc {
    int32_t type;  // 0 directional, 1 spot, 2 point
    Ozra::float3 position;
    Ozra::float3 target;  // the point the light is aimed at
    Ozra::float4 color;
    int32_t shadowFlags;  // 0: no shadow; above 1 for a directional light: its cascades
    float factor;
    float nearDistance;
    float range;
    uint8_t directional;  // 1 for type 0
    float innerCone;      // radians
    float outerCone;      // radians
    float secondFactor;
    float extra[3];
};
static_assert(sizeof(LightDesc) == 88);

// The bone matrices of one skinned pose and its palette slot (-1 until the queue assigns one).
struct SkinPose {
    Ozra::float3x4* bones;
    int32_t boneCount;
    int32_t paletteSlot;
};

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

    // The frame's camera: world-to-camera transform and projection (the third argument is not read).
    virtual void setCamera(const Ozra::float3x4& view, const Ozra::float4x4& projection, const void* unused) {}
    // Queues one sub-mesh draw; the index of the new draw item (0 also for a dropped one).
    virtual int32_t addMesh(const Ozra::float3x4& world, IRenderMesh* mesh, int32_t subset, IRenderMaterial* material,
                            const MaterialValueDesc* overrides, const Ozra::float4& color, SkinPose* skin, uint32_t flags)
    {
        return 0;
    }
    // Queues a light; fills up to 6 shadow views and their count; the light's index (position + 1).
    virtual int32_t addLight(const LightDesc& desc, Ozra::ViewFrustum* views, int32_t* viewCount)
    {
        *viewCount = 0;
        return 0;
    }
    // Appends a shadow caster to light index light.
    virtual void addShadowCaster(int32_t light, const Ozra::float3x4& world, IRenderMesh* mesh, int32_t subset,
                                 IRenderMaterial* material, const MaterialValueDesc* overrides, const Ozra::float4& color,
                                 SkinPose* skin, uint32_t flags, uint32_t viewBits)
    {
    }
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
