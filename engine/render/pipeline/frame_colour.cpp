// The colour part of the deferred frame: the HDR target with its background,
// the colour pass (the deferred combine, then every bucket with its material),
// sprites, debug lines, particles and the HDR target mapped into the output.
#include <algorithm>

#include "engine/render/shaders/builtin_effects.h"
#include "engine/render/device/gpu_objects.h"
#include "engine/render/pipeline/frame_items.h"
#include "engine/render/pipeline/frame_renderer.h"
#include "engine/render/pipeline/pass_bindings.h"
#include "engine/render/pipeline/screen_quads.h"
#include "engine/render/device/render_dx9.h"
#include "engine/render/queue/render_stats.h"
#include "engine/render/textures/render_texture.h"

namespace Ozra_render {

using namespace plat::d3d;
using namespace frame_items;

namespace {

// Each sprite takes six indices, so this is how many sprites one filling of the shared index
// buffer holds; drawSprites works through larger buckets in chunks of this size.
constexpr uint32_t kSpritesPerChunk = RenderQueue::kSharedIndexCount / 6;
// The Direct3D 9 format number of the four-channel half-float target, recorded as hdrTargetFormat
// once colorFp16 takes over as the HDR target.
constexpr uint32_t kFormatA16B16G16R16F = 113;
// Particles over the HDR target: colour + destination × source alpha.
constexpr BlendState kParticleBlend{1, 0, 1, 4, 1, 4};

// The entries follow LineVertex field by field: three floats of position, then the packed colour.
// Changing one means changing the other.
constexpr VertexStreamPair kLineFormat[] = {{0, D3DDECLTYPE_FLOAT3}, {3, D3DDECLTYPE_UBYTE4N}, {kStreamFormatEnd, 0}};
// Thick lines: position, colour, side (-1 or +1), direction.
constexpr VertexStreamPair kThickLineFormat[] = {{0, D3DDECLTYPE_FLOAT3},
                                                 {3, D3DDECLTYPE_UBYTE4N},
                                                 {8, D3DDECLTYPE_FLOAT1},
                                                 {2, D3DDECLTYPE_FLOAT3},
                                                 {kStreamFormatEnd, 0}};

struct LineVertex {
    Ozra::float3 position;
    uint32_t colour;
};
// drawLines passes this size as the stride: 12 bytes of position and 4 of colour, with no padding
// allowed.
static_assert(sizeof(LineVertex) == 16);
// Both edges of a thick line carry the same position and differ only in side, so the width comes
// from the vertex program and not from this data.
struct ThickLineVertex {
    Ozra::float3 position;
    uint32_t colour;
    float side;
    Ozra::float3 direction;
};
// 12 + 4 + 4 + 12 bytes, in the order kThickLineFormat lists them.
static_assert(sizeof(ThickLineVertex) == 32);

// The live settings of the renderer. When there is none, or it is not a Render_DX9, a
// default-constructed set is returned instead, so callers need no null check.
const RenderDeviceSettings& settingsNow()
{
    static const RenderDeviceSettings none{};
    const auto* render = dynamic_cast<Render_DX9*>(getRender());
    return render ? render->deviceSettings : none;
}

// Scenes do not nest in Direct3D 9, so each call needs its endScene before another begins.
// insideScene is raised before BeginScene and dropped after EndScene, and so covers the whole
// span.
void beginScene(RenderDevice& device)
{
    device.insideScene = 1;
    device.device()->BeginScene();
}

void endScene(RenderDevice& device)
{
    device.device()->EndScene();
    device.insideScene = 0;
}

// Orders by material address so that items sharing a material become neighbours, then by item
// address to settle ties. The order says nothing about distance from the camera.
bool byMaterial(const FrameRenderer::BucketEntry& a, const FrameRenderer::BucketEntry& b)
{
    if (a.item->material != b.item->material) return a.item->material < b.item->material;
    return a.item < b.item;
}

// Two neighbouring sprites can share a draw call when everything bindQuad3D is given per sprite is
// equal: both textures, the blend mode and the flags.
bool sameBatch(const QueueSprite& a, const QueueSprite& b)
{
    return a.texture == b.texture && a.secondTexture == b.secondTexture && a.blendMode == b.blendMode &&
           a.flags == b.flags;
}

// The stencil rule of the opaque buckets: a changed value turns the stencil on
// (off for 0) and writes the value where the item draws.
void stencilFor(RenderDevice& device, uint32_t value, uint32_t& last)
{
    // The caller keeps last across its loop, starting at 0 with the stencil off. For the values 0,
    // 3, 3, 0 the device state is set twice: on at the first 3, off at the final 0.
    if (value == last) return;
    last = value;
    device.setStencil(value != 0, D3DCMP_ALWAYS, value, 255, D3DSTENCILOP_KEEP, D3DSTENCILOP_KEEP,
                      D3DSTENCILOP_REPLACE, 255);
}

void stencilOff(RenderDevice& device)
{
    device.setStencil(0, D3DCMP_ALWAYS, 0, 255, D3DSTENCILOP_KEEP, D3DSTENCILOP_KEEP, D3DSTENCILOP_KEEP, 255);
}

}  // namespace

// Only buckets 0 to 4 are sorted. Buckets 5 and 6 keep the order they were filled in, and
// renderColorPass draws them in that order.
void FrameRenderer::sortBucketsByMaterial()
{
    for (int k = 0; k < 5; ++k) std::sort(buckets[k].begin(), buckets[k].end(), byMaterial);
}

// Chooses the HDR target, prepares its background and runs the colour pass. It must come before
// renderLinesAndParticles and renderHdrToLdr, which both work on the targets->hdrTarget set here.
void FrameRenderer::renderColourPart()
{
    RenderDevice* device = renderDevice();
    if (!device || !device->device() || !targets || !queue) return;
    const RenderDeviceSettings& settings = settingsNow();
    sortBucketsByMaterial();
    // Without an HDR target the frame is drawn straight into the output; renderHdrToLdr recognises
    // that by the two pointers being equal and does nothing.
    if (targets->hdrColor) {
        targets->hdrTarget = targets->hdrColor;
        targets->hdrTargetFormat = uint32_t(settings.hdrFormat);
    } else {
        targets->hdrTarget = targets->output;
        targets->hdrTargetFormat = uint32_t(settings.ldrFormat);
    }
    if (!bindTargets(targets->depth, targets->hdrTarget)) return;
    // The bars beside a letterboxed picture stay black through the post effects.
    clearOutsidePicture(*device, viewport, width, height);
    setViewportOf(*device, viewport, width, height);
    // Depth writes are off from here on: the colour pass tests against depth that is already in
    // the buffer, and its EQUAL tests depend on those values staying as they are.
    device->setDepthWrite(0, 0);
    // A nonzero flag keeps the previous picture as the background. If the target is the output
    // itself, neither branch below runs and its contents are left as they are.
    const bool keepScreen = queue->frameFlags()[1] != 0;
    if (keepScreen && targets->hdrTarget != targets->output) {
        // The last picture comes back from the output under the new frame.
        device->copySurfaceToTexture(nullptr, targets->output->surfaceHandle() & ~uintptr_t(1),
                                     targets->screenLdr->textureHandle() & ~uintptr_t(1));
        device->setDepthTest(0, 0, D3DCMP_LESSEQUAL);
        if (bindScreenEffect(device->builtinEffects.ldrToHdr,
                             {{"TexHDRConfig", targetTextures.currentHdrConfig},
                              {"TexSrc", handleOf(targets->screenLdr)}},
                             {})) {
            // The last picture lies where this one goes.
            const float w = float(width), h = float(height);
            // Left, top, right and bottom of the picture in pixels; the whole target when no
            // viewport is set.
            const int32_t r[4] = {viewport ? viewport[0] : 0, viewport ? viewport[1] : 0,
                                  viewport ? viewport[2] : int32_t(width), viewport ? viewport[3] : int32_t(height)};
            beginScene(*device);
            // The half pixel lines texel centres up with pixel centres, which Direct3D 9 places
            // half a unit apart. For a picture from row 100 to 700 of 800, v runs from 100.5 / 800
            // to 700.5 / 800.
            drawFullScreenQuad(0.5f, {(r[0] + 0.5f) / w, (r[1] + 0.5f) / h}, {(r[2] + 0.5f) / w, (r[3] + 0.5f) / h});
            endScene(*device);
        }
    } else if (!keepScreen) {
        // Clears the colour alone; the depth already laid down has to survive for the tests of the
        // colour pass.
        device->clear(1, 0, 0, queue->clearColor(), 1.0f, 0);
    }
    // The background quad may have switched the depth test off, so it is set again before any item
    // is drawn.
    device->setDepthTest(1, 0, D3DCMP_LESSEQUAL);
    renderColorPass();
    device->setAlphaTest({0, 1.0f, D3DCMP_GREATER});
}

// Draws in a fixed order: deferred items and their combine, buckets 0 and 1, sprites, then buckets
// 3 to 6. On RGBM frames it also replaces targets->hdrTarget part way through, so later passes
// must read that pointer afresh and not keep an earlier copy.
void FrameRenderer::renderColorPass()
{
    RenderDevice* device = renderDevice();
    if (!device || !device->device() || !targets || !queue || !targets->hdrTarget) return;
    pass = 0;
    setViewportOf(*device, viewport, width, height);
    const float w = float(width), h = float(height);
    const int32_t r[4] = {viewport ? viewport[0] : 0, viewport ? viewport[1] : 0,
                          viewport ? viewport[2] : int32_t(width), viewport ? viewport[3] : int32_t(height)};

    if (!buckets[2].empty()) {
        // Deferred items write their unlit colour into "ScreenCopy" and mark their
        // pixels with stencil 0; the combine lights the marked pixels into the HDR target.
        device->setDepthTest(1, 0, D3DCMP_EQUAL);
        if (bindTargets(targets->depth, targets->screenCopy)) {
            // Binding a target makes the whole of it the viewport: the items' depth is
            // the picture's.
            setViewportOf(*device, viewport, width, height);
            // The stencil starts at 1 everywhere and items replace it with 0 where they draw, so
            // the combine's NOTEQUAL 1 test passes exactly on the covered pixels.
            device->clear(0, 0, 1, 0, 1.0f, 1);
            device->setStencil(1, D3DCMP_ALWAYS, 0, 255, D3DSTENCILOP_KEEP, D3DSTENCILOP_KEEP, D3DSTENCILOP_REPLACE,
                               255);
            beginScene(*device);
            for (const BucketEntry& e : buckets[2]) {
                cullByTwoSided(*device, *e.item);
                drawWithMaterial(*e.item);
            }
            endScene(*device);
        }
        device->setDepthTest(0, 0, D3DCMP_LESSEQUAL);
        // The combine samples screenCopy, so that must stop being the render target first. The
        // same depth surface is bound again because its stencil holds the marks.
        bindTargets(targets->depth, targets->hdrTarget);
        setViewportOf(*device, viewport, width, height);
        device->setAlphaTest({0, 1.0f, D3DCMP_GREATER});
        device->setStencil(1, D3DCMP_NOTEQUAL, 1, 255, D3DSTENCILOP_KEEP, D3DSTENCILOP_KEEP, D3DSTENCILOP_KEEP, 255);
        device->setCullMode(2);
        if (bindDeferredCombine(handleOf(targets->screenCopy))) {
            // The tiles cover the viewport (the picture) and read the picture's texels.
            const Ozra::float4 uv{r[0] / w + 0.5f / w, r[1] / h + 0.5f / h, r[2] / w + 0.5f / w, r[3] / h + 0.5f / h};
            beginScene(*device);
            drawTiledQuad({0, 0, 1, 1}, uv, 16, 12);
            endScene(*device);
        }
        // The combine's stencil test must not reach the buckets below; stencilFor also assumes
        // that the stencil is off when lastStencil starts at 0.
        stencilOff(*device);
        device->setDepthTest(1, 0, D3DCMP_LESSEQUAL);
    } else {
        // With no deferred items nothing needs marking, so the stencil just goes to 0 before
        // buckets 0 and 1 write their own values.
        device->clear(0, 0, 1, 0, 1.0f, 0);
    }

    beginScene(*device);
    // Shared by both loops below, so a value carried from the last item of bucket 0 to the first
    // of bucket 1 does not set the state again.
    uint32_t lastStencil = 0;
    for (const BucketEntry& e : buckets[0]) {
        stencilFor(*device, stencilValue(*e.item), lastStencil);
        cullByTwoSided(*device, *e.item);
        drawWithMaterial(*e.item);
    }
    // Bucket 1 is matched against the stored depth: its items show only where their own surface
    // was already laid down.
    device->setDepthTest(1, 0, D3DCMP_EQUAL);
    for (const BucketEntry& e : buckets[1]) {
        stencilFor(*device, stencilValue(*e.item), lastStencil);
        cullByTwoSided(*device, *e.item);
        drawWithMaterial(*e.item);
    }
    // Turned off so that sprites and later buckets do not overwrite the values bucket 4 is about
    // to compare with.
    stencilOff(*device);
    // What follows was not all laid into the depth: it is tested, not matched.
    device->setDepthTest(1, 0, D3DCMP_LESSEQUAL);
    // drawSprites opens no scene of its own and relies on the one begun above. A flag mask of 0
    // lets every sprite of the bucket through.
    if (!spriteBuckets[0].empty() || !spriteBuckets[1].empty()) {
        device->setCullMode(2);
        drawSprites(0, width, height, 0, false, false);
        drawSprites(1, width, height, 0, false, false);
    }

    // The texture refracting items sample. Normally it is filled by a copy just before the first
    // such item; copied records that it already holds a picture.
    RenderTarget* refraction = targets->screenCopy;
    bool copied = false;
    if (targets->colorFp16 && targets->hdrColor) {
        // RGBM frames: the transparent buckets go into a float copy of the picture.
        endScene(*device);
        bindTargets(targets->depth, targets->colorFp16);
        device->setDepthTest(0, 0, D3DCMP_LESSEQUAL);
        setViewportOf(*device, viewport, width, height);
        device->setAlphaTest({0, 1.0f, D3DCMP_GREATER});
        // The decoded picture must replace what the float target held, so blending is off for this
        // quad.
        device->setBlend(kBlendOff);
        device->setCullMode(2);
        if (bindScreenEffect(device->builtinEffects.decodeRgbm, {{"TexSrc", handleOf(targets->hdrColor)}}, {})) {
            beginScene(*device);
            drawFullScreenQuad(0.5f, {r[0] / w + 0.5f / w, r[1] / h + 0.5f / h},
                               {r[2] / w + 0.5f / w, r[3] / h + 0.5f / h});
            endScene(*device);
        }
        device->setDepthTest(1, 0, D3DCMP_LESSEQUAL);
        // From here lines, particles and the final mapping work on the float copy. hdrColor still
        // holds the picture from before the transparent buckets, so it serves as the refraction
        // source and no further copy is made.
        targets->hdrTarget = targets->colorFp16;
        targets->hdrTargetFormat = kFormatA16B16G16R16F;
        refraction = targets->hdrColor;
        copied = true;
        beginScene(*device);
    }

    for (const BucketEntry& e : buckets[3]) {
        cullByTwoSided(*device, *e.item);
        drawWithMaterial(*e.item);
    }
    if (!buckets[4].empty()) {
        device->setCullMode(0);
        // Both trackers start out matching the device: cull mode 0, depth test on, stencil off.
        // State is then touched only when an item differs from the one before.
        bool inside = false;
        uint32_t previousStencil = 0;
        const Ozra::float3 eye = queue->view().frustum.position;
        for (const BucketEntry& e : buckets[4]) {
            const bool now = cameraInside(eye, e.item->world);
            if (now != inside) {
                inside = now;
                // With the camera inside an item, the faces that normally show it lie behind the
                // viewer. The item is then drawn with the other cull mode and without a depth
                // test, which could reject its far faces behind scenery.
                device->setDepthTest(inside ? 0 : 1, 0, D3DCMP_LESSEQUAL);
                device->setCullMode(inside ? 1 : 0);
            }
            const uint32_t value = stencilValue(*e.item);
            if (value != previousStencil) {
                previousStencil = value;
                // The stencil is only compared here, not written: an item with value 3 colours
                // pixels where the stencil holds 3, while value 0 switches the test off and draws
                // everywhere.
                device->setStencil(value != 0, D3DCMP_EQUAL, value, 255, D3DSTENCILOP_KEEP, D3DSTENCILOP_KEEP,
                                   D3DSTENCILOP_KEEP, 255);
            }
            drawWithMaterial(*e.item);
        }
        stencilOff(*device);
        // The last item may have been drawn from inside, with the depth test off. The cull mode
        // needs no reset, since the next loop sets it for each item.
        device->setDepthTest(1, 0, D3DCMP_LESSEQUAL);
    }
    for (int k : {5, 6})
        for (const BucketEntry& e : buckets[k]) {
            cullByTwoSided(*device, *e.item);
            const Material* m = materialOf(*e.item);
            // The copy is made at most once per pass, so a refracting item does not show
            // refracting items drawn before it. An item without a material never triggers it.
            if (m && m->drawMode == Material::DuDv && !copied) {
                // Refracting items read the picture as it was before the first of them.
                device->copySurfaceToTexture(nullptr, targets->hdrTarget->surfaceHandle() & ~uintptr_t(1),
                                             refraction->textureHandle() & ~uintptr_t(1));
                copied = true;
            }
            drawWithMaterial(*e.item, e.item->color, handleOf(refraction));
        }
    endScene(*device);
    device->setBlend(kBlendOff);
    device->setCullMode(0);
}

// Draws one sprite bucket from vertices already in the queue's sprite buffer; only indices are
// written here. The caller must have a scene open and the depth test set. A bad bucket number, an
// empty bucket or a missing buffer draws nothing.
void FrameRenderer::drawSprites(int spriteBucket, uint32_t targetWidth, uint32_t targetHeight, uint32_t flagMask,
                                bool gbufferVariant, bool halfResVariant)
{
    RenderDevice* device = renderDevice();
    if (!device || !device->device() || !queue || spriteBucket < 0 || spriteBucket >= kBuckets) return;
    const std::vector<SpriteEntry>& bucket = spriteBuckets[spriteBucket];
    DynamicIndexBuffer* indices = RenderQueue::sharedIndexBuffer();
    DynamicVertexBuffer* vertices = queue->spriteBuffer();
    if (bucket.empty() || !indices || !vertices || !vertices->buffer || !indices->buffer) return;
    VertexDeclaration* declaration = device->findVertexDeclaration(RenderQueue::kSpriteFormat);
    if (!declaration) return;
    // Counts the vertices of all queued sprites, not just this bucket's, because the indices may
    // point anywhere in the shared vertex buffer.
    const uint32_t vertexCount = uint32_t(queue->sprites().size() * 4);

    device->setCullMode(2);
    device->setAlphaTest({0, 1.0f, D3DCMP_GREATER});
    device->setVertexDeclaration(declaration);
    device->setStreamSource(0, vertices, 0, sizeof(SpriteVertex));
    device->setIndexBuffer(indices);
    // chunk[i] is the sprite whose six indices start at i * 6, which lets the batching loop
    // compare sprites after the index buffer is unlocked.
    const QueueSprite* chunk[kSpritesPerChunk];  // in the bucket
    int32_t drawn = 0;
    size_t next = 0;
    while (next < bucket.size()) {
        uint32_t count = 0;
        // Discarding gives every chunk fresh memory, so draws already issued keep reading their
        // own indices. If the lock fails, the remaining sprites are skipped but the state below is
        // still restored.
        auto* out = static_cast<uint32_t*>(indices->lock(D3DLOCK_DISCARD));
        if (!out) break;
        for (; next < bucket.size() && count < kSpritesPerChunk; ++next) {
            const QueueSprite* sprite = &bucket[next].sprite;
            // A sprite needs all bits of the mask: with mask 6, flags 7 pass and flags 2 do not. A
            // skipped sprite takes no place in the chunk.
            if ((sprite->flags & flagMask) != flagMask) continue;
            // The sprite's index in the queue selects its four vertices: index 7 gives v = 28 and
            // the triangles 28, 29, 30 and 28, 30, 31.
            const uint32_t v = bucket[next].index * 4;
            uint32_t* q = out + size_t(count) * 6;
            q[0] = v, q[1] = v + 1, q[2] = v + 2, q[3] = v, q[4] = v + 2, q[5] = v + 3;
            chunk[count++] = sprite;
        }
        indices->unlock();
        // Only neighbours are merged, which keeps the bucket's order for blending. Sprites of
        // kinds A A B B A take three draws; the second has begin 2 and end 4, so it starts at
        // index 12 and has 4 triangles.
        for (uint32_t begin = 0; begin < count;) {
            uint32_t end = begin + 1;
            while (end < count && sameBatch(*chunk[begin], *chunk[end])) ++end;
            const QueueSprite& s = *chunk[begin];
            // Sprite records name their textures; the program samples their handles.
            if (bindQuad3D(textureHandle(reinterpret_cast<IRenderTexture*>(s.texture)),
                           textureHandle(reinterpret_cast<IRenderTexture*>(s.secondTexture)), targetWidth,
                           targetHeight, int32_t(s.blendMode), s.flags, gbufferVariant, halfResVariant)) {
                device->device()->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, vertexCount, begin * 6,
                                                       (end - begin) * 2);
                // Counts sprites whose program could be bound; a batch that fails to bind is
                // passed over and the loop goes on.
                drawn += int32_t(end - begin);
            }
            begin = end;
        }
    }
    device->setBlend(kBlendOff);
    device->setCullMode(0);
    statAdd(renderStats().particles, drawn);
}

