/*
 * Draws the glow in two steps that share the targets of FXGlow. The object step leaves light
 * shafts and glowing objects in `glow4`; the post step adds the bright part of the frame to it,
 * blurs it together with smaller levels and adds the result to the HDR target. `halfTarget` is
 * scratch space used twice in the object step, first for the shaft objects and then for the
 * glowing ones, so the shafts must be finished before the second draw clears it. The post step
 * makes no targets itself and returns when the object step has not made them at the frame's size.
 */
#include "engine/render/pipeline/glow_effect.h"

#include <algorithm>
#include <bit>
#include <cmath>

#include "engine/render/frame_renderer.h"
#include "engine/render/device/render_device.h"
#include "engine/render/queue/render_queue.h"
#include "engine/render/pipeline/frame_renderer.h"
#include "engine/render/pipeline/render_effects.h"

namespace Ozra_render {

using namespace plat::d3d;

namespace {

// A half-float format, so glow sums above 1 survive the additive passes instead of clipping.
constexpr D3DFORMAT kGlowFormat = D3DFMT_A16B16G16R16F;
// Cull mode 0 of the device, as the object draws take it.
constexpr int32_t kCullDefault = 0;
// The half-size object draws meet the depth the frame downsampled from these very items: a
// little nearer (about sixteen steps of a 24-bit depth buffer), or the rounding of the rebuilt
// depth hides far items, such as a sky backdrop, behind themselves.
constexpr float kHalfObjectDepthBias = -1.0e-6f;

bool finite4(const Ozra::float4& v)
{
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z) && std::isfinite(v.w);
}

// A missing target gives handle 0, which callers such as postProcessIn test before they bind it.
uintptr_t textureOf(const RT_Common* target) { return target ? target->textureHandle() : 0; }

// The four depth states the passes switch between.
void depthOff(RenderDevice& device)
{
    device.setDepthWrite(0, 0);
    device.setDepthTest(0, 0, D3DCMP_LESSEQUAL);
}

// Binds the half-size target with the downsampled depth (none when the set has
// none), clears its colour and readies the depth-tested object draw.
bool beginHalfObjects(RenderDevice& device, const RenderTarget* half, const TargetSet& targets,
                      const ViewportRect& halfViewport)
{
    // On false nothing has been cleared and no depth state has been set, so the caller must skip
    // both its draw and endHalfObjects.
    if (emptyRect(halfViewport) || !bindTargets(targets.downsampledDepth, half)) return false;
    device.setViewport(halfViewport, 0, 1);
    device.clear(1, 0, 0, 0, 1.0f, 0);
    device.setDepthTest(1, 0, D3DCMP_LESSEQUAL);
    // The shaft objects and the glowing objects test against this same downsampled depth within a
    // frame, so neither draw may write to it.
    device.setDepthWrite(0, 0);
    // The device takes the bias as the raw bits of the float in an integer, hence the bit cast; a
    // numeric conversion would turn -1.0e-6 into 0.
    device.setDepthBias(std::bit_cast<uint32_t>(kHalfObjectDepthBias), 0);
    device.setCullMode(kCullDefault);
    return true;
}

// After the half-size object draws: no depth bias, depth off, cull mode 0.
void endHalfObjects(RenderDevice& device)
{
    // The bias would otherwise carry over into later depth-tested draws.
    device.setDepthBias(0, 0);
    depthOff(device);
    device.setCullMode(kCullDefault);
}

// The separable blur of a level: horizontal into the spare target, vertical back.
void blurLevel(RenderTarget* level, RenderTarget* spare, const ViewportRect& r, int32_t taps)
{
    // Source and destination have the same size, so one set of coordinates serves both directions.
    const Ozra::float4 uv = quadTexCoords(r, level->width, level->height, level->width, level->height);
    if (targetPass(spare, r) && blurPass(textureOf(level), level->width, level->height, true, taps, 1.0f))
        drawViewportQuad(uv);
    // The vertical pass reads the spare and writes the level, so callers find the result where the
    // input was and no pass reads the texture it draws to.
    if (targetPass(level, r) && blurPass(textureOf(spare), level->width, level->height, false, taps, 1.0f))
        drawViewportQuad(uv);
}

// Adds a blurred level into the next larger one with a weight.
void addLevel(RenderDevice& device, RenderTarget* into, const ViewportRect& intoRect, const RenderTarget* from,
              const ViewportRect& fromRect, float weight)
{
    if (!targetPass(into, intoRect)) return;
    device.setBlend(blendAdditive());
    // All four channels get the weight: with 0.5, a texel of 2.0 in the smaller level adds 1.0 to
    // the larger one.
    if (bindTintedCopy(textureOf(from), {weight, weight, weight, weight}))
        drawViewportQuad(quadTexCoords(fromRect, from->width, from->height, into->width, into->height));
    // Blending is put back to off because the next blur has to replace the contents of its target,
    // not add to them.
    device.setBlend(blendOff());
}

}  // namespace

