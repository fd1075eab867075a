// The preparation of the frame's queue: draw items into buckets by kind,
// sprites into their buckets, the key light, and the device state every pass
// starts from.
#include <algorithm>
#include <cmath>

#include "engine/render/pipeline/frame_renderer.h"
#include "engine/render/device/render_device.h"

namespace Ozra_render {

using namespace plat::d3d;

namespace {

// Comparators as function objects, so that the sorts call them inline.
struct ByKey {
    bool operator()(const FrameRenderer::BucketEntry& a, const FrameRenderer::BucketEntry& b) const
    {
        // Equal keys fall back to the item's address. That makes the order total, so std::sort,
        // which is not stable, has no ties to shuffle.
        return a.key != b.key ? a.key < b.key : a.item < b.item;
    }
};

struct FartherSprite {
    bool operator()(const FrameRenderer::SpriteEntry& a, const FrameRenderer::SpriteEntry& b) const
    {
        return a.sprite.key != b.sprite.key ? a.sprite.key > b.sprite.key : a.index < b.index;
    }
};

float colourLengthSquared(const LightDesc& light)
{
    // The square root is left out because the values are only compared: (1, 0, 0) gives 1 and
    // (0.6, 0.6, 0.6) gives 1.08, so the grey light wins.
    return light.color.x * light.color.x + light.color.y * light.color.y + light.color.z * light.color.z;
}

}  // namespace

void FrameRenderer::prepareQueue(IRenderQueue* frameQueue)
{
    nextFrameStamp();
    // A queue of another class becomes null here, and the three steps below then only empty their
    // results. They need no device, so they run before the device check.
    queue = dynamic_cast<RenderQueue*>(frameQueue);
    sortBuckets();
    sortSprites();
    chooseKeyLight();
    stencilRef = 2;

    RenderDevice* device = renderDevice();
    if (!device || !device->device()) return;
    device->setBlend({0, 0, 1, 0, 1, 0});
    device->setAlphaTest({0, 1.0f, D3DCMP_GREATER});
    device->mirrored = 0;
    device->setCullMode(0);
}

void FrameRenderer::sortBuckets()
{
    // Clearing comes before the null check because the entries point at queue items, and last
    // frame's pointers must not outlive their queue.
    for (std::vector<BucketEntry>& bucket : buckets) bucket.clear();
    if (!queue) return;
    const float t = queue->time();
    timeValues = {t, std::sin(t), std::cos(t), 1.0f};
    const Ozra::float3 eye = queue->view().frustum.position;
    for (const QueueMeshItem& item : queue->items()) {
        // The kind indexes the bucket array, so anything outside 0 to 7 is dropped.
        if (item.kind < 0 || item.kind >= kBuckets) continue;
        const float dx = eye.x - item.world.m[3], dy = eye.y - item.world.m[7], dz = eye.z - item.world.m[11];
        const float d2 = dx * dx + dy * dy + dz * dz;
        // Negating the key turns one ascending sort into far-to-near. At distances 3 and 5, kind 0
        // gets keys 9 and 25 and draws the nearer first, while kind 5 gets -9 and -25 and draws
        // the farther first.
        buckets[item.kind].push_back({item.kind == 5 || item.kind == 6 ? -d2 : d2, &item});
    }
    // Buckets 3, 4 and 7 keep the order of the queue.
    for (int k : {0, 1, 2, 5, 6}) std::sort(buckets[k].begin(), buckets[k].end(), ByKey{});
}

void FrameRenderer::sortSprites()
{
    for (std::vector<SpriteEntry>& bucket : spriteBuckets) bucket.clear();
    if (!queue) return;
    const std::vector<QueueSprite>& sprites = queue->sprites();
    for (size_t i = 0; i < sprites.size(); ++i) {
        const QueueSprite& sprite = sprites[i];
        // Blending is tested first, so a blended sprite with flag 8 still lands in bucket 5.
        // Unblended, flags 8 gives bucket 1 and flags 4 gives bucket 0.
        const int bucket = sprite.blendMode != 0 ? 5 : (sprite.flags & 8) ? 1 : 0;
        spriteBuckets[bucket].push_back({sprite, uint32_t(i)});
    }
    std::sort(spriteBuckets[5].begin(), spriteBuckets[5].end(), FartherSprite{});
}

// The brightest light flagged as a key light; the first of equals, never a black one.
void FrameRenderer::chooseKeyLight()
{
    keyLight = nullptr;
    if (!queue) return;
    float brightest = 0;
    const auto& lights = queue->lights();
    for (size_t i = 0; i < lights.size(); ++i) {
        const QueueLightEntry& entry = lights[i];
        if (!entry.desc.directional) continue;
        const float length = colourLengthSquared(entry.desc);
        if (length > brightest) {
            brightest = length;
            // This points at the queue's own entry, so it holds only while the queue's lights stay
            // in place.
            keyLight = &entry.desc;
        }
    }
}

}  // namespace Ozra_render
