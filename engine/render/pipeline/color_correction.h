// "ColorCorrection": the frame's last word on its colours. It measures the
// HDR image's average log luminance at 64 x 64, adapts an exposure over time,
// tone-maps with it, applies a colour cube and optionally FXAA, into the
// target set's output; it owns the frame's HDR configuration (1 x 1, two
// float channels: the scale the HDR image was drawn with, which stays 1, and
// the adapted scene luminance), read as "TexHDRConfig".
#pragma once

#include <cstdint>

#include "engine/render/render_effect.h"
#include "engine/render/pipeline/post_passes.h"
#include "engine/render/pipeline/render_target.h"

namespace Ozra_render {

// The adaptation weight of the history: 0.5^(dt / halfTime), with halfTime at
// least 0.01 and the result held in [0, 1] (0 for a time step that is not a number).
float exposureWeight(float halfTime, float timeStep);

// "temporal_weights": (w, 1 - w, low, high), the bounds made usable (low at
// least 0, high at least low; a bound that is not a number gives the default).
Ozra::float4 temporalWeights(float weight, float minLuminance, float maxLuminance);

// The FXAA constants of a W x H frame, in the program's parameter order.
struct FxaaConstant {
    const char* name;
    Ozra::float4 value;
};
inline constexpr int kFxaaConstants = 11;
void fxaaConstants(uint32_t width, uint32_t height, FxaaConstant (&out)[kFxaaConstants]);

class FXColorCorrection : public RenderEffect {
public:
    FXColorCorrection();
    ~FXColorCorrection() override;
    void beforeFrame(RenderQueue& queue, TargetSet& targets) override;
    void postProcess(RenderQueue& queue, TargetSet& targets) override;

    // beforeFrame for a renderer in the given HDR mode: hdrActive, the set's
    // configuration, the first clear; answers what the frame renderer's
    // hdrConfigClaimed becomes.
    bool beginFrame(TargetSet& targets, int32_t hdrMode);
    // postProcess over the given frame values.
    void render(const PostFrame& frame, TargetSet& targets);
    // The colour cube to sample: "color_cube" when it is a volume texture;
    // anything else counts as none (said once).
    uintptr_t cubeTexture();

    uint8_t hdrConfigReady = 0;
    EffectBool hdrEnabled{0};
    uint8_t hdrActive = 0;
    EffectBool fxaaEnabled{0};
    EffectTexture colorCube{0};
    EffectFloat halfTime{0.5f};
    EffectFloat targetLuminance{0.16f};
    EffectFloat minLuminance{0.001f};
    EffectFloat maxLuminance{10.0f};
    EffectFloat power{1.0f};
    RenderTarget* luminanceA = nullptr;
    RenderTarget* luminanceB = nullptr;
    RenderTarget* hdrConfigA = nullptr;
    RenderTarget* hdrConfigB = nullptr;
    RenderTarget* fxaaTemp = nullptr;
    // The weight the last HDR frame adapted with.
    float lastWeight = 0;

private:
    // The next configuration into hdrConfigB; false when a pass could not run (no new one).
    bool measureExposure(const PostFrame& frame, uintptr_t source, float weight);
    // The corrected image into the output (through "FXAA temporary" and FXAA when fxaa is
    // set); false when nothing was drawn into the output.
    bool drawCorrected(const PostFrame& frame, TargetSet& targets, uintptr_t cube, bool fxaa);

    bool reportedCube_ = false;
};

}  // namespace Ozra_render