// ------------------------------------------------------------ light shafts

ShaftLight chooseShaftLight(const RenderQueue& queue)
{
    ShaftLight chosen;
    // Starting at 0 leaves a black light unchosen, and `found` then stays false.
    double best = 0;
    const auto& lights = queue.lights();
    for (size_t i = 0; i < lights.size(); ++i) {
        const LightDesc& d = lights[i].desc;
        if (!d.directional) continue;
        // The intensity in color.w takes no part in the choice: a dim white sun (1, 1, 1) with
        // luminance 1 wins over a pure green one with 0.7152, whatever their intensities.
        const double y = 0.2126 * double(d.color.x) + 0.7152 * double(d.color.y) + 0.0722 * double(d.color.z);
        // The strict comparison keeps the earlier of two equal lights, and a NaN luminance never
        // passes it.
        if (y > best) {
            best = y;
            chosen = {true, d.secondPoint, d.color};
        }
    }
    return chosen;
}

// Turns the sun into constants for four passes of four samples whose steps multiply up to 256
// samples along the ray to the light. Every input problem ends in `draw` being false, so callers
// need to test only that flag.
ShaftPlan planShafts(const ShaftLight& light, const RenderView& view, float lightshafts, float lightshaftsScale)
{
    ShaftPlan p;
    if (!light.found) return p;
    const Ozra::float3 d = light.direction;
    const Ozra::float3 v = view.frustum.forward;
    // Positive when the camera looks towards the light, since the light shines along d: looking
    // straight at it gives 1, looking away gives -1.
    p.facing = -(d.x * v.x + d.y * v.y + d.z * v.z);
    const Ozra::float3 eye = view.frustum.position;
    Ozra::float3 projected;
    // A directional light has no position, so a point 10000 units from the eye, against the
    // direction of the light, stands in for it.
    Ozra::float4x4::projectPoint(view.viewProjection, projected,
                                 {eye.x - 10000 * d.x, eye.y - 10000 * d.y, eye.z - 10000 * d.z});
    p.screen = {projected.x, projected.y};
    // Maps -1..1 to 0..1: a projected (0.5, -0.5) becomes (0.75, 0.25).
    p.lightPos = {0.5f * projected.x + 0.5f, 0.5f * projected.y + 0.5f};
    // The floor keeps the division in scaleBase finite when the light sits at the centre of the
    // screen.
    p.distance = std::max(std::sqrt(projected.x * projected.x + projected.y * projected.y), 0.1f);
    // Fades the shafts out as the view turns away from the light: facing 0.1 gives 0.4 of
    // "lightshafts", and from 0.25 up it is the full value.
    p.strength = std::min(4 * p.facing, 1.0f) * lightshafts;
    // The 256th root, so that 256 single steps multiply to the whole scale: with
    // "lightshafts.scale" 4 and distance 1 they reach 5. The decay below reaches 0.001 in the same
    // way.
    p.scaleBase = std::pow(1.0 + double(lightshaftsScale) / double(p.distance), 1.0 / kShaftTotalSamples);
    p.decayBase = std::pow(0.001, 1.0 / kShaftTotalSamples);

    double e = p.scaleBase, f = p.decayBase;
    bool finite = std::isfinite(p.lightPos.x) && std::isfinite(p.lightPos.y) && std::isfinite(p.strength);
    for (int32_t k = 0; k < kShaftPasses; ++k) {
        ShaftPlan::Pass& pass = p.passes[k];
        pass.scale = {1, float(1 / e), float(1 / (e * e)), float(1 / (e * e * e))};
        pass.decay = {1, float(f), float(f * f), float(f * f * f)};
        // The passes multiply through each other, so strength and light colour go into the first
        // one only; in every pass they would be applied four times.
        pass.color = k == 0 ? Ozra::float4{p.strength * light.color.x, p.strength * light.color.y,
                                           p.strength * light.color.z, p.strength * light.color.w}
                            : Ozra::float4{1, 1, 1, 1};
        finite = finite && finite4(pass.scale) && finite4(pass.decay) && finite4(pass.color);
        // The next pass steps over all the samples already gathered: the exponents of E run 1, 4,
        // 16, 64, so the four passes together cover the offsets 0 to 255. A changed sample count
        // has to keep kShaftTotalSamples equal to the product.
        e = std::pow(e, kShaftSamples[k]);
        f = std::pow(f, kShaftSamples[k]);
    }
    // The finite test also catches a projection that failed to give a usable screen position,
    // which would spread NaN or infinity through the blurs into the frame.
    p.draw = p.facing > 0 && lightshafts > 0 && finite;
    return p;
}

