// The 2D overlay of the frame: the queue's 2D quads on top of the picture, in
// the order they were added, joined into triangle strips of equal state.
#include "engine/render/pipeline/frame_renderer.h"

#include "engine/render/material.h"
#include "engine/render/render_device.h"
#include "engine/render/render_window.h"

namespace Ozra_render {

using namespace plat::d3d;

namespace {

// A batch takes the next record while its strip holds at most this many
// vertices, so a strip has at most 252.
constexpr size_t kJoinLimit = 246;
constexpr uint32_t kFormatA8R8G8B8 = 1;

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
        v.x -= dx;
        v.y -= dy;
        return v;
    };
    if (!strip.empty()) {
        const SpriteVertex last = strip.back();
        strip.push_back(last);
        strip.push_back(moved(0));
    }
    for (int corner : {0, 1, 3, 2}) strip.push_back(moved(corner));
}

// The 2D program of a plain record: "_Tex1" with a second texture, "_DUDV"
// for blend kind 6; its textures and the blending of the kind. False when the
// variant has no program.
bool bindQuad2D(RenderDevice& device, const Quad2DRecord& record)
{
    const uint32_t kind = record.flags & Quad2DRecord::kBlendMask;
    const uint32_t variant = (record.second ? 1u : 0u) | (kind == 6 ? 2u : 0u);
    ShaderProgram* program = device.builtinEffects.shader2d.get(variant);
    if (!program || !program->vertexShader || !program->pixelShader || !program->constants) return false;
    device.applyLightBlend(program, textureHandle(reinterpret_cast<IRenderTexture*>(record.first)),
                           textureHandle(reinterpret_cast<IRenderTexture*>(record.second)), int32_t(kind));
    return true;
}

}  // namespace

void FrameRenderer::drawOverlay2D(const int32_t* rect)
{
    RenderDevice* device = renderDevice();
    if (!device || !queue || !targets || queue->quads2D().empty()) return;
    const uint32_t outputWidth = width, outputHeight = height;
    if (!outputWidth || !outputHeight) return;
    const std::vector<Quad2DRecord>& records = queue->quads2D();

    // Into the output, over the final viewport (the whole output without one).
    if (!bindTargets(targets->depth, targets->output)) return;
    if (rect && rect[2] > rect[0] && rect[3] > rect[1]) device->setViewport({rect[0], rect[1], rect[2], rect[3]}, 0, 1);
    else device->setViewport({0, 0, int32_t(outputWidth), int32_t(outputHeight)}, 0, 1);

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
    bool screenCopied = false;
    for (size_t i = 0; i < records.size(); ++i) {
        overlayStrip_.clear();
        appendRecord(overlayStrip_, records[i], dx, dy);
        while (i + 1 < records.size() && sameState(records[i], records[i + 1]) &&
               overlayStrip_.size() <= kJoinLimit)
            appendRecord(overlayStrip_, records[++i], dx, dy);

        const Quad2DRecord& record = records[i];
        bool bound = false;
        if (record.flags & Quad2DRecord::kDepthTested) {
            // Lens-flare quads wait for the flare visibility pass; none are drawn yet.
        } else if (record.flags & Quad2DRecord::kMaterial) {
            auto* material = dynamic_cast<Material*>(reinterpret_cast<IRenderMaterial*>(record.first));
            if (material && material->drawMode == Material::DuDv && !screenCopied) {
                // A material that distorts the screen reads a copy of it, made once per overlay.
                if (!overlayScreenCopy_ || overlayScreenCopy_->width() != outputWidth ||
                    overlayScreenCopy_->height() != outputHeight)
                    overlayScreenCopy_ = std::make_unique<RenderTexture>(
                        kTexture2D, kFormatA8R8G8B8, kTextureRenderTarget, outputWidth, outputHeight, "ScreenCopy");
                device->copySurfaceToTexture(nullptr, targets->output->surfaceHandle() & ~uintptr_t(1),
                                             reinterpret_cast<uintptr_t>(overlayScreenCopy_->deviceTexture()));
                screenCopied = true;
            }
            const uintptr_t screen = overlayScreenCopy_ ? textureHandle(overlayScreenCopy_.get()) : 0;
            bound = material && material->apply(Ozra::float3x4::identity(), {1, 1, 1, 1}, {}, record.overrides,
                                                {1, 1, 1, 1}, nullptr, screen);
        } else {
            bound = bindQuad2D(*device, record);
        }
        if (!bound) continue;
        device->setVertexDeclaration(declaration);
        device->drawUP(D3DPT_TRIANGLESTRIP, uint32_t(overlayStrip_.size() - 2), overlayStrip_.data(),
                       sizeof(SpriteVertex));
    }

    device->device()->EndScene();
    device->insideScene = 0;
    device->setBlend(lightBlendState(0));
    pass = 0;
}

}  // namespace Ozra_render