// Draws the queued lines whose bits under mask equal flags exactly: with mask 20 and flags 0, a
// line with flags 3 is taken and one with 16 is not. It opens its own scene, so it must be called
// outside one.
void FrameRenderer::drawLines(uint32_t mask, uint32_t flags, const RenderView& view)
{
    RenderDevice* device = renderDevice();
    if (!device || !device->device() || !queue) return;
    // Bit 4 of flags asks for lines that show through the scene, so it turns the depth test off.
    device->setDepthTest((flags & 4) ? 0 : 1, 0, D3DCMP_LESSEQUAL);
    device->setDepthWrite(0, 0);
    stencilOff(*device);
    device->setCullMode(2);
    device->setColorWriteMask(0xF);
    std::vector<LineVertex> points;
    for (const QueueLine& line : queue->lines())
        if ((line.flags & mask) == flags) {
            points.push_back({line.a, line.colorA});
            points.push_back({line.b, line.colorB});
        }
    VertexDeclaration* declaration = device->findVertexDeclaration(kLineFormat);
    if (points.empty() || !declaration || !bindLines(view.depthViewProjection)) return;
    beginScene(*device);
    device->setVertexDeclaration(declaration);
    device->drawUP(D3DPT_LINELIST, uint32_t(points.size() / 2), points.data(), sizeof(LineVertex));
    endScene(*device);
}