// ------------------------------------------------------------ glow

int32_t glowQualityIndex(int32_t scale) { return std::clamp(scale, 1, 12); }

const GlowQuality& glowQuality(int32_t scale)
{
    // Going up, the taps grow 5, 7, 11 at a given depth of the pyramid, then a new level enters at
    // half weight. Scale 5 gives {5, 1, 0.5, 0}: five taps, the 1/16 level at half weight, no 1/64
    // level. A weight of 0 makes postProcessIn skip the level altogether.
    static const GlowQuality kTable[12] = {
        {5, 0.5f, 0, 0}, {5, 1, 0, 0},    {7, 1, 0, 0},    {11, 1, 0, 0},    {5, 1, 0.5f, 0}, {5, 1, 1, 0},
        {7, 1, 1, 0},    {11, 1, 1, 0},   {5, 1, 1, 0.5f}, {5, 1, 1, 1},     {7, 1, 1, 1},    {11, 1, 1, 1},
    };
    return kTable[glowQualityIndex(scale) - 1];
}

FXGlow::FXGlow()
{
    // The parameters are registered by the address of the members, which the passes read afresh
    // through loadParam.
    addFloatParam("multiplier", &multiplier, 0.0f, 2.0f, 0.05f);
    addFloatParam("color", &color, 0.0f, 1.0f, 0.05f);
    addFloatParam("color_gamma", &colorGamma, 1.0f, 5.0f, 0.05f);
    addFloatParam("self", &self, 0.0f, 1.0f, 0.05f);
    addFloatParam("lightshafts", &lightshafts, 0.0f, 1.0f, 0.05f);
    addFloatParam("lightshafts.scale", &lightshaftsScale, 1.0f, 5.0f, 0.05f);
    addIntParam("scale", &quality, 1, 12);
}

FXGlow::~FXGlow() { deleteTargets(); }

void FXGlow::deleteTargets()
{
    for (RenderTarget** t : {&halfTarget, &shaftTargetA, &shaftTargetB, &glow4, &glow4Temp, &glow16, &glow16Temp,
                             &glow64, &glow64Temp}) {
        // Deleting null is harmless, and resetting the pointers lets prepareTargets recognise the
        // set as missing, so this can run any number of times.
        delete *t;
        *t = nullptr;
    }
}

