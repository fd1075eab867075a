// The 2D overlay of the frame: the lens flares' visibility, then the queue's 2D
// quads on top of the picture, in the order they were added, joined into
// triangle strips of equal state.
#include <cstdint>

#include "engine/render/pipeline/frame_items.h"
#include "engine/render/pipeline/frame_renderer.h"
#include "engine/render/pipeline/pass_bindings.h"
#include "engineslowlevel/corelib/common/log.h"

#include "engine/render/materials/material.h"
#include "engine/render/device/render_device.h"
#include "engine/render/device/render_window.h"

namespace Ozra_render {

using namespace plat::d3d;
using frame_items::handleOf;

namespace {

// A batch takes the next record while its strip holds at most this many
// vertices, so a strip has at most 252.
constexpr size_t kJoinLimit = 246;

// Decides whether two records can share one draw. The overrides are compared by address and
// length, not by content, so equal values stored in two places do not join. The vertices may
// differ, since they go into the strip.
bool sameState(const Quad2DRecord& a, const Quad2DRecord& b)
{
    return a.first == b.first && a.second == b.second && a.flags == b.flags && a.point.x == b.point.x &&
           a.point.y == b.point.y && a.point.z == b.point.z && a.overrides.data() == b.overrides.data() &&
           a.overrides.size() == b.overrides.size();
}

// Appends a record's corners in strip order 1, 2, 4, 3, each moved by (dx, dy).
// A record after another first repeats the strip's last vertex and its own
// first one: the two degenerate triangles that join them.
void appendRecord(std::vector<SpriteVertex>& strip, const Quad2DRecord& record, float dx, float dy)
{
    auto moved = [&](int corner) {
        SpriteVertex v = record.vertices[corner];
        // The offset is subtracted, so a positive dx or dy moves the corner towards smaller
        // coordinates.
        v.x -= dx;
        v.y -= dy;
        return v;
    };
    // The first record adds 4 vertices and each later one 6, so the strip grows 4, 10, 16. The
    // count stays even, and each record starts with the same winding.
    if (!strip.empty()) {
        const SpriteVertex last = strip.back();
        strip.push_back(last);
        strip.push_back(moved(0));
    }
    for (int corner : {0, 1, 3, 2}) strip.push_back(moved(corner));
}

// The width of the visibility texture, and so the number of flare positions a frame can hold.
constexpr uint32_t kFlareTexels = 256;
constexpr VertexStreamPair kPointFormat[] = {{0, D3DDECLTYPE_FLOAT4}, {kStreamFormatEnd, 0}};

bool samePoint(const Ozra::float3& a, const Ozra::float3& b) { return a.x == b.x && a.y == b.y && a.z == b.z; }

}  // namespace

// Gives each run of flare quads with the same position one texel of the visibility texture, then
// draws one point per texel. It replaces the records' positions with texel coordinates in place,
// so it must run before renderOverlay2D, and only once on the same records.
void FrameRenderer::renderFlareVisibility()
{
    flaresOverLimit = 0;
    // SIZE_MAX means no limit was reached: no record index in renderOverlay2D gets that far.
    flareWalkEnd_ = SIZE_MAX;
    RenderDevice* device = renderDevice();
    if (!device || !device->device() || !queue || !targets) return;
    std::vector<Quad2DRecord>& records = queue->quads2DForFrame();
    const Ozra::float4x4& projection = queue->view().projection;
    flarePoints_.clear();
    Ozra::float3 previous{};
    for (size_t i = 0; i < records.size(); ++i) {
        Quad2DRecord& record = records[i];
        if (!(record.flags & Quad2DRecord::kDepthTested)) continue;
        // Only neighbours share a texel: positions A, A, B, A take three. The comparison uses the
        // saved original, because the record's own point has been overwritten by then.
        if (flarePoints_.empty() || !samePoint(record.point, previous)) {
            // The walk stops at the first new position past the last texel. Records from there on
            // keep their original points and are left out of the overlay.
            if (flarePoints_.size() == kFlareTexels) {
                flareWalkEnd_ = i;
                break;
            }
            previous = record.point;
            const Ozra::float3& p = record.point;
            const float* m = projection.m;
            const float x = m[0] * p.x + m[1] * p.y + m[2] * p.z + m[3];
            const float y = m[4] * p.x + m[5] * p.y + m[6] * p.z + m[7];
            const float w = m[12] * p.x + m[13] * p.y + m[14] * p.z + m[15];
            // A w of 0 would divide by zero; instead the point lands in the middle of the screen,
            // at (0.5, 0.5).
            const float iw = w != 0 ? 1 / w : 0.0f;
            // x names the texel: the fourth position gets 3 / 256 = 0.01171875. y and z are the
            // position in texture coordinates, with y turned to run downwards, and w is the
            // distance in front of the camera.
            flarePoints_.push_back({float(flarePoints_.size()) / kFlareTexels, 0.5f + 0.5f * x * iw,
                                    0.5f - 0.5f * y * iw, -p.z});
        }
        // Every quad of the run gets the same coordinate, so sameState can still join them, while
        // quads of another texel stay apart.
        record.point = {flarePoints_.back().x, 0, 0};
    }
    if (flareWalkEnd_ != SIZE_MAX) {
        for (size_t i = flareWalkEnd_; i < records.size(); ++i)
            if (records[i].flags & Quad2DRecord::kDepthTested) ++flaresOverLimit;
        Ozra::debugPrintf("Frame renderer: %u lens-flare quads past %u distinct positions are not drawn",
                          flaresOverLimit, kFlareTexels);
    }
    if (flarePoints_.empty()) return;

    // Created when a frame first has flares and kept for later frames.
    if (!flareVisibility)
        flareVisibility = std::make_unique<RenderTarget>(kFlareTexels, 1, D3DFMT_R32F, "Flare visibility", 0);
    VertexDeclaration* declaration = device->findVertexDeclaration(kPointFormat);
    if (!declaration || !bindTargets(nullptr, flareVisibility.get())) return;
    device->setViewport({0, 0, int32_t(kFlareTexels), 1}, 0, 1);
    device->setDepthTest(0, 0, D3DCMP_LESSEQUAL);
    device->setDepthWrite(0, 0);
    device->setStencil(0, D3DCMP_ALWAYS, 0, 0xFF, D3DSTENCILOP_KEEP, D3DSTENCILOP_KEEP, D3DSTENCILOP_KEEP, 0xFF);
    device->setCullMode(2);
    device->setColorWriteMask(0xF);
    device->setBlend(lightBlendState(0));
    if (!bindFlareVisibility()) return;
    device->device()->BeginScene();
    device->insideScene = 1;
    device->setVertexDeclaration(declaration);
    // One point for each texel in use, 16 bytes apart as kPointFormat describes. The rest of the
    // texture is not written, and no record refers to it.
    device->drawUP(D3DPT_POINTLIST, uint32_t(flarePoints_.size()), flarePoints_.data(), sizeof(Ozra::float4));
    device->device()->EndScene();
    device->insideScene = 0;
}

// Draws the queue's lines over the scene viewport, then its 2D quads over the final one. Records
// are batched only with their neighbours, which keeps the order they were added in and so the way
// they blend over each other.
void FrameRenderer::renderOverlay2D()
{
    RenderDevice* device = renderDevice();
    if (!device || !device->device() || !queue || !targets) return;
    const uint32_t outputWidth = width, outputHeight = height;
    if (!outputWidth || !outputHeight) return;
    const std::vector<Quad2DRecord>& records = queue->quads2D();

    // Lines drawn on top of everything, into the output over the viewport.
    if (!bindTargets(targets->depth, targets->output)) return;
    // A missing or empty rectangle falls back to the whole output.
    auto setRect = [&](const int32_t* rect) {
        if (rect && rect[2] > rect[0] && rect[3] > rect[1]) device->setViewport({rect[0], rect[1], rect[2], rect[3]}, 0, 1);
        else device->setViewport({0, 0, int32_t(outputWidth), int32_t(outputHeight)}, 0, 1);
    };
    setRect(viewport);
    device->setDepthTest(1, 0, D3DCMP_LESSEQUAL);
    device->setDepthWrite(0, 0);
    drawLines(4, 4, queue->view());
    setRect(finalViewport);
    // Nothing but the lines to draw: this leaves before the pass number changes.
    if (records.empty()) return;

    pass = 7;
    VertexDeclaration* declaration = device->findVertexDeclaration(RenderQueue::kSpriteFormat);
    device->setDepthTest(0, 0, D3DCMP_LESSEQUAL);
    device->setDepthWrite(0, 0);
    device->setStencil(0, D3DCMP_ALWAYS, 0, 0xFF, D3DSTENCILOP_KEEP, D3DSTENCILOP_KEEP, D3DSTENCILOP_KEEP, 0xFF);
    device->setCullMode(2);
    device->setColorWriteMask(0xF);
    device->device()->BeginScene();
    device->insideScene = 1;

    // Direct3D samples pixel centres at whole coordinates: half a pixel up and left.
    const float dx = 0.5f / float(outputWidth), dy = 0.5f / float(outputHeight);
    const RenderView& view = queue->view();
    // A far distance of 0 is replaced by 1, since the flare depth below is divided by it.
    const float farDistance = view.frustum.farDistance != 0 ? view.frustum.farDistance : 1.0f;
    bool screenCopied = false;
    for (size_t i = 0; i < records.size(); ++i) {
        overlayStrip_.clear();
        appendRecord(overlayStrip_, records[i], dx, dy);
        // The limit is tested before a record is added: a strip of 244 vertices still takes one
        // and ends at 250, and 250 takes no more. The inner step moves i, so the outer loop goes
        // on after the batch.
        while (i + 1 < records.size() && sameState(records[i], records[i + 1]) &&
               overlayStrip_.size() <= kJoinLimit)
            appendRecord(overlayStrip_, records[++i], dx, dy);

        // This is the last record of the batch; it can speak for the others because sameState held
        // between neighbours.
        const Quad2DRecord& record = records[i];
        const uint32_t kind = record.flags & Quad2DRecord::kBlendMask;
        auto* second = reinterpret_cast<IRenderTexture*>(record.second);
        // Quads that distort the screen read a copy of it, made once per overlay.
        auto copyScreen = [&] {
            // The copy holds what was drawn before the first quad that needed it. Later distorting
            // quads read that same copy, without the quads drawn since.
            if (screenCopied) return;
            device->copySurfaceToTexture(nullptr, targets->output->surfaceHandle() & ~uintptr_t(1),
                                         targets->screenCopy->textureHandle() & ~uintptr_t(1));
            screenCopied = true;
        };
        // The copy is made before the program is bound. Material quads decide for themselves
        // further down, by their draw mode.
        if (kind == 6 && !(record.flags & Quad2DRecord::kMaterial)) copyScreen();
        bool bound = false;
        if (record.flags & Quad2DRecord::kDepthTested) {
            // Lens-flare quads past the visibility pass's texels have no visibility: left out.
            if (i >= flareWalkEnd_) continue;
            // Here record.point is already the texel coordinate written by renderFlareVisibility,
            // not a position.
            if (flareVisibility && !flarePoints_.empty()) {
                bound = bindQuad2DDepthTested(record, second, kind, record.point, handleOf(flareVisibility.get()));
            } else {
                // No visibility pass: the point's screen position against the scene's depth.
                const Ozra::float3& p = record.point;
                // Here the record still holds its view-space point, so it is projected as in
                // renderFlareVisibility. The depth is a fraction of the far distance: z = -50 with
                // a far distance of 1000 gives 0.05.
                const float* m = view.projection.m;
                const float x = m[0] * p.x + m[1] * p.y + m[2] * p.z + m[3];
                const float y = m[4] * p.x + m[5] * p.y + m[6] * p.z + m[7];
                const float w = m[12] * p.x + m[13] * p.y + m[14] * p.z + m[15];
                const float iw = w != 0 ? 1 / w : 0.0f;
                bound = bindQuad2DDepthTested(record, second, kind,
                                              {0.5f + 0.5f * x * iw, 0.5f - 0.5f * y * iw, -p.z / farDistance}, 0);
            }
        } else if (record.flags & Quad2DRecord::kMaterial) {
            // For material quads the first field holds a material pointer. If it is null or of
            // another type the cast gives null, and the batch is skipped.
            auto* material = dynamic_cast<Material*>(reinterpret_cast<IRenderMaterial*>(record.first));
            if (material && material->drawMode == Material::DuDv) copyScreen();
            bound = material && material->apply(Ozra::float3x4::identity(), {1, 1, 1, 1}, {}, record.overrides,
                                                {1, 1, 1, 1}, nullptr, handleOf(targets->screenCopy));
        } else {
            bound = bindQuad2D(record, second, kind);
        }
        // A batch without a program is dropped, and the loop goes on with the next one.
        if (!bound) continue;
        device->setVertexDeclaration(declaration);
        // A strip of n vertices makes n - 2 triangles: two joined quads have 10 vertices and 8
        // triangles, those at the join having no area.
        device->drawUP(D3DPT_TRIANGLESTRIP, uint32_t(overlayStrip_.size() - 2), overlayStrip_.data(),
                       sizeof(SpriteVertex));
    }

    device->device()->EndScene();
    device->insideScene = 0;
    // The blend state and the pass number go back, so that the last quad's settings do not reach
    // later drawing.
    device->setBlend(lightBlendState(0));
    pass = 0;
}

}  // namespace Ozra_render
