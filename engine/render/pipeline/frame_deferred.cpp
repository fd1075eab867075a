// The geometry-side passes of the deferred frame after the G-buffer: alpha
// accumulation, the light buffer, the half-size depth, the ambient buffer,
// the object passes effects draw, and the stereo eye pair.
#include <algorithm>

#include "engine/render/pipeline/frame_items.h"
#include "engine/render/pipeline/frame_renderer.h"
#include "engine/render/pipeline/light_pass.h"
#include "engine/render/pipeline/pass_bindings.h"
#include "engine/render/pipeline/screen_quads.h"
#include "engine/render/device/render_dx9.h"

namespace Ozra_render {

using namespace plat::d3d;
using namespace frame_items;

namespace {

// Reads the setting through the Direct3D 9 renderer; when the current renderer is of another type,
// or there is none, the cast gives null and the answer is false.
bool nativeDepthNow()
{
    const auto* render = dynamic_cast<Render_DX9*>(getRender());
    return render && render->deviceSettings.nativeDepth;
}

// A null rectangle is not empty: the passes take it as the whole output. {0, 60, 640, 60} is
// empty, because y1 must be greater than y0.
bool emptyRect(const int32_t* r) { return r && (r[2] <= r[0] || r[3] <= r[1]); }

// Transmittance multiplies into the target: colour × source colour, alpha × source alpha.
constexpr BlendState kMultiply{1, 0, 0, 2, 0, 4};

// Close the scene with endScene before calling this again: Direct3D 9 refuses a BeginScene inside
// an open scene.
void beginScene(RenderDevice& device)
{
    device.insideScene = 1;
    device.device()->BeginScene();
}

// Mirrors beginScene: the flag falls after EndScene, so it is set for the whole time the scene is
// open.
void endScene(RenderDevice& device)
{
    device.device()->EndScene();
    device.insideScene = 0;
}

}  // namespace

// Builds both eyes from one camera. For a projection whose w ignores view-space x, the left eye
// adds separation x (convergence - w) to clip x and the right eye subtracts it, so points at w =
// convergence coincide in both pictures. The outputs must not be the input objects: the right eye
// reads the inputs after the left one is written.
void makeStereoEyes(const Ozra::float4x4& projection, const Ozra::float3x4& view, Ozra::float4x4& leftProjection,
                    Ozra::float3x4& leftView, Ozra::float4x4& rightProjection, Ozra::float3x4& rightView,
                    float convergence, float separation)
{
    const float xScale = projection.m[0];
    // With xScale 2, convergence 10 and separation 0.05, s is 0.25. At w = 10 the left eye adds 2
    // x 0.25 - 0.05 x 10 = 0; at w = 20 it adds -0.5, which is -0.025 after the divide. A zero
    // scale gives no view shift instead of a division by zero.
    const float s = xScale != 0 ? convergence * separation / xScale : 0.0f;
    // Tc(a) adds a x w to clip-space x: row 0 gains a x row 3. Tv(a) adds a to view-space x.
    auto eye = [&](float clipShift, float viewShift, Ozra::float4x4& p, Ozra::float3x4& v) {
        p = projection;
        for (int c = 0; c < 4; ++c) p.m[c] += clipShift * projection.m[12 + c];
        v = view;
        v.m[3] += viewShift;
    };
    eye(-separation, s, leftProjection, leftView);
    eye(separation, -s, rightProjection, rightView);
}

// Draws bucket 6 twice: first its transmittance, then its depth and normals. The result is the
// depth surface to go on with: the secondary one once the items have joined it, the primary one
// when there is nothing to add or a bind fails, null without targets. It must run before
// downsampleDepthNormal, which reads the depth texture chosen here.
DepthStencilSurface* FrameRenderer::renderAlphaAccumulation()
{
    RenderDevice* device = renderDevice();
    if (!device || !device->device() || !targets || buckets[6].empty()) return targets ? targets->depth : nullptr;
    device->setDepthTest(1, 0, D3DCMP_LESSEQUAL);
    if (!bindTargets(targets->depth, targets->alphaAccumulation)) return targets->depth;
    setViewportOf(*device, viewport, width, height);
    // White is the neutral start for multiplying: two layers of 0.5 leave 1 x 0.5 x 0.5 = 0.25,
    // and pixels without a layer stay at 1.
    device->clear(1, 0, 0, 0xFFFFFFFF, 1.0f, 0);
    device->setBlend(kMultiply);
    // With depth writes off a near layer cannot hide a farther one, so all layers in front of the
    // opaque depth multiply in, whatever their order.
    device->setDepthWrite(0, 0);
    beginScene(*device);
    for (const BucketEntry& e : buckets[6]) {
        const QueueMeshItem& item = *e.item;
        RenderMesh* mesh = meshOf(item);
        if (!mesh || !materialOf(item)) continue;
        cullByTwoSided(*device, item);
        const Ozra::float4 modelScale{mesh->scale, mesh->inverseScale, 0, 0};
        if (bindAlphaMaterial(mesh->passFeatures.words[0], materialOf(item), item.world, modelScale, item.overrides,
                              item.skin))
            mesh->drawSubset(uint32_t(item.subset));
    }
    endScene(*device);

    // The accumulated items join the depth and normals on a depth of their own.
    DepthStencilSurface* secondary = targets->depthSecondary;
    // With native depth the primary depth is copied by a full-screen quad. The ALWAYS test lets
    // the quad overwrite whatever the secondary surface held before.
    if (nativeDepthNow()) {
        if (!bindTargets(secondary, nullptr)) return targets->depth;
        setViewportOf(*device, viewport, width, height);
        device->setBlend(kBlendOff);
        device->setDepthWrite(1, 0);
        device->setDepthTest(1, 0, D3DCMP_ALWAYS);
        if (bindDepthReload(handleOf(targets->depth))) {
            const int32_t* r = viewport;
            const float w = float(width), h = float(height);
            // Half a texel is added because Direct3D 9 puts pixel centres at whole coordinates: at
            // width 1280, x0 = 0 reads from 0.5 / 1280, the centre of the first texel.
            const Ozra::float2 uv0 = r ? Ozra::float2{(r[0] + 0.5f) / w, (r[1] + 0.5f) / h} : Ozra::float2{0.5f / w, 0.5f / h};
            const Ozra::float2 uv1 = r ? Ozra::float2{(r[2] + 0.5f) / w, (r[3] + 0.5f) / h}
                                       : Ozra::float2{1 + 0.5f / w, 1 + 0.5f / h};
            beginScene(*device);
            drawFullScreenQuad(0, uv0, uv1);
            endScene(*device);
        }
        // The normals are bound only now, so the depth copy could not touch them; the items then
        // test against the copied scene depth.
        bindTargets(secondary, targets->normal);
        device->setDepthTest(1, 0, D3DCMP_LESSEQUAL);
        setViewportOf(*device, viewport, width, height);
    } else {
        if (!bindTargets(secondary, targets->normal, targets->floatDepth)) return targets->depth;
        device->clear(0, 1, 0, 0, 1.0f, 0);
        setViewportOf(*device, viewport, width, height);
        device->setBlend(kBlendOff);
        device->setDepthWrite(1, 0);
    }
    beginScene(*device);
    for (const BucketEntry& e : buckets[6]) {
        cullByTwoSided(*device, *e.item);
        drawGBufferItem(*e.item);
    }
    endScene(*device);
    if (nativeDepthNow()) {
        // Both handles must change together, so that later readers of the scene depth also find
        // the accumulated items.
        targets->depthTexture = handleOf(secondary);
        targetTextures.depthTexture = targets->depthTexture;
    }
    device->setDepthWrite(1, 0);
    return secondary;
}

void FrameRenderer::renderLights()
{
    // "Light" from the queue's light lists: suns, spots and points with their shadows
    // (cleared to 0 when there are none).
    renderLightPass(*this, viewport);
}

// Fills the half-size depth, and the depth-normal colour if that target exists, at most once while
// depthDownsampled is set. The early returns leave the flag clear, so a later call tries again.
// When viewport is set, halfViewport must be set too, as it is read without a check of its own.
void FrameRenderer::downsampleDepthNormal()
{
    RenderDevice* device = renderDevice();
    if (depthDownsampled || !device || !device->device() || !targets || !queue) return;
    if (emptyRect(halfViewport)) return;
    RenderTarget* colour = targets->zNormalTarget;
    if (!bindTargets(targets->downsampledDepth, colour)) return;
    device->setBlend(kBlendOff);
    // The clear has to cover the whole half-size target, so the viewport narrows to the picture
    // only after it. The lower bound of 1 keeps a one-pixel output from giving a size of 0.
    device->setViewport({0, 0, int32_t(std::max(width / 2, 1u)), int32_t(std::max(height / 2, 1u))}, 0, 1);
    device->clear(0, 1, 1, 0, 1.0f, 0);
    device->setDepthTest(1, 0, D3DCMP_LESSEQUAL);
    device->setDepthWrite(1, 0);
    device->setColorWriteMask(colour ? 0xF : 0);
    if (viewport) device->setViewport({halfViewport[0], halfViewport[1], halfViewport[2], halfViewport[3]}, 0, 1);
    if (bindDownsampleZN(targets->depthTexture, handleOf(targets->normal), queue->ambientOcclusion)) {
        const float w = float(width), h = float(height);
        const int32_t r[4] = {viewport ? viewport[0] : 0, viewport ? viewport[1] : 0,
                              viewport ? viewport[2] : int32_t(width), viewport ? viewport[3] : int32_t(height)};
        // Half a texel of the half-size grid equals one full-size texel: 0.5 / 640 = 1 / 1280 at
        // width 1280. The first sample point is thus the middle of a 2 x 2 block of source texels.
        const float du = 0.5f / (w / 2), dv = 0.5f / (h / 2);
        beginScene(*device);
        drawFullScreenQuad(0, {r[0] / w + du, r[1] / h + dv}, {r[2] / w + du, r[3] / h + dv});
        endScene(*device);
    }
    device->setColorWriteMask(0xF);
    depthDownsampled = 1;
}

// Without volumes in bucket 7 the ambient buffer is just the constant colour. With them, each
// volume is masked by stencil against the half-size depth, so downsampleDepthNormal must have
// filled that depth first.
void FrameRenderer::renderAmbientBuffer()
{
    RenderDevice* device = renderDevice();
    if (!device || !device->device() || !targets || !queue || !queue->ambientMap) return;
    const Ozra::float4& a = queue->ambientParams;
    const uint32_t colour = packColor({a.x, a.y, a.z, 1.0f});
    if (buckets[7].empty()) {
        if (!bindTargets(nullptr, targets->ambient)) return;
        device->setViewport({0, 0, int32_t(std::max(width / 2, 1u)), int32_t(std::max(height / 2, 1u))}, 0, 1);
        device->clear(1, 0, 0, colour, 1.0f, 0);
        return;
    }
    if (emptyRect(halfViewport) || !bindTargets(targets->downsampledDepth, targets->ambient)) return;
    device->setViewport({0, 0, int32_t(std::max(width / 2, 1u)), int32_t(std::max(height / 2, 1u))}, 0, 1);
    // The stencil starts at 128 so that a count can move either way without passing 0 or 255.
    device->clear(1, 0, 1, colour, 1.0f, 128);
    if (viewport) device->setViewport({halfViewport[0], halfViewport[1], halfViewport[2], halfViewport[3]}, 0, 1);
    device->setBlend(kBlendOff);
    // GREATER passes where a volume's face lies behind the scene's surface, so the stencil counts
    // below see only hidden faces.
    device->setDepthTest(1, 0, D3DCMP_GREATER);
    device->setDepthWrite(0, 0);
    beginScene(*device);
    for (const BucketEntry& e : buckets[7]) {
        // Front faces count up, back faces down: where the count stays above 128
        // the pixel lies inside the volume, which then draws and resets it.
        device->setColorWriteMask(0);
        device->setCullMode(0);
        device->setStencil(1, D3DCMP_ALWAYS, 0, 255, D3DSTENCILOP_KEEP, D3DSTENCILOP_KEEP, D3DSTENCILOP_INCR, 255);
        drawWithMaterial(*e.item);
        device->setCullMode(1);
        device->setStencil(1, D3DCMP_ALWAYS, 0, 255, D3DSTENCILOP_KEEP, D3DSTENCILOP_KEEP, D3DSTENCILOP_DECR, 255);
        drawWithMaterial(*e.item);
        device->setColorWriteMask(0xF);
        // Direct3D compares the reference with the stored count, so this passes where 128 is
        // greater than the count. A surface inside the volume hides only the back face: 128 - 1 =
        // 127, drawn. A surface in front hides both faces, 128 + 1 - 1, and one behind hides
        // neither, so both stay at 128 and are left out. REPLACE in all three cases puts 128 back
        // for the next volume.
        device->setStencil(1, D3DCMP_GREATER, 128, 255, D3DSTENCILOP_REPLACE, D3DSTENCILOP_REPLACE,
                           D3DSTENCILOP_REPLACE, 255);
        drawWithMaterial(*e.item);
    }
    endScene(*device);
    device->setColorWriteMask(0xF);
    device->setStencil(0, D3DCMP_ALWAYS, stencilRef, 255, D3DSTENCILOP_KEEP, D3DSTENCILOP_KEEP, D3DSTENCILOP_KEEP,
                       255);
    device->setDepthTest(0, 0, D3DCMP_LESSEQUAL);
    device->setBlend(kBlendOff);
}

// Binds no target and sets no depth or blend state: the caller must have done so. The pass number
// stays at 6 afterwards.
void FrameRenderer::renderShaftObjects()
{
    RenderDevice* device = renderDevice();
    if (!device || !device->device() || !queue) return;
    pass = 6;
    beginScene(*device);
    for (int k : {0, 1})
        for (const BucketEntry& e : buckets[k]) {
            const Material* m = materialOf(*e.item);
            if (!m || !(m->flags & MaterialFlags::LightShafts)) continue;
            cullByTwoSided(*device, *e.item);
            drawWithMaterial(*e.item);
        }
    endScene(*device);
}

// Like renderShaftObjects it draws into whatever the caller has bound, and it leaves the pass
// number at 5. Flagged items with other draw modes than the three tested here are skipped.
void FrameRenderer::renderGlowObjects(const Ozra::float4& colour)
{
    RenderDevice* device = renderDevice();
    if (!device || !device->device() || !queue) return;
    pass = 5;
    beginScene(*device);
    for (int k : {0, 1, 3, 5})
        for (const BucketEntry& e : buckets[k]) {
            const Material* m = materialOf(*e.item);
            if (!m || !(m->flags & MaterialFlags::GlowPass)) continue;
            if (m->drawMode != Material::Solid && m->drawMode != Material::Additive &&
                m->drawMode != Material::AlphaTest)
                continue;
            cullByTwoSided(*device, *e.item);
            // The tint multiplies the item's own colour per channel: 0.5 with a tint of 0.8 draws
            // as 0.4, and a tint of 0 blacks the channel out.
            const Ozra::float4& c = e.item->color;
            drawWithMaterial(*e.item, {c.x * colour.x, c.y * colour.y, c.z * colour.z, c.w * colour.w});
        }
    endScene(*device);
    // Sprites draw from both sides, so the cull mode left by the last item must not reach them.
    device->setCullMode(2);
    beginScene(*device);
    for (int k : {0, 1, 5}) drawSprites(k, width, height, 4, false, false);
    endScene(*device);
}

}  // namespace Ozra_render
