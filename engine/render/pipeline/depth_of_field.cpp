/*
 * Blurs the parts of the HDR image that are out of focus and writes the result back into that
 * image. Each frame, render copies the image aside, derives a quarter-size circle of confusion and
 * a blurred depth, builds a chain of full, half and quarter-size blurs, and combines them all over
 * the HDR target. Later passes sample what earlier ones drew, so their order matters. The
 * intermediate targets belong to the effect, are created on the first render that needs them and
 * are kept between frames.
 */
#include "engine/render/pipeline/depth_of_field.h"

#include <algorithm>

#include "engine/render/device/render_device.h"
#include "engine/render/pipeline/effect_passes.h"
#include "engine/render/pipeline/frame_renderer.h"
#include "engine/render/pipeline/render_effects.h"
#include "engine/render/pipeline/screen_quads.h"

namespace Ozra_render {

using namespace plat::d3d;

Ozra::float4 dofLevelSize(uint32_t width, uint32_t height, uint32_t shift)
{
    // The sizes come from the same helper that prepareTargets uses for the reduced targets, so the
    // texel steps in z and w match the textures being sampled.
    const float a = float(reducedTargetSize(width, shift)), b = float(reducedTargetSize(height, shift));
    return {a, b, 1.0f / a, 1.0f / b};
}

ViewportRect dofLevelRect(const ViewportRect& r, uint32_t shift)
{
    ViewportRect out{r.x0 >> shift, r.y0 >> shift, r.x1 >> shift, r.y1 >> shift};
    // Shifting can collapse a narrow rectangle: x from 4 to 7 at shift 2 becomes 1 to 1, which is
    // widened to 1 to 2 so that the pass still covers a pixel.
    out.x1 = std::max(out.x1, out.x0 + 1);
    out.y1 = std::max(out.y1, out.y0 + 1);
    return out;
}

FXDepthOfField::FXDepthOfField()
{
    addFloatParam("focus_z", &focusZ, 0.0f, 100.0f, 0.1f);
    addFloatParam("focal_length", &focalLength, 0.0f, 10.0f, 0.01f);
    addFloatParam("dof_size", &dofSize, 0.0f, 11.0f, 0.1f);
}

FXDepthOfField::~FXDepthOfField() { deleteTargets(); }

void FXDepthOfField::deleteTargets()
{
    // Clearing each pointer makes a second call harmless and lets prepareTargets see that it has
    // to create the set again.
    for (RenderTarget** t : {&cocTarget, &cocBlurTarget, &srcBlur, &srcHalfBlur, &srcQuarterBlur, &zQuarterBlur}) {
        delete *t;
        *t = nullptr;
    }
}

Ozra::float4 FXDepthOfField::config() const
{
    return {loadParam(focusZ), loadParam(focalLength), loadParam(dofSize), 0};
}

// Returns true when the set was rebuilt and false when it was kept. A rebuild deletes the old
// targets first, so a texture handle taken from one of them before this call must not be used
// after it; render fetches the handles afterwards.
bool FXDepthOfField::prepareTargets(uint32_t width, uint32_t height, D3DFORMAT hdrFormat)
{
    const uint32_t w4 = reducedTargetSize(width, 2), h4 = reducedTargetSize(height, 2);
    if (cocTarget && cocTarget->width == w4 && cocTarget->height == h4) return false;
    deleteTargets();
    const uint32_t w = std::max(width, 1u), h = std::max(height, 1u);
    const uint32_t w2 = reducedTargetSize(width, 1), h2 = reducedTargetSize(height, 1);
    cocTarget = new RenderTarget(w4, h4, D3DFMT_R16F, "CoC", 0);
    cocBlurTarget = new RenderTarget(w4, h4, D3DFMT_R16F, "CoC_Blur", 0);
    srcBlur = new RenderTarget(w, h, hdrFormat, "Src_Blur", 0);
    srcHalfBlur = new RenderTarget(w2, h2, hdrFormat, "Src_Half_Blur", 0);
    srcQuarterBlur = new RenderTarget(w4, h4, hdrFormat, "Src_Quarter_Blur", 0);
    zQuarterBlur = new RenderTarget(w4, h4, D3DFMT_R16F, "Z_Quarter_Blur", 0);
    return true;
}

void FXDepthOfField::postProcess(RenderQueue& queue, TargetSet& targets) { render(postFrameOf(queue, targets), targets); }

void FXDepthOfField::render(const PostFrame& frame, TargetSet& targets)
{
    const ViewportRect& r = frame.viewport;
    // An empty viewport has to stop here, because dofLevelRect would widen it to one pixel and the
    // reduced passes would draw.
    if (!frame.width || !frame.height || r.x1 <= r.x0 || r.y1 <= r.y0) return;
    RenderDevice* device = renderDevice();
    RenderTarget* hdr = targets.hdrTarget;
    if (!device || !device->device() || !hdr || !targets.screenCopy || !targets.screenCopy->textureHandle()) return;
    EffectPrograms& programs = device->builtinEffects.effects;
    const uint32_t width = frame.width, height = frame.height;

    // The sharp source: a copy of the HDR image.
    const uintptr_t sharp = targets.screenCopy->textureHandle();
    // The copy must precede the passes: the combine draws into the HDR target and cannot sample
    // that same surface, so it reads the sharp image from here.
    device->copySurfaceToTexture(nullptr, hdr->surfaceHandle(), sharp);
    prepareTargets(width, height, frame.hdrFormat);
    setPassState();
    PassScene scene;

    // These terms are enough to turn a perspective depth d into a view distance, near * far / (far
    // + d * (near - far)): d = 0 gives near and d = 1 gives far.
    const Ozra::float4 zInfo{frame.nearZ, frame.farZ, frame.nearZ * frame.farZ, frame.nearZ - frame.farZ};
    const Ozra::float4 dof = config();
    const ViewportRect r2 = dofLevelRect(r, 1), r4 = dofLevelRect(r, 2);
    // The pass's sizes and its quad: the source rectangle (at level `from`) over the source
    // size, plus half a texel of the target drawn into.
    auto draw = [&](const PassProgram& p, const RenderTarget* t, uint32_t s, uint32_t tShift, const ViewportRect& source,
                    uint32_t from) {
        // s and tShift choose only the size constants handed to the program; the quad's
        // coordinates depend on from and on the real size of t.
        p.vector("SourceSize", dofLevelSize(width, height, s));
        p.vector("TargetSize", dofLevelSize(width, height, tShift));
        p.vector("ZInfo", zInfo);
        p.vector("DOFConfig", dof);
        const Ozra::float4 size = dofLevelSize(width, height, from);
        // Direct3D 9 puts pixel centres on whole coordinates, hence the half texel. A source
        // rectangle from 0 to 1280 on a 1280-wide level, drawn into a 320-wide target, gives u
        // from 0.0015625 to 1.0015625.
        const float hx = 0.5f / float(t->width), hy = 0.5f / float(t->height);
        drawFullScreenQuad(0.5f, {float(source.x0) * size.z + hx, float(source.y0) * size.w + hy},
                           {float(source.x1) * size.z + hx, float(source.y1) * size.w + hy});
    };

    // The circle of confusion comes first because its own blur, every level of the blur chain and
    // the combine sample it.
    if (targetPass(cocTarget, r4)) {
        PassProgram p(programs.circleOfConfusion);
        if (p.ok()) {
            p.texture("TexDepth", targets.depthTexture, kSamplerPoint, kAddressClamp);
            draw(p, cocTarget, 0, 2, r, 0);
        }
    }
    if (targetPass(cocBlurTarget, r4)) {
        PassProgram p(programs.cocBlur);
        if (p.ok()) {
            p.texture("TexCoC", cocTarget->textureHandle(), kSamplerLinear, kAddressClamp);
            draw(p, cocBlurTarget, 2, 2, r4, 2);
        }
    }
    if (targetPass(zQuarterBlur, r4)) {
        PassProgram p(programs.depthBlur);
        if (p.ok()) {
            p.texture("TexDepth", targets.depthTexture, kSamplerLinear, kAddressClamp);
            draw(p, zQuarterBlur, 2, 2, r, 0);
        }
    }
    // The blur chain: full, half and quarter size, each from the level above.
    struct Level {
        RenderTarget* target;
        const ViewportRect* viewport;
        uintptr_t source;
        uint32_t s, t;
        // The rectangle and from must describe the texture being read, not the target: the
        // half-size level reads the full-size srcBlur, so it takes r at level 0, while the
        // quarter-size level reads srcHalfBlur and takes r2 at level 1.
        const ViewportRect* sourceRect;
        uint32_t from;
    };
    const Level levels[] = {
        {srcBlur, &r, sharp, 0, 1, &r, 0},
        {srcHalfBlur, &r2, srcBlur->textureHandle(), 0, 1, &r, 0},
        {srcQuarterBlur, &r4, srcHalfBlur->textureHandle(), 1, 2, &r2, 1},
    };
    for (const Level& level : levels) {
        // A level that cannot be drawn is passed over on its own; the remaining levels and the
        // combine still run.
        if (!targetPass(level.target, *level.viewport)) continue;
        PassProgram p(programs.dofBlur);
        if (!p.ok()) continue;
        p.texture("TexCoC", cocTarget->textureHandle(), kSamplerLinear, kAddressClamp);
        p.texture("TexSrc", level.source, kSamplerLinear, kAddressClamp);
        draw(p, level.target, level.s, level.t, *level.sourceRect, level.from);
    }
    // The combine into the HDR image.
    if (targetPass(hdr, r)) {
        PassProgram p(programs.dofCombine);
        if (p.ok()) {
            const std::pair<const char*, uintptr_t> inputs[] = {
                {"TexSrc0", sharp},
                {"TexSrc1", srcBlur->textureHandle()},
                {"TexSrc2", srcHalfBlur->textureHandle()},
                {"TexSrc4", srcQuarterBlur->textureHandle()},
                {"TexCoC", cocTarget->textureHandle()},
                {"TexCoC_Blur", cocBlurTarget->textureHandle()},
                {"TexDepth", targets.depthTexture},
                {"TexDepth_Blur", zQuarterBlur->textureHandle()},
            };
            // Clamping keeps samples beyond the border, which the half-texel shift and filtering
            // can reach, from picking up the opposite edge. The random texture wraps instead, so
            // it can repeat across the screen.
            for (const auto& [name, handle] : inputs) p.texture(name, handle, kSamplerLinear, kAddressClamp);
            p.texture("TexRandom", frame.randomTexture, kSamplerLinear, kAddressWrap);
            p.vector("ScreenSize", dofLevelSize(width, height, 0));
            draw(p, hdr, 0, 0, r, 0);
        }
    }
}

}  // namespace Ozra_render