bool FXGlow::prepareTargets(uint32_t width, uint32_t height, uint32_t halfFormat)
{
    const uint32_t hw = reducedTargetSize(width, 1), hh = reducedTargetSize(height, 1);
    // The nine targets are made and deleted together, so the size of `halfTarget` speaks for the
    // whole set.
    if (halfTarget && (halfTarget->width != hw || halfTarget->height != hh)) deleteTargets();
    if (halfTarget) return false;
    const D3DFORMAT half = halfFormat ? static_cast<D3DFORMAT>(halfFormat) : kGlowFormat;
    // The shift is a power of two: 2 gives a quarter of the frame, 4 a sixteenth, 6 a
    // sixty-fourth. Only the half-size target follows the format handed in; these keep
    // kGlowFormat.
    auto make = [&](uint32_t shift, const char* name) {
        return new RenderTarget(reducedTargetSize(width, shift), reducedTargetSize(height, shift), kGlowFormat, name,
                                0);
    };
    halfTarget = new RenderTarget(hw, hh, half, "Downsampled2x", 0);
    glow4 = make(2, "Down4");
    glow4Temp = make(2, "Down4");
    glow16 = make(4, "Down16");
    glow16Temp = make(4, "Down16");
    glow64 = make(6, "Down64");
    glow64Temp = make(6, "Down64");
    shaftTargetA = make(2, "Down4");
    shaftTargetB = make(2, "Down4");
    return true;
}

bool FXGlow::targetsUsable() const
{
    // Each target is drawn to and later read, so both the surface and the texture must exist.
    for (const RenderTarget* t : {halfTarget, shaftTargetA, shaftTargetB, glow4, glow4Temp, glow16, glow16Temp,
                                  glow64, glow64Temp})
        if (!t || !t->hasSurface() || !t->textureHandle()) return false;
    return true;
}

void FXGlow::objectPass(RenderQueue& queue, TargetSet& targets)
{
    EffectFrame frame;
    effectFrame(targets, frame);
    objectPassIn(frame, queue, targets);
}

void FXGlow::postProcess(RenderQueue& queue, TargetSet& targets)
{
    EffectFrame frame;
    effectFrame(targets, frame);
    postProcessIn(frame, queue, targets);
}

bool FXGlow::drawShafts(const EffectFrame& frame, RenderQueue& queue, TargetSet& targets)
{
    RenderDevice* device = renderDevice();
    const ShaftPlan plan = planShafts(chooseShaftLight(queue), queue.view(), loadParam(lightshafts),
                                      loadParam(lightshaftsScale));
    // Returning false here leaves `glow4` untouched, and objectPassIn then fills or clears it
    // itself.
    if (!device || !plan.draw) return false;

    if (!beginHalfObjects(*device, halfTarget, targets, frame.halfViewport)) return false;
    if (frame.shaftObjects && frame.frame) frame.shaftObjects(*frame.frame);
    endHalfObjects(*device);
    device->setBlend(blendOff());
    LightShaftShaders& cache = device->builtinEffects.effects.lightShafts;
    const RenderTarget* source = halfTarget;
    // At least 1, so that the reciprocals handed to the shader stay finite.
    const float w = float(std::max<uint32_t>(targets.width, 1)), h = float(std::max<uint32_t>(targets.height, 1));
    for (int32_t k = 0; k < kShaftPasses; ++k) {
        // The chain is halfTarget to A, A to B, B to A, A to glow4: no pass reads its own target,
        // and the last one lands in the glow source.
        RenderTarget* target = k == kShaftPasses - 1 ? glow4 : (k % 2 == 0 ? shaftTargetA : shaftTargetB);
        if (!targetPass(target, frame.quarterViewport)) return false;
        ShaftPlan::Pass pass = plan.passes[k];
        // Variants are indexed by sample count less one, so four samples select variant 3.
        ShaderProgram* program = effectVariantOf(cache, uint32_t(kShaftSamples[k] - 1));
        if (!program) return false;
        program->bind();
        const EffectParams set{*program, cache.parameters()};
        // Border addressing gives samples that step off the picture the border value, where
        // clamping would smear the edge texels along the rays.
        set.texture("TexIn", textureOf(source), kSamplerPoint, kAddressBorder, 0);
        set.vector("ScreenSize", {w, h, 1 / w, 1 / h});
        set.vector("ScreenSpaceLightPos", {plan.lightPos.x, plan.lightPos.y, 0, 0});
        set.vector("Scale", pass.scale);
        set.vector("Decay", pass.decay);
        set.vector("Color", pass.color);
        // Only the first pass reads the half-size picture; the later ones read quarter-size
        // targets and need the quarter rectangle.
        drawViewportQuad(k == 0 ? quadTexCoords(frame.halfViewport, source->width, source->height, glow4->width,
                                            glow4->height)
                                : quadTexCoords(frame.quarterViewport, source->width, source->height, glow4->width,
                                            glow4->height));
        source = target;
    }
    device->setBlend(blendOff());
    return true;
}

