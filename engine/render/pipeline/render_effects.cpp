#include "engine/render/pipeline/render_effects.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>

#include "engine/render/frame_renderer.h"
#include "engine/render/render_device.h"
#include "engine/render/render_dx9.h"
#include "engine/render/render_queue.h"
#include "engine/render/pipeline/color_correction.h"
#include "engine/render/pipeline/depth_of_field.h"
#include "engine/render/pipeline/frame_renderer.h"
#include "engine/render/pipeline/glow_effect.h"
#include "engine/render/pipeline/motion_blur_effects.h"
#include "platform/os/os.h"

namespace Ozra_render {

namespace {

// The frame's size: the frame renderer's while one draws, else the target set's.
void frameSize(const TargetSet& targets, uint32_t& width, uint32_t& height)
{
    IFrameRenderer* frame = frameRenderer();
    if (frame && frame->width && frame->height) {
        width = frame->width;
        height = frame->height;
    } else {
        width = targets.width;
        height = targets.height;
    }
}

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

// The factory's table, in its order. The kinds whose passes are not built yet
// make nothing, as "3D" does.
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
}

FXFog::~FXFog() { delete fogTarget; }

void FXFog::beforeFrame(RenderQueue& queue, TargetSet&)
{
    queue.fogColor = loadParam(color);
    queue.distanceFog = loadParam(distanceEnabled) ? 1 : 0;
    queue.fogMap = loadParam(volumeEnabled) ? 1 : 0;
    queue.fogStart = loadParam(distanceNear);
    queue.fogEnd = loadParam(distanceFar);
    queue.fogDensity = loadParam(distanceMaxAmount);
}

void FXFog::afterGBuffer(RenderQueue&, TargetSet& targets)
{
    if (!loadParam(volumeEnabled)) return;
    uint32_t width = 0, height = 0;
    frameSize(targets, width, height);
    width = std::max<uint32_t>(width, 1);
    height = std::max<uint32_t>(height, 1);
    if (!fogTarget || fogTarget->width != width || fogTarget->height != height) {
        delete fogTarget;
        fogTarget = new RenderTarget(width, height, plat::d3d::D3DFMT_A8R8G8B8, "Fog", 0);
    }
    targets.effectMap = fogTarget;
    // Until the height-fog program draws here, the map holds no fog: cleared to 0 so the
    // materials that read it add nothing rather than an unwritten surface.
    RenderDevice* device = renderDevice();
    if (!device || !device->device() || !bindTargets(nullptr, fogTarget)) return;
    device->setViewport({0, 0, int32_t(width), int32_t(height)}, 0, 1);
    device->clear(1, 0, 0, 0, 1.0f, 0);
}

// ------------------------------------------------------------ ambient occlusion

int32_t aoVariant(int32_t quality) { return std::clamp(quality, 0, 9); }

int32_t aoBaseSamples(int32_t variant)
{
    const int32_t i = aoVariant(variant);
    return ((i & 1) | 2) << (i >> 1);
}

uint32_t reducedTargetSize(uint32_t size, uint32_t shift) { return std::max<uint32_t>(size >> shift, 1); }

FXSSAO::FXSSAO()
{
    addFloatParam("power", &power, 0.0f, 1.0f, 0.05f);
    addFloatParam("scale", &scale, 0.1f, 10.0f, 0.1f);
    addFloatParam("blend", &blend, 0.1f, 0.95f, 0.05f);
    addIntParam("quality", &quality, 0, 9);
    addFloatParam("range", &range, 0.0f, 10000.0f, 10.0f);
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
    if (loadParam(power) > 0.0f) queue.ambientMap = 1;
    queue.ambientOcclusion = {r, r / 255.0f, 1.0f / r, 0.0f};
    targets.zNormalTarget = depthTarget;
}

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
    if (history.sequence == 0) history.viewProjection = current;
    // The third row becomes the mean of the third and fourth: clip depth 0 to 1, as the shader projection has it.
    for (int c = 0; c < 4; ++c)
        history.viewProjection.m[8 + c] = (history.viewProjection.m[8 + c] + history.viewProjection.m[12 + c]) * 0.5f;
    history.sequence += 1;
    setup.oldViewProj = history.viewProjection;
    const float r1 = float(plat::os::crtRand()) / float(plat::os::kCrtRandMax) * 2 - 1;
    const float r2 = float(plat::os::crtRand()) / float(plat::os::kCrtRandMax) * 2 - 1;
    const float r3 = float(plat::os::crtRand()) / float(plat::os::kCrtRandMax) * 2 - 1;
    const Ozra::float3 dir = Ozra::normalizeSafe({r3, r2, r1});
    setup.cacheSequence = {float(history.sequence), dir.x, dir.y, dir.z};
    history.viewProjection = current;

    setup.aoParams = {loadParam(scale), loadParam(power), setup.targetsRemade ? 0.0f : loadParam(blend), 0.0f};
    return setup;
}

void FXSSAO::afterLighting(RenderQueue& queue, TargetSet& targets)
{
    if (!aoActive(loadParam(power), loadParam(range))) return;
    uint32_t width = 0, height = 0;
    frameSize(targets, width, height);
    auto* renderer = dynamic_cast<Render_DX9*>(getRender());
    preparePass(queue, width, height, renderer ? renderer->deviceSettings.aoFormat : plat::d3d::D3DFMT_A8R8G8B8);
    // This frame's raw occlusion and downsampled depth become the next frame's history.
    std::swap(aoTarget, oldAoTarget);
    std::swap(depthTarget, oldDepthTarget);
}

// ------------------------------------------------------------ blur

int32_t blurTaps(float pixels)
{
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

BlurPlan planBlur(float size, uint32_t height)
{
    BlurPlan plan;
    if (size == 0.0f) return plan;
    plan.blurPixels = size * float(height) * 0.2f;
    if (plan.blurPixels > 5) {
        plan.quarterStage = true;
        plan.quarterF = plan.blurPixels * 0.125f;
        plan.quarterTaps = blurTaps(plan.quarterF);
        plan.quarterSpread = plan.quarterF / float(plan.quarterTaps);
        plan.mix = std::min((plan.blurPixels - 5) / 10, 1.0f);
    }
    const float b = std::min(plan.blurPixels, 11.0f);
    plan.taps = blurTaps(b);
    plan.spread = b / float(plan.taps);
    return plan;
}

FXBlur::FXBlur() { addFloatParam("size", &size, 0.0f, 1.0f, 0.01f); }

bool FXBlur::prepareTargets(uint32_t width, uint32_t height, uint32_t format)
{
    const uint32_t w = reducedTargetSize(width, 2), h = reducedTargetSize(height, 2);
    if (quarterA && (format != targetFormat || quarterA->width != w || quarterA->height != h ||
                     !ldrScreenCopy || ldrScreenCopy->width != std::max<uint32_t>(width, 1) ||
                     ldrScreenCopy->height != std::max<uint32_t>(height, 1))) {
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
    if (loadParam(size) == 0.0f) return;
    uint32_t width = 0, height = 0;
    frameSize(targets, width, height);
    prepareTargets(width, height, targets.hdrTargetFormat);
    // The copy of hdrTarget and the blur passes over it draw once the blur programs are in.
}

FXBlur::~FXBlur()
{
    if (quarterB != quarterA) delete quarterB;
    delete quarterA;
    delete ldrScreenCopy;
}

}  // namespace Ozra_render
