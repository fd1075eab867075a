/*
 * Fills render queues on the null device and reads back what they stored: mesh items, lights with
 * their shadow casters, skinned poses, 2D quads, sprites and per-frame settings. Records are
 * checked through the queue's accessors, while sprite corners are read from its vertex buffer. The
 * fixture first installs counting light lists, which the queues built afterwards pick up. Sprites
 * are taken between open() and close(), and the tests close the queue before locking the buffer to
 * read it. Several tests add the same sprite singly and in a batch, since both paths must give
 * equal results.
 */
#include "engine/render/queue/render_queue.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <cstring>
#include <iterator>
#include <vector>

#include "engine/render/device/gpu_objects.h"
#include "engine/render/queue/light_lists.h"
#include "engine/render/materials/render_mesh.h"
#include "tests/support/null_device.h"

using namespace Ozra_render;
using namespace plat::d3d;
using Ozra::float2;
using Ozra::float3;
using Ozra::float3x4;
using Ozra::float4;

namespace {

// Light lists that report three shadow views for every light and count the calls.
struct CountingLightLists : LightLists {
    // Static because the queue creates its own lists object through the creator, leaving the test
    // no instance to ask. The counts therefore carry over between tests unless SetUp zeroes them.
    static inline int added = 0;
    static inline int cleared = 0;
    void clear() override { ++cleared; }
    // Writes 6 views for a point light and 1 for any other type. The light test expects exactly
    // these numbers back through addLight's count, which shows that the queue hands the pointer
    // on.
    void addLight(RenderQueue*, QueueLightEntry* light, Ozra::ViewFrustum*, int32_t* viewCount) override
    {
        ++added;
        *viewCount = light->desc.type == LightDesc::kPoint ? 6 : 1;
    }
};

class RenderQueueTest : public test_support::NullDeviceTest {
protected:
    void SetUp() override
    {
        NullDeviceTest::SetUp();
        // Must be in place before a test constructs its queue, or that queue would not get the
        // counting lists.
        setLightListsCreator([]() -> std::unique_ptr<LightLists> { return std::make_unique<CountingLightLists>(); });
        CountingLightLists::added = CountingLightLists::cleared = 0;
    }
    void TearDown() override
    {
        // The tests' queues are locals of the test bodies, so they are already destroyed when the
        // creator is removed here.
        setLightListsCreator(nullptr);
        NullDeviceTest::TearDown();
    }
    // The four vertices of sprite i.
    static const SpriteVertex* spriteVertices(const RenderQueue& q, size_t i, std::vector<SpriteVertex>& copy)
    {
        // A sprite owns four consecutive vertices, so sprite 2 starts at vertex 8. The queue must
        // be closed first, because open() holds its own lock on this buffer.
        auto* base = static_cast<SpriteVertex*>(q.spriteBuffer()->lock(0));
        // Copied out because the locked pointer may not be used after unlock(). The returned
        // pointer belongs to the caller's vector and lasts until that vector changes.
        copy.assign(base + i * 4, base + i * 4 + 4);
        q.spriteBuffer()->unlock();
        return copy.data();
    }
};

// A material with a draw mode and flags, built from nothing.
struct TestMaterial : Material {
    TestMaterial(int32_t mode, uint32_t materialFlags)
    {
        // Set after the base constructor has run, so everything except these two fields keeps the
        // Material defaults.
        drawMode = mode;
        flags = materialFlags;
    }
};

TEST_F(RenderQueueTest, MeshItemsDropNearlyTransparentColoursAndTakeTheirKindFromTheMaterial)
{
    RenderQueue q(16);
    RenderMesh mesh;
    mesh.transform = {{1, 0, 0, 5, 0, 1, 0, 0, 0, 0, 1, 0}};
    float3x4 world = {{2, 0, 0, 1, 0, 2, 0, 0, 0, 0, 2, 0}};
    TestMaterial solid(0, 0);
    // An alpha of exactly 0.001 is already dropped, while 0.0011 just below is kept. The dropped
    // add returns 0, the same value as the index of the first stored item, so the return value
    // alone does not tell whether an item was stored.
    EXPECT_EQ(q.addMesh(world, &mesh, 0, &solid, {}, {1, 1, 1, 0.001f}, nullptr, 0x1234502), 0);
    EXPECT_TRUE(q.items().empty());
    EXPECT_EQ(q.addMesh(world, &mesh, 0, &solid, {}, {1, 1, 1, 0.0011f}, nullptr, 0x1234502), 0);
    EXPECT_EQ(q.addMesh(world, &mesh, 3, &solid, {}, {1, 1, 1, 1}, nullptr, 2), 1);
    ASSERT_EQ(q.items().size(), 2u);
    EXPECT_FLOAT_EQ(q.items()[0].world(0, 3), 11.0f);  // world x mesh: 2 * 5 + 1
    EXPECT_EQ(q.items()[0].flags, 0x4502);             // low 16 bits kept
    EXPECT_EQ(q.items()[1].subset, 3);

    struct Case {
        int32_t mode;
        uint32_t flags;
        int16_t kind;
    };
    // A flag changes the kind only together with the mode shown: Volumetric turns mode 2 from kind
    // 3 into 4, Deferred turns mode 5 from 1 into 2, and AmbientBox turns mode 1 from 5 into 7.
    // The unknown mode 9 falls back to kind 0.
    const Case cases[] = {
        {0, 0, 0},
        {1, 0, 5},
        {2, 0, 3},
        {2, MaterialFlags::Volumetric, 4},
        {3, 0, 6},
        {4, 0, 5},
        {5, 0, 1},
        {5, MaterialFlags::Deferred, 2},
        {6, 0, 5},
        {1, MaterialFlags::AmbientBox, 7},
        {9, 0, 0},
    };
    for (const Case& c : cases) {
        TestMaterial m(c.mode, c.flags);
        EXPECT_EQ(RenderQueue::itemKind(&m), c.kind) << c.mode << " " << c.flags;
    }
}

TEST_F(RenderQueueTest, LightsClampTheirConesAndTakeCastersOfKnownLightsOnly)
{
    RenderQueue q(16);
    LightDesc spot;
    spot.type = LightDesc::kSpot;
    // Both cones start beyond the limit: the outer one is cut to 3.1, then the inner one to 0.999
    // of that result, 3.0969. The inner limit thus depends on the outer cone being clamped first.
    spot.outerCone = 3.5f;
    spot.innerCone = 3.4f;
    Ozra::ViewFrustum views[6];
    int32_t count = -1;
    // Light numbers start at 1, so light 1 is lights()[0].
    EXPECT_EQ(q.addLight(spot, views, &count), 1);
    EXPECT_EQ(count, 1);
    EXPECT_FLOAT_EQ(q.lights()[0].desc.outerCone, 3.1f);
    EXPECT_FLOAT_EQ(q.lights()[0].desc.innerCone, 3.0969f);
    LightDesc point;
    point.type = LightDesc::kPoint;
    point.outerCone = 1.0f;
    point.innerCone = 2.0f;
    EXPECT_EQ(q.addLight(point, views, &count), 2);
    EXPECT_EQ(count, 6);
    // An inner cone wider than the outer one is pulled just inside it: 2.0 becomes 0.999 x 1.0.
    // The rule holds for point lights too.
    EXPECT_FLOAT_EQ(q.lights()[1].desc.innerCone, 0.999f);
    EXPECT_EQ(CountingLightLists::added, 2);

    RenderMesh mesh;
    TestMaterial casting(0, 0);
    TestMaterial noShadow(0, MaterialFlags::NoShadowCast);
    float3x4 world = float3x4::identity();
    // Two lights exist, so 0 and -1 lie below the valid numbers and 3 lies one past them; these
    // casters must be ignored without touching the light array.
    for (int32_t light : {0, 3, -1}) q.addShadowCaster(light, world, &mesh, 0, &casting, {}, {1, 1, 1, 1}, nullptr, 2, 1);
    q.addShadowCaster(1, world, &mesh, 0, &noShadow, {}, {1, 1, 1, 1}, nullptr, 2, 1);
    // Light 2 is lights()[1]. The mask 0x24 sets bits 2 and 5, and it must come back unchanged in
    // viewBits.
    q.addShadowCaster(2, world, &mesh, 1, &casting, {}, {1, 1, 1, 0}, nullptr, 2, 0x24);
    EXPECT_TRUE(q.lights()[0].casters.empty());
    ASSERT_EQ(q.lights()[1].casters.size(), 1u);
    EXPECT_EQ(q.lights()[1].casters[0].viewBits, 0x24u);  // colour not tested for casters
    EXPECT_EQ(q.lights()[1].casters[0].item.subset, 1);

    q.clear();
    EXPECT_EQ(q.lights().size(), 0u);
    // Exactly one call also means that constructing the queue does not clear the light lists.
    EXPECT_EQ(CountingLightLists::cleared, 1);
}

TEST_F(RenderQueueTest, SkinnedPosesGetPaletteSlotsWithTextureSkinning)
{
    RenderMesh mesh;
    TestMaterial m(0, 0);
    PoseBuffer a, b, assigned;
    // A slot other than -1 counts as taken: this pose must keep 9 and stay out of the queue's own
    // list.
    assigned.paletteSlot = 9;
    RenderQueue q(16, true);
    // Pose a is added twice but keeps slot 0 and is listed once, so four meshes leave two poses in
    // the list.
    for (PoseBuffer* p : {&a, &b, &a, &assigned}) q.addMesh(float3x4::identity(), &mesh, 0, &m, {}, {1, 1, 1, 1}, p, 2);
    EXPECT_EQ(a.paletteSlot, 0);
    EXPECT_EQ(b.paletteSlot, 1);
    EXPECT_EQ(assigned.paletteSlot, 9);
    EXPECT_EQ(q.skinnedPoses().size(), 2u);

    PoseBuffer c;
    RenderQueue plain(16);
    plain.addMesh(float3x4::identity(), &mesh, 0, &m, {}, {1, 1, 1, 1}, &c, 2);
    // Without the second constructor argument the pose is left at its initial -1.
    EXPECT_EQ(c.paletteSlot, -1);
    EXPECT_TRUE(plain.skinnedPoses().empty());
}

TEST_F(RenderQueueTest, QuadsWhollyOffScreenAreDropped)
{
    RenderQueue q(16);
    const float4 uv[4] = {{0, 0, 0, 0}, {1, 0, 1, 0}, {1, 1, 1, 1}, {0, 1, 0, 1}};
    const float4 colors[4] = {{1, 0, 0, 1}, {0, 1, 0, 1}, {0, 0, 1, 1}, {1, 1, 1, 0.5f}};
    struct Case {
        float2 corners[4];
        bool kept;
    };
    // A quad goes only when its four corners lie beyond the same screen edge. A corner at exactly
    // x = 0 still counts as on screen, and the last quad stays although each of its corners is
    // outside, because they lie on different sides.
    const Case cases[] = {
        {{{-0.5f, 0.2f}, {-0.1f, 0.2f}, {-0.1f, 0.4f}, {-0.5f, 0.4f}}, false},
        {{{-0.5f, 0.2f}, {0.0f, 0.2f}, {-0.1f, 0.4f}, {-0.5f, 0.4f}}, true},
        {{{0.2f, -0.5f}, {0.4f, -0.5f}, {0.4f, -0.1f}, {0.2f, -0.1f}}, false},
        {{{1.1f, 0.2f}, {1.5f, 0.2f}, {1.5f, 0.4f}, {1.1f, 0.4f}}, false},
        {{{0.2f, 1.1f}, {0.4f, 1.1f}, {0.4f, 1.5f}, {0.2f, 1.5f}}, false},
        {{{-1.0f, -1.0f}, {2.0f, -1.0f}, {2.0f, 2.0f}, {-1.0f, 2.0f}}, true},  // covers the screen
    };
    size_t expected = 0;
    for (const Case& c : cases) {
        q.addQuad2D(c.corners, 0.5f, uv, colors, 0x1000, 0, 2);
        if (c.kept) ++expected;
        EXPECT_EQ(q.quads2D().size(), expected) << c.corners[1].x;
    }
    // The first record comes from cases[1], as cases[0] was dropped.
    const Quad2DRecord& r = q.quads2D()[0];
    EXPECT_EQ(r.flags, 2u);
    EXPECT_EQ(r.first, 0x1000u);
    EXPECT_EQ(r.vertices[2].color, 0xFF0000FFu);
    // Colours are packed as ARGB bytes and truncated, not rounded: alpha 0.5 x 255 = 127.5 gives
    // 0x7F.
    EXPECT_EQ(r.vertices[3].color, 0x7FFFFFFFu);
    EXPECT_FLOAT_EQ(r.vertices[1].u2, 1.0f);
    EXPECT_FLOAT_EQ(r.vertices[1].z, 0.5f);

    Material m;
    q.addMaterialQuad2D(cases[1].corners, 0, uv, colors, &m, {});
    q.addDepthTestedQuad2D(cases[1].corners, 0, uv, colors, 0x2000, 0x3000, {1, 2, 3}, 3);
    // The loop kept two quads, so the material quad is record 2 and the depth-tested one record 3.
    // For a material quad, first holds the material's address instead of a texture word.
    EXPECT_EQ(q.quads2D()[2].flags, Quad2DRecord::kMaterial);
    EXPECT_EQ(q.quads2D()[2].first, reinterpret_cast<uintptr_t>(&m));
    // The queue adds its own bit to the caller's flags rather than replacing them.
    EXPECT_EQ(q.quads2D()[3].flags, 3u | Quad2DRecord::kDepthTested);
    EXPECT_FLOAT_EQ(q.quads2D()[3].point.z, 3.0f);
}

TEST_F(RenderQueueTest, SpriteCapacityDropsSinglesAtTheLimitAndBatchesThatReachIt)
{
    const uint32_t capacity = 100000;
    RenderQueue q(capacity);
    q.open();
    std::vector<QuadSpriteEntry> batch(capacity - 1);
    for (auto& e : batch) e = {{{1, 1, 1, 1}, {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}, {0, 0, 1, 1}}, 7, 0, 0};
    // The count is one more than the array holds, so the batch must be refused before any entry is
    // read.
    q.addQuadSprites(int32_t(capacity), batch.data());  // too many: dropped whole
    EXPECT_EQ(q.sprites().size(), 0u);
    q.addQuadSprites(int32_t(batch.size()), batch.data());
    EXPECT_EQ(q.sprites().size(), capacity - 1);
    // 99999 + 1 reaches the capacity, so the batch is refused, yet the single billboard below
    // takes that last place. Batches must stay below the limit, while singles may fill it.
    q.addQuadSprites(1, batch.data());  // a batch of 1 already reaches the capacity
    EXPECT_EQ(q.sprites().size(), capacity - 1);
    BillboardDesc billboard{{1, 1, 1, 1}, {0, 0, 0}, {0, 0, 1, 1}, {1, 0}, 1, 1};
    q.addBillboard(1, 0, 0, billboard);
    EXPECT_EQ(q.sprites().size(), capacity);
    q.addBillboard(1, 0, 0, billboard);
    EXPECT_EQ(q.sprites().size(), capacity);
    q.close();
}

TEST_F(RenderQueueTest, SpritesAreDroppedWhileClosedOrWhenTheBufferCannotBeLocked)
{
    RenderQueue q(16);
    BillboardDesc billboard{{1, 1, 1, 1}, {0, 0, 0}, {0, 0, 1, 1}, {1, 0}, 1, 1};
    q.addBillboard(1, 0, 0, billboard);
    EXPECT_TRUE(q.sprites().empty());
    // The lock that open() takes will fail. The queue still reports itself open, so the add calls
    // have to check for the missing buffer memory themselves.
    nullControls().failLocks = 1;
    q.open();
    EXPECT_TRUE(q.isOpen());
    q.addBillboard(1, 0, 0, billboard);
    // The null entry pointer would crash if it were read, so the batch must return before looking
    // at its entries.
    q.addBillboards(1, nullptr);
    EXPECT_TRUE(q.sprites().empty());
    q.close();

    // A queue made without a device takes no sprites either.
    setRenderDevice(nullptr);
    // Constructed while no device is set. The device is back before open(), so what counts is the
    // state at construction.
    RenderQueue orphan(16);
    setRenderDevice(device);
    orphan.open();
    orphan.addBillboard(1, 0, 0, billboard);
    EXPECT_TRUE(orphan.sprites().empty());
    orphan.close();
}

TEST_F(RenderQueueTest, SpriteVerticesFaceTheCameraAndBatchesMatchSingles)
{
    RenderQueue q(16);
    q.open();
    // Default camera: eye (0, -40, 30) looking at the origin.
    const float3 eye{0, -40, 30};
    BillboardDesc b{{1, 0, 0, 1}, {0, 0, 0}, {0.1f, 0.2f, 0.3f, 0.4f}, {1, 0}, 4, 2};
    q.addBillboard(0xAB, 5, 8, b);
    ASSERT_EQ(q.sprites().size(), 1u);
    // The sort key is the squared distance to the eye: 40 x 40 + 30 x 30 = 2500, with no square
    // root taken.
    EXPECT_FLOAT_EQ(q.sprites()[0].key, 2500.0f);
    EXPECT_EQ(q.sprites()[0].texture, 0xABu);
    EXPECT_EQ(q.sprites()[0].blendMode, 5u);
    EXPECT_EQ(q.sprites()[0].flags, 8u);

    // Axis sprites, one along the view direction (degenerate): singles and a batch agree.
    const AxisSpriteDesc axis[] = {{{1, 1, 1, 1}, {3, 4, 5}, {0, 0, 2}, 1, {0, 0, 1, 1}},
                                   {{1, 1, 1, 1}, {0, -40, 30}, {0, 0, 2}, 1, {0, 0, 1, 1}},
                                   {{1, 1, 1, 1}, {0, 0, 0}, {0, 40, -30}, 1, {0, 0, 1, 1}}};
    std::vector<AxisSpriteEntry> entries;
    // The singles become sprites 1 to 3 and the batch sprites 4 to 6, behind the billboard at 0.
    // The second sprite sits exactly at the eye, so its direction to the camera has zero length.
    for (const AxisSpriteDesc& a : axis) {
        q.addAxisSprite(1, 0, 0, a);
        entries.push_back({a, 1, 0, 0});
    }
    q.addAxisSprites(int32_t(entries.size()), entries.data());
    ASSERT_EQ(q.sprites().size(), 7u);
    q.close();  // the vertices are read back through a lock of their own

    std::vector<SpriteVertex> v;
    spriteVertices(q, 0, v);
    // Corner 1 - corner 0 spans the width along the camera's right (+x here).
    EXPECT_NEAR(v[1].x - v[0].x, 4.0f, 1e-5f);
    EXPECT_NEAR(v[1].y - v[0].y, 0.0f, 1e-5f);
    // The edge from corner 3 to corner 0 is the height. As the camera looks at the origin, the eye
    // position itself is parallel to the view direction and can serve in the dot product.
    float3 side{v[0].x - v[3].x, v[0].y - v[3].y, v[0].z - v[3].z};
    EXPECT_NEAR(Ozra::float3::length(side), 2.0f, 1e-5f);
    EXPECT_NEAR(Ozra::dot(side, eye), 0.0f, 1e-4f);  // the height is perpendicular to the view
    EXPECT_EQ(v[0].color, 0xFFFF0000u);
    EXPECT_FLOAT_EQ(v[2].u, 0.3f);
    EXPECT_FLOAT_EQ(v[2].v, 0.4f);

    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(q.sprites()[1 + i].key, q.sprites()[4 + i].key) << i;
        std::vector<SpriteVertex> single, batched;
        spriteVertices(q, 1 + i, single);
        spriteVertices(q, 4 + i, batched);
        for (int c = 0; c < 4; ++c) {
            // Degenerate directions must not end in a division by zero that spreads NaN into the
            // vertices.
            EXPECT_FALSE(std::isnan(batched[c].x)) << i;
            EXPECT_EQ(single[c].x, batched[c].x) << i << c;
            EXPECT_EQ(single[c].z, batched[c].z) << i << c;
        }
    }
}

