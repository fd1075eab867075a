// "MotionBlur": the previous frames, kept in an accumulation target, blended
// over the frame with a weight that halves every "half_time" seconds.
// "MotionBlur2": each pixel smeared along its screen motion from the camera's
// movement since the previous frame.
#pragma once

#include <cstdint>

#include "engine/core/maths/maths.h"
#include "engine/render/render_effect.h"
#include "engine/render/pipeline/effect_passes.h"
#include "engine/render/pipeline/render_target.h"

namespace Ozra_render {

// The history's weight: 0.5^(dt / half time), with the half time at least 0.01
// and the weight within [0, 1] (0 for a step that is not a number).
float motionBlurWeight(float halfTime, float frameDelta);
// Weights at or below this draw nothing.
constexpr float kMotionBlurMinWeight = 1.0f / 256;

class FXMotionBlur : public RenderEffect {
public:
    FXMotionBlur();
    ~FXMotionBlur() override;
    void postProcess(RenderQueue& queue, TargetSet& targets) override;
    void postProcessIn(const EffectFrame& frame, RenderQueue& queue, TargetSet& targets);

    RenderTarget* accumulation = nullptr;
    uint32_t targetFormat = 0;
    EffectFloat halfTime{0.1f};
};

// "BlurParams": (low threshold, high threshold, scale / dt, 0); false for a step
// that gives no finite third component (the frame draws nothing).
bool velocityBlurParams(float lowThreshold, float highThreshold, float scale, float frameDelta, Ozra::float4& out);

class FXMotionBlur2 : public RenderEffect {
public:
    FXMotionBlur2();
    ~FXMotionBlur2() override;
    void postProcess(RenderQueue& queue, TargetSet& targets) override;
    void postProcessIn(const EffectFrame& frame, RenderQueue& queue, TargetSet& targets);

    RenderTarget* ownScreenCopy = nullptr;
    uint32_t targetFormat = 0;
    uint32_t firstFrame = 1;
    Ozra::float4x4 oldViewProj{};
    EffectFloat scale{0.03f};
    EffectFloat lowThreshold{0.08f};
    EffectFloat highThreshold{0.1f};
};

}  // namespace Ozra_render
