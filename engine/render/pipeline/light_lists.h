// The frame pipeline's light lists: every light added to a render queue
// becomes a per-frame record holding what the light pass needs (colour,
// position or direction, the light's shadow views and the shadow surface it
// draws into). Suns get up to four cascades, spots one view when they can be
// seen, point lights six cube-face views when they can be seen.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/render/queue/light_lists.h"
#include "engine/render/pipeline/shadow_maps.h"
#include "engine/render/queue/render_queue.h"

namespace Ozra_render {

namespace LightViewFlags {
constexpr uint32_t kShadows = 1;         // draws shadows
constexpr uint32_t kLightSpaceProj = 2;  // the light-space projection variant
constexpr uint32_t kNoSpotAtten = 4;     // spots: no cone attenuation (never set)
}  // namespace LightViewFlags

struct alignas(16) SunLightView {
    Ozra::float4 color{};      // red, green, blue, luminance x intensity
    Ozra::float3 direction{};
    uint32_t flags = 0;
    int32_t cascadeIndex = -1;  // -1: the unshadowed view
    const ShadowMapEntry* shadow = nullptr;
    RenderView view{};
    float filterRadius = 0;
    float shadowFade = 0;
};

struct alignas(16) SunLightRecord {
    const LightDesc* desc = nullptr;
    const QueueLightEntry* light = nullptr;  // the queue's entry, with its casters
    const ShadowMapEntry* shadow = nullptr;
    int32_t cascadeCount = 0;  // the desc's shadow setting, kept to 0..4
    CascadeRecord cascades[kMaxCascades];
    SunLightView views[kMaxCascades];
    SunLightView unshadowed;
    Ozra::float4 cascadeSpheres[kMaxCascades]{};
};

struct alignas(16) SpotLightRecord {
    const LightDesc* desc = nullptr;
    const QueueLightEntry* light = nullptr;  // the queue's entry, with its casters
    const ShadowMapEntry* shadow = nullptr;
    int32_t shadowFace = 0;  // the caster mask bit its casters are drawn with
    Ozra::float4 color{};
    Ozra::float3 direction{};
    Ozra::float3 position{};
    float range = 0;
    float innerAngle = 0, outerAngle = 0;
    uint32_t flags = 0;
    RenderView view{};
    float filterRadius = 0;
    float shadowFade = 0;
};

struct alignas(16) PointLightFace {
    const ShadowMapEntry* shadow = nullptr;
    RenderView view{};
    float filterRadius = 0;
    float shadowFade = 0;
};

struct alignas(16) PointLightRecord {
    const LightDesc* desc = nullptr;
    const QueueLightEntry* light = nullptr;  // the queue's entry, with its casters
    Ozra::float4 color{};
    Ozra::float3 position{};
    float range = 0;
    uint32_t flags = 0;
    PointLightFace faces[6];
};

// The lights of one render queue, as records for the light pass.
class PipelineLightLists : public LightLists {
public:
    // What makes a light unusable; each kind is said once per list.
    enum Fault : uint32_t {
        kNonFinite = 1,      // position, direction, colour, range or (shadowed) filter radius or fade not finite
        kNoRange = 2,        // spot or point range at or below 0
        kNoDirection = 4,    // sun or spot with a zero direction
        kNoCone = 8,         // spot outer angle at or below 0
        kBadShadowNear = 16, // shadowed spot or point with its near outside (0, range)
    };

    void clear() override;
    void addLight(RenderQueue* queue, QueueLightEntry* light, Ozra::ViewFrustum* views, int32_t* viewCount) override;

    std::vector<SunLightRecord> suns;
    std::vector<SpotLightRecord> spots;
    std::vector<PointLightRecord> points;

    // The fault that keeps the light out (0 when it is usable).
    static uint32_t faultOf(const LightDesc& desc);

private:
    void addSun(const RenderQueue& queue, const LightDesc& desc, Ozra::ViewFrustum* views, int32_t* viewCount);
    void addSpot(const RenderQueue& queue, const LightDesc& desc, Ozra::ViewFrustum* views, int32_t* viewCount);
    void addPoint(const RenderQueue& queue, const LightDesc& desc, Ozra::ViewFrustum* views, int32_t* viewCount);
    void report(uint32_t fault, const LightDesc& desc);

    uint32_t reported_ = 0;  // fault kinds said so far
};

// The view matrix of point-light face k (0..5) at position p.
Ozra::float3x4 pointFaceView(int face, const Ozra::float3& p);

// Registers the pipeline's lists as the ones every render queue makes.
void registerPipelineLightLists();

}  // namespace Ozra_render