// Batches write billboards four at a time: every lane, and the ones left over, must
// match a single billboard bit for bit, degenerate and out-of-range values included.
TEST_F(RenderQueueTest, BillboardBatchesMatchSinglesBitForBit)
{
    RenderQueue q(32);
    q.open();
    // As colour channels these test the clamping: the single and the batch path must turn NaN and
    // infinity into the same byte.
    const float nan = std::nanf(""), inf = INFINITY;
    // Seven entries make one group of four and three left over, so both parts of the batch path
    // run.
    const BillboardDesc cases[] = {
        {{0.5f, 0.25f, 1.0f, 0.75f}, {3, 4, 5}, {0.1f, 0.2f, 0.3f, 0.4f}, {0.6f, 0.8f}, 4, 2},
        {{1.5f, -0.5f, nan, 1.0f}, {0, -40, 30}, {0, 0, 1, 1}, {1, 0}, 1, 1},       // at the eye
        {{0.2f, 0.4f, 0.6f, 0.8f}, {0, -40, 70}, {0.5f, 0, 1, 0.5f}, {0, 1}, 3, 7},  // straight above it
        {{-0.0f, 0.999f, 0.001f, inf}, {-7, 12.5f, -3}, {0, 0.5f, 0.5f, 1}, {-0.28f, 0.96f}, 0, 5},
        {{1, 1, 1, 1}, {1e-4f, -40, 30}, {0, 0, 1, 1}, {0.8f, -0.6f}, 2, 2},         // next to the eye
        {{0.3f, 0.3f, 0.3f, 0.3f}, {100, 200, -300}, {0.25f, 0.75f, 0.5f, 1}, {1, 0}, 9, 0.5f},
        {{0.9f, 0.1f, 0.5f, 0.05f}, {-2, 2, 2}, {0, 0, 1, 1}, {0.7071f, 0.7071f}, 1e-3f, 1e3f},
    };
    std::vector<BillboardEntry> entries;
    for (uint32_t i = 0; i < std::size(cases); ++i) {
        // Texture, blend mode and flags differ for each entry, so values written to the wrong lane
        // would show up.
        q.addBillboard(0x10 + i, i, i * 2, cases[i]);
        entries.push_back({cases[i], 0x10 + i, i, i * 2});
    }
    q.addBillboards(int32_t(entries.size()), entries.data());
    const size_t n = std::size(cases);
    ASSERT_EQ(q.sprites().size(), 2 * n);
    q.close();
    for (size_t i = 0; i < n; ++i) {
        const QueueSprite& a = q.sprites()[i];
        const QueueSprite& b = q.sprites()[n + i];
        // Compared as bytes because == would accept 0 against -0 and reject two equal NaNs.
        EXPECT_EQ(std::memcmp(&a.key, &b.key, sizeof a.key), 0) << i;
        EXPECT_EQ(a.texture, b.texture);
        EXPECT_EQ(a.blendMode, b.blendMode);
        EXPECT_EQ(a.flags, b.flags);
        std::vector<SpriteVertex> single, batched;
        spriteVertices(q, i, single);
        spriteVertices(q, n + i, batched);
        for (int c = 0; c < 4; ++c) {
            // Position, colour and the first texture pair (the second is not written).
            EXPECT_EQ(std::memcmp(&single[c], &batched[c], offsetof(SpriteVertex, u2)), 0) << i << " corner " << c;
        }
    }
}

