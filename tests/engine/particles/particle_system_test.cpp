/*
 * Follows emitters, their instances and the configurations they share through attach, step, detach
 * and destruction. Attaching adds an instance to the system and counts it in a table keyed by
 * configuration; stepping advances the effect, and after a detach it also frees the instance once
 * its particles are gone, which gives back the configuration's cache reference. The tests read
 * these counts directly from the system and the cache. Others cover the random seed, the playing
 * state and the bound on live particles.
 */
#include "engine/particles/particle_system.h"

#include <gtest/gtest.h>

#include "tests/engine/particles/particle_fixtures.h"

namespace {

using namespace Ozra::Particles;
using namespace particle_test;

const Ozra::float3 kCamera = {0, 0, 0};

// Particles are stored in the configuration's layers, not in the emitter, so the sum covers all
// emitters attached to the same configuration.
size_t liveParticles(const Particle& config)
{
    size_t n = 0;
    for (auto& l : config.layers) n += l->particles.size();
    return n;
}

TEST(ParticleSystem, SeedsItsGeneratorFromTheCLibrary)
{
    plat::os::crtSrand(7);
    uint32_t expected = static_cast<uint32_t>(plat::os::crtRand());
    // Seeding again restarts the sequence, so the constructor draws the very number kept in
    // expected.
    plat::os::crtSrand(7);
    ParticleSystem system;
    EXPECT_EQ(system.random.a, expected);
    EXPECT_EQ(system.random.b, expected ^ 0x51776978u);
    EXPECT_STREQ(system.generatedCounter->name, "particle.gen");
    EXPECT_EQ(system.generatedCounter->kind, 1);
    EXPECT_STREQ(system.countCounter->name, "particle.count");
}

TEST(Emitter, IsPlayingUntilANonLoopingEffectPassesItsLastFrame)
{
    // A rate of 0 makes no particles, so the playing state tested here cannot come from live ones.
    auto e = simpleEffect("0;0");
    e.loop = "0";
    e.lastFrame = "10";
    auto config = loadEffect(e);
    ParticleSystem system;
    Ozra::float3x4 t = Ozra::float3x4::identity();
    Emitter emitter;
    emitter.attach(&system, config.get(), &t);
    // The last frame still counts as playing: the emitter plays before each of the 11 steps,
    // frames 0 to 10, and has finished after the eleventh.
    for (int i = 0; i < 11; ++i) {
        EXPECT_TRUE(emitter.isPlaying()) << i;
        system.step(kCamera);
    }
    EXPECT_FALSE(emitter.isPlaying());
    // A held clock stops the counter: the effect then never finishes.
    Emitter held;
    held.attach(&system, config.get(), &t);
    // Passing true holds the clock, so frame stays at 0 through 20 steps, well past the last frame
    // of 10.
    held.startEmitting(true);
    for (int i = 0; i < 20; ++i) system.step(kCamera);
    EXPECT_TRUE(held.isPlaying());
    EXPECT_EQ(held.instance->frame, 0);
    // Stopping also releases the held clock, and starting with false leaves it running; only the
    // emitting flag differs between the two states.
    held.stopEmitting();
    EXPECT_TRUE(held.clockRuns);
    EXPECT_FALSE(held.emitting);
    held.startEmitting(false);
    EXPECT_TRUE(held.emitting);
    EXPECT_TRUE(held.clockRuns);
    emitter.detach();
    held.detach();
}

TEST(Emitter, TwoAttachmentsShareOneTableEntry)
{
    auto config = loadEffect(simpleEffect());
    ParticleSystem system;
    Ozra::float3x4 t = Ozra::float3x4::identity();
    Emitter a, b, none;
    a.attach(&system, config.get(), &t);
    b.attach(&system, config.get(), &t);
    none.attach(&system, nullptr, &t);  // an instance but no table entry
    ASSERT_EQ(system.configTable.size(), 1u);
    EXPECT_EQ(system.configTable[config.get()], 2);
    EXPECT_EQ(system.instances.size(), 3u);
    a.attach(&system, config.get(), &t);  // attaching again detaches first
    EXPECT_EQ(system.emitters.size(), 3u);
    // The count is per instance, not per emitter: b's, a's new one and a's old one, which is
    // detached but stays counted because no step has run to free it. The emitter list still holds
    // three, as a is not listed twice.
    EXPECT_EQ(system.configTable[config.get()], 3);
    // The emitters are destroyed before the system, and the system's destructor detaches whatever
    // is still attached, so they must leave its list first.
    for (Emitter* e : {&a, &b, &none}) e->detach();
}

TEST(Emitter, DetachedInstanceLivesUntilOneStepAfterItsLastParticle)
{
    MemoryConfigManager cache;
    cache.files["fx.par"] = ozra_writers::writePar(simpleEffect("0;30", "0;0.5"));
    Particle* config = cache.get("fx.par");
    ASSERT_NE(config, nullptr);
    auto system = std::make_unique<ParticleSystem>();
    // Kept on the heap so that the test can destroy the transform while the instance is still
    // alive.
    auto t = std::make_unique<Ozra::float3x4>(Ozra::float3x4::identity());
    t->m[3] = 5.0f;
    Emitter emitter;
    emitter.attach(system.get(), config, t.get());
    for (int i = 0; i < 10; ++i) system->step(kCamera);
    ASSERT_GT(liveParticles(*config), 0u);
    // Taken before the detach so that the instance can still be inspected afterwards. It stays
    // valid because live particles keep it in the system until a later step.
    EmitterInstance* instance = emitter.instance;
    emitter.detach();
    t.reset();  // the owner's transform is gone; the instance keeps a copy
    EXPECT_TRUE(instance->ownsTransform);
    EXPECT_FLOAT_EQ(instance->transform->m[3], 5.0f);
    EXPECT_FALSE(emitter.isPlaying());
    emitter.setSizeScale(3.0f);  // a detached emitter ignores setters
    // The step in which the last particle dies frees the instance, the table entry
    // and the cache reference.
    int steps = 0;
    // The limit of 100 steps turns an instance that is never freed into a failure instead of an
    // endless loop. Finding live particles at the top of each pass proves that no instance
    // outlasts its last particle by a whole step.
    while (!system->instances.empty() && steps < 100) {
        EXPECT_GT(liveParticles(*config), 0u);
        EXPECT_EQ(cache.entryCount(), 1u);
        system->step(kCamera);
        ++steps;
    }
    EXPECT_LT(steps, 100);
    EXPECT_TRUE(system->instances.empty());
    EXPECT_TRUE(system->configTable.empty());
    EXPECT_EQ(cache.entryCount(), 0u);
}

TEST(ParticleSystem, ClearAllParticlesFreesDetachedInstances)
{
    MemoryConfigManager cache;
    cache.files["fx.par"] = ozra_writers::writePar(simpleEffect("0;60", "0;5"));
    ParticleSystem system;
    Ozra::float3x4 t = Ozra::float3x4::identity();
    Emitter attached, detached;
    attached.attach(&system, cache.get("fx.par"), &t);
    detached.attach(&system, cache.get("fx.par"), &t);
    for (int i = 0; i < 5; ++i) system.step(kCamera);
    EmitterInstance* kept = attached.instance;
    detached.detach();
    system.clearAllParticles();
    EXPECT_EQ(liveParticles(*attached.config), 0u);
    EXPECT_EQ(kept->refCount, 1);
    // With no particles left, the attached instance keeps the one reference of its emitter and a
    // detached one has none. An instance without references may still be listed here; the step
    // below must remove it.
    for (EmitterInstance* i : system.instances) EXPECT_EQ(i->refCount, i == kept ? 1 : 0);
    system.step(kCamera);
    EXPECT_EQ(system.instances.size(), 1u);
    EXPECT_EQ(system.configTable[attached.config], 1);
    attached.detach();
}

// Two effects that grow without limit: a layer cycle fed by a root layer, and a
// rate of a billion per second.
ozra_writers::ParEffect layerCycle()
{
    // A life of 100 seconds keeps particles from dying during the few steps of the test, so the
    // numbers can only grow.
    auto e = simpleEffect("0;30", "0;100");
    e.layers[0].name = "b";
    // Both copies are taken after the rename, so the effect ends up with a root "b", an "a" and a
    // second "b". Parents are matched by name: "a" spawns from both "b" layers and the second "b"
    // from "a", which closes the cycle.
    ozra_writers::ParLayer a = e.layers[0], b = e.layers[0];
    a.name = "a";
    a.parent = "b";  // children of the root and of the second "b"
    a.rate[0] = "0;600";
    b.parent = "a";
    b.rate[0] = "0;600";
    e.layers.push_back(a);
    e.layers.push_back(b);
    return e;
}

TEST(ParticleSystem, LiveParticlesStopAtTheBoundWithOneMessagePerEffect)
{
    MemoryConfigManager cache;
    cache.files["cycle.par"] = ozra_writers::writePar(layerCycle());
    cache.files["rate.par"] = ozra_writers::writePar(simpleEffect("0;1000000000", "0;100"));
    {
        // The default bound holds a billion a second to what the system allows.
        ParticleSystem system;
        Ozra::float3x4 t = Ozra::float3x4::identity();
        Emitter emitter;
        emitter.attach(&system, cache.get("rate.par"), &t);
        // Captured only to keep the bound's message out of the test log; the text is discarded.
        testing::internal::CaptureStdout();
        system.step(kCamera);
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(liveParticles(*emitter.config), size_t(ParticleSystem::kDefaultMaxLiveParticles));
        emitter.detach();
    }
    ParticleSystem system;
    // A small bound is reached within a few steps and makes the total exact: the last step must
    // fill up to 2000, neither short of it nor beyond.
    system.maxLiveParticles = 2000;
    Ozra::float3x4 t = Ozra::float3x4::identity();
    Emitter cycle, rate;
    cycle.attach(&system, cache.get("cycle.par"), &t);
    testing::internal::CaptureStdout();
    for (int i = 0; i < 7; ++i) system.step(kCamera);  // 137,889 without a bound
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(liveParticles(*cycle.config), 2000u);
    EXPECT_TRUE(cycle.isPlaying());
    const std::string said = "particles: \"cycle.par\" reaches the bound of 2000 live particles";
    EXPECT_NE(out.find(said), std::string::npos) << out;
    // Searches again from just behind the first match; finding nothing means that the message
    // appeared once, although later steps ran into the bound as well.
    EXPECT_EQ(out.find("particles:", out.find("particles:") + 1), std::string::npos) << out;  // said once

    // A second effect in the same system says so once too; room left by the dead is used again.
    rate.attach(&system, cache.get("rate.par"), &t);
    testing::internal::CaptureStdout();
    for (int i = 0; i < 2; ++i) system.step(kCamera);
    system.clearAllParticles();
    system.step(kCamera);
    out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(liveParticles(*cycle.config) + liveParticles(*rate.config), 2000u);
    EXPECT_GT(liveParticles(*rate.config), 0u);
    EXPECT_NE(out.find("particles: \"rate.par\" reaches the bound"), std::string::npos) << out;
    // The cycle had its message in the first capture, so filling up again after the clear must not
    // repeat it: the single line here belongs to "rate.par".
    EXPECT_EQ(out.find("particles:", out.find("particles:") + 1), std::string::npos) << out;
    cycle.detach();
    rate.detach();
}

TEST(ParticleSystem, DestructorDetachesRemainingEmitters)
{
    MemoryConfigManager cache;
    cache.files["fx.par"] = ozra_writers::writePar(simpleEffect());
    Ozra::float3x4 t = Ozra::float3x4::identity();
    // The block ends the system's life while the emitter, the transform and the cache live on, so
    // the emitter can be examined afterwards.
    Emitter emitter;
    {
        ParticleSystem system;
        emitter.attach(&system, cache.get("fx.par"), &t);
        for (int i = 0; i < 3; ++i) system.step(kCamera);
    }
    // The destructor must clear the emitter's pointers, or the calls below would reach into a
    // destroyed system. With them null, isPlaying answers false and the setter does nothing.
    EXPECT_EQ(emitter.system, nullptr);
    EXPECT_EQ(emitter.instance, nullptr);
    EXPECT_FALSE(emitter.isPlaying());
    emitter.setPowerScale(2.0f);
    // Unlike a plain detach, this needs no further step: the destructor frees the instances at
    // once, even with particles left.
    EXPECT_EQ(cache.entryCount(), 0u);  // the cache reference went with the instance
}

}  // namespace
