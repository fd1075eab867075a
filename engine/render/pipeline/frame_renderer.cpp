/*
 * Runs a frame from choosing its output to letting it go, and decides the order in which the
 * passes run. A begin call finds or makes the target set of the output and hands it to useSet,
 * which either publishes it through `targets` and `targetTextures` or marks the frame as skipped.
 * prepareQueue must follow before renderDeferred, since that returns at once without a queue.
 * endFrame then releases the queue, the borrowed render texture and the shader lock. The sets stay
 * in the pool between frames, so the per-frame fields inside them are reset at the start of each
 * use.
 */
#include "engine/render/pipeline/frame_renderer.h"

#include <algorithm>

#include "engine/core/input/low_entry.h"
#include "engine/render/pipeline/effect_passes.h"
#include "engine/render/pipeline/frame_items.h"
#include "engine/render/pipeline/light_lists.h"
#include "engine/render/pipeline/light_shaders.h"
#include "engine/render/pipeline/render_effects.h"
#include "engine/render/device/render_device.h"
#include "engine/render/device/render_dx9.h"
#include "engine/render/render_effect.h"
#include "engine/render/queue/render_stats.h"
#include "engine/render/device/render_window.h"
#include "engine/render/shaders/shader_program.h"
#include "engineslowlevel/corelib/common/log.h"

