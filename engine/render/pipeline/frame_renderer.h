// The frame renderer: takes a filled render queue and turns it into pixels on
// the current output (a render window or a render texture), with the set of
// render targets it keeps for each output.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/render/frame_renderer.h"
#include "engine/render/queue/render_queue.h"
#include "engine/render/device/render_settings.h"
#include "engine/render/textures/render_texture.h"
#include "engine/render/pipeline/render_target.h"

namespace Ozra_render {

enum class EffectHook;

class BuiltinEffect;
class RenderWindow;
struct LightShaders;

// The eye pair of a stereo frame: with s = convergence x separation / the
// projection's x scale, the left eye's projection adds -separation x w to
// clip-space x and its view moves view-space x by +s; the right eye the opposite.
void makeStereoEyes(const Ozra::float4x4& projection, const Ozra::float3x4& view, Ozra::float4x4& leftProjection,
                    Ozra::float3x4& leftView, Ozra::float4x4& rightProjection, Ozra::float3x4& rightView,
                    float convergence, float separation);

// The render targets of one output, made the first time that output is drawn
// and kept. Fields marked per frame are set while a frame is drawn.
struct TargetSet {
    RenderWindow* window = nullptr;  // whose surfaces are borrowed; null for a render texture
    uint32_t width = 0, height = 0;
    RenderTarget* output = nullptr;                // the window's back buffer, or "Color RTT"
    RenderTarget* colorFp16 = nullptr;             // "Color FP16", HDR mode 3 only
    DepthStencilSurface* depth = nullptr;          // the window's own, or "Depth RTT"
    DepthStencilSurface* depthSecondary = nullptr;  // "Depth secondary"
    RenderTarget* alphaAccumulation = nullptr;     // "Alpha accumulation"
    RenderTarget* hdrColor = nullptr;              // "HDR color", HDR mode not 0
    RenderTarget* floatDepth = nullptr;            // "FloatDepth", without native depth
    RenderTarget* normal = nullptr;                // "Normal"
    RenderTarget* light = nullptr;                 // "Light"
    RenderTarget* ambient = nullptr;               // "Ambient", half size
    RenderTarget* zNormalTarget = nullptr;         // per frame
    RenderTarget* effectMap = nullptr;             // per frame (the fog map)
    DepthStencilSurface* downsampledDepth = nullptr;  // "Downsampled Z", half size
    RenderTarget* particles = nullptr;             // "Particles", half size
    RenderTarget* hdrConfig = nullptr;             // "HDRCfg", 1 x 1, HDR mode not 0
    RenderTarget* currentHdrConfig = nullptr;      // per frame
    RenderTarget* screenCopy = nullptr;            // "ScreenCopy"
    RenderTarget* screenLdr = nullptr;             // "Screen LDR multipass"
    RenderTarget* hdrTarget = nullptr;             // per frame
    uint32_t hdrTargetFormat = 0;                  // per frame: the Direct3D format of hdrTarget
    uintptr_t depthTexture = 0;                    // the depth the light and effect passes sample
    std::vector<std::unique_ptr<RenderTarget>> allTargets;
    std::vector<std::unique_ptr<DepthStencilSurface>> allDepthSurfaces;

    // The output was borrowed from a window / made over a render texture.
    bool fromWindow() const { return output && (output->flags & RT_Common::kFromWindow); }
    bool fromTexture() const { return output && (output->flags & RT_Common::kFromTexture); }
};

// Makes the set of an output: over the window's surfaces, or over the render
// texture (and face, -1 for none) with its own depth. Sizes derived from the
// output are at least 1.
std::unique_ptr<TargetSet> createTargetSet(const RenderDeviceSettings& device, RenderWindow* window,
                                           IRenderTexture* texture, int32_t face);

class FrameRenderer : public IFrameRenderer {
public:
    FrameRenderer();
    ~FrameRenderer() override;

    void beginTextureFrame(IRenderTexture* output, int32_t face) override;
    void beginWindowFrame(IRenderWindow* output) override;
    void prepareQueue(IRenderQueue* queue) override;
    void renderDeferred(const int32_t* viewport, const int32_t* finalViewport) override;
    void renderForward() override;
    void renderObjectIds() override;
    void endFrame() override;
    void dropWindowTargets(IRenderWindow* window) override;
    // "BonesMatrix": three float4 registers per bone (our devices sample no
    // textures in vertex shaders, so bones always go as constants).
    void setSkinningParams(const ShaderProgram* program, const PoseBuffer* skin, int32_t constantSlot) override;

    struct BucketEntry {
        float key;
        const QueueMeshItem* item;
    };
    static constexpr int kBuckets = 8;
    // Bucket k holds the items of kind k with their sort key (squared camera
    // distance, negated for the far-to-near kinds 5 and 6).
    std::vector<BucketEntry> buckets[kBuckets];
    // A sprite of a bucket: its record, copied so that the draws read the bucket in order, and
    // its place in the queue's sprites.
    struct SpriteEntry {
        QueueSprite sprite;
        uint32_t index;
    };
    // Sprites: 5 the blended ones far to near, 1 those with flag bit 3, 0 the others.
    std::vector<SpriteEntry> spriteBuckets[kBuckets];

    TargetSet* targets = nullptr;
    uint8_t textureOutput = 0;
    const int32_t* finalViewport = nullptr;
    const int32_t* viewport = nullptr;
    int32_t halfViewport[4] = {};
    int32_t quarterViewport[4] = {};
    uint8_t hdrConfigClaimed = 0;
    uint8_t stencilRef = 0;
    uint8_t depthDownsampled = 0;
    std::unique_ptr<RenderTarget> flareVisibility;
    // The light and shadow-caster programs.
    std::unique_ptr<LightShaders> lightShaders;