TEST_F(RenderQueueTest, FreeQuadsKeepTheirWordsAndPerVertexValues)
{
    RenderQueue q(16);
    q.open();
    const float3 p[4] = {{0, 10, 0}, {1, 10, 0}, {1, 10, 1}, {0, 10, 1}};
    const float4 uv[4] = {{0, 0, 0.5f, 0.5f}, {1, 0, 1, 0}, {1, 1, 1, 1}, {0, 1, 0, 1}};
    const float4 colors[4] = {{1, 1, 1, 1}, {0, 0, 0, 0}, {2, -1, 0.5f, 1}, {0, 0, 1, 1}};
    q.addFreeQuad(p, uv, colors, 0x10, 0x20, 3, 4);
    ASSERT_EQ(q.sprites().size(), 1u);
    const QueueSprite& s = q.sprites()[0];
    EXPECT_EQ(s.secondTexture, 0x20u);
    // The key comes from the first corner, (0, 10, 0): 50 x 50 + 30 x 30 = 3400. The quad's centre
    // would give 3370.5.
    EXPECT_FLOAT_EQ(s.key, 50 * 50 + 30 * 30);
    q.close();
    std::vector<SpriteVertex> v;
    spriteVertices(q, 0, v);
    // Channels are clamped before packing: red 2 becomes FF, green -1 becomes 00, and blue 0.5 is
    // truncated to 7F.
    EXPECT_EQ(v[2].color, 0xFFFF007Fu);
    EXPECT_FLOAT_EQ(v[0].u2, 0.5f);
    EXPECT_FLOAT_EQ(v[3].z, 1.0f);
}

