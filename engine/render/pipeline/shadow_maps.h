// Shadow surfaces and the maths of shadow views: the set of depth surfaces
// the lights draw their shadow maps into, the split of the camera's range
// into sun cascades with each cascade's light-space matrices, and the PCF
// kernel the filtered light shaders read.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/core/maths/geometry.h"
#include "engine/core/maths/maths.h"

namespace Ozra_render {

class DepthStencilSurface;
class PipelineLightLists;
struct QueueLightEntry;
struct QueueMeshItem;
struct RenderDeviceSettings;
struct RenderView;
struct ViewportRect;

// One shadow surface: null when hardware shadow maps are off or its creation failed.
struct ShadowMapEntry {
    DepthStencilSurface* surface = nullptr;
    uint32_t width = 0, height = 0;

    // Whether a shadow map can be drawn into this entry and read back.
    bool usable() const;
};

// The shadow surfaces of the frame renderer: suns draw into the first-size
// entry, spots into the second-size one (the first, when both sizes agree),
// point lights into the atlas of six cells (3 x 2 second-size squares).
class ShadowMapSet {
public:
    explicit ShadowMapSet(const RenderDeviceSettings& settings);
    ~ShadowMapSet();
    ShadowMapSet(const ShadowMapSet&) = delete;
    ShadowMapSet& operator=(const ShadowMapSet&) = delete;

    ShadowMapEntry first;
    ShadowMapEntry second;
    ShadowMapEntry pointAtlas;
    uint8_t lightBufferCleared = 0;

    // The light pass (light_pass.cpp): every sun, then every spot, then every
    // point light of the lists into the bound target set's "Light", each after
    // its shadow maps; "Light" ends cleared to 0 when no light covered it.
    // `viewport` is (left, top, right, bottom), null for the whole target.
    void renderLights(const int32_t* viewport, const PipelineLightLists& lights);
    // Clears the bound light buffer's colour to 0 and notes it.
    void clearLightBuffer();
    // The blend of the next light draw: the first draw that covers the
    // screen (mode 2) writes directly, a partial one (mode 0) after a clear;
    // every later draw adds.
    void setLightBlend(int mode);

private:
    std::unique_ptr<DepthStencilSurface> surfaces_[3];
};

// The set the light records point into; null until one is installed.
ShadowMapSet* shadowMapSet();
void setShadowMapSet(ShadowMapSet* set);
// The installed set; when none is, the running renderer's pipeline frame renderer's own,
// made from the device settings on first use and installed. Null without one.
ShadowMapSet* frameShadowMaps();

// One sun cascade: its slice of the camera range, the light's view and
// orthographic projection, the snapped window, the sphere round the slice and
// the light-space box.
struct CascadeRecord {
    float sliceNear = 0, sliceFar = 0;
    Ozra::float3x4 lightView{};
    Ozra::float4x4 lightProjection{};
    float left = 1, bottom = 1, right = -1, top = -1;
    Ozra::float4 sphere{};
    Ozra::float3 boxMin{}, boxMax{};
};

constexpr int kMaxCascades = 4;
constexpr float kCascadeLambda = 0.8f;

// The far distance of each of `count` cascades between near and far (out[0 .. count-1]).
// A near at or below 0 is raised above 0 and a far at or below near raised above it.
void computeCascadeSplits(float nearDistance, float farDistance, float lambda, int count, float* out);

// Fills `count` cascades (at most 4) for a sun shining along lightDirection.
void buildCascades(const Ozra::float3& lightDirection, const Ozra::ViewFrustum& camera, int count,
                   float shadowDistance, float shadowMapSize, float marginTexels, float lightDistance,
                   CascadeRecord* outCascades);

// PCF offsets: entry i at angle i / count x 2 x 3.14, radius in [0.4, maxRadius].
void buildPcfKernel(Ozra::float4* kernel, int count, float maxRadius);
constexpr int kPcfKernelSize = 16;
// The kernel every filtered light shader reads, built on first use.
const Ozra::float4* pcfKernel();

// The casters of one shadow view, by item kind 0 to 2, each front to back from
// the light (shared by every shadow view; the arrays keep their capacity).
class CasterBuckets {
public:
    struct Entry {
        float key;  // squared distance from the light
        const QueueMeshItem* item;
    };
    static constexpr int kBuckets = 8;

    // Casters of the light whose view mask has bit `viewIndex` and whose kind is 0, 1 or 2.
    void collect(const QueueLightEntry& light, int viewIndex);

    std::vector<Entry> buckets[kBuckets];
};
CasterBuckets& casterBuckets();

// Draws one shadow map: the light's casters for view `viewIndex` into the
// entry's depth surface, limited to `viewport` (an atlas cell) when given.
// casterBits go into every caster's variant (16 for sun cascades). An entry
// without a usable surface draws nothing.
void renderShadowMap(const QueueLightEntry& light, const ShadowMapEntry& entry, const RenderView& view,
                     int viewIndex, uint32_t casterBits, const ViewportRect* viewport);

// The depth bias of shadow-map draws, and its slope-scaled part.
constexpr float kShadowDepthBias = 0.00003f;
constexpr float kShadowSlopeBias = 4.0f;

// Inverse of a rotation-plus-translation transform.
void rigidInverse(const Ozra::float3x4& m, Ozra::float3x4& out);

}  // namespace Ozra_render
