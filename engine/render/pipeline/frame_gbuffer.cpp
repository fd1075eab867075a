// The G-buffer pass of the deferred frame: normals into "Normal" and view
// depth into "FloatDepth" (without native depth), with the primary depth and
// the items' stencil values.
#include <algorithm>

#include "engine/render/pipeline/frame_items.h"
#include "engine/render/pipeline/frame_renderer.h"
#include "engine/render/pipeline/pass_bindings.h"
#include "engine/render/pipeline/screen_quads.h"
#include "engine/render/device/render_device.h"
#include "engine/render/materials/render_mesh.h"

namespace Ozra_render {

using namespace plat::d3d;
using namespace frame_items;

// Prepares what renderGBuffer relies on: the pass number, blending off, cleared targets and their
// binding. On false the targets may be unbound or only partly prepared, so renderGBuffer should
// not follow.
bool FrameRenderer::beginGBuffer()
{
    RenderDevice* device = renderDevice();
    if (!device || !device->device() || !targets || !queue) return false;
    const Ozra::float3x4& camera = queue->view().view;
    // The determinant of the view's 3 x 3 part, expanded along its first row. A rotation gives 1;
    // flipping one axis, as in diag(-1, 1, 1), gives -1, and such a view reverses the winding of
    // triangles.
    const float det = camera.m[0] * (camera.m[5] * camera.m[10] - camera.m[6] * camera.m[9]) -
                      camera.m[1] * (camera.m[4] * camera.m[10] - camera.m[6] * camera.m[8]) +
                      camera.m[2] * (camera.m[4] * camera.m[9] - camera.m[5] * camera.m[8]);
    device->mirrored = det < 0 ? 1 : 0;
    pass = 1;
    device->setBlend({0, 0, 1, 0, 1, 0});
    if (!bindTargets(targets->depth, targets->normal, targets->floatDepth)) return false;
    // The whole output, not the picture rectangle: the clear must also reach the pixels outside
    // it.
    device->setViewport({0, 0, int32_t(width), int32_t(height)}, 0, 1);
    device->setColorWriteMask(0xF);
    device->clear(1, 1, 1, 0, 1.0f, 0);
    if (targets->floatDepth) {
        // Where nothing is drawn the depth reads as the far distance.
        if (!bindTargets(nullptr, targets->floatDepth)) return false;
        device->insideScene = 1;
        device->device()->BeginScene();
        device->setDepthTest(0, 0, D3DCMP_LESSEQUAL);
        device->setDepthWrite(0, 0);
        const float far = queue->view().frustum.farDistance;
        // A quad is used because a packed clear colour holds only 0 to 1 per channel, while a far
        // distance may be 1000. The float target is bound alone so that the fill leaves the
        // normals as cleared.
        drawFullScreenFill({far, far, far, far});
        device->device()->EndScene();
        device->insideScene = 0;
        if (!bindTargets(targets->depth, targets->normal, targets->floatDepth)) return false;
    }
    return true;
}

// Call it after beginGBuffer has succeeded, since it draws into the targets bound there. The order
// matters: the opaque items lay down the depth and stencil that the decals and volumes are then
// tested against.
void FrameRenderer::renderGBuffer()
{
    RenderDevice* device = renderDevice();
    if (!device || !device->device() || !targets || !queue) return;
    setViewportOf(*device, viewport, width, height);
    device->setDepthTest(1, 0, D3DCMP_LESSEQUAL);
    device->setDepthWrite(1, 0);
    device->insideScene = 1;
    device->device()->BeginScene();

    // Opaque and alpha-tested items write their stencil value where it changes.
    uint32_t lastStencil = 0;
    // Remembers whether any stencil state was set, so that a frame with values of 0 alone skips
    // the final stencil clear.
    bool stencilWritten = false;
    for (int k : {0, 1})
        for (const BucketEntry& e : buckets[k]) {
            const uint32_t value = stencilValue(*e.item);
            // The stencil was cleared to 0, so leading items with value 0 need no write. For the
            // values 0, 0, 3, 3, 0 the state is set twice, at the third item and at the fifth.
            if (value != lastStencil) {
                lastStencil = value;
                device->setStencil(1, D3DCMP_ALWAYS, value, 255, D3DSTENCILOP_KEEP, D3DSTENCILOP_KEEP,
                                   D3DSTENCILOP_REPLACE, 255);
                stencilWritten = true;
            }
            device->setCullMode(twoSided(*e.item) ? 2 : 0);
            drawGBufferItem(*e.item);
        }
    // Bucket 2 draws with the stencil off, so its pixels keep the value written by what lies
    // beneath.
    device->setStencil(0, D3DCMP_ALWAYS, 0, 255, D3DSTENCILOP_KEEP, D3DSTENCILOP_KEEP, D3DSTENCILOP_KEEP, 255);
    for (const BucketEntry& e : buckets[2]) {
        device->setCullMode(twoSided(*e.item) ? 2 : 0);
        drawGBufferItem(*e.item);
    }
    // Sprites flagged for it (flag bit 0) lay their depth and normals down too.
    if (!spriteBuckets[0].empty() || !spriteBuckets[1].empty()) {
        drawSprites(0, width, height, 1, true, false);
        drawSprites(1, width, height, 1, true, false);
    }

    // Decals and volumes add normals only.
    device->setColorWriteMask(7);
    // Decals and volumes leave the depth as it is, so later ones are still tested against the
    // solid scene.
    device->setDepthWrite(0, 0);
    if (targets->floatDepth && (!buckets[3].empty() || !buckets[4].empty())) {
        // The float depth is unbound so that these items cannot overwrite the view depth. Direct3D
        // 9 resets the viewport when a render target is set, so it is set again.
        bindTargets(targets->depth, targets->normal);
        setViewportOf(*device, viewport, width, height);
    }
    for (const BucketEntry& e : buckets[3]) {
        device->setCullMode(twoSided(*e.item) ? 2 : 0);
        drawGBufferItem(*e.item);
    }
    if (!buckets[4].empty()) {
        // A volume the camera is inside draws its back faces without the depth test.
        bool inside = false;
        // Matches the disabled stencil left above, so leading volumes with value 0 need no state
        // change.
        uint32_t previousStencil = 0;
        const Ozra::float3 eye = queue->view().frustum.position;
        device->setDepthTest(1, 0, D3DCMP_LESSEQUAL);
        device->setCullMode(0);
        for (const BucketEntry& e : buckets[4]) {
            // With unit axes a volume counts as entered within a distance of sqrt(3.2), about
            // 1.79. The states change only when the answer differs from the previous volume's.
            const bool now = cameraInside(eye, e.item->world);
            if (now != inside) {
                inside = now;
                device->setDepthTest(inside ? 0 : 1, 0, D3DCMP_LESSEQUAL);
                device->setCullMode(inside ? 1 : 0);
            }
            const uint32_t value = stencilValue(*e.item);
            if (value != previousStencil) {
                previousStencil = value;
                // A volume with value 5 touches only the pixels that opaque items marked 5; value
                // 0 turns the test off, and the volume draws on all of them.
                device->setStencil(value != 0, D3DCMP_EQUAL, value, 255, D3DSTENCILOP_KEEP, D3DSTENCILOP_KEEP,
                                   D3DSTENCILOP_KEEP, 255);
            }
            drawGBufferItem(*e.item);
        }
        device->setDepthTest(1, 0, D3DCMP_LESSEQUAL);
    }

    device->device()->EndScene();
    device->insideScene = 0;
    device->setStencil(0, D3DCMP_ALWAYS, 0, 255, D3DSTENCILOP_KEEP, D3DSTENCILOP_KEEP, D3DSTENCILOP_KEEP, 255);
    // The light pass starts from a stencil of 0 everywhere.
    if (stencilWritten) device->clear(0, 0, 1, 0, 1.0f, 0);
    // Gives alpha writes back, which the decals and volumes had switched off.
    device->setColorWriteMask(0xF);
}

}  // namespace Ozra_render