TEST_F(RenderQueueTest, ClearEmptiesTheFrameAndRestoresTheDefaultCamera)
{
    RenderQueue q(16);
    float3x4 view;
    Ozra::float4x4::lookAt(view, {5, 5, 5}, {0, 0, 0}, {0, 0, 1});
    Ozra::float4x4 projection;
    Ozra::float4x4::perspective(projection, 1.0f, 1.5f, 1.0f, 100.0f);
    q.setCamera(view, projection, nullptr);
    EXPECT_NEAR(q.view().frustum.position.x, 5.0f, 1e-4f);
    // The third row becomes the mean of the depth and w rows, (z + w) / 2, which maps clip depth
    // from -1..1 to 0..1.
    EXPECT_FLOAT_EQ(q.view().depthProjection(2, 2), (projection(2, 2) + projection(3, 2)) / 2);
    q.addLine({0, 0, 0}, {1, 1, 1}, {1, 0, 0, 1}, {0, 1, 0, 1}, 4);
    // No effect lives at this address, so the queue may store and drop the pointer but must not
    // read through it, not even in clear().
    q.addEffect(reinterpret_cast<RenderEffect*>(0x40));
    const uint8_t flags[2] = {1, 1};
    q.setFrameFlags(flags);
    q.distanceFog = q.fogMap = q.ambientMap = 1;
    q.ambientParams = {1, 1, 1, 1};
    const float4 color{0, 0, 1, 1};
    q.setClearColor(&color);
    EXPECT_EQ(q.clearColor(), 0xFF0000FFu);
    ASSERT_EQ(q.lines().size(), 1u);
    EXPECT_EQ(q.lines()[0].colorB, 0xFF00FF00u);

    q.clear();
    EXPECT_TRUE(q.lines().empty());
    EXPECT_TRUE(q.effects().empty());
    EXPECT_EQ(q.frameFlags()[1], 0);
    EXPECT_EQ(q.distanceFog + q.fogMap + q.ambientMap, 0);
    // The default is not all zero: w returns to 1 while x returns to 0.
    EXPECT_FLOAT_EQ(q.ambientParams.w, 1.0f);
    EXPECT_FLOAT_EQ(q.ambientParams.x, 0.0f);
    EXPECT_EQ(q.clearColor(), 0u);
    const Ozra::ViewFrustum& f = q.view().frustum;
    EXPECT_NEAR(f.position.x, 0.0f, 1e-4f);
    EXPECT_NEAR(f.position.y, -40.0f, 1e-4f);
    EXPECT_NEAR(f.position.z, 30.0f, 1e-4f);
    EXPECT_NEAR(f.nearDistance, 0.1f, 1e-4f);
    // The matrix term is about -1.00005 for these planes, so a single float step shifts the
    // recovered far distance by roughly 10 units.
    EXPECT_NEAR(f.farDistance, 4000.0f, 20.0f);  // recovered from the matrix in floats
    // The camera looks at the origin: it projects to the centre of the screen.
    float3 projected;
    Ozra::float4x4::projectPoint(q.view().viewProjection, projected, {0, 0, 0});
    EXPECT_NEAR(projected.x, 0.0f, 1e-5f);
    EXPECT_NEAR(projected.y, 0.0f, 1e-5f);
}

