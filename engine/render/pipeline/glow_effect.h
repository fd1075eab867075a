// "Glow": bloom of the HDR image. Its object pass gathers a quarter-size glow
// source (light shafts of the brightest sun, then the glowing objects drawn at
// half size); its post pass adds the bright part of the frame, blurs a pyramid
// of 1/4, 1/16 and 1/64 of the frame, folds it back up and adds it to the frame.
#pragma once

#include <cstdint>

#include "engine/core/maths/maths.h"
#include "engine/render/render_effect.h"
#include "engine/render/pipeline/effect_passes.h"
#include "engine/render/pipeline/render_target.h"

namespace Ozra_render {

class RenderQueue;
struct RenderView;

// ------------------------------------------------------------ light shafts

// The light the shafts come from: among the queue's suns (the key-light flag
// `directional`), the first of the greatest luminance (Rec. 709 weights, in
// double) above 0.
struct ShaftLight {
    bool found = false;
    Ozra::float3 direction{};  // the way the light shines
    Ozra::float4 color{};      // (R, G, B, intensity)
};
ShaftLight chooseShaftLight(const RenderQueue& queue);

// The samples of each shaft pass; four passes of four, 256 in all.
constexpr int32_t kShaftPasses = 4;
constexpr int32_t kShaftSamples[kShaftPasses] = {4, 4, 4, 4};
constexpr int32_t kShaftTotalSamples = 256;

// The constants of the four shaft passes.
struct ShaftPlan {
    bool draw = false;          // a light, facing > 0, "lightshafts" > 0, every constant finite
    float facing = 0;           // -(d . v)
    Ozra::float2 screen{};      // the light's projected (x, y)
    Ozra::float2 lightPos{};    // "ScreenSpaceLightPos": (0.5 x + 0.5, 0.5 y + 0.5)
    float distance = 0;         // c: sqrt(x^2 + y^2), at least 0.1
    float strength = 0;         // t: min(4 facing, 1) x "lightshafts"
    double scaleBase = 1;       // E: (1 + "lightshafts.scale" / c)^(1/256)
    double decayBase = 1;       // F: 0.001^(1/256)
    struct Pass {
        Ozra::float4 scale;     // (1, 1/E_k, 1/E_k^2, 1/E_k^3)
        Ozra::float4 decay;     // (1, F_k, F_k^2, F_k^3)
        Ozra::float4 color;     // t x (R, G, B, intensity) for pass 0, else 1
    } passes[kShaftPasses];
};
ShaftPlan planShafts(const ShaftLight& light, const RenderView& view, float lightshafts, float lightshaftsScale);

// ------------------------------------------------------------ glow

// A row of the quality table: the taps of every level and the weights of the
// 1/4, 1/16 and 1/64 levels.
struct GlowQuality {
    int32_t taps;
    float w4, w16, w64;
};
// "scale" clamped into 1..12.
int32_t glowQualityIndex(int32_t scale);
const GlowQuality& glowQuality(int32_t scale);

class FXGlow : public RenderEffect {
public:
    FXGlow();
    ~FXGlow() override;
    void objectPass(RenderQueue& queue, TargetSet& targets) override;
    void postProcess(RenderQueue& queue, TargetSet& targets) override;

    // The hooks' bodies in a given frame.
    void objectPassIn(const EffectFrame& frame, RenderQueue& queue, TargetSet& targets);
    void postProcessIn(const EffectFrame& frame, RenderQueue& queue, TargetSet& targets);
    // Makes the nine targets when missing or of another size; true when made.
    bool prepareTargets(uint32_t width, uint32_t height, uint32_t halfFormat);
    // Every target has its surface: without them the glow draws nothing.
    bool targetsUsable() const;
    // The light-shaft step of the object pass; true when the shafts are in `glow4`.
    bool drawShafts(const EffectFrame& frame, RenderQueue& queue, TargetSet& targets);

    EffectFloat multiplier{1.0f};
    EffectFloat color{0.0f};
    EffectFloat colorGamma{2.0f};
    EffectFloat self{1.0f};
    EffectFloat lightshafts{1.0f};
    EffectFloat lightshaftsScale{4.0f};
    EffectInt quality{1};
    RenderTarget* halfTarget = nullptr;
    RenderTarget* shaftTargetA = nullptr;
    RenderTarget* shaftTargetB = nullptr;
    RenderTarget* glow4 = nullptr;
    RenderTarget* glow4Temp = nullptr;
    RenderTarget* glow16 = nullptr;
    RenderTarget* glow16Temp = nullptr;
    RenderTarget* glow64 = nullptr;
    RenderTarget* glow64Temp = nullptr;

private:
    void deleteTargets();
};

}  // namespace Ozra_render
