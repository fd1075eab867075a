// "DepthOfField": blurs the HDR image by distance from a focus depth. A
// circle-of-confusion map and a blurred depth at quarter size, a chain of
// CoC-weighted blurs at full, half and quarter size, and a combine that picks
// per pixel between the sharp image and the blur levels; the blur logic is
// the programs' ("Effects/Dof1.fx"), the effect gives passes, targets and constants.
#pragma once

#include <cstdint>

#include "engine/render/render_effect.h"
#include "engine/render/pipeline/post_passes.h"
#include "engine/render/pipeline/render_target.h"

namespace Ozra_render {

// "SourceSize" / "TargetSize" of a pass: (a, b, 1 / a, 1 / b) with a and b the
// frame's size shifted right by `shift` (0, 1 or 2), each at least 1.
Ozra::float4 dofLevelSize(uint32_t width, uint32_t height, uint32_t shift);
// The viewport rectangle at a level: each coordinate shifted right, at least one pixel wide and high.
ViewportRect dofLevelRect(const ViewportRect& r, uint32_t shift);

class FXDepthOfField : public RenderEffect {
public:
    FXDepthOfField();
    ~FXDepthOfField() override;
    // The passes; there is no switch: the effect runs whenever it is in the queue.
    void postProcess(RenderQueue& queue, TargetSet& targets) override;

    // postProcess over the given frame values; nothing for an empty frame or viewport.
    void render(const PostFrame& frame, TargetSet& targets);
    // Makes the six targets anew when "CoC" is missing or not of the quarter size; true when made.
    bool prepareTargets(uint32_t width, uint32_t height, plat::d3d::D3DFORMAT hdrFormat);
    // "DOFConfig": (focus_z, focal_length, dof_size, 0).
    Ozra::float4 config() const;

    EffectFloat focusZ{25.0f};
    EffectFloat focalLength{2.0f};
    EffectFloat dofSize{1.0f};
    RenderTarget* cocTarget = nullptr;
    RenderTarget* cocBlurTarget = nullptr;
    RenderTarget* srcBlur = nullptr;
    RenderTarget* srcHalfBlur = nullptr;
    RenderTarget* srcQuarterBlur = nullptr;
    RenderTarget* zQuarterBlur = nullptr;

private:
    void deleteTargets();
};

}  // namespace Ozra_render
