/*
 * Makes render effects by name and runs the ambient, fog, occlusion and blur effects. Settings are
 * registered by name and read with loadParam at the stages of a frame: beforeFrame copies them
 * into the queue, and afterGBuffer, afterLighting or postProcess does the drawing. Targets that
 * depend on the frame size are made on first use and remade when the size changes, even in a frame
 * that cannot be drawn. Occlusion also carries state from frame to frame, in two swapped pairs of
 * targets and one process-wide history, so its stages must run in order and once per frame.
 */
#include "engine/render/pipeline/render_effects.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <mutex>

#include "engine/render/frame_renderer.h"
#include "engine/render/device/render_device.h"
#include "engine/render/device/render_dx9.h"
#include "engine/render/queue/render_queue.h"
#include "engine/render/pipeline/color_correction.h"
#include "engine/render/pipeline/depth_of_field.h"
#include "engine/render/pipeline/effect_passes.h"
#include "engine/render/pipeline/frame_renderer.h"
#include "engine/render/pipeline/glow_effect.h"
#include "engine/render/pipeline/motion_blur_effects.h"
#include "engine/render/pipeline/screen_quads.h"
#include "platform/os/os.h"

namespace Ozra_render {

using namespace plat::d3d;

namespace {

// These terms let a depth d from 0 to 1 be turned back into a distance as n*f / (f + d*(n - f)).
// With near 1 and far 1000 they are {1, 1000, 1000, -999}: d = 0 gives 1 and d = 1 gives 1000.
Ozra::float4 nearFarOf(const RenderView& view)
{
    const float n = view.frustum.nearDistance, f = view.frustum.farDistance;
    return {n, f, n * f, n - f};
}

Ozra::float4 cameraPosOf(const RenderView& view)
{
    const Ozra::float3 p = view.frustum.position;
    return {p.x, p.y, p.z, 1.0f};
}

// Clears a target's colour alone (no depth surface bound).
void clearTarget(RenderDevice& device, const RenderTarget* target, uint32_t colour)
{
    // The target stays bound afterwards, so the caller must bind its own before drawing. The
    // viewport is widened to the whole target first because Direct3D 9 limits a clear to the
    // viewport.
    if (!target || !bindTargets(nullptr, target)) return;
    device.setViewport({0, 0, int32_t(target->width), int32_t(target->height)}, 0, 1);
    device.clear(1, 0, 0, colour, 1.0f, 0);
}

// The device's effect programs, or null before a renderer made the device.
EffectPrograms* devicePrograms()
{
    RenderDevice* device = renderDevice();
    return device ? &device->builtinEffects.effects : nullptr;
}

// The blur taps are prepared once for the process, by the first blur (or glow) made.
void prepareBlurTaps()
{
    static std::once_flag once;
    std::call_once(once, [] {
        if (EffectPrograms* fx = devicePrograms()) {
            fx->blurTaps.requestAll();
            fx->blurTaps.collectAll();
        }
    });
}

// Multiplies the source into the destination: colour and alpha.
constexpr BlendState kMultiply = {1, 0, 6, 0, 8, 0};

template <class T>
RenderEffect* makeEffect()
{
    return new T;
}

RenderEffect* makeNothing() { return nullptr; }

struct FactoryRow {
    const char* name;
    RenderEffect* (*create)();
};

// The factory's table, in its order. "3D" makes nothing.
const FactoryRow kFactory[] = {
    {"Fog", &makeEffect<FXFog>},
    {"Ambient", &makeEffect<FXAmbient>},
    {"SSAO", &makeEffect<FXSSAO>},
    {"Glow", &makeEffect<FXGlow>},
    {"Blur", &makeEffect<FXBlur>},
    {"MotionBlur", &makeEffect<FXMotionBlur>},
    {"MotionBlur2", &makeEffect<FXMotionBlur2>},
    {"ColorCorrection", &makeEffect<FXColorCorrection>},
    {"DepthOfField", &makeEffect<FXDepthOfField>},
    {"3D", &makeNothing},
};

}  // namespace

// Names are compared exactly, case included. The result is null for a null or unknown name and for
// "3D"; otherwise the caller owns the new effect. Its name is taken from the table's row, not from
// the caller's string.
RenderEffect* createRenderEffect(const char* name)
{
    if (!name) return nullptr;
    for (const FactoryRow& row : kFactory) {
        if (std::strcmp(row.name, name) != 0) continue;
        RenderEffect* effect = row.create();
        if (effect) effect->name = row.name;
        return effect;
    }
    return nullptr;
}

// ------------------------------------------------------------ ambient

FXAmbient::FXAmbient()
{
    addVectorParam("color", &color);
    addFloatParam("vtx_amb_mul", &vertexAmbientMultiplier, 0.0f, 1.0f, 0.05f);
}

void FXAmbient::beforeFrame(RenderQueue& queue, TargetSet&)
{
    const Ozra::float3 c = loadParam(color);
    queue.ambientParams = {c.x, c.y, c.z, loadParam(vertexAmbientMultiplier)};
}

// ------------------------------------------------------------ fog

Ozra::float4 volumetricFogParams(float atmosphereScale, float fogDensity, float densityOffset, float cameraHeight)
{
    // In double, then held to the float range: far below the fog e^(-a z) overflows a float.
    const double second = double(fogDensity) * std::exp(-double(atmosphereScale) * double(cameraHeight)) / std::log(2.0);
    // Dividing by ln 2 turns a base-e exponent into a base-2 one: density 0.01 at height 0 gives
    // about 0.0144. Not-a-number arises when density 0 meets an exponential that overflowed even a
    // double (scale 1, height -1000), and 0 is then right, as there is no fog.
    const float held = std::isnan(second) ? 0.0f : float(std::clamp(second, -double(FLT_MAX), double(FLT_MAX)));
    return {atmosphereScale, held, fogDensity, densityOffset};
}

FXFog::FXFog()
{
    addVectorParam("color", &color);
    addBoolParam("distance.enabled", &distanceEnabled);
    addFloatParam("distance.near", &distanceNear, 0.0f, 10000.0f, 1.0f);
    addFloatParam("distance.far", &distanceFar, 1.0f, 10000.0f, 1.0f);
    addFloatParam("distance.max_amount", &distanceMaxAmount, 0.0f, 1.0f, 0.01f);
    addBoolParam("volume.enabled", &volumeEnabled);
    addFloatParam("volume.atmosphere_scale", &atmosphereScale, 0.0f, 1.0f, 0.0005f);
    addFloatParam("volume.fog_density", &fogDensity, 0.0f, 1.0f, 0.0005f);
    addFloatParam("volume.density_offset", &densityOffset, 0.0f, 1.0f, 0.0005f);
    // The first fog of the process prepares its program.
    static std::once_flag once;
    std::call_once(once, [] {
        if (EffectPrograms* fx = devicePrograms()) fx->volumetricFog.prepare();
    });
}

FXFog::~FXFog() { delete fogTarget; }

void FXFog::beforeFrame(RenderQueue& queue, TargetSet&)
{
    queue.fogColor = loadParam(color);
    queue.distanceFog = loadParam(distanceEnabled) ? 1 : 0;
    queue.fogMap = loadParam(volumeEnabled) ? 1 : 0;
    queue.fogStart = loadParam(distanceNear);
    queue.fogEnd = loadParam(distanceFar);
    // The queue's fogDensity carries the distance fog's maximum amount. The volume's own
    // fog_density goes to the shader in afterGBuffer instead.
    queue.fogDensity = loadParam(distanceMaxAmount);
}

void FXFog::afterGBuffer(RenderQueue& queue, TargetSet& targets)
{
    if (!loadParam(volumeEnabled)) return;
    EffectFrame f;
    const bool drawable = effectFrame(targets, f);
    if (!fogTarget || fogTarget->width != f.width || fogTarget->height != f.height) {
        delete fogTarget;
        fogTarget = new RenderTarget(f.width, f.height, D3DFMT_A8R8G8B8, "Fog", 0);
    }
    // Handed out before the drawable test, so the set points at a target of the current size even
    // when nothing is drawn. The effect still owns it, and the pointer is good only until the next
    // resize or the effect's end.
    targets.effectMap = fogTarget;
    if (!drawable) return;
    RenderDevice& device = *f.device;
    resetEffectState(device);
    ShaderProgram* program = effectProgramOf(device.builtinEffects.effects.volumetricFog);
    if (!program) {
        // Without its program the map holds no fog: the materials that read it add nothing.
        clearTarget(device, fogTarget, 0);
        return;
    }
    if (!bindTargets(targets.depth, fogTarget)) return;
    device.setViewport(f.viewport, 0, 1);
    device.insideScene = 1;
    device.device()->BeginScene();
    program->bind();
    const RenderView& view = queue.view();
    const EffectParams set{*program, device.builtinEffects.effects.volumetricFog.parameters()};
    const Ozra::float4 camera = cameraPosOf(view);
    const float w = float(f.width), h = float(f.height);
    set.vector("CameraPos", camera);
    set.rows("ViewMatrix", view.view.m, 3);
    set.rows("ProjMatrix", view.depthProjection.m, 4);
    set.vector("NearFarZRange", nearFarOf(view));
    set.texture("TexDepth", targets.depthTexture, kSamplerLinear, kAddressClamp);
    set.vector("ScreenSize", {w, h, 1 / w, 1 / h});
    set.vector("Viewport", pictureOnTarget(f.viewport, f.width, f.height));
    set.vector("FogParams", volumetricFogParams(loadParam(atmosphereScale), loadParam(fogDensity),
                                                loadParam(densityOffset), camera.z));
    drawFullScreenRect(0.5f);
    device.device()->EndScene();
    device.insideScene = 0;
}

// ------------------------------------------------------------ ambient occlusion

int32_t aoVariant(int32_t quality) { return std::clamp(quality, 0, 9); }

int32_t aoBaseSamples(int32_t variant)
{
    const int32_t i = aoVariant(variant);
    // Sample counts climb in alternating steps of a half and a third: the low bit picks 2 or 3 and
    // the remaining bits double it. Variants 0 to 9 give 2, 3, 4, 6, 8, 12, 16, 24, 32 and 48; for
    // 5, 3 << 2 is 12.
    return ((i & 1) | 2) << (i >> 1);
}

// Halves the size once per shift, rounding down, but never to 0, which no texture can have: 1080
// shifted by 2 is 270, and 1 shifted by 1 stays 1.
uint32_t reducedTargetSize(uint32_t size, uint32_t shift) { return std::max<uint32_t>(size >> shift, 1); }

FXSSAO::FXSSAO()
{
    addFloatParam("power", &power, 0.0f, 1.0f, 0.05f);
    addFloatParam("scale", &scale, 0.1f, 10.0f, 0.1f);
    addFloatParam("blend", &blend, 0.1f, 0.95f, 0.05f);
    addIntParam("quality", &quality, 0, 9);
    addFloatParam("range", &range, 0.0f, 10000.0f, 10.0f);
    // The first occlusion of the process asks for its programs (with preloading on) and
    // publishes those that are ready.
    static std::once_flag once;
    std::call_once(once, [] {
        RenderDevice* device = renderDevice();
        if (!device) return;
        EffectPrograms& fx = device->builtinEffects.effects;
        if (hardwareShadowsSupported()) {
            fx.aoBlur.request();
            fx.ao.requestAll();
            device->builtinEffects.downZN.request();
        }
        fx.aoBlur.collect();
        fx.ao.collectAll();
        device->builtinEffects.downZN.collect();
    });
}

FXSSAO::~FXSSAO()
{
    delete aoTarget;
    delete oldAoTarget;
    delete depthTarget;
    delete oldDepthTarget;
}

// A range at or below 0 (or so small its reciprocal overflows) gives no usable AO information.
bool aoRangeUsable(float r) { return r > 0.0f && std::isfinite(1.0f / r); }

bool aoActive(float power, float range) { return power > 0.0f && aoRangeUsable(range); }

// One history serves the whole process, so all occlusion effects share it. A sequence of 0 means
// that no earlier view-projection has been stored.
AoHistory& aoHistory()
{
    static AoHistory history;
    return history;
}

void FXSSAO::beforeFrame(RenderQueue& queue, TargetSet& targets)
{
    // Without usable AO information the occlusion stays off for the frame.
    const float r = loadParam(range);
    if (!aoRangeUsable(r)) return;
    // With power 0 the map stays off, yet the range information and the depth target below are
    // still handed out, because they depend on the range alone.
    if (loadParam(power) > 0.0f) queue.ambientMap = 1;
    // Holds the range, one 255th of it and its reciprocal: a range of 510 gives 510, 2 and about
    // 0.00196.
    queue.ambientOcclusion = {r, r / 255.0f, 1.0f / r, 0.0f};
    // drawOcclusion reads this half-size depth but does not write it, so it has to be filled
    // through this pointer before afterLighting. The targets are made in preparePass, so there may
    // be none yet in the first frame.
    targets.zNormalTarget = depthTarget;
}

// Call it once per frame: besides sizing the targets it advances the sequence, draws random
// numbers and replaces the stored view-projection. It needs no drawable frame, so the history
// moves on even when nothing is drawn.
AoPassSetup FXSSAO::preparePass(const RenderQueue& queue, uint32_t width, uint32_t height,
                                plat::d3d::D3DFORMAT aoFormat)
{
    AoPassSetup setup;
    const uint32_t w = reducedTargetSize(width, 1), h = reducedTargetSize(height, 1);
    if (!aoTarget || aoTarget->width != w || aoTarget->height != h) {
        delete aoTarget;
        delete oldAoTarget;
        delete depthTarget;
        delete oldDepthTarget;
        aoTarget = new RenderTarget(w, h, aoFormat, "AO", 0);
        oldAoTarget = new RenderTarget(w, h, aoFormat, "Downsampled2x", 0);
        depthTarget = new RenderTarget(w, h, plat::d3d::D3DFMT_A8R8G8B8, "Downsampled2x Z", 0);
        oldDepthTarget = new RenderTarget(w, h, plat::d3d::D3DFMT_A8R8G8B8, "Downsampled2x Z", 0);
        setup.targetsRemade = true;
    }
    setup.variant = aoVariant(loadParam(quality));

    AoHistory& history = aoHistory();
    const Ozra::float4x4& current = queue.view().viewProjection;
    // The first frame has no predecessor, so it reprojects with its own matrix, as if the camera
    // had stood still.
    if (history.sequence == 0) history.viewProjection = current;
    // The third row becomes the mean of the third and fourth: clip depth 0 to 1, as the shader projection has it.
    for (int c = 0; c < 4; ++c)
        history.viewProjection.m[8 + c] = (history.viewProjection.m[8 + c] + history.viewProjection.m[12 + c]) * 0.5f;
    history.sequence += 1;
    // Taken after the row change: with w = 1, a clip depth of -1 becomes 0 and 1 stays 1.
    setup.oldViewProj = history.viewProjection;
    // Maps a random integer to -1 to 1: 0 gives -1 and the largest gives 1. The first number drawn
    // becomes z and the third x.
    const float r1 = float(plat::os::crtRand()) / float(plat::os::kCrtRandMax) * 2 - 1;
    const float r2 = float(plat::os::crtRand()) / float(plat::os::kCrtRandMax) * 2 - 1;
    const float r3 = float(plat::os::crtRand()) / float(plat::os::kCrtRandMax) * 2 - 1;
    const Ozra::float3 dir = Ozra::normalizeSafe({r3, r2, r1});
    setup.cacheSequence = {float(history.sequence), dir.x, dir.y, dir.z};
    // The matrix is stored unaltered, because the next call changes its third row itself; storing
    // the altered one would apply that change twice.
    history.viewProjection = current;

    // The blend weight is 0 in the frame that remakes the targets, since the old occlusion then
    // holds only the clear value and no real earlier picture.
    setup.aoParams = {loadParam(scale), loadParam(power), setup.targetsRemade ? 0.0f : loadParam(blend), 0.0f};
    return setup;
}

void FXSSAO::afterLighting(RenderQueue& queue, TargetSet& targets)
{
    if (!aoActive(loadParam(power), loadParam(range))) return;
    EffectFrame f;
    const bool drawable = effectFrame(targets, f);
    auto* renderer = dynamic_cast<Render_DX9*>(getRender());
    const AoPassSetup setup =
        preparePass(queue, f.width, f.height, renderer ? renderer->deviceSettings.aoFormat : D3DFMT_A8R8G8B8);
    if (drawable) {
        RenderDevice& device = *f.device;
        if (setup.targetsRemade) {
            // New targets hold nothing yet: read as "no occlusion, beyond the range" until written.
            for (const RenderTarget* t : {aoTarget, oldAoTarget, depthTarget, oldDepthTarget})
                clearTarget(device, t, 0xFFFFFFFF);
        }
        drawOcclusion(queue, targets, f, setup);
    }
    // This frame's raw occlusion and downsampled depth become the next frame's history.
    std::swap(aoTarget, oldAoTarget);
    // Both pairs must swap together, or the old occlusion would be compared with the depth of
    // another frame. The target now in depthTarget is the one the next beforeFrame hands out.
    std::swap(depthTarget, oldDepthTarget);
}

void FXSSAO::drawOcclusion(const RenderQueue& queue, const TargetSet& targets, const EffectFrame& f,
                           const AoPassSetup& setup)
{
    RenderDevice& device = *f.device;
    EffectPrograms& programs = device.builtinEffects.effects;
    const uint32_t w = aoTarget->width, h = aoTarget->height;
    const ViewportRect& half = f.halfViewport;
    if (half.x1 <= half.x0 || half.y1 <= half.y0) return;
    ShaderProgram* program = effectVariantOf(programs.ao, uint32_t(setup.variant));
    ShaderProgram* blur = effectProgramOf(programs.aoBlur);
    // Both programs are required before any state changes, because the raw occlusion reaches the
    // ambient light only through the blur.
    if (!program || !blur) return;
    resetEffectState(device);
    if (!bindTargets(nullptr, aoTarget)) return;
    device.setViewport(half, 0, 1);
    device.insideScene = 1;
    device.device()->BeginScene();

    // Raw occlusion at half size, blended with the reprojected history.
    program->bind();
    const RenderView& view = queue.view();
    const Ozra::float4 nearFar = nearFarOf(view);
    const float W = float(f.width), H = float(f.height);
    {
        const EffectParams set{*program, programs.ao.parameters()};
        if (oldAoTarget) {
            set.rows("OldViewProj", setup.oldViewProj.m, 4);
            set.vector("CacheSequence", setup.cacheSequence);
            set.texture("TexOldAO", oldAoTarget->textureHandle(), kSamplerLinear, kAddressClamp);
            // Outside the old picture the depth reads as 0, whereas the current depth below reads
            // as all ones there, the same value new targets are cleared to for "beyond the range".
            set.texture("TexOldDepth", oldDepthTarget->textureHandle(), kSamplerPoint, kAddressBorder, 0);
        }
        set.rows("ViewMatrix", view.view.m, 3);
        set.rows("ProjMatrix", view.depthProjection.m, 4);
        set.vector("CameraPos", cameraPosOf(view));
        set.vector("NearFarZRange", nearFar);
        set.texture("TexDepth", depthTarget->textureHandle(), kSamplerPoint, kAddressBorder, 0xFFFFFFFF);
        set.vector("AOParams", setup.aoParams);
        set.vector("Viewport", {0, 0, float(half.x1 - half.x0) / W, float(half.y1 - half.y0) / H});
        // Half the frame's size and its reciprocal: 1920 x 1080 gives 960, 540, 1/960 and 1/540.
        // An odd width of 1921 gives 960.5 here, while the target itself is 960 wide.
        set.vector("ScreenSize", {W * 0.5f, H * 0.5f, 2 / W, 2 / H});
        set.texture("TexRandomVectors", device.deviceTextures[RenderDevice::kAoRandomVectors], kSamplerPoint,
                    kAddressWrap);
        set.vector("AOInfo", queue.ambientOcclusion);
    }
    const Ozra::float4 uv = quadTexCoords(half, w, h, w, h);
    drawFullScreenQuad(0.5f, {uv.x, uv.y}, {uv.z, uv.w});

    // The depth-aware blur multiplies the occlusion into the ambient light.
    if (targets.ambient && bindTargets(nullptr, targets.ambient)) {
        device.setBlend(kMultiply);
        blur->bind();
        const EffectParams set{*blur, programs.aoBlur.parameters()};
        const float fw = float(w), fh = float(h);
        set.texture("TexIn", aoTarget->textureHandle(), kSamplerLinear, kAddressClamp);
        set.texture("TexDepth", depthTarget->textureHandle(), kSamplerPoint, kAddressClamp);
        set.vector("ScreenSize", {fw, fh, 1 / fw, 1 / fh});
        set.vector("NearFarZRange", nearFar);
        set.vector("AOInfo", queue.ambientOcclusion);
        drawFullScreenRect(0.0f);
        device.setBlend(blendOff());
    }
    device.device()->EndScene();
    device.insideScene = 0;
}

// ------------------------------------------------------------ blur

int32_t blurTaps(float pixels)
{
    // The tap count follows the width so that neighbouring taps stay close: up to a width of 11
    // pixels they are less than 1.4 pixels apart. A width of 6.9 takes 5 taps, 7 takes 7, and 11
    // or more takes 11.
    if (pixels < 7) return 5;
    if (pixels < 9) return 7;
    if (pixels < 11) return 9;
    return 11;
}

int32_t blurTapVariant(int32_t taps)
{
    switch (taps) {
    case 5: return 0;
    case 7: return 1;
    case 9: return 2;
    default: return 3;
    }
}

// Splits a blur into a full-resolution part of at most 11 pixels and, above 5 pixels, a
// quarter-size part that supplies the wider spread. A plan returned early keeps its default
// values.
BlurPlan planBlur(float size, uint32_t height)
{
    BlurPlan plan;
    // A size of 0 or less, or not a number, blurs nothing.
    if (!(size > 0.0f) || !std::isfinite(size)) return plan;
    // At height 1080 a size of 0.05 gives 10.8 pixels. The quarter stage then gets a width of
    // 1.35, 5 taps, a spread of 0.27 and a mix of 0.58; the full-resolution part gets 9 taps with
    // a spread of 1.2.
    plan.blurPixels = size * float(height) * 0.2f;
    if (plan.blurPixels > 5) {
        plan.quarterStage = true;
        // Held to the quarter picture's height, so the outer taps read inside it.
        plan.quarterF = std::min(plan.blurPixels * 0.125f, float(reducedTargetSize(height, 2)));
        plan.quarterTaps = blurTaps(plan.quarterF);
        plan.quarterSpread = plan.quarterF / float(plan.quarterTaps);
        // The mix rises from 0 at 5 pixels to 1 at 15, so the quarter-size picture fades in
        // without a visible jump as the blur grows.
        plan.mix = std::min((plan.blurPixels - 5) / 10, 1.0f);
    }
    // Beyond 11 pixels the full-resolution taps would drift apart, so the width stops here and
    // only the quarter stage widens further.
    const float b = std::min(plan.blurPixels, 11.0f);
    plan.taps = blurTaps(b);
    plan.spread = b / float(plan.taps);
    return plan;
}

FXBlur::FXBlur()
{
    addFloatParam("size", &size, 0.0f, 1.0f, 0.01f);
    static std::once_flag once;
    std::call_once(once, [] {
        if (EffectPrograms* fx = devicePrograms()) fx->blurDownsample.prepare();
    });
    prepareBlurTaps();
}

// Answers true when the targets were made anew. The three are made and dropped together, so
// quarterA alone tells whether they exist; a new size or format drops them all.
bool FXBlur::prepareTargets(uint32_t width, uint32_t height, uint32_t format)
{
    const uint32_t w = reducedTargetSize(width, 2), h = reducedTargetSize(height, 2);
    if (quarterA && (format != targetFormat || quarterA->width != w || quarterA->height != h ||
                     !ldrScreenCopy || ldrScreenCopy->width != std::max<uint32_t>(width, 1) ||
                     ldrScreenCopy->height != std::max<uint32_t>(height, 1))) {
        // The two pointers may name one target, which must be deleted only once.
        if (quarterB != quarterA) delete quarterB;
        delete quarterA;
        delete ldrScreenCopy;
        quarterA = quarterB = ldrScreenCopy = nullptr;
    }
    if (quarterA) return false;
    targetFormat = format;
    const auto f = static_cast<plat::d3d::D3DFORMAT>(format);
    quarterA = new RenderTarget(w, h, f, "Blur/4 0", 0);
    quarterB = new RenderTarget(w, h, f, "Blur/4 1", 0);
    ldrScreenCopy = new RenderTarget(std::max<uint32_t>(width, 1), std::max<uint32_t>(height, 1), f,
                                     "LDR screen copy", 0);
    return true;
}

void FXBlur::postProcess(RenderQueue&, TargetSet& targets)
{
    // Read once: the game thread may set it while the frame draws.
    const float blurSize = loadParam(size);
    // planBlur makes the same test, but leaving here also avoids making targets for a blur that is
    // switched off.
    if (!(blurSize > 0.0f) || !std::isfinite(blurSize)) return;
    EffectFrame f;
    const bool drawable = effectFrame(targets, f);
    const BlurPlan frame = planBlur(blurSize, f.height);
    prepareTargets(f.width, f.height, targets.hdrTargetFormat);
    if (!drawable || !targets.hdrTarget || !targets.screenCopy) return;
    RenderDevice& device = *f.device;
    const uint32_t W = f.width, H = f.height, qw = quarterA->width, qh = quarterA->height;
    const ViewportRect& vp = f.viewport;
    const ViewportRect& qvp = f.quarterViewport;
    if (vp.x1 <= vp.x0 || vp.y1 <= vp.y0) return;
    resetEffectState(device);

    // The source of the rest: a copy of the HDR colour buffer in its own format.
    const RenderTarget* source = ldrScreenCopy;
    if (!targets.hdrTarget->hasSurface() || !source->texture) return;
    // The HDR buffer is also the final destination, and a pass cannot read the surface it draws
    // to, so the later passes work from this copy.
    device.copySurfaceToTexture(nullptr, targets.hdrTarget->surfaceHandle(), tagHandle(source->texture, false));
    const Ozra::float4 whole{0, 0, 1, 1};
    device.insideScene = 1;
    device.device()->BeginScene();

    // The quarter stage shrinks the copy into quarterA, blurs across into quarterB and down back
    // into quarterA, then lays the result over the copy. It must finish before the full-resolution
    // passes, which read that copy.
    if (frame.quarterStage && qvp.x1 > qvp.x0 && qvp.y1 > qvp.y0) {
        BuiltinEffect& down = device.builtinEffects.effects.blurDownsample;
        // The arguments are the rectangle to read, the size of the texture it lies in and the size
        // of the target drawn to; here both sizes are the quarter picture's.
        const Ozra::float4 quarterUv = quadTexCoords(qvp, qw, qh, qw, qh);
        const uintptr_t hdrConfig = targets.currentHdrConfig ? targets.currentHdrConfig->textureHandle() : 0;
        if (bindTargets(nullptr, quarterA)) {
            device.setViewport(qvp, 0, 1);
            if (downsample4x(down, source->textureHandle(), source->width, source->height, hdrConfig))
                drawQuad(whole, quadTexCoords(vp, W, H, qw, qh));
        }
        if (bindTargets(nullptr, quarterB)) {
            device.setViewport(qvp, 0, 1);
            if (blurPass(quarterA->textureHandle(), qw, qh, true, frame.quarterTaps, frame.quarterSpread))
                drawQuad(whole, quarterUv);
        }
        if (bindTargets(nullptr, quarterA)) {
            device.setViewport(qvp, 0, 1);
            if (blurPass(quarterB->textureHandle(), qw, qh, false, frame.quarterTaps, frame.quarterSpread))
                drawQuad(whole, quarterUv);
        }
        if (bindTargets(nullptr, source)) {
            device.setViewport(vp, 0, 1);
            // At a mix of 1 the blurred picture replaces the copy outright, so no blending is
            // needed; below that the copy shows through.
            device.setBlend(frame.mix == 1.0f ? blendOff() : blendSourceAlpha());
            if (compositeBlur(quarterA->textureHandle(), frame.mix)) drawQuad(whole, quadTexCoords(qvp, qw, qh, W, H));
        }
    }
    device.setBlend(blendOff());

    // Full resolution: across into the screen copy, then down into the HDR colour buffer.
    const Ozra::float4 uv = quadTexCoords(vp, W, H, W, H);
    // The screen copy is overwritten as the halfway picture between the two passes, so its former
    // contents are lost.
    if (bindTargets(nullptr, targets.screenCopy)) {
        device.setViewport(vp, 0, 1);
        if (blurPass(source->textureHandle(), W, H, true, frame.taps, frame.spread)) drawQuad(whole, uv);
    }
    if (bindTargets(nullptr, targets.hdrTarget)) {
        device.setViewport(vp, 0, 1);
        if (blurPass(targets.screenCopy->textureHandle(), W, H, false, frame.taps, frame.spread)) drawQuad(whole, uv);
    }
    device.device()->EndScene();
    device.insideScene = 0;
}

// quarterA and quarterB may be the same target, so the second delete is guarded as in
// prepareTargets.
FXBlur::~FXBlur()
{
    if (quarterB != quarterA) delete quarterB;
    delete quarterA;
    delete ldrScreenCopy;
}

}  // namespace Ozra_render
