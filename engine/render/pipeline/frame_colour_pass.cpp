// The colour pass of the frame: the queue's objects drawn with their materials
// straight into the output. No light pass draws a light buffer yet, so the
// materials read a white one (full light), and with no depth laid down before
// this pass the opaque buckets write depth themselves.
#include <algorithm>
#include <cmath>

#include "engine/render/pipeline/frame_renderer.h"
#include "engine/render/render_device.h"
#include "engine/render/render_mesh.h"

namespace Ozra_render {

using namespace plat::d3d;

namespace {

float squaredDistance(const Ozra::float3& a, const Ozra::float3& b)
{
    const Ozra::float3 d = a - b;
    return d.x * d.x + d.y * d.y + d.z * d.z;
}

// The largest squared scale along the axes of a transform's rotation part.
float largestAxisScaleSquared(const Ozra::float3x4& m)
{
    float largest = 0;
    for (int column = 0; column < 3; ++column) {
        const float x = m.m[column], y = m.m[4 + column], z = m.m[8 + column];
        largest = std::max(largest, x * x + y * y + z * z);
    }
    return largest;
}

bool byMaterial(const FrameRenderer::BucketEntry& a, const FrameRenderer::BucketEntry& b)
{
    if (a.item->material != b.item->material) return a.item->material < b.item->material;
    return a.item < b.item;
}

Material* materialOf(const QueueMeshItem& item) { return dynamic_cast<Material*>(item.material); }

bool twoSided(const QueueMeshItem& item)
{
    const Material* m = materialOf(item);
    return m && (m->flags & MaterialFlags::TwoSided);
}

// Cull mode 2 (none) for a two-sided material, else 0.
void cullByTwoSided(RenderDevice& device, const QueueMeshItem& item) { device.setCullMode(twoSided(item) ? 2 : 0); }

// One item with its material; an item whose material has no program is skipped.
void drawItem(const QueueMeshItem& item)
{
    Material* material = materialOf(item);
    auto* mesh = dynamic_cast<RenderMesh*>(item.mesh);
    if (!material || !mesh) return;
    const Ozra::float4 modelScale{mesh->scale, mesh->inverseScale, 0, 0};
    if (material->apply(item.world, modelScale, mesh->passFeatures, item.overrides, item.color, item.skin, 0))
        mesh->drawSubset(uint32_t(item.subset));
}

}  // namespace

void FrameRenderer::drawColourPass(const int32_t* rect)
{
    RenderDevice* device = renderDevice();
    if (!device || !device->device() || !targets || !queue) return;
    // Buckets 0 to 4 in material order; the transparent ones stay far to near.
    for (int k = 0; k < 5; ++k) std::sort(buckets[k].begin(), buckets[k].end(), byMaterial);

    if (!fullLight_) {
        // Alpha 0: the light carries no specular term.
        const uint32_t white = 0x00FFFFFF;
        fullLight_.reset(createDynamicRenderTexture(kTexture2D, 1, kTextureWritable, 1, 1, "Full light"));
        fullLight_->upload(&white, 0);
    }
    if (!bindTargets(targets->depth, targets->output)) return;
    const uintptr_t light = targetTextures.light;
    targetTextures.light = reinterpret_cast<uintptr_t>(fullLight_->deviceTexture());
    pass = 0;

    if (rect && rect[2] > rect[0] && rect[3] > rect[1]) device->setViewport({rect[0], rect[1], rect[2], rect[3]}, 0, 1);
    device->setStencil(0, D3DCMP_ALWAYS, 0, 255, D3DSTENCILOP_KEEP, D3DSTENCILOP_KEEP, D3DSTENCILOP_KEEP, 255);
    device->setColorWriteMask(0xF);
    device->insideScene = 1;
    device->device()->BeginScene();

    // Opaque and alpha-tested items lay the depth down.
    device->setDepthTest(1, 0, D3DCMP_LESSEQUAL);
    device->setDepthWrite(1, 0);
    for (int k = 0; k < 3; ++k)
        for (const BucketEntry& e : buckets[k]) {
            const Material* m = materialOf(*e.item);
            device->setAlphaTest({uint8_t(k > 0 ? 1 : 0), m ? m->alphaReference : 0.0f, D3DCMP_GREATER});
            cullByTwoSided(*device, *e.item);
            drawItem(*e.item);
        }
    device->setAlphaTest({0, 1.0f, D3DCMP_GREATER});

    // Decals, volumes and the transparent buckets lie on what is drawn.
    device->setDepthWrite(0, 0);
    for (const BucketEntry& e : buckets[3]) {
        cullByTwoSided(*device, *e.item);
        drawItem(*e.item);
    }
    // A volume the camera is inside draws its back faces without the depth test.
    bool inside = false;
    const Ozra::float3 eye = queue->view().frustum.position;
    device->setCullMode(0);
    for (const BucketEntry& e : buckets[4]) {
        const bool now = 3.2f * largestAxisScaleSquared(e.item->world) >
                         squaredDistance(eye, e.item->world.translation());
        if (now != inside) {
            inside = now;
            device->setDepthTest(inside ? 0 : 1, 0, D3DCMP_LESSEQUAL);
            device->setCullMode(inside ? 1 : 0);
        }
        drawItem(*e.item);
    }
    device->setDepthTest(1, 0, D3DCMP_LESSEQUAL);
    for (int k : {5, 6})
        for (const BucketEntry& e : buckets[k]) {
            cullByTwoSided(*device, *e.item);
            drawItem(*e.item);
        }

    device->device()->EndScene();
    device->insideScene = 0;
    device->setBlend({0, 0, 1, 0, 1, 0});
    device->setDepthWrite(1, 0);
    device->setCullMode(0);
    targetTextures.light = light;
}

}  // namespace Ozra_render
