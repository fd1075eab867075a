/*
 * Checks what ParticleSystem::buildRenderData hands to a render queue when particles and trail
 * elements are placed by hand, with no simulation step run. Each test adjusts a simple effect,
 * loads it into a RenderRig, adds records to the first layer and builds. The rig's recording queue
 * then shows which list the sprites reached and with what shape, colour and texture cell. The last
 * test passes a real RenderQueue on a null device instead, to see what happens when the queue is
 * full.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "engine/particles/particle_system.h"
#include "tests/engine/particles/particle_fixtures.h"
#include "tests/support/null_device.h"

namespace {

using namespace Ozra::Particles;
using namespace particle_test;

// A system drawing one configuration; particles and trails are placed by hand.
struct RenderRig {
    explicit RenderRig(const ozra_writers::ParEffect& effect) : config(loadEffect(effect))
    {
        // Does by hand what attaching an emitter would: one table entry counted once, and an
        // instance with one reference. No emitter or step is involved, so the layer holds exactly
        // what a test puts there.
        system.configTable[config.get()] = 1;
        instance.system = &system;
        instance.transform = &transform;
        instance.refCount = 1;
    }
    ParticleLayer& layer() { return *config->layers[0]; }
    // Adds the particle after change has had its say on the record.
    void add(Ozra::float3 position, Ozra::float3 velocity = {0, 0, 0}, float seed = 0, float age = 0,
             const std::function<void(ParticleRecord&)>& change = nullptr)
    {
        ParticleRecord p;
        // The sizes 10 and 20 come out of the build multiplied by 0.05, so an unscaled particle
        // has the extents 0.5 and 1.0 that later tests expect.
        p.init(&instance, 10, {1, 1, 1, 1}, position, velocity, 10, 20, 0);
        p.seed = seed;
        p.age = age;
        p.rotation = 0;
        // Runs after the defaults above, so a test can override any of them, such as rotation or
        // life.
        if (change) change(p);
        layer().particles.push_back(p);
    }
    void build(Ozra::float3 camera = {0, 0, -100})
    {
        // Drops the sprites of an earlier build, so that the counts a test reads belong to this
        // build alone.
        queue.clear();
        system.buildRenderData(camera, &queue);
    }

    // Members are destroyed in reverse order: the configuration is declared first so that it
    // outlives the system whose table is keyed by its address, and the instance goes before the
    // system and transform it points to.
    std::unique_ptr<Particle> config;
    ParticleSystem system;
    Ozra::float3x4 transform = Ozra::float3x4::identity();
    EmitterInstance instance;
    RecordingQueue queue;
};

TEST(RenderData, NearFadeDrawsBySeed)
{
    RenderRig rig(simpleEffect());
    struct Case {
        float distance;
        float seed;
        bool drawn;
    } cases[] = {{0.7f, 499, true}, {0.7f, 501, false}, {0.3f, 0, false}, {2.0f, 999, true}};
    for (const Case& c : cases) {
        rig.layer().particles.clear();
        rig.add({c.distance, 0, 0}, {0, 0, 0}, c.seed);
        rig.build({0, 0, 0});
        EXPECT_EQ(rig.queue.billboards.size(), c.drawn ? 1u : 0u) << c.distance << " " << c.seed;
    }
    // A configuration's own distances replace the system's.
    rig.config->nearFadeOverride = true;
    // The particle of the last case is still in the layer at distance 2. It was drawn with the
    // system's distances, but now lies nearer than the start of 3 and must vanish.
    rig.config->nearFadeStart = 3;
    rig.config->nearFadeEnd = 5;
    rig.build({0, 0, 0});
    EXPECT_TRUE(rig.queue.billboards.empty());
}

TEST(RenderData, BillboardsCarryShapeCellAndColour)
{
    auto e = simpleEffect();
    auto& l = e.layers[0];
    l.columnsA = "4";
    l.rowsA = "2";
    // Each cell lasts 3 ticks, so the age of 0.1 (3 ticks) has just moved on to the second of 4
    // columns: u starts at 1 / 4 and v stays in row 0.
    l.ticksA = "3";
    l.sizeScale[0] = "0;2";
    l.lifeGradient = "0;0.5;1;1;1";
    l.blendMode = "BLENDMODE_ADDITIVE";
    RenderRig rig(e);
    rig.add({1, 2, 3}, {0, 0, 0}, 0, 0.1f, [](ParticleRecord& p) { p.rotation = 0.5f; });  // 3 ticks
    rig.build();
    ASSERT_EQ(rig.queue.billboards.size(), 1u);
    EXPECT_GT(rig.queue.listCalls, 0);
    EXPECT_EQ(rig.queue.callsWithoutLock, 0);
    const QueuedQuad& q = rig.queue.billboards[0];
    EXPECT_FLOAT_EQ(q.shape.x, std::cos(0.5f));
    EXPECT_FLOAT_EQ(q.shape.y, std::sin(0.5f));
    EXPECT_FLOAT_EQ(q.shape.z, 1.0f);  // 10 x 2 x 0.05
    // The second size goes through the same scale: 20 x 2 x 0.05.
    EXPECT_FLOAT_EQ(q.shape.w, 2.0f);
    EXPECT_FLOAT_EQ(q.uvRect.x, 0.25f);  // cell (1, 0)
    EXPECT_FLOAT_EQ(q.uvRect.y, 0.0f);
    EXPECT_FLOAT_EQ(q.colour.x, 0.5f);
    EXPECT_EQ(q.blendMode, 2);
    EXPECT_FLOAT_EQ(q.position.z, 3.0f);
    EXPECT_TRUE(rig.system.billboardQuads.empty());  // the lists are emptied after the hand-over
}

// A blend of 0.5 draws the particle once per texture, each with alpha sqrt(0.5), so the squares of
// the two alphas add up to 1.
TEST(RenderData, TextureCrossFadeDrawsBothSlots)
{
    auto e = simpleEffect();
    e.layers[0].textureBlend[0] = "0;0.5";
    e.layers[0].textureB = "other.png";
    RenderRig rig(e);
    rig.add({0, 0, 0});
    rig.build();
    ASSERT_EQ(rig.queue.billboards.size(), 2u);
    EXPECT_NEAR(rig.queue.billboards[0].colour.w, 0.70710678f, 1e-6);
    EXPECT_NEAR(rig.queue.billboards[1].colour.w, 0.70710678f, 1e-6);
    // Close to either end only one texture is drawn, at full alpha: 0.995 gives exactly 1, not its
    // square root of about 0.9975.
    for (auto [blend, texturesDrawn] : {std::pair{"0;0.005", 1u}, {"0;0.995", 1u}}) {
        // Replaces the curve in the loaded layer, so the same particle can be built again without
        // another rig.
        rig.layer().textureBlendCurve.base.parse(blend);
        rig.build();
        EXPECT_EQ(rig.queue.billboards.size(), texturesDrawn);
        EXPECT_FLOAT_EQ(rig.queue.billboards[0].colour.w, 1.0f);
    }
}

TEST(RenderData, AxisQuadsFollowTheOrientation)
{
    struct Case {
        const char* orientation;
        Ozra::float3 velocity;
        float power;
        bool billboard;
        // The expected x, y and z of the quad's shape: a direction times the half width 0.5,
        // lengthened in the stretching modes by speed x stretch / power + 1. For speed 2, stretch
        // 3 and power 2 that is 0.5 x (2 x 3 / 2 + 1) = 2. Plain SPEED_VECTOR ignores the speed:
        // velocity 5 still gives 0.5.
        Ozra::float3 axis;
    } cases[] = {
        {"USE_EMITTER_UP_VECTOR", {5, 0, 0}, 1, false, {0, 0, 0.5f}},
        {"SPEED_VECTOR", {5, 0, 0}, 1, false, {0.5f, 0, 0}},
        {"SPEED_VECTOR", {0, 0, 0}, 1, false, {0, 0, 0.5f}},  // standing still: the up axis
        {"USE_SPEED_VECTOR_MUL_SPEED", {0, 2, 0}, 1, false, {0, 0.5f * (2 * 3 + 1), 0}},
        {"USE_SPEED_VECTOR_MUL_SPEED", {0, 2, 0}, 0, false, {0, 0.5f * (2 * 3 + 1), 0}},  // power 0 counts as 1
        {"USE_SPEED_VECTOR_MUL_SPEED", {0, 2, 0}, 2, false, {0, 0.5f * (2 * 3 / 2.0f + 1), 0}},
        {"SPEED_VEC_TO_BILLBOARD", {0.99f, 0, 0}, 1, true, {}},
        {"SPEED_VEC_TO_BILLBOARD", {1, 0, 0}, 1, false, {0.5f * (1 * 3 + 1), 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.orientation);
        auto e = simpleEffect();
        e.layers[0].orientation = c.orientation;
        e.layers[0].speedStretch = "3";
        RenderRig rig(e);
        rig.instance.powerScale = c.power;
        rig.add({0, 0, 0}, c.velocity);
        rig.build();
        // The particle must land in exactly one of the two lists. SPEED_VEC_TO_BILLBOARD changes
        // over between speeds 0.99 and 1, and 1 already counts as fast.
        ASSERT_EQ(rig.queue.billboards.size(), c.billboard ? 1u : 0u);
        ASSERT_EQ(rig.queue.axis.size(), c.billboard ? 0u : 1u);
        if (c.billboard) continue;
        const Ozra::float4& s = rig.queue.axis[0].shape;
        EXPECT_NEAR(s.x, c.axis.x, 1e-5);
        EXPECT_NEAR(s.y, c.axis.y, 1e-5);
        EXPECT_NEAR(s.z, c.axis.z, 1e-5);
        EXPECT_FLOAT_EQ(s.w, 1.0f);
    }
}

TEST(RenderData, ScreenSpaceParticlesAreCentredQuads)
{
    auto e = simpleEffect();
    e.layers[0].orientation = "PARTICLE_2D";
    e.layers[0].blendMode = "BLENDMODE_MULTIPLY";
    RenderRig rig(e);
    rig.add({0, 0, 0});
    rig.build();
    ASSERT_EQ(rig.queue.screen.size(), 1u);
    const Quad2D& q = rig.queue.screen[0];
    float cx = 0, cy = 0;
    for (int i = 0; i < 4; ++i) {
        // The corners are stored as x, y pairs; their mean is the centre of the quad, and a
        // particle at the origin belongs in the middle of the screen at 0.5, 0.5.
        cx += q.corners[2 * i] / 4;
        cy += q.corners[2 * i + 1] / 4;
    }
    EXPECT_FLOAT_EQ(cx, 0.5f);
    EXPECT_FLOAT_EQ(cy, 0.5f);
    EXPECT_FLOAT_EQ(q.corners[2] - q.corners[0], 1.0f);  // 2 x half width 0.5
    EXPECT_FLOAT_EQ(q.depth, 0.5f);
    EXPECT_EQ(q.flags, 3u);
    EXPECT_TRUE(rig.queue.billboards.empty());
}

// The alpha falls from 1 at fadeStart to 0 at the end of life: at age 1.5 it is (2 - 1.5) / (2 -
// 1) = 0.5, while at age 1, the fade start itself, it is still 1.
TEST(RenderData, TrailElementsFadeAfterTheirFadeStart)
{
    RenderRig rig(simpleEffect());
    rig.add({0, 0, 0});
    for (auto [age, alpha] : {std::pair{1.0f, 1.0f}, {1.5f, 0.5f}}) {
        // Leaves one trail element per pass. The particle stays in the layer, so each build gives
        // two billboards: the particle at index 0 and the trail element at index 1.
        rig.layer().trailElements.clear();
        TrailRecord t{};
        t.age = age;
        t.life = 2;
        t.fadeStart = 1;
        t.colour = {1, 1, 1, 1};
        t.shape = {1, 0, 0.5f, 0.5f};
        t.position = {0, 0, 0};
        t.instance = &rig.instance;
        t.layer = &rig.layer();
        rig.layer().trailElements.push_back(t);
        rig.build();
        ASSERT_EQ(rig.queue.billboards.size(), 2u);
        EXPECT_FLOAT_EQ(rig.queue.billboards[1].colour.w, alpha) << age;
    }
}

TEST(RenderData, LifeZeroParticlesSampleTheLastKey)
{
    auto e = simpleEffect();
    // The second key sits at time 1000 with alpha 0.25. Getting that alpha from a particle of age
    // 0 shows that a life of 0 selects the end of the gradient rather than its start.
    e.layers[0].lifeGradient = "0;1;1;1;1/1000;1;1;1;0.25";
    RenderRig rig(e);
    rig.add({0, 0, 0}, {0, 0, 0}, 0, 0, [](ParticleRecord& p) { p.life = 0; });
    rig.build();
    ASSERT_EQ(rig.queue.billboards.size(), 1u);
    EXPECT_FLOAT_EQ(rig.queue.billboards[0].colour.w, 0.25f);
}

using RenderDataOnADevice = test_support::NullDeviceTest;

TEST_F(RenderDataOnADevice, AFrameWithMoreSpritesThanTheQueueHoldsDrawsWhatFits)
{
    constexpr uint32_t kCapacity = 20000;  // as many sprites as the queue holds
    for (const char* orientation : {"BILLBOARD", "SPEED_VECTOR"}) {
        SCOPED_TRACE(orientation);
        auto e = simpleEffect();
        e.layers[0].orientation = orientation;
        RenderRig rig(e);
        for (uint32_t i = 0; i < kCapacity; ++i) rig.add({float(i % 100), float(i / 100 % 100), 0}, {1, 0, 0});
        Ozra_render::RenderQueue queue(kCapacity);
        queue.open();
        rig.system.buildRenderData({0, 0, -100}, &queue);
        queue.close();
        EXPECT_LE(queue.sprites().size(), size_t(kCapacity));
        // The queue may stop a little short of its capacity: anything from 18,000 to 20,000
        // sprites passes.
        EXPECT_GE(queue.sprites().size(), size_t(kCapacity) * 9 / 10);
        // A frame that fits is taken whole.
        rig.layer().particles.clear();
        for (uint32_t i = 0; i < 5000; ++i) rig.add({float(i % 100), 0, 0}, {1, 0, 0});
        // Without this the sprites of the full frame would still be counted in the 5000 expected
        // below.
        queue.clear();
        queue.open();
        rig.system.buildRenderData({0, 0, -100}, &queue);
        queue.close();
        EXPECT_EQ(queue.sprites().size(), 5000u);
    }
}

}  // namespace