void FXGlow::objectPassIn(const EffectFrame& frame, RenderQueue& queue, TargetSet& targets)
{
    // Written as a negated comparison so that a NaN multiplier also stops the pass.
    if (!(loadParam(multiplier) > 0)) return;
    RenderDevice* device = renderDevice();
    if (!device || !device->device()) return;
    prepareTargets(frame.width, frame.height, frame.hdrColorFormat);
    // Targets that could not be made (a format the device cannot render to): no glow.
    if (!targetsUsable() || emptyRect(frame.quarterViewport)) return;

    // This must come first: it draws through `halfTarget`, which the glowing objects below clear
    // and refill.
    const bool shafts = drawShafts(frame, queue, targets);
    const float s = loadParam(self);
    if (s > 0) {
        if (beginHalfObjects(*device, halfTarget, targets, frame.halfViewport)) {
            if (frame.glowObjects && frame.frame) frame.glowObjects(*frame.frame);
            endHalfObjects(*device);
            if (targetPass(glow4, frame.quarterViewport)) {
                // With shafts already in `glow4` the objects are added to them; without, the copy
                // overwrites what the previous frame left there.
                device->setBlend(shafts ? blendAdditive() : blendOff());
                if (bindTintedCopy(textureOf(halfTarget), {s, s, s, 1.0f}))
                    drawViewportQuad(quadTexCoords(frame.halfViewport, halfTarget->width, halfTarget->height,
                                               glow4->width, glow4->height));
            }
        }
    } else if (!shafts && targetPass(glow4, frame.quarterViewport)) {
        // Nothing was drawn into the glow source, so last frame's contents are wiped before the
        // post step reads them.
        device->clear(1, 0, 0, 0, 1.0f, 0);
    }
    device->setBlend(blendOff());
}