// Selects lines as drawLines does, but turns each into two triangles that the program widens. It
// too opens its own scene.
void FrameRenderer::drawThickLines(uint32_t mask, uint32_t flags, const RenderView& view)
{
    RenderDevice* device = renderDevice();
    if (!device || !device->device() || !queue) return;
    std::vector<ThickLineVertex> vertices;
    for (const QueueLine& line : queue->lines()) {
        if ((line.flags & mask) != flags) continue;
        const Ozra::float3 d = line.b - line.a;
        // The triangles are a-, a+, b- and b+, b-, a+, where the sign is the side. The direction
        // is the plain difference b - a, not normalised, so its length is the line's length.
        const ThickLineVertex quad[6] = {{line.a, line.colorA, -1, d}, {line.a, line.colorA, 1, d},
                                         {line.b, line.colorB, -1, d}, {line.b, line.colorB, 1, d},
                                         {line.b, line.colorB, -1, d}, {line.a, line.colorA, 1, d}};
        vertices.insert(vertices.end(), quad, quad + 6);
    }
    // Unlike thin lines, thick lines that are depth tested also write depth.
    const uint8_t testDepth = (flags & 4) ? 0 : 1;
    device->setDepthTest(testDepth, 0, D3DCMP_LESSEQUAL);
    device->setDepthWrite(testDepth, 0);
    stencilOff(*device);
    device->setCullMode(2);
    device->setColorWriteMask(0xF);
    VertexDeclaration* declaration = device->findVertexDeclaration(kThickLineFormat);
    (void)view;  // the fat-line program reads the queue's main view
    if (vertices.empty() || !declaration || !bindFatLine()) return;
    beginScene(*device);
    device->setVertexDeclaration(declaration);
    device->drawUP(D3DPT_TRIANGLELIST, uint32_t(vertices.size() / 3), vertices.data(), sizeof(ThickLineVertex));
    endScene(*device);
    device->setDepthWrite(0, 0);
}