namespace Ozra_render {

using namespace plat::d3d;
using frame_items::handleOf;

namespace {

constexpr uint32_t kSrgb = RT_Common::kSrgbWrite | RT_Common::kSrgbRead;

RenderDeviceSettings deviceSettingsNow()
{
    // With no renderer, or one of another class, the cast gives null and callers work with default
    // settings.
    const auto* render = dynamic_cast<Render_DX9*>(getRender());
    return render ? render->deviceSettings : RenderDeviceSettings{};
}

// The extra flag of a render texture re-pointed into "Color RTT": bit 3 of its creation flags.
uint32_t textureExtraFlag(IRenderTexture* texture)
{
    const auto* own = dynamic_cast<RenderTexture*>(texture);
    // Creation flags of 8 give 1 and flags of 7 give 0. A texture of another class also counts as
    // 0.
    return own ? (own->creationFlags() >> 3) & 1 : 0;
}

}  // namespace

// A null window means the render texture is used, so the texture must then be valid. The two
// vectors own every surface, and the named fields are plain pointers into them. Fields that depend
// on the settings, such as `floatDepth` and `hdrColor`, stay null when their mode is off, so users
// have to test them.
std::unique_ptr<TargetSet> createTargetSet(const RenderDeviceSettings& d, RenderWindow* window,
                                           IRenderTexture* texture, int32_t face)
{
    auto set = std::make_unique<TargetSet>();
    const uint32_t outputFlags = d.finalLinear ? kSrgb : 0;
    auto target = [&](uint32_t w, uint32_t h, D3DFORMAT format, const char* name, uint32_t flags) {
        set->allTargets.push_back(std::make_unique<RenderTarget>(w, h, format, name, flags));
        // The raw pointer stays valid while the vector grows, because only the unique_ptr moves
        // and not the target it owns.
        return set->allTargets.back().get();
    };
    auto depthSurface = [&](uint32_t w, uint32_t h, D3DFORMAT format, const char* name) {
        set->allDepthSurfaces.push_back(std::make_unique<DepthStencilSurface>(w, h, format, name));
        return set->allDepthSurfaces.back().get();
    };

    set->window = window;
    if (window) {
        set->width = window->presentParams.BackBufferWidth;
        set->height = window->presentParams.BackBufferHeight;
        set->allTargets.push_back(std::make_unique<RenderTarget>(window, "Back buffer", outputFlags));
        set->output = set->allTargets.back().get();
        set->allDepthSurfaces.push_back(std::make_unique<DepthStencilSurface>(window));
        set->depth = set->allDepthSurfaces.back().get();
    } else {
        set->width = texture->width();
        set->height = texture->height();
        set->allTargets.push_back(std::make_unique<RenderTarget>(texture, face, "Color RTT", outputFlags));
        set->output = set->allTargets.back().get();
        set->depth = depthSurface(set->width, set->height, d.depthFormat, "Depth RTT");
    }
    // A 1-pixel side still gets 1-pixel half and quarter targets.
    const uint32_t w = std::max(set->width, 1u), h = std::max(set->height, 1u);
    // Halves round down: 1281 x 721 gives 640 x 360.
    const uint32_t halfW = std::max(w >> 1, 1u), halfH = std::max(h >> 1, 1u);

    set->depthSecondary = depthSurface(w, h, d.depthFormat, "Depth secondary");
    if (!d.nativeDepth) set->floatDepth = target(w, h, D3DFMT_R32F, "FloatDepth", 0);
    if (d.hdrMode != 0) set->hdrColor = target(w, h, d.hdrFormat, "HDR color", 0);
    set->normal = target(w, h, d.normalFormat, "Normal", 0);
    set->light = target(w, h, d.lightBufferFormat, "Light", 0);
    if (d.hdrMode == 3) set->colorFp16 = target(w, h, D3DFMT_A16B16G16R16F, "Color FP16", 0);
    set->ambient = target(halfW, halfH, D3DFMT_A8R8G8B8, "Ambient", kSrgb);
    set->downsampledDepth = depthSurface(halfW, halfH, D3DFMT_D24S8, "Downsampled Z");
    set->particles = target(halfW, halfH, D3DFMT_A8R8G8B8, "Particles", 0);
    set->screenCopy = target(w, h, d.hdrFormat, "ScreenCopy", 0);
    set->screenLdr = target(w, h, d.ldrFormat, "Screen LDR multipass", outputFlags);
    set->alphaAccumulation = target(w, h, d.alphaAccumulationFormat, "Alpha accumulation", 0);
    if (d.hdrMode != 0) set->hdrConfig = target(1, 1, D3DFMT_R32F, "HDRCfg", 0);
    return set;
}

// ------------------------------------------------------------ the renderer

FrameRenderer::FrameRenderer() : lightShaders(std::make_unique<LightShaders>()) {}

FrameRenderer::~FrameRenderer()
{
    // Covers a renderer destroyed between a begin call and endFrame, which would otherwise leave
    // the shaders locked.
    if (locked_) unlockShaders();
}

// Both begin calls end here, on success and on failure. A null set must come with a reason,
// because the reason is made into a string; a null reason is allowed only beside a set.
void FrameRenderer::useSet(TargetSet* set, uint8_t fromTexture, const char* skipReason)
{
    nextFrameStamp();
    // The lock is taken even for a frame that will be skipped, and the flag keeps a second begin
    // call from taking it twice. endFrame gives it back, so it must be called for skipped frames
    // too.
    if (!locked_) {
        lockShaders();
        locked_ = true;
    }
    textureOutput = fromTexture;
    // Emptied before the check below, so that a skipped frame does not keep the texture handles of
    // the previous one.
    targetTextures = {};
    if (!set || !set->output->hasSurface()) {
        // Nothing is bound and nothing drawn this frame; a lasting cause is said once.
        const std::string reason = set ? "its target has no surface" : skipReason;
        if (reason != lastSkip_) Ozra::debugPrintf("Frame renderer: frame skipped (%s)", reason.c_str());
        lastSkip_ = reason;
        skipped_ = true;
        targets = nullptr;
        width = height = 0;
        return;
    }
    // Forgetting the reason after a good frame lets the same cause be reported again if it
    // returns.
    lastSkip_.clear();
    skipped_ = false;
    targets = set;
    width = set->width;
    height = set->height;
    const bool nativeDepth = deviceSettingsNow().nativeDepth;
    // The passes sample the depth surface itself when the device settings allow it, and otherwise
    // the "FloatDepth" copy.
    set->depthTexture = nativeDepth ? handleOf(set->depth) : handleOf(set->floatDepth);
    set->hdrTarget = nullptr;
    targetTextures.light = handleOf(set->light);
    targetTextures.normal = handleOf(set->normal);
    targetTextures.ambient = handleOf(set->ambient);
    targetTextures.depthTexture = set->depthTexture;
    targetTextures.alphaAccumulation = handleOf(set->alphaAccumulation);
    targetTextures.destinationCopy = handleOf(set->screenCopy);
}

void FrameRenderer::beginTextureFrame(IRenderTexture* output, int32_t face)
{
    outputTexture_ = nullptr;
    if (!output || !output->width() || !output->height()) {
        useSet(nullptr, 1, "the output is a render texture of size 0");
        return;
    }
    if (!output->hasDeviceTexture()) {
        useSet(nullptr, 1, "the output render texture has no device texture");
        return;
    }
    TargetSet* found = nullptr;
    // Sets match by size alone, so all render textures of 512 x 512 share one set, whichever face
    // or texture they bring. The colour output is therefore re-pointed on each reuse, while the
    // other targets serve as they are.
    for (const std::unique_ptr<TargetSet>& set : pool_)
        if (set->fromTexture() && set->width == output->width() && set->height == output->height()) {
            found = set.get();
            break;
        }
    if (found) {
        // The sRGB bits were fixed when the set was made and are carried over, as the new flags
        // would otherwise lose them.
        found->output->setTextureSource(output, face, textureExtraFlag(output) | (found->output->flags & kSrgb));
    } else {
        pool_.push_back(createTargetSet(deviceSettingsNow(), nullptr, output, face));
        found = pool_.back().get();
    }
    outputTexture_ = output;
    useSet(found, 1, nullptr);
}

void FrameRenderer::beginWindowFrame(IRenderWindow* output)
{
    outputTexture_ = nullptr;
    auto* window = dynamic_cast<RenderWindow*>(output);
    int32_t requestedW = 0, requestedH = 0;
    if (window) window->requestedSize(&requestedW, &requestedH);
    // Minimising keeps the requested size: the window thread's state says it for the main window.
    const bool minimised = window && window->desc.window == Ozra::mainWindow() && Ozra::isWindowMinimized();
    if (!window || requestedW <= 0 || requestedH <= 0 || minimised) {
        useSet(nullptr, 0, "the output window is minimised");
        return;
    }
    if (!window->backBuffer || !window->presentParams.BackBufferWidth || !window->presentParams.BackBufferHeight) {
        useSet(nullptr, 0, "the output window has no back buffer");
        return;
    }
    TargetSet* found = nullptr;
    // A window's set is found by the window and not by its size. It keeps the width and height it
    // was made with until dropWindowTargets removes it.
    for (const std::unique_ptr<TargetSet>& set : pool_)
        if (set->fromWindow() && set->window == window) {
            found = set.get();
            break;
        }
    if (!found) {
        pool_.push_back(createTargetSet(deviceSettingsNow(), window, nullptr, -1));
        found = pool_.back().get();
    }
    useSet(found, 0, nullptr);
}

// The order of the passes is a chain of dependencies: the G-buffer comes before the lights that
// read it, the lights before the colour part that combines them, and the overlay last so that it
// lies over the finished picture. The hooks between the passes let effects replace or add targets.
void FrameRenderer::renderDeferred(const int32_t* rect, const int32_t* finalRect)
{
    if (skipped_ || !targets || !queue) return;
    RenderDevice* device = renderDevice();
    if (!device || !device->device()) return;
    Ozra::StatCounter* triangles = renderStats().triTotal;

    // These per-frame fields still hold the last frame's values, since the set is reused. They
    // must be reset before the first hook, because effects may fill them from there on.
    depthDownsampled = 0;
    targets->effectMap = nullptr;
    targets->currentHdrConfig = nullptr;
    targets->zNormalTarget = nullptr;
    targetTextures.effectMap = 0;
    targetTextures.currentHdrConfig = 0;
    hdrConfigClaimed = 0;
    if (!buckets[7].empty()) queue->ambientMap = 1;
    runHook(EffectHook::BeforeFrame);

    if (queue->eyeSeparation != 0) {
        const RenderView& main = queue->view();
        Ozra::float4x4 leftProjection, rightProjection;
        Ozra::float3x4 leftView, rightView;
        makeStereoEyes(main.projection, main.view, leftProjection, leftView, rightProjection, rightView,
                       queue->stereoConvergence, queue->eyeSeparation);
        queue->setStereoViews(leftView, leftProjection, rightView, rightProjection);
    }
    // Gives the passes a neutral configuration when no effect claimed the target in the hook
    // above: white stores 1.0 in the single R32F texel.
    if (targets->hdrConfig && !hdrConfigClaimed && bindTargets(nullptr, targets->hdrConfig)) {
        device->setViewport({0, 0, 1, 1}, 0, 1);
        device->clear(1, 0, 0, 0xFFFFFFFF, 1.0f, 0);
        targets->currentHdrConfig = targets->hdrConfig;
        targetTextures.currentHdrConfig = handleOf(targets->hdrConfig);
    }

    // A rectangle left unset (or empty) stands for the whole output.
    auto frameRect = [&](const int32_t* r, int32_t* out) {
        const bool whole = !r || r[2] <= r[0] || r[3] <= r[1];
        out[0] = whole ? 0 : r[0], out[1] = whole ? 0 : r[1];
        out[2] = whole ? int32_t(width) : r[2], out[3] = whole ? int32_t(height) : r[3];
        return out;
    };
    // The rectangles are copied into members, so the caller's arrays need not outlive this call.
    viewport = frameRect(rect, viewportRect_);
    finalViewport = frameRect(finalRect, finalViewportRect_);
    for (int i = 0; i < 4; ++i) {
        // Division drops fractions: {0, 60, 1280, 660} becomes {0, 30, 640, 330} here and {0, 15,
        // 320, 165} at a quarter. A 1 x 1 output gives {0, 0, 0, 0}.
        halfViewport[i] = viewport[i] / 2;
        quarterViewport[i] = viewport[i] / 4;
    }
    pass = 0;
    // An output under 2 pixels has an empty half viewport: the half-size passes are skipped.
    if (!beginGBuffer()) return;
    renderGBuffer();
    sceneDepth_ = renderAlphaAccumulation();
    // Leaves "Normal" as the only colour target. Direct3D 9 does not allow sampling a texture that
    // is still bound for drawing, and the effects of the next hook may read "FloatDepth".
    if (targets->floatDepth) bindTargets(targets->depth, targets->normal);
    runHook(EffectHook::AfterGBuffer);
    // A fog effect may have drawn its map: the materials and the combine read it.
    targetTextures.effectMap = handleOf(targets->effectMap);

    renderLights();
    downsampleDepthNormal();
    // This has to follow downsampleDepthNormal, whose half-size depth is bound here to hide
    // sprites behind the scene. The rectangle tests come before bindTargets, so an empty half
    // viewport changes no binding.
    if (deviceSettingsNow().halfResolutionParticles && halfViewport[2] > halfViewport[0] &&
        halfViewport[3] > halfViewport[1] && bindTargets(targets->downsampledDepth, targets->particles)) {
        // Blended sprites at half size, composed over the picture after the colour pass.
        device->setAlphaTest({0, 1.0f, D3DCMP_GREATER});
        device->setViewport({halfViewport[0], halfViewport[1], halfViewport[2], halfViewport[3]}, 0, 1);
        device->clear(1, 0, 0, 0xFF000000, 1.0f, 0);
        device->setDepthWrite(0, 0);
        device->setCullMode(2);
        device->insideScene = 1;
        device->device()->BeginScene();
        drawSprites(5, std::max(width / 2, 1u), std::max(height / 2, 1u), 0, false, true);
        device->device()->EndScene();
        device->insideScene = 0;
    }
    // Puts the device into a known state for the ambient and colour passes, because the lights and
    // the half-size sprites leave their own settings behind.
    device->setDepthTest(1, 0, D3DCMP_LESSEQUAL);
    device->setDepthWrite(0, 0);
    device->setColorWriteMask(0xF);
    device->setStencil(0, D3DCMP_ALWAYS, 0, 255, D3DSTENCILOP_KEEP, D3DSTENCILOP_KEEP, D3DSTENCILOP_KEEP, 255);
    pass = 0;
    renderAmbientBuffer();
    runHook(EffectHook::AfterLighting);
    runHook(EffectHook::ObjectPass);

    // The counter runs over the whole frame, so its value is kept here and subtracted later. With
    // 5000 before the colour part and 8000 after the HDR mapping, `triFinal` grows by 3000.
    const int32_t trianglesBefore = triangles ? triangles->value : 0;
    renderColourPart();
    renderLinesAndParticles();
    runHook(EffectHook::PostProcess);
    device->setCullMode(0);
    renderHdrToLdr();
    if (triangles) statAdd(renderStats().triFinal, triangles->value - trianglesBefore);

    renderFlareVisibility();
    // The bars beside a letterboxed picture are black, whatever the passes over the
    // whole output (the HDR mapping, the post effects) left there.
    if (bindTargets(targets->depth, targets->output)) frame_items::clearOutsidePicture(*device, viewport, width, height);
    renderOverlay2D();
    runHook(EffectHook::AfterPost);
    device->resetState();
    // This depth belongs to the target set, which may be dropped between frames, so the pointer is
    // not kept.
    sceneDepth_ = nullptr;
}

void FrameRenderer::renderForward()
{
    // The queue is not required here: without one, clearOutput falls back to black.
    if (skipped_ || !targets) return;
    clearOutput(nullptr);
    drawColourPass(nullptr);
    // Null stands for the whole output, and it also keeps the overlay from using rectangles left
    // by an earlier deferred frame.
    viewport = finalViewport = nullptr;
    renderOverlay2D();
}

void FrameRenderer::endFrame()
{
    // The set goes back to the pool without the caller's texture, so it holds on to nothing that
    // may be destroyed before the next frame of this size.
    if (targets && outputTexture_ && targets->fromTexture()) targets->output->setTextureSource(nullptr, -1, 0);
    outputTexture_ = nullptr;
    queue = nullptr;
    if (locked_) {
        // Cleared so that the destructor does not unlock a second time and the next begin call
        // takes the lock again.
        locked_ = false;
        unlockShaders();
    }
}

void FrameRenderer::dropWindowTargets(IRenderWindow* output)
{
    auto* window = dynamic_cast<RenderWindow*>(output);
    for (size_t i = 0; i < pool_.size(); ++i)
        if (pool_[i]->fromWindow() && pool_[i]->window == window) {
            // Must come before the set is destroyed, or `targets` would dangle; the render calls
            // test it for null.
            if (targets == pool_[i].get()) targets = nullptr;
            // Fills the gap with the last set, as the order of the pool has no meaning. If the set
            // is itself the last, the move leaves it in place and pop_back destroys it.
            pool_[i] = std::move(pool_.back());
            pool_.pop_back();
            return;
        }
}

void FrameRenderer::setSkinningParams(const ShaderProgram* program, const PoseBuffer* skin, int32_t constantSlot)
{
    if (!program || !program->constants || !skin || !skin->bones || skin->boneCount <= 0 || constantSlot < 0) return;
    // Passes all bones in one call starting from the first matrix, so they must lie next to each
    // other in memory. 40 bones fill 120 registers.
    program->constants[constantSlot].setFloat4(skin->bones[0].m, 3 * uint32_t(skin->boneCount));
}

void FrameRenderer::runHook(EffectHook hook)
{
    // Both pointers are dereferenced, so callers check the queue and the targets first.
    runEffects(*queue, *targets, hook);
    // An effect may have put another configuration target into the set, and the handle read by the
    // materials has to follow it.
    targetTextures.currentHdrConfig = handleOf(targets->currentHdrConfig);
}

// Clears the whole output to black and the viewport inside it to the queue's clear colour.
void FrameRenderer::clearOutput(const int32_t* rect)
{
    RenderDevice* device = renderDevice();
    if (!device || !device->device() || !bindTargets(targets->depth, targets->output)) return;
    device->setViewport({0, 0, int32_t(width), int32_t(height)}, 0, 1);
    device->clear(1, 1, 1, 0, 1.0f, 0);
    // Without a usable rectangle the whole output stays black and the queue's clear colour is not
    // used.
    if (!rect || rect[2] <= rect[0] || rect[3] <= rect[1]) return;
    device->setViewport({rect[0], rect[1], rect[2], rect[3]}, 0, 1);
    device->clear(1, 0, 0, queue ? queue->clearColor() : 0, 1.0f, 0);
}

// ------------------------------------------------------------ registration

FrameRenderer* pipelineFrameRenderer() { return dynamic_cast<FrameRenderer*>(frameRenderer()); }

// Has to run before a renderer creates its frame renderer, since that goes through the creator set
// here.
void registerFramePipeline()
{
    setFrameRendererCreator([]() -> IFrameRenderer* { return new FrameRenderer; });
    registerPipelineLightLists();
    registerLightShaderPrecompiler();
    setRenderEffectCreator(&createRenderEffect);
    // The glow and light-shaft effects draw the frame's objects of their passes.
    setEffectObjectDrawers(
        [](IFrameRenderer& frame) { static_cast<FrameRenderer&>(frame).renderGlowObjects({1, 1, 1, 1}); },
        [](IFrameRenderer& frame) { static_cast<FrameRenderer&>(frame).renderShaftObjects(); });
}

}  // namespace Ozra_render
