/*
 * Blurs the HDR picture over time in two ways, each drawn as a full-screen quad back into the HDR
 * target with depth off. The first blends in a picture kept from earlier frames, then copies the
 * result back as the history for the next frame. The second copies the target, then draws from
 * that copy with the camera matrix it saved on an earlier frame. Both carry state from one frame
 * to the next, so they rely on being run in frame order, and each owns a target it makes on first
 * need and remakes when size or format changes.
 */
#include "engine/render/pipeline/motion_blur_effects.h"

#include <algorithm>
#include <cmath>

#include "engine/render/device/render_device.h"
#include "engine/render/queue/render_queue.h"
#include "engine/render/pipeline/frame_renderer.h"
#include "engine/render/pipeline/screen_quads.h"

namespace Ozra_render {

using namespace plat::d3d;

namespace {

void depthOff(RenderDevice& device)
{
    device.setDepthWrite(0, 0);
    device.setDepthTest(0, 0, D3DCMP_LESSEQUAL);
}

// Whether a target of the frame's size and format needs to be made anew.
bool stale(const RenderTarget* t, uint32_t format, uint32_t storedFormat, uint32_t width, uint32_t height)
{
    // The null test comes first, so a target not made yet counts as stale before its size is read.
    // The format is passed in because the effect keeps it beside the target.
    return !t || format != storedFormat || t->width != width || t->height != height;
}

void copyInto(RenderDevice& device, const RenderTarget* from, const RenderTarget* to)
{
    if (from && to) device.copySurfaceToTexture(nullptr, from->surfaceHandle(), to->textureHandle());
}

// The whole-screen quad the motion blurs draw, half a pixel in.
void drawBlurQuad(uint32_t width, uint32_t height)
{
    // Direct3D 9 puts pixel centres half a pixel away from texel centres; the shift lines them up,
    // so an unmoved picture is not softened. At width 1280, du is 0.5 / 1280, about 0.00039.
    const float du = 0.5f / float(width), dv = 0.5f / float(height);
    drawFullScreenQuad(0.5f, {du, dv}, {1 + du, 1 + dv});
}

}  // namespace

float motionBlurWeight(float halfTime, float frameDelta)
{
    const float h = std::max(halfTime, 0.01f);
    // Half the weight is lost per half time, whatever the frame rate: with a half time of 0.1 s, a
    // step of 0.1 s gives 0.5 and a step of 1/60 s gives about 0.89.
    const float w = float(std::exp(std::log(0.5) / double(h) * double(frameDelta)));
    // NaN is caught before the clamp, which would let it through. A negative step gives a weight
    // above 1, which is cut to 1.
    return std::isnan(w) ? 0.0f : std::clamp(w, 0.0f, 1.0f);
}

FXMotionBlur::FXMotionBlur() { addFloatParam("half_time", &halfTime, 0.01f, 1.0f, 0.01f); }

FXMotionBlur::~FXMotionBlur() { delete accumulation; }

void FXMotionBlur::postProcess(RenderQueue& queue, TargetSet& targets)
{
    EffectFrame frame;
    effectFrame(targets, frame);
    postProcessIn(frame, queue, targets);
}

void FXMotionBlur::postProcessIn(const EffectFrame& frame, RenderQueue& queue, TargetSet& targets)
{
    RenderDevice* device = renderDevice();
    if (!device || !device->device() || !targets.hdrTarget) return;
    const uint32_t width = std::max<uint32_t>(frame.width, 1), height = std::max<uint32_t>(frame.height, 1);
    float w = motionBlurWeight(loadParam(halfTime), queue.frameDelta());
    if (stale(accumulation, targets.hdrTargetFormat, targetFormat, width, height)) {
        delete accumulation;
        targetFormat = targets.hdrTargetFormat;
        accumulation = new RenderTarget(width, height, static_cast<D3DFORMAT>(targetFormat),
                                        "Motionblur accumulation", 0);
        // The history starts as this frame, so the next one blends a picture, not unwritten memory.
        copyInto(*device, targets.hdrTarget, accumulation);
        // With a weight of 0 the test below returns before drawing; the new history already holds
        // this very frame, so blending it would change nothing.
        w = 0;
    }
    if (!accumulation->hasSurface()) return;

    depthOff(*device);
    if (!bindTargets(nullptr, targets.hdrTarget) || !(w > kMotionBlurMinWeight)) return;
    EffectPrograms& programs = device->builtinEffects.effects;
    ShaderProgram* p = effectProgramOf(programs.motionBlur);
    if (!p) return;
    p->bind();
    const bool composes = frame.hdrMode == 2;
    // In mode 2 hardware blending is off and the program also gets the frame as TexDst; in other
    // modes the blend unit mixes by the alpha, which is why the weight is in all four components
    // of Color.
    device->setBlend(composes ? blendOff() : blendSourceAlpha());
    const EffectParams set{*p, programs.motionBlur.parameters()};
    set.texture("TexSrc", accumulation->textureHandle(), kSamplerLinear, kAddressClamp);
    set.vector("Color", {w, w, w, w});
    if (composes) set.texture("TexDst", targets.hdrTarget->textureHandle(), kSamplerPoint, kAddressClamp);
    drawBlurQuad(width, height);
    device->setBlend(blendOff());
    // The blended result, not the raw frame, becomes the history, so older frames fade step by
    // step instead of vanishing after one.
    copyInto(*device, targets.hdrTarget, accumulation);
}

bool velocityBlurParams(float lowThreshold, float highThreshold, float scale, float frameDelta, Ozra::float4& out)
{
    // Written as a negated comparison so that NaN is refused along with zero and negative steps;
    // out is left untouched on failure.
    if (!(frameDelta > 0)) return false;
    // A scale of 0.03 at a step of 1/60 s gives 1.8. A tiny step can overflow to infinity, which
    // the next test refuses.
    const float perSecond = scale / frameDelta;
    if (!std::isfinite(perSecond)) return false;
    out = {lowThreshold, highThreshold, perSecond, 0};
    return true;
}

FXMotionBlur2::FXMotionBlur2()
{
    addFloatParam("scale", &scale, 0.0f, 0.5f, 0.001f);
    addFloatParam("low_threshold", &lowThreshold, 0.0f, 1.0f, 0.01f);
    addFloatParam("high_threshold", &highThreshold, 0.0f, 1.0f, 0.01f);
}

FXMotionBlur2::~FXMotionBlur2() { delete ownScreenCopy; }

void FXMotionBlur2::postProcess(RenderQueue& queue, TargetSet& targets)
{
    EffectFrame frame;
    effectFrame(targets, frame);
    postProcessIn(frame, queue, targets);
}

void FXMotionBlur2::postProcessIn(const EffectFrame& frame, RenderQueue& queue, TargetSet& targets)
{
    const RenderView& view = queue.view();
    // With no earlier camera yet, the current one stands in for it, so the first frame shows no
    // motion instead of a smear from a zero matrix.
    if (firstFrame) {
        firstFrame = 0;
        oldViewProj = view.depthViewProjection;
    }
    RenderDevice* device = renderDevice();
    if (!device || !device->device() || !targets.hdrTarget) return;
    // A step of 0 gives no motion per second: nothing this frame, the old camera kept.
    Ozra::float4 blurParams;
    if (!velocityBlurParams(loadParam(lowThreshold), loadParam(highThreshold), loadParam(scale), queue.frameDelta(),
                            blurParams))
        return;
    const uint32_t width = std::max<uint32_t>(frame.width, 1), height = std::max<uint32_t>(frame.height, 1);
    depthOff(*device);

    RenderTarget* copy = targets.screenCopy;
    // The shared copy serves when it exists and the target has the frame's own colour format;
    // otherwise a private copy in the target's format is used, since the quad reads the picture
    // while writing the target.
    if (!copy || targets.hdrTargetFormat != frame.hdrColorFormat) {
        if (stale(ownScreenCopy, targets.hdrTargetFormat, targetFormat, width, height)) {
            delete ownScreenCopy;
            targetFormat = targets.hdrTargetFormat;
            ownScreenCopy = new RenderTarget(width, height, static_cast<D3DFORMAT>(targetFormat),
                                             "Motionblur screen copy", 0);
        }
        copy = ownScreenCopy;
    }
    if (!copy->hasSurface()) return;
    copyInto(*device, targets.hdrTarget, copy);
    if (!bindTargets(nullptr, targets.hdrTarget)) return;
    device->setBlend(blendOff());

    EffectPrograms& programs = device->builtinEffects.effects;
    if (ShaderProgram* p = effectProgramOf(programs.velocityMotionBlur)) {
        p->bind();
        const EffectParams set{*p, programs.velocityMotionBlur.parameters()};
        const float nearZ = view.frustum.nearDistance, farZ = view.frustum.farDistance;
        const Ozra::float3 eye = view.frustum.position;
        set.rows("OldViewProj", oldViewProj.m, 4);
        set.rows("ViewMatrix", view.view.m, 3);
        set.rows("ProjMatrix", view.depthProjection.m, 4);
        set.vector("CameraPos", {eye.x, eye.y, eye.z, 1.0f});
        set.vector("NearFarZRange", {nearZ, farZ, nearZ * farZ, nearZ - farZ});
        set.vector("ScreenSize", {float(width), float(height), 1.0f / float(width), 1.0f / float(height)});
        set.vector("Viewport", pictureOnTarget(frame.viewport, width, height));
        set.texture("TexSrc", copy->textureHandle(), kSamplerLinear, kAddressClamp);
        set.texture("TexDepth", targets.depthTexture, kSamplerPoint, kAddressClamp);
        set.vector("BlurParams", blurParams);
        drawBlurQuad(width, height);
    }
    // Saved after the parameters are set, so the draw saw the previous camera. This also runs when
    // the program is missing, which keeps the next motion one frame long.
    oldViewProj = view.depthViewProjection;
}

}  // namespace Ozra_render
