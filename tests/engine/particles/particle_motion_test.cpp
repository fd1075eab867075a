/*
 * Checks what one simulation step does to particles already in a layer: ageing, forces, damping,
 * bounce, child launches, trail elements and removal. LayerRig places particles by hand and calls
 * simulateLayer directly, with no emitter in between, so a test knows each starting state exactly.
 * The instance's reference count runs through several cases, since particles, children and trail
 * elements each hold a reference to it. The last test builds trail records without a step.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "engine/particles/particle_system.h"
#include "tests/engine/particles/particle_fixtures.h"

namespace {

using namespace Ozra::Particles;
using namespace particle_test;

// A configuration, a system and one instance; particles are placed by hand.
struct LayerRig {
    explicit LayerRig(const ozra_writers::ParEffect& effect) : config(loadEffect(effect))
    {
        instance.system = &system;
        instance.transform = &transform;
        // Stands for the rig's own reference, so a count of 1 means that no particle or trail
        // element is left holding the instance.
        instance.refCount = 1;
    }
    ParticleLayer& layer(size_t i = 0) { return *config->layers[i]; }
    // Adds a particle to the layer; returns its slot.
    size_t add(size_t layerIndex, float life, Ozra::float3 position, Ozra::float3 velocity)
    {
        ParticleLayer& l = layer(layerIndex);
        ParticleRecord p;
        // init takes the particle's reference to the instance. Copying the record into the list
        // does not take another, so one call adds exactly one.
        p.init(&instance, life, {1, 1, 1, 1}, position, velocity, 10, 10, 0);
        l.particles.push_back(p);
        return l.particles.size() - 1;
    }
    void step(size_t layerIndex = 0) { system.simulateLayer(layer(layerIndex), trails, dead); }

    std::unique_ptr<Particle> config;
    ParticleSystem system;
    Ozra::float3x4 transform = Ozra::float3x4::identity();
    EmitterInstance instance;
    std::vector<TrailRecord> trails;
    std::vector<int32_t> dead;
};

TEST(Motion, ParticlesDieInTheUpdateTheirLifeRunsOut)
{
    LayerRig rig(simpleEffect());
    // The number of updates is not simply life x 30: one second takes 30, but two seconds take 61.
    // A particle with life 0 still goes through one update before it leaves.
    for (auto [life, lastUpdate] : {std::pair{1.0f, 30}, {2.0f, 61}, {0.0f, 1}}) {
        rig.add(0, life, {0, 0, 0}, {0, 0, 0});
        int updates = 0;
        while (!rig.layer().particles.empty()) {
            rig.step();
            ++updates;
        }
        EXPECT_EQ(updates, lastUpdate) << life;
        EXPECT_EQ(rig.instance.refCount, 1);  // the death gave its reference back
    }
}

TEST(Motion, DampingForcesAndBounce)
{
    auto e = simpleEffect();
    e.forceZ[0] = "0;-3";
    LayerRig rig(e);
    rig.system.globalForce = {0, 0, -6};
    rig.add(0, 5, {0, 0, 10}, {1, 0, 0});
    rig.step();
    const ParticleRecord p = rig.layer().particles[0];
    // The effect's own force and the global one add up: -3 - 6 = -9, so the velocity becomes -0.3.
    // The position then uses this new velocity, not the old one, and ends at 10 - 0.01 = 9.99.
    EXPECT_FLOAT_EQ(p.velocity.z, -9.0f * particleStepTime);
    EXPECT_FLOAT_EQ(p.position.z, 10.0f + p.velocity.z * particleStepTime);

    // Both cases agree with a factor of 1 - damping / 10 per step. It is not held at 0, so damping
    // 20 turns the particle round at full speed.
    for (auto [damping, factor] : {std::pair{"0;10", 0.0f}, {"0;20", -1.0f}}) {
        auto d = simpleEffect();
        d.layers[0].damping[0] = damping;
        LayerRig damped(d);
        damped.add(0, 5, {0, 0, 0}, {3, 0, 0});
        damped.step();
        const ParticleRecord q = damped.layer().particles[0];
        EXPECT_NEAR(q.velocity.x, 3.0f * factor, 1e-5) << damping;
    }

    // Falling through the ground: velocity halved, vertical part reversed, then moved.
    for (bool noBounce : {false, true}) {
        auto b = simpleEffect();
        b.layers[0].bounce = "0.5";
        b.layers[0].noBounce = noBounce ? "1" : "0";
        LayerRig ground(b);
        ground.instance.groundHeight = 0.0f;
        // One step at -6 would move the particle by -0.2, from 0.1 to -0.1, below the ground at 0.
        // The bounce halves the velocity to (1, 0, -3) and reverses z, so it rises to 0.2 in the
        // same step.
        ground.add(0, 5, {0, 0, 0.1f}, {2, 0, -6});
        ground.step();
        const ParticleRecord q = ground.layer().particles[0];
        if (noBounce) {
            EXPECT_FLOAT_EQ(q.velocity.z, -6.0f);
            EXPECT_LT(q.position.z, 0.0f);
        } else {
            EXPECT_FLOAT_EQ(q.velocity.x, 1.0f);
            EXPECT_FLOAT_EQ(q.velocity.z, 3.0f);
            EXPECT_FLOAT_EQ(q.position.z, 0.1f + 3.0f * particleStepTime);
        }
    }
}

TEST(Motion, ChildrenLaunchAlongTheirParentsVelocity)
{
    auto e = simpleEffect("0;0", "0;10");
    ozra_writers::ParLayer child;
    child.name = "child";
    child.parent = "layer";
    child.rate[0] = "0;60";  // two per step
    child.speed[0] = "0;2";
    child.life[0] = "0;3";
    e.layers.push_back(child);
    for (auto [velocity, expected] : {std::pair{Ozra::float3{0, 0, 5}, Ozra::float3{0, 0, 2}},
                                      {Ozra::float3{4, 0, 0}, Ozra::float3{2, 0, 0}}}) {
        LayerRig rig(e);
        rig.add(0, 10, {1, 2, 3}, velocity);
        // Only layer 0 is stepped. The children in layer 1 therefore keep the velocity, life and
        // position they were launched with.
        rig.step();
        size_t n = rig.layer(1).particles.size();  // 60 / 30: two, or three by a 1 in 1024 chance
        ASSERT_GE(n, 2u);
        for (const ParticleRecord& c : rig.layer(1).particles) {
            EXPECT_NEAR(c.velocity.x, expected.x, 1e-5);
            EXPECT_NEAR(c.velocity.y, expected.y, 1e-5);
            EXPECT_NEAR(c.velocity.z, expected.z, 1e-5);
            EXPECT_EQ(c.instance, &rig.instance);
            EXPECT_FLOAT_EQ(c.life, 3.0f);
        }
        EXPECT_EQ(rig.instance.refCount, 2 + static_cast<int>(n));
        // Spread back along the parent's path: k / N of one step.
        EXPECT_FLOAT_EQ(rig.layer(1).particles[1].position.x, 1.0f - velocity.x * (1.0f / n) * particleStepTime);
    }
}

TEST(Motion, TrailsFollowTheirRateAndFadeOut)
{
    auto e = simpleEffect();
    e.layers[0].trails = "1";
    e.layers[0].trailRateBase = "30";
    e.layers[0].trailLife = "0.5";
    plat::os::crtSrand(9);
    LayerRig rig(e);
    rig.add(0, 100, {0, 0, 0}, {0, 0, 0});
    // One element per step (x = 30 / 30), each gone once older than half a second.
    for (int i = 0; i < 30; ++i) rig.step();
    size_t n = rig.layer().trailElements.size();
    // Half a second at one element per step keeps about 15 alive. Thirty steps are enough for the
    // earliest ones to have expired, so the count has settled.
    EXPECT_GE(n, 14u);
    EXPECT_LE(n, 16u);
    EXPECT_EQ(rig.instance.refCount, 2 + static_cast<int>(n));
    for (const TrailRecord& t : rig.layer().trailElements) EXPECT_LE(t.age, t.life);
    const TrailRecord& t = rig.layer().trailElements[0];
    EXPECT_FLOAT_EQ(t.life, 0.5f);
    EXPECT_FLOAT_EQ(t.fadeStart, 0.5f);
    EXPECT_FLOAT_EQ(t.shape.z, 0.5f);  // width 10 x 0.05
}

TEST(Motion, DeadParticlesLeaveByMovingTheLastIntoTheirSlots)
{
    LayerRig rig(simpleEffect());
    // The starting x doubles as a label: with no velocity and no force it stays the same, and the
    // order of the list can be read from it after the step.
    for (int i = 0; i < 7; ++i) rig.add(0, (i == 2 || i == 5) ? 0.0f : 10.0f, {float(i), 0, 0}, {0, 0, 0});
    rig.step();
    std::vector<float> order;
    for (const ParticleRecord& p : rig.layer().particles) order.push_back(p.position.x);
    // 5 first: 6 moves into slot 5; then 2: the new last (6 again) moves into slot 2.
    EXPECT_EQ(order, (std::vector<float>{0, 1, 6, 3, 4}));
}

}  // namespace

namespace {

using namespace Ozra::Particles;
using namespace particle_test;

TEST(Motion, TrailShapesFollowTheOrientation)
{
    // Orientation 5 leaves the stretched axis of 3; 4 turns the half extents and shifts by 0.5.
    for (auto [orientation, expected] :
         {std::pair{"USE_SPEED_VECTOR_MUL_SPEED", Ozra::float4{0.5f * (2 * 1 + 1), 0, 0, 0.5f}},
          {"SPEED_VEC_TO_BILLBOARD", Ozra::float4{0.5f * (2 * 1 + 1), 0, 0, 0.5f}},
          {"PARTICLE_2D", Ozra::float4{-0.5f, 0, 0, -0.5f}}}) {
        auto e = simpleEffect();
        e.layers[0].orientation = orientation;
        LayerRig rig(e);
        // p is a copy, so setting its rotation leaves the layer's record as it was. The zero
        // rotation fixes the turned half extents expected for PARTICLE_2D.
        ParticleRecord p = rig.layer().particles[rig.add(0, 10, {1, 1, 0}, {2, 0, 0})];
        p.rotation = 0;
        TrailRecord t;
        t.init(&rig.layer(), p, 1.0f, {1, 1, 1, 1}, 0.0f, {0, 0, 0});
        EXPECT_NEAR(t.shape.x, expected.x, 1e-5) << orientation;
        EXPECT_NEAR(t.shape.y, expected.y, 1e-5) << orientation;
        EXPECT_NEAR(t.shape.z, expected.z, 1e-5) << orientation;
        EXPECT_NEAR(t.shape.w, expected.w, 1e-5) << orientation;
        EXPECT_FLOAT_EQ(t.position.x, std::string(orientation) == "PARTICLE_2D" ? 1.5f : 1.0f);
    }
}

}  // namespace
