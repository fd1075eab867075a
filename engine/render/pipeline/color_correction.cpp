#include "engine/render/pipeline/color_correction.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "engine/render/device/render_device.h"
#include "engine/render/device/render_dx9.h"
#include "engine/render/pipeline/effect_passes.h"
#include "engine/render/pipeline/frame_renderer.h"
#include "engine/render/pipeline/screen_quads.h"
#include "engineslowlevel/corelib/common/log.h"

namespace Ozra_render {

using namespace plat::d3d;

namespace {

constexpr uint32_t kLuminanceSize = 64;
constexpr float kLuminanceTexel = 1.0f / kLuminanceSize;

// The bit of a variant of the colour-correction cache.
constexpr uint32_t kCubeBit = 1, kToneMapBit = 2, kOutputLumaBit = 4;

}  // namespace

float exposureWeight(float halfTime, float timeStep)
{
    // A half time of 0 at a time step of 0 is 0/0, and one below 0 weighs the history above 1.
    const float t = std::isnan(halfTime) ? 0.5f : std::max(halfTime, 0.01f);
    const float w = std::pow(0.5f, timeStep / t);
    return std::isnan(w) ? 0.0f : std::clamp(w, 0.0f, 1.0f);
}

Ozra::float4 temporalWeights(float weight, float minLuminance, float maxLuminance)
{
    const float low = std::isnan(minLuminance) ? 0.001f : std::max(minLuminance, 0.0f);
    const float high = std::isnan(maxLuminance) ? 10.0f : std::max(maxLuminance, low);
    return {weight, 1.0f - weight, low, high};
}

void fxaaConstants(uint32_t width, uint32_t height, FxaaConstant (&out)[kFxaaConstants])
{
    const float x = 1.0f / float(std::max(width, 1u)), y = 1.0f / float(std::max(height, 1u));
    const FxaaConstant table[kFxaaConstants] = {
        {"fxaaQualityRcpFrame", {x, y, 0, 0}},
        {"fxaaConsoleRcpFrameOpt", {-0.5f * x, -0.5f * y, 0.5f * x, 0.5f * y}},
        {"fxaaConsoleRcpFrameOpt2", {-2 * x, -2 * y, 2 * x, 2 * y}},
        {"fxaaConsole360RcpFrameOpt2", {8 * x, 8 * y, -4 * x, -4 * y}},
        {"fxaaQualitySubpix", {0.75f, 0, 0, 0}},
        {"fxaaQualityEdgeThreshold", {0.166f, 0, 0, 0}},
        {"fxaaQualityEdgeThresholdMin", {0.0833f, 0, 0, 0}},
        {"fxaaConsoleEdgeSharpness", {8.0f, 0, 0, 0}},
        {"fxaaConsoleEdgeThreshold", {0.125f, 0, 0, 0}},
        {"fxaaConsoleEdgeThresholdMin", {0.05f, 0, 0, 0}},
        {"fxaaConsole360ConstDir", {1.0f, -1.0f, 0.25f, -0.25f}},
    };
    std::copy(std::begin(table), std::end(table), out);
}

FXColorCorrection::FXColorCorrection()
{
    addTextureParam("color_cube", &colorCube);
    addBoolParam("HDR.enabled", &hdrEnabled);
    addFloatParam("HDR.half_time", &halfTime, 0.01f, 5.0f, 0.01f);
    addFloatParam("HDR.target_luminance", &targetLuminance, 0.0f, 1.0f, 0.001f);
    addFloatParam("HDR.min_luminance", &minLuminance, 0.0f, 10.0f, 0.001f);
    addFloatParam("HDR.max_luminance", &maxLuminance, 0.0f, 10.0f, 0.001f);
    addFloatParam("HDR.power", &power, 0.5f, 1.0f, 0.01f);
    addBoolParam("FXAA.enabled", &fxaaEnabled);
    hdrConfigA = new RenderTarget(1, 1, D3DFMT_G32R32F, "HDRCfg", 0);
    hdrConfigB = new RenderTarget(1, 1, D3DFMT_G32R32F, "HDRCfg", 0);

    // The first instance prepares the programs of every later one.
    static const bool prepared = [] {
        RenderDevice* device = renderDevice();
        if (!device) return false;
        EffectPrograms& p = device->builtinEffects.effects;
        p.colorCorrection.requestAll();
        p.colorCorrection.collectAll();
        for (BuiltinEffect* e : {&p.logLuminance, &p.downsampleLuminance, &p.expLuminance, &p.fxaa}) e->prepare();
        return true;
    }();
    (void)prepared;
}

FXColorCorrection::~FXColorCorrection()
{
    delete luminanceA;
    delete luminanceB;
    delete hdrConfigA;
    delete hdrConfigB;
    delete fxaaTemp;
}

uintptr_t FXColorCorrection::cubeTexture()
{
    const uintptr_t handle = loadParam(colorCube);
    if (!handle) return 0;
    auto* texture = handleObject<IDirect3DBaseTexture9>(handle);
    if (dynamic_cast<IDirect3DVolumeTexture9*>(texture)) return handle;
    if (!reportedCube_) {
        reportedCube_ = true;
        Ozra::debugPrintf("effect ColorCorrection: \"color_cube\" is not a volume texture; drawn without a colour cube");
    }
    return 0;
}

bool FXColorCorrection::beginFrame(TargetSet& targets, int32_t hdrMode)
{
    hdrActive = loadParam(hdrEnabled) && hdrMode != 0 ? 1 : 0;
    targets.currentHdrConfig = hdrConfigA;
    // Both configurations start at (1, 1): the next one is read as the current one after the
    // first HDR frame, and by the correction before any exposure pass has drawn into it.
    if (!hdrConfigReady) {
        RenderDevice* device = renderDevice();
        if (device && device->device()) {
            bool cleared = true;
            for (RenderTarget* config : {hdrConfigA, hdrConfigB}) {
                if (!bindTargets(nullptr, config)) {
                    cleared = false;
                    continue;
                }
                device->clear(1, 0, 0, 0xFFFFFFFF, 1.0f, 0);
            }
            hdrConfigReady = cleared ? 1 : 0;
        }
    }
    return hdrActive != 0;
}

void FXColorCorrection::beforeFrame(RenderQueue&, TargetSet& targets)
{
    const auto* render = dynamic_cast<Render_DX9*>(getRender());
    const bool claimed = beginFrame(targets, render ? render->deviceSettings.hdrMode : 0);
    if (FrameRenderer* frame = pipelineFrameRenderer()) frame->hdrConfigClaimed = claimed ? 1 : 0;
}

void FXColorCorrection::postProcess(RenderQueue& queue, TargetSet& targets) { render(postFrameOf(queue, targets), targets); }

void FXColorCorrection::render(const PostFrame& frame, TargetSet& targets)
{
    const uintptr_t cube = cubeTexture();
    const bool fxaaWanted = loadParam(fxaaEnabled);
    if (!hdrActive && !cube && !fxaaWanted) return;
    RenderDevice* device = renderDevice();
    if (!device || !device->device()) return;
    const uint32_t width = std::max(frame.width, 1u), height = std::max(frame.height, 1u);

    float weight = exposureWeight(loadParam(halfTime), frame.timeStep);
    setPassState();
    if (hdrActive && !luminanceA) {
        luminanceA = new RenderTarget(kLuminanceSize, kLuminanceSize, D3DFMT_R32F, "Luminance", 0);
        luminanceB = new RenderTarget(kLuminanceSize, kLuminanceSize, D3DFMT_R32F, "Luminance", 0);
        weight = 0;  // no history yet
    }
    const uintptr_t hdrSource = targets.hdrTarget ? targets.hdrTarget->textureHandle() : 0;
    bool measured = false;
    if (hdrActive && hdrSource) {
        PassScene scene;
        measured = measureExposure(frame, hdrSource, weight);
        if (measured) lastWeight = weight;
    }

    // Without a usable FXAA program the correction goes straight into the output.
    const bool fxaa = fxaaWanted && effectProgramOf(device->builtinEffects.effects.fxaa) != nullptr;
    if (fxaa && (!fxaaTemp || fxaaTemp->width != width || fxaaTemp->height != height)) {
        delete fxaaTemp;
        fxaaTemp = new RenderTarget(width, height, D3DFMT_A8R8G8B8, "FXAA temporary", 0);
    }
    bool drawn = frame.debugIndex != 0;
    if (!drawn) {
        PassScene scene;
        drawn = drawCorrected(frame, targets, cube, fxaa);
    }

    // The image is tone-mapped: the frame renderer's own HDR-to-LDR pass is skipped. When the
    // correction could not draw, that pass still maps the image.
    if (drawn) {
        targets.hdrTarget = targets.output;
        targets.hdrTargetFormat = frame.ldrFormat;
    }
    // A skipped exposure pass keeps the configuration it would have replaced.
    if (measured) std::swap(hdrConfigA, hdrConfigB);
}

bool FXColorCorrection::measureExposure(const PostFrame& frame, uintptr_t source, float weight)
{
    EffectPrograms& programs = renderDevice()->builtinEffects.effects;
    // The three passes build on each other: without one of them no new configuration is made.
    for (BuiltinEffect* e : {&programs.logLuminance, &programs.downsampleLuminance, &programs.expLuminance})
        if (!effectProgramOf(*e)) return false;
    const float w = float(std::max(frame.width, 1u)), h = float(std::max(frame.height, 1u));
    const float half = 0.5f * kLuminanceTexel;

    // The log luminance of the viewport, sampled at 64 x 64.
    if (!bindTargets(nullptr, luminanceA)) return false;
    {
        PassProgram log(programs.logLuminance);
        log.texture("TexSrc", source, kSamplerLinear, kAddressClamp);
        log.texture("TexHDRConfig", hdrConfigA->textureHandle(), kSamplerPoint, kAddressClamp);
        const ViewportRect& r = frame.viewport;
        drawFullScreenQuad(0.5f, {float(r.x0) / w + half, float(r.y0) / h + half},
                           {float(r.x1) / w + half, float(r.y1) / h + half});
        log.texture("TexHDRConfig", 0, kSamplerPoint, kAddressClamp);
    }
    // Halved into the top-left corner, 64 down to 2 texels; no viewport is set, so
    // each pass covers the corner of its whole target.
    for (uint32_t u = kLuminanceSize / 2; u >= 2; u /= 2) {
        std::swap(luminanceA, luminanceB);
        if (!bindTargets(nullptr, luminanceA)) return false;
        PassProgram down(programs.downsampleLuminance);
        down.texture("TexSrc", luminanceB->textureHandle(), kSamplerLinear, kAddressClamp);
        down.vector("TexSize", {float(kLuminanceSize), kLuminanceTexel, 0, 0});
        const float corner = float(u) * kLuminanceTexel, sourceCorner = 2 * corner + kLuminanceTexel;
        drawQuad({0, 1 - corner, corner, 1}, {kLuminanceTexel, kLuminanceTexel, sourceCorner, sourceCorner});
    }
    // The next configuration: the history and the 2 x 2 average by the weights, within the bounds.
    if (!bindTargets(nullptr, hdrConfigB)) return false;
    PassProgram exp(programs.expLuminance);
    exp.texture("TexSrc", luminanceA->textureHandle(), kSamplerLinear, kAddressClamp);
    exp.vector("temporal_weights", temporalWeights(weight, loadParam(minLuminance), loadParam(maxLuminance)));
    exp.texture("TexHDRConfig", hdrConfigA->textureHandle(), kSamplerPoint, kAddressClamp);
    drawFullScreenQuad(0.5f, {kLuminanceTexel, kLuminanceTexel}, {3 * kLuminanceTexel, 3 * kLuminanceTexel});
    exp.texture("TexHDRConfig", 0, kSamplerPoint, kAddressClamp);
    return true;
}

bool FXColorCorrection::drawCorrected(const PostFrame& frame, TargetSet& targets, uintptr_t cube, bool fxaa)
{
    RenderDevice* device = renderDevice();
    EffectPrograms& programs = device->builtinEffects.effects;
    RenderTarget* const image = targets.hdrTarget;
    if (!image || !targets.output) return false;
    RenderTarget* target = fxaa ? fxaaTemp : targets.output;
    const uint32_t variant = (cube ? kCubeBit : 0) | (hdrActive ? kToneMapBit : 0) | (fxaa ? kOutputLumaBit : 0);
    PassProgram correct(programs.colorCorrection, variant);
    if (!correct.ok()) return false;

    // Without an HDR buffer the image is the output itself (a window's back buffer has no
    // texture at all): it is read from a copy in "ScreenCopy".
    uintptr_t source = image->textureHandle();
    if (image == targets.output || image == target || !source) {
        if (!targets.screenCopy || !targets.screenCopy->textureHandle() || !image->hasSurface()) return false;
        device->copySurfaceToTexture(nullptr, image->surfaceHandle(), targets.screenCopy->textureHandle());
        source = targets.screenCopy->textureHandle();
    }
    const float w = float(std::max(frame.width, 1u)), h = float(std::max(frame.height, 1u));
    const Ozra::float2 uv0{0.5f / w, 0.5f / h}, uv1{1 + 0.5f / w, 1 + 0.5f / h};

    if (!bindTargets(nullptr, target)) return false;
    device->setBlend({0, 0, 1, 0, 1, 0});
    correct.texture("TexSrc", source, kSamplerPoint, kAddressClamp);
    if (targets.currentHdrConfig)
        correct.texture("TexHDRConfig", targets.currentHdrConfig->textureHandle(), kSamplerPoint, kAddressClamp);
    if (hdrActive) correct.texture("TexCurLuminance", hdrConfigB->textureHandle(), kSamplerPoint, kAddressClamp);
    if (cube) correct.texture("ColorCube", cube, kSamplerLinear, kAddressClamp);
    correct.vector("TargetLuminance", {loadParam(targetLuminance), loadParam(power), 0, 0});
    drawFullScreenQuad(0.5f, uv0, uv1);
    // The configuration targets are drawn into again next frame.
    correct.texture("TexHDRConfig", 0, kSamplerPoint, kAddressClamp);
    correct.texture("TexCurLuminance", 0, kSamplerPoint, kAddressClamp);
    if (!fxaa) return true;

    // FXAA's program was found usable before the correction drew into its temporary target.
    if (!bindTargets(nullptr, targets.output)) return false;
    PassProgram smooth(programs.fxaa);
    for (const char* name : {"TexSrc", "TexSrc2", "TexSrc3"})
        smooth.texture(name, fxaaTemp->textureHandle(), kSamplerLinear, kAddressClamp);
    FxaaConstant constants[kFxaaConstants];
    fxaaConstants(frame.width, frame.height, constants);
    for (const FxaaConstant& c : constants) smooth.vector(c.name, c.value);
    drawFullScreenQuad(0.5f, uv0, uv1);
    return true;
}

}  // namespace Ozra_render
