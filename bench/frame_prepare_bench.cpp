// The frame renderer's preparation of a queue against a plain loop doing the
// same work: 2,000 draw items over all eight kinds and 100,000 sprites (half of
// them blended) on the null device; the anchor computes the same keys and
// std::sorts the same (key, pointer) pairs.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <random>
#include <vector>

#include "bench/bench_device.h"
#include "engine/render/materials/material.h"
#include "engine/render/pipeline/frame_renderer.h"
#include "engine/render/materials/render_mesh.h"
#include "engine/render/queue/render_queue.h"

using namespace Ozra_render;

namespace {

constexpr int kItems = 2000;
constexpr int kSprites = 100000;

// The queue that both benchmarks read. The items point at the materials and the mesh held here, so
// the scene must stay in place as long as the queue is used.
struct Scene {
    std::unique_ptr<RenderQueue> queue;
    Material materials[8];
    RenderMesh mesh;

    explicit Scene(RenderDevice&)
    {
        // One material per kind (see RenderQueue::itemKind).
        const int32_t modes[8] = {0, 5, 5, 2, 2, 1, 3, 0};
        // Kinds that share a draw mode differ only by a flag: the two with mode 5 by Deferred, the
        // two with mode 2 by Volumetric, the two with mode 0 by AmbientBox.
        const uint32_t flags[8] = {0, 0, MaterialFlags::Deferred, 0, MaterialFlags::Volumetric, 0, 0,
                                   MaterialFlags::AmbientBox};
        for (int k = 0; k < 8; ++k) {
            materials[k].drawMode = modes[k];
            materials[k].flags = flags[k];
        }
        queue = std::make_unique<RenderQueue>(uint32_t(kSprites + 16));
        Ozra::float3x4 view;
        Ozra::float4x4::lookAt(view, {0, -50, 20}, {0, 0, 0}, {0, 0, 1});
        Ozra::float4x4 projection;
        Ozra::float4x4::perspective(projection, 1.0f, 1.5f, 0.5f, 500.0f);
        queue->setCamera(view, projection, nullptr);
        // A fixed seed gives the same places on each run, so timings can be compared.
        std::mt19937 random(34);
        std::uniform_real_distribution<float> place(-100.0f, 100.0f);
        for (int i = 0; i < kItems; ++i) {
            // Values in braces are evaluated from left to right, which fixes the order of the
            // random draws. The translation lands in elements 3, 7 and 11, where the plain loop
            // reads it.
            const Ozra::float3x4 world{{1, 0, 0, place(random), 0, 1, 0, place(random), 0, 0, 1, place(random)}};
            // Taking the materials in turn gives 250 items to each of the eight.
            queue->addMesh(world, &mesh, 0, &materials[i % 8], {}, {1, 1, 1, 1}, nullptr, 2);
        }
        queue->open();
        for (int i = 0; i < kSprites; ++i) {
            // Odd sprites get a blend mode from 1 to 3, even ones 0, and every fourth sprite also
            // gets flag 8. Sprite 4 has blend 0 and flag 8, sprite 5 has blend 3, sprite 6 has
            // neither. That makes 50,000 blended, 25,000 flagged and 25,000 plain sprites.
            const uint32_t blend = i % 2 ? 1 + uint32_t(i % 3) : 0, spriteFlags = i % 4 == 0 ? 8 : 0;
            queue->addBillboard(1, blend, spriteFlags,
                                BillboardDesc{{1, 1, 1, 1}, {place(random), place(random), place(random)},
                                              {0, 0, 1, 1}, {1, 0}, 1, 1});
        }
        queue->close();
    }
};

// The scene is built on the first call only and never deleted; later calls return it whatever
// device they pass.
Scene* scene(RenderDevice& device)
{
    static Scene* made = new Scene(device);
    return made;
}

void BM_PrepareQueue(benchmark::State& state)
{
    const ozra_bench::NullDeviceScope device;
    if (!device) return state.SkipWithError("no null device");
    Scene* s = scene(*device.device());
    FrameRenderer frame;
    for (auto _ : state) {
        // The renderer lives outside the loop and prepares the same unchanged queue each time.
        frame.prepareQueue(s->queue.get());
        benchmark::DoNotOptimize(frame.buckets[0].data());
        benchmark::DoNotOptimize(frame.spriteBuckets[5].data());
    }
    state.counters["sprites"] = double(frame.spriteBuckets[5].size());
}

// The same keys and sorts in a plain loop, into vectors kept from one iteration to the next.
void BM_PrepareQueuePlainSort(benchmark::State& state)
{
    const ozra_bench::NullDeviceScope device;
    if (!device) return state.SkipWithError("no null device");
    Scene* s = scene(*device.device());
    using Entry = std::pair<float, const QueueMeshItem*>;
    // Each entry pairs a sort key with a pointer into the queue, which stays valid because the
    // queue is not changed during the loop.
    std::vector<Entry> buckets[8];
    std::vector<const QueueSprite*> sprites[8];
    for (auto _ : state) {
        const RenderQueue& q = *s->queue;
        for (auto& b : buckets) b.clear();
        for (auto& b : sprites) b.clear();
        const Ozra::float3 eye = q.view().frustum.position;
        for (const QueueMeshItem& item : q.items()) {
            const float dx = eye.x - item.world.m[3], dy = eye.y - item.world.m[7], dz = eye.z - item.world.m[11];
            const float d2 = dx * dx + dy * dy + dz * dz;
            // Squared distance orders like distance, without a square root. Kinds 5 and 6 get it
            // negated, so an ascending sort puts the farthest first: 4 and 9 become -4 and -9, and
            // -9 leads.
            buckets[item.kind].push_back({item.kind == 5 || item.kind == 6 ? -d2 : d2, &item});
        }
        // The other three kinds keep their queue order. Equal keys fall back to comparing the
        // pointers.
        for (int k : {0, 1, 2, 5, 6}) std::sort(buckets[k].begin(), buckets[k].end());
        // A blend mode decides before flag 8 does, so each sprite goes into exactly one bucket.
        for (const QueueSprite& sprite : q.sprites())
            sprites[sprite.blendMode ? 5 : (sprite.flags & 8) ? 1 : 0].push_back(&sprite);
        // Larger keys come first, and the address settles ties so that the order is the same each
        // time.
        std::sort(sprites[5].begin(), sprites[5].end(), [](const QueueSprite* a, const QueueSprite* b) {
            return a->key != b->key ? a->key > b->key : a < b;
        });
        benchmark::DoNotOptimize(buckets[0].data());
        benchmark::DoNotOptimize(sprites[5].data());
    }
    // Reports the blended sprites, 50,000 here, to set beside the other benchmark's count.
    state.counters["sprites"] = double(sprites[5].size());
}

BENCHMARK(BM_PrepareQueue)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PrepareQueuePlainSort)->Unit(benchmark::kMicrosecond);

}  // namespace
