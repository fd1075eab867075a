// The frame pipeline's render effects made by name (createRenderEffect):
// ambient light, fog, screen-space ambient occlusion and the full-screen blur,
// with the small calculations their passes are built from.
#pragma once

#include <cstdint>
#include <memory>

#include "engine/render/render_effect.h"
#include "engine/render/pipeline/render_target.h"

namespace Ozra_render {

struct EffectFrame;

// A new effect for a name of the factory's table ("Fog", "Ambient", "SSAO",
// "Glow", "Blur", "MotionBlur", "MotionBlur2", "ColorCorrection",
// "DepthOfField", "3D"), matched byte for byte, with `name` pointing at the
// table's string; null for an unknown name and for "3D". The caller owns
// the result.
RenderEffect* createRenderEffect(const char* name);

// "Ambient": hands its colour and vertex-ambient multiplier to the queue.
class FXAmbient : public RenderEffect {
public:
    FXAmbient();
    void beforeFrame(RenderQueue& queue, TargetSet& targets) override;

    EffectVector color{0.2f, 0.2f, 0.2f};
    EffectFloat vertexAmbientMultiplier{1.0f};
};

// "FogParams" of the volumetric fog pass: (a, d e^(-a z) / ln 2, d, o), the
// second component held within the float range for cameras far below the fog.
Ozra::float4 volumetricFogParams(float atmosphereScale, float fogDensity, float densityOffset, float cameraHeight);

// "Fog": distance fog settings into the queue, and with volume fog on the fog map after the G-buffer.
class FXFog : public RenderEffect {
public:
    FXFog();
    ~FXFog() override;
    void beforeFrame(RenderQueue& queue, TargetSet& targets) override;
    void afterGBuffer(RenderQueue& queue, TargetSet& targets) override;

    RenderTarget* fogTarget = nullptr;
    EffectVector color{0.0f, 0.0f, 0.0f};
    EffectBool distanceEnabled{0};
    EffectFloat distanceNear{1.0f};
    EffectFloat distanceFar{100.0f};
    EffectFloat distanceMaxAmount{1.0f};
    EffectBool volumeEnabled{0};
    EffectFloat atmosphereScale{0.5f};
    EffectFloat fogDensity{0.015f};
    EffectFloat densityOffset{0.01f};
};

// "BASE_NUM_SAMPLES" of AO variant i: 2, 3, 4, 6, 8, 12, 16, 24, 32, 48 for i = 0..9.
int32_t aoBaseSamples(int32_t variant);
// The AO variant a "quality" value selects: clamped to 0..9.
int32_t aoVariant(int32_t quality);
// A half- or quarter-size target's edge: size shifted right, at least 1.
uint32_t reducedTargetSize(uint32_t size, uint32_t shift);

// The occlusion history, one for the process (every FXSSAO advances it): the
// previous frame's view-projection and the pass counter.
struct AoHistory {
    Ozra::float4x4 viewProjection{};
    uint32_t sequence = 0;
};
AoHistory& aoHistory();

// What one occlusion pass hands its programs, worked out before it draws.
struct AoPassSetup {
    bool targetsRemade = false;     // the four targets were made anew: no history this frame
    int32_t variant = 0;            // the AO program variant ("quality" clamped to 0..9)
    Ozra::float4x4 oldViewProj{};   // "OldViewProj"
    Ozra::float4 cacheSequence{};   // "CacheSequence": (pass number, random unit direction)
    Ozra::float4 aoParams{};        // "AOParams": (scale, power, blend factor, 0)
};

// "SSAO": switches the downsampled depth-and-normal pass on and darkens the ambient light.
class FXSSAO : public RenderEffect {
public:
    FXSSAO();
    ~FXSSAO() override;
    void beforeFrame(RenderQueue& queue, TargetSet& targets) override;
    // The occlusion pass into the half-size "AO" target from the depth and normals the
    // frame's downsample wrote into `zNormalTarget`, blended with the reprojected history,
    // then blurred (depth-aware) and multiplied into the target set's `ambient`. Nothing when
    // "power" <= 0 or "range" gives no AO information.
    void afterLighting(RenderQueue& queue, TargetSet& targets) override;
    // Makes the four half-size targets when missing or of another size (in aoFormat, the
    // depth ones in A8R8G8B8) and works out the pass's constants, advancing the history.
    AoPassSetup preparePass(const RenderQueue& queue, uint32_t width, uint32_t height,
                            plat::d3d::D3DFORMAT aoFormat);

    RenderTarget* aoTarget = nullptr;
    RenderTarget* oldAoTarget = nullptr;
    RenderTarget* depthTarget = nullptr;
    RenderTarget* oldDepthTarget = nullptr;
    EffectFloat power{1.0f};
    EffectFloat scale{1.0f};
    EffectFloat blend{0.85f};
    EffectInt quality{4};
    EffectFloat range{250.0f};

private:
    void drawOcclusion(const RenderQueue& queue, const TargetSet& targets, const EffectFrame& frame,
                       const AoPassSetup& setup);
};

// The occlusion runs this frame: a positive power and a range whose AO information is finite.
bool aoActive(float power, float range);

// What the blur effect draws for one frame.
struct BlurPlan {
    float blurPixels = 0;
    bool quarterStage = false;  // blurPixels > 5
    float quarterF = 0;         // blurPixels / 8, at most the quarter picture's height
    int32_t quarterTaps = 0;
    float quarterSpread = 0;
    float mix = 0;              // (blurPixels - 5) / 10, at most 1; 1 draws without blending
    int32_t taps = 0;           // full-resolution stage
    float spread = 0;
};
// The plan for "size" at a frame height (size 0 or less, or not finite: nothing to draw).
BlurPlan planBlur(float size, uint32_t height);
// Taps of a blur of `pixels`: 5 under 7, 7 under 9, 9 under 11, else 11.
int32_t blurTaps(float pixels);
// The blur-tap variant for a tap count: 0 for 5, 1 for 7, 2 for 9, 3 for anything else.
int32_t blurTapVariant(int32_t taps);

// "Blur": a separable blur of the HDR colour buffer, wide ones at quarter resolution first.
class FXBlur : public RenderEffect {
public:
    FXBlur();
    ~FXBlur() override;
    // The blur of the frame's HDR colour buffer (`hdrTarget`, through `screenCopy`); nothing at
    // "size" 0 or less (or not finite) or without those targets.
    void postProcess(RenderQueue& queue, TargetSet& targets) override;
    // Makes the two quarter-size targets and the full-size copy in `format`, anew when the frame's
    // size or the format changed; true when they were made.
    bool prepareTargets(uint32_t width, uint32_t height, uint32_t format);

    EffectFloat size{0.05f};
    uint32_t targetFormat = 0;
    RenderTarget* quarterA = nullptr;
    RenderTarget* quarterB = nullptr;
    RenderTarget* ldrScreenCopy = nullptr;
};

}  // namespace Ozra_render