// Adds lines, then particles, to the target the colour pass left in targets->hdrTarget;
// renderHdrToLdr has to come after it.
void FrameRenderer::renderLinesAndParticles()
{
    RenderDevice* device = renderDevice();
    if (!device || !device->device() || !targets || !queue || !targets->hdrTarget) return;
    const RenderDeviceSettings& settings = settingsNow();
    if (!bindTargets(targets->depth, targets->hdrTarget)) return;
    setViewportOf(*device, viewport, width, height);
    device->setDepthTest(1, 0, D3DCMP_LESSEQUAL);
    device->setDepthWrite(0, 0);
    // Mask 20 covers bits 4 and 16. Lines with neither are drawn thin, lines with 16 alone are
    // drawn thick, and lines with bit 4 are left out of both calls.
    drawLines(20, 0, queue->view());
    drawThickLines(20, 16, queue->view());

    if (settings.halfResolutionParticles) {
        // The half-size particles ("Particles", drawn after the light pass) over the picture.
        const bool hdr = targets->hdrTarget == targets->hdrColor;
        const uintptr_t particles = handleOf(targets->particles);
        bool bound;
        if (hdr) {
            // RGBM texels cannot be mixed by the blend unit, so the program is given the picture
            // as TexDst and writes the finished result with blending off.
            const bool rgbm = settings.hdrMode == 2;
            bound = bindScreenEffect(device->builtinEffects.particlesToHdr,
                                     {{"TexHDRConfig", targetTextures.currentHdrConfig},
                                      {"TexSrc", particles},
                                      {"TexDst", rgbm ? handleOf(targets->hdrTarget) : 0}},
                                     {});
            device->setBlend(rgbm ? kBlendOff : kParticleBlend);
        } else {
            bound = bindTexturedEffect(device->builtinEffects.copy, particles, {1, 1, 1, 1},
                                       kSamplerPoint * 16 + kAddressClamp);
            device->setBlend(kParticleBlend);
        }
        device->setDepthTest(1, 0, D3DCMP_LESSEQUAL);
        device->setDepthWrite(0, 0);
        if (bound) {
            const float w = float(width), h = float(height);
            const int32_t* hv = halfViewport;
            // halfViewport is in half-size pixels, so it is divided by half the size: at width
            // 1280 a right edge of 640 gives 1. The half-pixel shift is still that of the
            // full-size target being drawn into.
            const float hw = w / 2, hh = h / 2;
            beginScene(*device);
            drawFullScreenQuad(0.5f, {hv[0] / hw + 0.5f / w, hv[1] / hh + 0.5f / h},
                               {hv[2] / hw + 0.5f / w, hv[3] / hh + 0.5f / h});
            endScene(*device);
        }
        device->setBlend(kBlendOff);
        device->setAlphaTest({0, 1.0f, D3DCMP_GREATER});
        // The particles are already in the picture, so the full-size sprites below must not be
        // drawn as well.
        return;
    }
    if (settings.nativeDepth && sceneDepth_) {
        // Particles are tested against the scene's own depth here; binding resets the viewport to
        // the whole target, so the picture's is set again.
        bindTargets(sceneDepth_, targets->hdrTarget);
        setViewportOf(*device, viewport, width, height);
    }
    device->setCullMode(2);
    // Depth writes may still be on after drawThickLines, and particles must not hide one another
    // through the depth buffer.
    device->setDepthWrite(0, 0);
    beginScene(*device);
    drawSprites(5, width, height, 0, false, false);
    endScene(*device);
}