    // The G-buffer's start (frame_gbuffer.cpp): the mirrored-view flag, pass 1,
    // "Normal" and "FloatDepth" bound with the primary depth and cleared,
    // "FloatDepth" filled with the far distance. False when the targets
    // cannot be bound.
    bool beginGBuffer();
    // The G-buffer pass over buckets 0 to 4 into the bound targets.
    void renderGBuffer();
    // Transparent items with depth writes (bucket 6): their transmittance
    // multiplied into "Alpha accumulation", then drawn again into the G-buffer.
    // Answers the depth that holds the scene's depth from here on.
    DepthStencilSurface* renderAlphaAccumulation();
    // The half-size depth (and the normals into `zNormalTarget`), once per frame.
    void downsampleDepthNormal();
    // "Ambient": the queue's ambient colour, shaped by the ambient volumes (bucket 7).
    void renderAmbientBuffer();
    // The light pass into "Light". Until the lights are drawn it clears the
    // buffer to 0: the combine then shows the ambient term alone.
    void renderLights();

    // The colour part (frame_colour.cpp). Buckets 0 to 4 by material, equal
    // materials by item.
    void sortBucketsByMaterial();
    // Chooses and binds the HDR target, lays the background down and draws the colour pass into it.
    void renderColourPart();
    void renderColorPass();
    // The sprites of one bucket whose flag word holds every bit of flagMask,
    // in chunks of the shared index buffer, batched by equal state.
    void drawSprites(int spriteBucket, uint32_t targetWidth, uint32_t targetHeight, uint32_t flagMask,
                     bool gbufferVariant, bool halfResVariant);
    // Line records whose flag word masked by `mask` equals `flags`: thin ones
    // as a line list, thick ones as screen-expanded quads.
    void drawLines(uint32_t mask, uint32_t flags, const RenderView& view);
    void drawThickLines(uint32_t mask, uint32_t flags, const RenderView& view);
    // The debug lines and the particles over the colour pass.
    void renderLinesAndParticles();
    // The HDR target mapped into the output, unless an effect made the output the HDR target.
    void renderHdrToLdr();
    // Binds a built-in effect whose first parameter is a texture and second a
    // float4 (samplerMode: filter x 16 + address). False without its program.
    bool applyTexturedEffect(BuiltinEffect& effect, uintptr_t texture, const Ozra::float4& vector,
                             uint32_t samplerMode);
    // The object passes effects draw from their objectPass hook: the glow
    // objects with their colour multiplied by `colour`, and the light-shaft objects.
    void renderGlowObjects(const Ozra::float4& colour);
    void renderShaftObjects();

    // The overlay (frame_overlay2d.cpp): the visibility of each distinct lens-flare
    // position into "Flare visibility", then the 2D records.
    void renderFlareVisibility();
    void renderOverlay2D();
    // Flare records whose position got past the visibility pass's 256 texels in the
    // last frame (they are not drawn).
    uint32_t flaresOverLimit = 0;

    // Every set made so far (one per window, one per render-texture size).
    const std::vector<std::unique_ptr<TargetSet>>& targetSets() const { return pool_; }
    // Whether the frame being drawn was given up (no output to draw into).
    bool frameSkipped() const { return skipped_; }

private:
    // Takes the set as the frame's, or skips the frame with a message saying why.
    void useSet(TargetSet* set, uint8_t fromTexture, const char* skipReason);
    void clearOutput(const int32_t* rect);
    // The effects of one hook; the texture record then holds the HDR configuration they left
    // in the set, which the materials and pass bindings read.
    void runHook(EffectHook hook);
    // The frame's drawing steps after the clear, each in its own file: the
    // queue's objects with their materials (frame_colour_pass.cpp) and the 2D
    // overlay on top (frame_overlay2d.cpp). `rect` is the viewport (left, top,
    // right, bottom), null for the whole output.
    void drawColourPass(const int32_t* rect);
    // prepareQueue's sorting into the buckets (frame_prepare.cpp).
    void sortBuckets();
    void sortSprites();
    void chooseKeyLight();

    std::vector<std::unique_ptr<TargetSet>> pool_;
    IRenderTexture* outputTexture_ = nullptr;  // a render-texture output of this frame
    bool skipped_ = false;
    bool locked_ = false;
    std::string lastSkip_;  // the reason last said, so a lasting one is said once

    // The 2D overlay's own: the strip of the batch being drawn and the flare
    // visibility points, kept between frames, and the first 2D record the flare
    // walk did not reach (SIZE_MAX: it reached them all).
    std::vector<SpriteVertex> overlayStrip_;
    std::vector<Ozra::float4> flarePoints_;
    size_t flareWalkEnd_ = SIZE_MAX;
    // Stands for the light buffer while no light pass draws one: one white texel.
    std::unique_ptr<RenderTexture> fullLight_;
    // Per frame: the depth that holds the scene after alpha accumulation, and
    // the rectangles `viewport` and `finalViewport` point to.
    DepthStencilSurface* sceneDepth_ = nullptr;
    int32_t viewportRect_[4] = {};
    int32_t finalViewportRect_[4] = {};
};

// The frame renderer of the running renderer, when it is the pipeline's.
FrameRenderer* pipelineFrameRenderer();
// Registers the pipeline's frame renderer as the one renderers make.
void registerFramePipeline();

}  // namespace Ozra_render
