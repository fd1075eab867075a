// The forward frame (renderForward): the queue's objects drawn with their
// materials straight into the output, reading a white light buffer (full
// light); with no depth laid down before this pass the opaque buckets write
// depth themselves.
#include <algorithm>
#include <cmath>

#include "engine/render/pipeline/frame_items.h"
#include "engine/render/pipeline/frame_renderer.h"
#include "engine/render/device/render_device.h"
#include "engine/render/materials/render_mesh.h"

namespace Ozra_render {

using namespace plat::d3d;
using namespace frame_items;

namespace {

void drawItem(const QueueMeshItem& item) { drawWithMaterial(item); }

}  // namespace

void FrameRenderer::drawColourPass(const int32_t* rect)
{
    RenderDevice* device = renderDevice();
    if (!device || !device->device() || !targets || !queue) return;
    // Buckets 0 to 4 in material order; the transparent ones stay far to near.
    sortBucketsByMaterial();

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
        const bool now = cameraInside(eye, e.item->world);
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