void FXGlow::postProcessIn(const EffectFrame& frame, RenderQueue&, TargetSet& targets)
{
    const float m = loadParam(multiplier);
    if (!(m > 0)) return;
    RenderDevice* device = renderDevice();
    if (!device || !device->device() || !targetsUsable() || !targets.hdrTarget) return;
    // The source is gathered by the object pass of this frame's size.
    if (glow4->width != reducedTargetSize(frame.width, 2) || glow4->height != reducedTargetSize(frame.height, 2))
        return;
    const int32_t q = glowQualityIndex(loadParam(quality));
    // The clamped value is written back, so a setting of 20 reads as 12 from then on.
    quality.store(q, std::memory_order_relaxed);
    const GlowQuality& row = glowQuality(q);
    const ViewportRect rq = dividedRect(frame.viewport, 4), r16 = dividedRect(frame.viewport, 16),
                       r64 = dividedRect(frame.viewport, 64);
    if (emptyRect(rq)) return;
    const uintptr_t hdrConfig = textureOf(targets.currentHdrConfig);
    EffectPrograms& programs = device->builtinEffects.effects;

    depthOff(*device);
    const float c = loadParam(color);
    // A picture already mapped into a window has no texture to read: the bright part is left out
    // rather than read through whatever the sampler held before.
    const uintptr_t source = textureOf(targets.hdrTarget);
    if (targetPass(glow4, frame.quarterViewport) && c > 0 && source) {
        device->setBlend(blendAdditive());
        if (ShaderProgram* p = effectProgramOf(programs.glowAddColor)) {
            p->bind();
            const EffectParams set{*p, programs.glowAddColor.parameters()};
            set.texture("TexIn", source, kSamplerLinear, kAddressClamp);
            set.texture("TexHDRConfig", hdrConfig, kSamplerPoint, kAddressClamp);
            // The gamma is passed less one: the default of 2 reaches the shader as 1.
            set.vector("LuminanceParam", {loadParam(colorGamma) - 1, c, 0, 0});
            drawViewportQuad(quadTexCoords(frame.viewport, frame.width, frame.height, glow4->width, glow4->height));
        }
    }
    device->setBlend(blendOff());

    // The pyramid: a level whose rectangle is empty is left out with the levels below it.
    if (row.w16 > 0 && !emptyRect(r16)) {
        // The smaller levels are taken from `glow4` before it is blurred, and the 1/64 level from
        // `glow16` likewise, so each blur runs once its level is complete.
        if (targetPass(glow16, r16) &&
            downsample4x(programs.glowDownsample, textureOf(glow4), glow4->width, glow4->height, hdrConfig))
            drawViewportQuad(quadTexCoords(rq, glow4->width, glow4->height, glow16->width, glow16->height));
        if (row.w64 > 0 && !emptyRect(r64)) {
            if (targetPass(glow64, r64) &&
                downsample4x(programs.glowDownsample, textureOf(glow16), glow16->width, glow16->height, hdrConfig))
                drawViewportQuad(quadTexCoords(r16, glow16->width, glow16->height, glow64->width, glow64->height));
            blurLevel(glow64, glow64Temp, r64, row.taps);
            // Adding before the blur of `glow16` means the 1/64 level is smoothed again at each
            // larger size, which hides its coarse texels.
            addLevel(*device, glow16, r16, glow64, r64, row.w64);
        }
        blurLevel(glow16, glow16Temp, r16, row.taps);
        addLevel(*device, glow4, rq, glow16, r16, row.w16);
    }
    // Runs at every quality, after the smaller levels have been folded in.
    blurLevel(glow4, glow4Temp, rq, row.taps);

    // The final add into the frame.
    if (!targetPass(targets.hdrTarget, frame.viewport)) return;
    // w4 scales the whole folded pyramid, not just the quarter level: quality 1 with multiplier 1
    // gives 0.5.
    const float k = row.w4 * m;
    const bool composes = frame.hdrMode == 2;  // a colour buffer that cannot be blended
    device->setBlend(composes ? blendOff() : blendAdditive());
    if (ShaderProgram* p = effectProgramOf(programs.applyGlow)) {
        p->bind();
        const EffectParams set{*p, programs.applyGlow.parameters()};
        set.texture("TexIn", textureOf(glow4), kSamplerLinear, kAddressClamp);
        set.vector("Color", {k, k, k, k});
        set.texture("TexHDRConfig", hdrConfig, kSamplerPoint, kAddressClamp);
        // With blending off, the shader gets the frame's own colour as a texture to combine with
        // the glow.
        if (composes) set.texture("TexDst", textureOf(targets.hdrTarget), kSamplerPoint, kAddressClamp);
        drawViewportQuad(quadTexCoords(rq, glow4->width, glow4->height, frame.width, frame.height));
    }
    device->setBlend(blendOff());
}

}  // namespace Ozra_render
