// Shadow surfaces and the maths of shadow views: the set of depth surfaces
// the lights draw their shadow maps into, the split of the camera's range
// into sun cascades with each cascade's light-space matrices, and the PCF
// kernel the filtered light shaders read.
#pragma once

#include <cstdint>
#include <memory>

#include "engine/core/maths/geometry.h"
#include "engine/core/maths/maths.h"

namespace Ozra_render {

class DepthStencilSurface;
struct RenderDeviceSettings;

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

private:
    std::unique_ptr<DepthStencilSurface> surfaces_[3];
};

// The set the light records point into; null until one is installed.
ShadowMapSet* shadowMapSet();
void setShadowMapSet(ShadowMapSet* set);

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

// Inverse of a rotation-plus-translation transform.
void rigidInverse(const Ozra::float3x4& m, Ozra::float3x4& out);

}  // namespace Ozra_render
