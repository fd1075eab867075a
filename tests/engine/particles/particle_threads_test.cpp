// The render build on its own thread while the game thread steps, attaches,
// detaches, clears and lets the cache destroy configurations.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "engine/particles/particle_system.h"
#include "tests/engine/particles/particle_fixtures.h"

namespace {

using namespace Ozra::Particles;
using namespace particle_test;

// Counts what it receives and touches every sprite the way a queue writing vertices would.
class CountingQueue : public Ozra_render::RenderQueue {
public:
    CountingQueue() : RenderQueue(16) {}
    void addAxisSprites(int32_t count, const Ozra_render::AxisSpriteEntry* list) override
    {
        for (int32_t i = 0; i < count; ++i) sum += list[i].sprite.center.x + list[i].sprite.width;
        quads.fetch_add(count);
    }
    void addBillboards(int32_t count, const Ozra_render::BillboardEntry* list) override
    {
        for (int32_t i = 0; i < count; ++i) sum += list[i].sprite.center.x + list[i].sprite.width;
        quads.fetch_add(count);
    }
    void addQuad2D(const Ozra::float2*, float, const Ozra::float4*, const Ozra::float4*, uintptr_t, uintptr_t,
                   uint32_t) override
    {
        quads.fetch_add(1);
    }
    std::atomic<long> quads{0};
    double sum = 0;
};

TEST(ParticleThreads, RenderBuildRunsBesideTheGameThread)
{
    MemoryConfigManager cache;
    auto smoke = simpleEffect("0;90", "0;0.4");
    smoke.layers[0].trails = "1";
    smoke.layers[0].trailRateBase = "30";
    smoke.layers[0].orientation = "USE_SPEED_VECTOR_MUL_SPEED";
    ozra_writers::ParLayer child;
    child.name = "child";
    child.parent = "layer";
    child.rate[0] = "0;15";
    child.life[0] = "0;0.2";
    child.orientation = "PARTICLE_2D";
    smoke.layers.push_back(child);
    cache.files["smoke.par"] = ozra_writers::writePar(smoke);
    cache.files["sparks.par"] = ozra_writers::writePar(simpleEffect("0;60", "0;0.3"));

    ParticleSystem system;
    std::atomic<bool> done{false};
    CountingQueue queue;
    std::thread render([&] {
        const Ozra::float3 camera = {0, 0, -50};
        while (!done.load()) system.buildRenderData(camera, &queue);
    });

    Ozra::float3x4 transforms[4];
    Emitter emitters[4];
    for (int step = 0; step < 300; ++step) {
        int i = step % 4;
        if (step % 7 == 0) {
            // Re-attach: the old instance lives on detached and, later, its cache reference goes.
            transforms[i] = Ozra::float3x4::identity();
            transforms[i].m[3] = static_cast<float>(i);
            Particle* config = cache.get(i % 2 ? "smoke.par" : "sparks.par");
            emitters[i].attach(&system, config, &transforms[i]);
        }
        if (step % 50 == 49) system.clearAllParticles();
        if (step % 13 == 0) emitters[(i + 1) % 4].detach();
        transforms[i].m[3] += 0.1f;
        emitters[i].setPowerScale(1.0f + 0.01f * static_cast<float>(step % 10));
        system.step({0, 0, -50});
    }
    // A loaded machine may not have run the render thread yet: the effects step on until it has
    // built something (the emitters still attached keep making particles).
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (queue.quads.load() == 0 && std::chrono::steady_clock::now() < giveUp) {
        system.step({0, 0, -50});
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    done = true;
    render.join();
    for (Emitter& e : emitters) e.detach();
    for (int i = 0; i < 100; ++i) system.step({0, 0, 0});
    EXPECT_TRUE(system.instances.empty());
    EXPECT_EQ(cache.entryCount(), 0u);
    EXPECT_GT(queue.quads.load(), 0);
}

}  // namespace