TEST_F(RenderQueueTest, SpriteBufferSurvivesADeviceResetAndTheIndexBufferIsShared)
{
    // Held by pointers so that the test can choose when each queue is destroyed.
    auto q = std::make_unique<RenderQueue>(16);
    auto second = std::make_unique<RenderQueue>(16);
    DynamicIndexBuffer* shared = RenderQueue::sharedIndexBuffer();
    ASSERT_NE(shared, nullptr);
    EXPECT_EQ(shared->indexCount, RenderQueue::kSharedIndexCount);
    EXPECT_EQ(shared->indexSize, 4u);
    {
        // Held across both calls, so the list of resources cannot change between release and
        // recreation.
        Ozra::ScopedLock lock(UnmanagedResource::listLock());
        UnmanagedResource::releaseAll();
        EXPECT_EQ(q->spriteBuffer()->buffer, nullptr);
        UnmanagedResource::recreateAll();
    }
    ASSERT_NE(q->spriteBuffer()->buffer, nullptr);
    // 16 sprites of four vertices each: the recreated buffer has its full size again, though its
    // old contents are not checked.
    EXPECT_EQ(q->spriteBuffer()->vertexCount, 64u);
    EXPECT_EQ(q->spriteBuffer()->usage & D3DUSAGE_DYNAMIC, uint32_t(D3DUSAGE_DYNAMIC));
    // The index buffer must outlive the first queue because the second still uses it; it goes away
    // with the last one.
    q.reset();
    EXPECT_EQ(RenderQueue::sharedIndexBuffer(), shared);
    second.reset();
    EXPECT_EQ(RenderQueue::sharedIndexBuffer(), nullptr);
}

}  // namespace