// Maps the HDR picture into the output. When the frame was already drawn there, or the mapping has
// been done once, the pointers are equal and the call does nothing.
void FrameRenderer::renderHdrToLdr()
{
    RenderDevice* device = renderDevice();
    if (!device || !device->device() || !targets || !targets->hdrTarget || targets->hdrTarget == targets->output)
        return;
    if (!bindTargets(targets->depth, targets->output)) return;
    device->setBlend(kBlendOff);
    device->setDepthTest(0, 0, D3DCMP_LESSEQUAL);
    if (bindScreenEffect(device->builtinEffects.hdrToLdr,
                         {{"TexHDRConfig", targetTextures.currentHdrConfig}, {"TexSrc", handleOf(targets->hdrTarget)}},
                         {})) {
        const float w = float(width), h = float(height);
        device->setCullMode(2);
        beginScene(*device);
        // Covers the whole target and not just the picture, so the bars beside it are carried over
        // too; no viewport is set after the bind for that reason.
        drawFullScreenQuad(0.5f, {0.5f / w, 0.5f / h}, {1 + 0.5f / w, 1 + 0.5f / h});
        endScene(*device);
    }
    // Later passes that draw into hdrTarget now land in the output, and a second call returns at
    // the top.
    targets->hdrTarget = targets->output;
    targets->hdrTargetFormat = uint32_t(settingsNow().ldrFormat);
}

// Binds the effect and reports whether that worked; nothing is drawn, so the caller still has to
// issue the quad when the result is true.
bool FrameRenderer::applyTexturedEffect(BuiltinEffect& effect, uintptr_t texture, const Ozra::float4& vector,
                                        uint32_t samplerMode)
{
    return bindTexturedEffect(effect, texture, vector, samplerMode);
}

}  // namespace Ozra_render
