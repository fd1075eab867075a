// Shadow casters: gathering one shadow view's casters into buckets by kind,
// front to back from the light, and drawing them into a shadow map.
#include <algorithm>
#include <cstring>

#include "engine/render/pipeline/light_shaders.h"
#include "engine/render/pipeline/render_target.h"
#include "engine/render/pipeline/shadow_maps.h"
#include "engine/render/device/render_device.h"
#include "engine/render/materials/render_mesh.h"
#include "engine/render/queue/render_queue.h"

namespace Ozra_render {

using namespace plat::d3d;

namespace {

// Far along the sun's light, on the side it comes from.
constexpr float kSunReferenceDistance = 100000.0f;

// Direct3D 9 takes float render states as the raw bits in an integer: 4.0f is passed as
// 0x40800000, not as 4. Copying the bytes avoids the undefined behaviour of a pointer cast.
uint32_t floatBits(float f)
{
    uint32_t bits;
    std::memcpy(&bits, &f, sizeof bits);
    return bits;
}

}  // namespace

CasterBuckets& casterBuckets()
{
    thread_local CasterBuckets buckets;
    return buckets;
}

// The entries point at the light's own items instead of copying them, so the buckets must be used
// before those casters are cleared.
void CasterBuckets::collect(const QueueLightEntry& light, int viewIndex)
{
    // Emptying comes before the index check, so a view index out of range leaves no casters of an
    // earlier view behind.
    for (std::vector<Entry>& bucket : buckets) bucket.clear();
    // A shift of a 32-bit value by a negative count, or by 32 or more, is undefined.
    if (viewIndex < 0 || viewIndex >= 32) return;
    // For a directional light secondPoint is used as the direction: one shining along (0, -1, 0)
    // is sorted from (0, 100000, 0).
    const LightDesc& desc = light.desc;
    // A sun's casters are sorted from the side the light comes from (it shines along its direction).
    const Ozra::float3 reference =
        desc.directional ? Ozra::normalizeSafe(desc.secondPoint) * -kSunReferenceDistance : desc.position;
    const uint32_t bit = 1u << viewIndex;
    light.casters.forEach([&](const QueueShadowCaster& caster) {
        const int kind = caster.item.kind;
        if (!(caster.viewBits & bit) || kind < 0 || kind > 2) return;
        const Ozra::float3 d = caster.item.world.translation() - reference;
        // The squared distance sorts the same as the distance and saves a square root.
        buckets[kind].push_back({Ozra::dot(d, d), &caster.item});
    });
    // A stable sort keeps casters at equal distance in the order they were added.
    for (int k = 0; k <= 2; ++k)
        std::stable_sort(buckets[k].begin(), buckets[k].end(),
                         [](const Entry& a, const Entry& b) { return a.key < b.key; });
}

// Collects the view's casters, binds the depth surface alone, and draws bucket after bucket. Cull
// mode, colour mask and depth bias are reset at the end even when the bind fails; depth write,
// stencil, depth test and viewport keep the values set here, so the next pass must set its own.
void renderShadowMap(const QueueLightEntry& light, const ShadowMapEntry& entry, const RenderView& view,
                     int viewIndex, uint32_t casterBits, const ViewportRect* viewport)
{
    RenderDevice* device = renderDevice();
    if (!device || !device->device() || !entry.usable()) return;
    device->setDepthWrite(1, 0);
    device->setStencil(0, D3DCMP_ALWAYS, 0, 255, D3DSTENCILOP_KEEP, D3DSTENCILOP_KEEP, D3DSTENCILOP_KEEP, 255);
    device->setDepthBias(floatBits(kShadowDepthBias), floatBits(kShadowSlopeBias));
    CasterBuckets& buckets = casterBuckets();
    buckets.collect(light, viewIndex);

    if (bindTargets(entry.surface, nullptr)) {
        // The order matters: Direct3D 9 resets the viewport when render target 0 is set, and its
        // clear reaches only the current viewport, so one atlas cell is cleared without wiping the
        // others.
        if (viewport) device->setViewport(*viewport, 0, 1);
        else device->setViewport({0, 0, int32_t(entry.width), int32_t(entry.height)}, 0, 1);
        device->setColorWriteMask(0);
        device->clear(0, 1, 1, 0, 1.0f, 0);
        device->setDepthTest(1, 0, D3DCMP_LESSEQUAL);
        device->insideScene = 1;
        device->device()->BeginScene();
        for (int k = 0; k <= 2; ++k)
            for (const CasterBuckets::Entry& e : buckets.buckets[k]) {
                const QueueMeshItem& item = *e.item;
                auto* material = dynamic_cast<Material*>(item.material);
                auto* mesh = dynamic_cast<RenderMesh*>(item.mesh);
                if (!mesh) continue;
                // A caster without a material is treated as one-sided; bindShadowCaster is then
                // handed the null material.
                device->setCullMode(material && (material->flags & MaterialFlags::TwoSided) ? 2 : 0);
                if (bindShadowCaster(mesh->passFeatures.words[1], material, view, item,
                                     {mesh->scale, mesh->inverseScale, 0, 0}, item.skin, casterBits))
                    mesh->drawSubset(uint32_t(item.subset));
            }
        // The loop skips casters with continue and never returns, so each BeginScene meets its
        // EndScene and insideScene goes back to 0.
        device->device()->EndScene();
        device->insideScene = 0;
    }
    device->setCullMode(0);
    device->setColorWriteMask(0xF);
    device->setDepthBias(0, 0);
}

}  // namespace Ozra_render
