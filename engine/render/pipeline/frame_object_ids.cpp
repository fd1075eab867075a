// The object-ID frame: every item drawn with its render id instead of its
// colour, into the output with the primary depth.
#include "engine/render/pipeline/frame_renderer.h"
#include "engine/render/pipeline/pass_bindings.h"
#include "engine/render/device/render_device.h"
#include "engine/render/materials/render_mesh.h"

namespace Ozra_render {

using namespace plat::d3d;

namespace {

// The value drawn for an item: its render id (the item flags carry id x 256 + 2)
// in the red channel, alpha 1; the cleared background stays 0.
Ozra::float4 objectIdValue(const QueueMeshItem& item) { return {float(item.flags >> 8) / 255.0f, 0, 0, 1}; }

void drawIdItem(RenderDevice& device, const QueueMeshItem& item)
{
    const auto* material = dynamic_cast<const Material*>(item.material);
    auto* mesh = dynamic_cast<RenderMesh*>(item.mesh);
    if (!mesh) return;
    device.setCullMode(material && (material->flags & MaterialFlags::TwoSided) ? 2 : 0);
    const Ozra::float4 modelScale{mesh->scale, mesh->inverseScale, 0, 0};
    if (bindObjectIdMaterial(mesh->passFeatures.words[0], objectIdValue(item), material, item.world, modelScale,
                             item.skin))
        mesh->drawSubset(uint32_t(item.subset));
}

}  // namespace

void FrameRenderer::renderObjectIds()
{
    RenderDevice* device = renderDevice();
    if (skipped_ || !targets || !queue || !device || !device->device()) return;
    if (!bindTargets(targets->depth, targets->output)) return;
    device->setViewport({0, 0, int32_t(width), int32_t(height)}, 0, 1);
    device->setDepthTest(1, 0, D3DCMP_LESSEQUAL);
    device->setDepthWrite(1, 0);
    device->setStencil(0, D3DCMP_ALWAYS, 0, 255, D3DSTENCILOP_KEEP, D3DSTENCILOP_KEEP, D3DSTENCILOP_KEEP, 255);
    device->setColorWriteMask(0xF);
    device->setCullMode(2);
    device->setBlend({0, 0, 1, 0, 1, 0});
    device->clear(1, 1, 1, 0, 1.0f, 0);
    device->insideScene = 1;
    device->device()->BeginScene();

    pass = 0;
    for (const BucketEntry& e : buckets[0]) drawIdItem(*device, *e.item);
    device->setAlphaTest({1, 0.5f, D3DCMP_GREATER});
    for (int k : {1, 2})
        for (const BucketEntry& e : buckets[k]) drawIdItem(*device, *e.item);
    device->setAlphaTest({0, 0.5f, D3DCMP_GREATER});
    for (int k : {3, 4})
        for (const BucketEntry& e : buckets[k]) drawIdItem(*device, *e.item);
    device->setDepthWrite(0, 0);
    for (int k : {5, 6})
        for (const BucketEntry& e : buckets[k]) drawIdItem(*device, *e.item);

    device->device()->EndScene();
    device->insideScene = 0;
    // Programs, textures and states go back to their defaults: the next frame
    // binds its programs anew and sets their per-frame values.
    device->resetState();
}

}  // namespace Ozra_render
