// The frame's sorting of draw items into buckets for the colour pass.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "engine/render/pipeline/frame_renderer.h"
#include "engine/render/materials/render_mesh.h"
#include "tests/support/null_device.h"

using namespace Ozra_render;

namespace {

struct ModeMaterial : Material {
    explicit ModeMaterial(int32_t mode) { drawMode = mode; }
};

using FrameColourPassTest = test_support::NullDeviceTest;

// Opaque kinds near to far, transparent ones far to near, decals in queue order; the
// frame's time values and device state come with the sort.
TEST_F(FrameColourPassTest, PrepareQueueSortsItemsIntoBucketsByKindAndDistance)
{
    RenderQueue q(16);
    q.setTime(2.0f, 1, 1.0f / 60);
    q.setCamera(Ozra::float3x4::identity(), Ozra::float4x4::identity(), nullptr);
    RenderMesh mesh;
    ModeMaterial solid(Material::Solid), alpha(Material::Alpha), decal(Material::Decal);
    struct Item {
        ModeMaterial* material;
        float x;  // distance from the camera at the origin
    };
    const Item items[] = {{&solid, 5}, {&alpha, 2}, {&decal, 7}, {&solid, -1}, {&alpha, -8}, {&decal, 3}, {&solid, 3}};
    for (const Item& item : items) {
        const Ozra::float3x4 world = {{1, 0, 0, item.x, 0, 1, 0, 0, 0, 0, 1, 0}};
        q.addMesh(world, &mesh, 0, item.material, {}, {1, 1, 1, 1}, nullptr, 2);
    }
    device->mirrored = 1;
    FrameRenderer frame;
    frame.prepareQueue(&q);

    auto xs = [&](int bucket) {
        std::vector<float> out;
        for (const FrameRenderer::BucketEntry& e : frame.buckets[bucket]) out.push_back(e.item->world(0, 3));
        return out;
    };
    EXPECT_EQ(xs(0), (std::vector<float>{-1, 3, 5}));
    EXPECT_EQ(xs(5), (std::vector<float>{-8, 2}));
    EXPECT_EQ(xs(3), (std::vector<float>{7, 3}));
    EXPECT_FLOAT_EQ(frame.buckets[5][0].key, -64.0f);
    for (int k : {1, 2, 4, 6, 7}) EXPECT_TRUE(frame.buckets[k].empty()) << k;
    EXPECT_FLOAT_EQ(frame.timeValues.y, std::sin(2.0f));
    EXPECT_FLOAT_EQ(frame.timeValues.z, std::cos(2.0f));
    EXPECT_EQ(device->mirrored, 0);

    // The next frame's queue replaces the buckets' content.
    RenderQueue empty(16);
    frame.prepareQueue(&empty);
    for (const auto& bucket : frame.buckets) EXPECT_TRUE(bucket.empty());
    frame.endFrame();
}

}  // namespace
