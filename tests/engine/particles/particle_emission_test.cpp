/*
 * Checks what one emitter update adds to the layers: how many particles, where they start and
 * which launch values they carry. Each case builds an effect, wraps it in a Rig, moves the
 * transform or sets the frame, calls update and reads the layer's particle list. Layers are not
 * simulated here, so particles neither move nor die and the list only grows unless a test clears
 * it. Rates are per second and a step is 1/30 second, which is why the rates used are often
 * multiples of 30.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "engine/particles/particle_system.h"
#include "tests/engine/particles/particle_fixtures.h"

namespace {

using namespace Ozra::Particles;
using namespace particle_test;

const Ozra::float3 kCamera = {0, 0, 0};

// One system, one configuration and one emitter on a transform the test moves.
struct Rig {
    explicit Rig(const ozra_writers::ParEffect& effect) : config(loadEffect(effect))
    {
        emitter.attach(&system, config.get(), &transform);
    }
    // Detaches while the system, configuration and transform that were passed to attach still
    // exist. The emitter is declared after them, so it is also destroyed before them.
    ~Rig() { emitter.detach(); }
    ParticleLayer& layer(size_t i = 0) { return *config->layers[i]; }
    // One emitter update without the layer step, so every new particle stays as emitted;
    // the camera sits on the emitter unless a test places it.
    void update() { emitter.update(system.globalCountMultiplier, camera ? *camera : transform.translation()); }
    const Ozra::float3* camera = nullptr;

    std::unique_ptr<Particle> config;
    ParticleSystem system;
    Ozra::float3x4 transform = Ozra::float3x4::identity();
    Emitter emitter;
};

TEST(Emission, PointEmitterTurnsRatesIntoWholeParticles)
{
    plat::os::crtSrand(3);
    Rig rig(simpleEffect("0;30"));
    int32_t before = rig.system.generatedCounter->value;
    for (int i = 0; i < 300; ++i) rig.update();
    size_t n = rig.layer().particles.size();
    EXPECT_GE(n, 300u);  // 30 x 1/30 = one per step; a fraction of 1 adds one only at rand() = 32767
    EXPECT_LE(n, 303u);
    EXPECT_EQ(rig.system.generatedCounter->value - before, static_cast<int32_t>(n));
    // The emitter holds one reference to the instance and each particle holds another.
    EXPECT_EQ(rig.emitter.instance->refCount, 1 + static_cast<int32_t>(n));
}

TEST(Emission, MovementAddsParticlesBelowFiveUnitsPerStep)
{
    auto e = simpleEffect("0;0");
    e.layers[0].moveRate[0] = "0;1";
    // At 2 units per step the rate 1 x 2 x 25 = 50 per second gives about 1.67 particles per step.
    // At 10 units nothing is added. The capped case gives 150 / 30 = 5. It must stay last, because
    // it changes e for the passes that follow.
    for (auto [stepLength, low, high] : {std::tuple{2.0f, 1.55, 1.78}, {10.0f, 0.0, 0.0}, {4.0f, 4.9, 5.1}}) {
        plat::os::crtSrand(11);
        if (stepLength == 4.0f) e.layers[0].moveRate[0] = "0;100";  // 100 x 4 x 25 is capped at 150 per second
        Rig rig(e);
        rig.update();  // frame 0 sees no movement
        EXPECT_EQ(rig.layer().particles.size(), 0u);
        for (int i = 0; i < 600; ++i) {
            // m[3] is the x translation. The camera pointer is null, so the camera travels along
            // and distance does not thin out the count.
            rig.transform.m[3] += stepLength;
            rig.update();
        }
        double perStep = rig.layer().particles.size() / 600.0;
        EXPECT_GE(perStep, low) << stepLength;
        EXPECT_LE(perStep, high) << stepLength;
    }
}

TEST(Emission, SpawnPhaseSpreadsParticlesBackAlongThePath)
{
    auto e = simpleEffect("0;90");  // three per step
    Rig rig(e);
    rig.update();
    rig.layer().particles.clear();
    // Clearing the list by hand does not give the particles' references back, so the count is
    // reset to the emitter's own one.
    rig.emitter.instance->refCount = 1;
    rig.transform.m[3] = 3.0f;
    rig.update();
    ASSERT_EQ(rig.layer().particles.size(), 3u);
    // Particle k starts k / 3 of the way back to the previous position: 3, 2 and 1 on a move from
    // 0 to 3.
    for (int k = 0; k < 3; ++k) EXPECT_FLOAT_EQ(rig.layer().particles[k].position.x, 3.0f - k);
}

TEST(Emission, LoopingEffectsWrapTheirFrameAndOthersStop)
{
    auto e = simpleEffect("0;30", "0;0;100;100");  // life = effect time
    e.firstFrame = "10";
    e.lastFrame = "20";
    for (bool loop : {true, false}) {
        e.loop = loop ? "1" : "0";
        Rig rig(e);
        rig.emitter.instance->frame = 25;
        rig.update();
        auto& ps = rig.layer().particles;
        if (loop) {
            ASSERT_FALSE(ps.empty());
            EXPECT_FLOAT_EQ(ps.back().life, 15.0f);  // 10 + (25 - 10) mod 10
        } else {
            EXPECT_TRUE(ps.empty());
        }
        EXPECT_EQ(rig.emitter.instance->frame, 26);  // the clock runs either way
    }
}

TEST(Emission, RecordsTakeLaunchValuesAndHalfSpinBackwards)
{
    auto e = simpleEffect("0;300");
    auto& l = e.layers[0];
    l.spin[0] = "0;2";
    // 45 x 0.0349056 is about 1.5708, a quarter turn, so the particles fly almost exactly along x
    // with speed 4 and z close to 0.
    l.polar[0] = "0;45";  // x 0.0349056 rad
    l.speed[0] = "0;4";
    l.width[0] = "0;3";
    l.height[0] = "0;7";
    l.squareSize = "1";
    l.birthGradient = "0;0.5;1;1;1";
    e.colour = "0;1;0.5;1;1";
    plat::os::crtSrand(5);
    Rig rig(e);
    for (int i = 0; i < 100; ++i) rig.update();
    int negative = 0;
    const float polar = 45 * kAngleFactor;
    for (const ParticleRecord& p : rig.layer().particles) {
        negative += p.spin < 0;
        EXPECT_EQ(std::fabs(p.spin), 2.0f);
        EXPECT_EQ(p.spin < 0, p.seed < 500);
        EXPECT_NEAR(p.velocity.z, 4 * std::cos(polar), 1e-5);
        EXPECT_NEAR(p.velocity.x, 4 * std::sin(polar), 1e-5);
        EXPECT_FLOAT_EQ(p.height, p.width);
        EXPECT_FLOAT_EQ(p.width, 3.0f);
        // Red 0.5 comes from the birth gradient and green 0.5 from the effect colour; the two are
        // multiplied, and each has 1 where the other has 0.5.
        EXPECT_FLOAT_EQ(p.colour.x, 0.5f);
        EXPECT_FLOAT_EQ(p.colour.y, 0.5f);
        EXPECT_GE(p.rotation, 0.0f);
        EXPECT_LE(p.rotation, 6.2832f);
    }
    double share = double(negative) / rig.layer().particles.size();
    EXPECT_NEAR(share, 0.5, 0.05);
}

TEST(Emission, DistanceLevelOfDetailScalesCountAndSize)
{
    Rig rig(simpleEffect("0;0"));
    rig.camera = &kCamera;
    // The expected values fit straight lines between distances 100, 200 and 300: the count runs 1,
    // 0.75, 0.5 and the size 1, 1.35, 2. At 150 that gives 0.875 and 1.175; beyond 300 both stay
    // at their last value.
    for (auto [distance, count, size] : {std::tuple{50.0f, 1.0f, 1.0f}, {150.0f, 0.875f, 1.175f},
                                         {250.0f, 0.625f, 1.675f}, {400.0f, 0.5f, 2.0f}}) {
        rig.transform.m[3] = distance;
        rig.emitter.instance->frame = 0;
        rig.update();
        EXPECT_NEAR(rig.emitter.instance->effectiveIntensity, count, 1e-5) << distance;
        EXPECT_NEAR(rig.emitter.instance->effectiveSize, size, 1e-5) << distance;
    }
}

TEST(Emission, ShapesEmitInSlicesAndHugeShapesAreCapped)
{
    auto e = simpleEffect("0;3000");  // 100 per unit count per step
    Rig rig(e);
    SpawnShape line;
    line.kind = 1;
    line.b = {1, 0, 0};
    rig.emitter.setSpawnShape(line);
    rig.emitter.spacing = 0.0f;  // taken as 0.1: ten slices of count 0.1
    // Ten slices x 0.1 x 100 gives about 100 particles; the bounds leave room for random rounding
    // in each slice.
    rig.update();
    size_t n = rig.layer().particles.size();
    EXPECT_GE(n, 95u);
    EXPECT_LE(n, 110u);
    for (const ParticleRecord& p : rig.layer().particles) {
        EXPECT_GE(p.position.x, 0.0f);
        EXPECT_LE(p.position.x, 1.0f);
    }

    Rig huge(simpleEffect("0;0"));
    SpawnShape rect;
    rect.kind = 2;
    rect.a = {1e6f, 1e6f, 0};
    huge.emitter.setSpawnShape(rect);
    testing::internal::CaptureStdout();
    huge.update();
    huge.update();
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("particles: a spawn shape of kind 2 asks for more than 4096 slices per step"),
              std::string::npos)
        << out;
    EXPECT_EQ(out.find("particles:", out.find("particles:") + 1), std::string::npos);  // said once
    EXPECT_EQ(huge.emitter.instance->frame, 2);

    SpawnShape flat;
    flat.kind = 3;
    flat.a = {1, 1, 0};  // no volume: nothing emitted, the clock still runs
    huge.emitter.setSpawnShape(flat);
    huge.update();
    EXPECT_EQ(huge.emitter.instance->frame, 3);
}

}  // namespace
