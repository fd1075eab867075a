// The particle step and the render build over 100,000 live particles, each beside a
// plain loop doing the same arithmetic on a bare array (no curves, no generator, no locks).
// "--ratios" runs each pair alternately and reports the median ratio.
// The build hands its sprites to a real render queue that writes their vertices.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

#include "bench/bench_device.h"
#include "engine/core/maths/simd.h"
#include "engine/particles/particle_system.h"
#include "engine/render/queue/render_queue.h"
#include "tools/writers/par_writer.h"

namespace {

using namespace Ozra::Particles;
using Ozra::float3;
using Ozra::float4;

constexpr int kParticles = 100000;

// One layer of 100,000 particles that never die (billboards, or stretched axis quads).
struct Field {
    explicit Field(const char* orientation)
    {
        ozra_writers::ParEffect e;
        ozra_writers::ParLayer l;
        l.orientation = orientation;
        l.accelZ[0] = "0;-1";
        l.damping[0] = "0;0.1";
        l.noBounce = "0";  // the ground test runs for every particle (the ground is never reached)
        e.layers.push_back(l);
        config = std::make_unique<Particle>();
        config->loadText(ozra_writers::writePar(e), "bench.par");
        system.configTable[config.get()] = 1;
        instance.system = &system;
        instance.transform = &transform;
        ParticleLayer& layer = *config->layers[0];
        plat::os::crtSrand(1);
        for (int i = 0; i < kParticles; ++i) {
            float x = static_cast<float>(i % 100), y = static_cast<float>(i / 100 % 100);
            ParticleRecord p;
            p.init(&instance, 1e9f, {1, 1, 1, 1}, {x, y, 10}, {1, 0, 2}, 10, 10, 1);
            p.seed = 0;
            layer.particles.push_back(p);
        }
    }
    std::unique_ptr<Particle> config;
    ParticleSystem system;
    Ozra::float3x4 transform = Ozra::float3x4::identity();
    EmitterInstance instance;
    std::vector<TrailRecord> trails;
    std::vector<int32_t> dead;
};

void BM_ParticleStep(benchmark::State& state)
{
    Field field("BILLBOARD");
    ParticleLayer& layer = *field.config->layers[0];
    for (auto _ : state) field.system.simulateLayer(layer, field.trails, field.dead);
    state.SetItemsProcessed(state.iterations() * kParticles);
}
BENCHMARK(BM_ParticleStep)->Unit(benchmark::kMillisecond);

struct Plain {
    float age, life;
    float3 position, velocity;
    float rotation, spin;
};

void BM_ParticleStepPlainLoop(benchmark::State& state)
{
    std::vector<Plain> ps(kParticles);
    for (int i = 0; i < kParticles; ++i) ps[i] = {0, 1e9f, {float(i % 100), float(i / 100 % 100), 10}, {1, 0, 2}, 0, 1};
    const float dt = particleStepTime;
    const float3 accelStep = float3{0, 0, -1} * dt, forceStep = float3{0, 0, 0} * dt;
    const float dampFactor = 1.0f - 0.1f * 3.0f * dt, spinScale = 1.0f, bounce = 0.5f, ground = -1000000.0f;
    for (auto _ : state) {
        for (Plain& p : ps) {
            p.age += dt;
            float f = p.age * 1000.0f / p.life;
            if (!(f >= 0.0f && f < 1000.0f)) continue;
            p.velocity = (p.velocity + accelStep) * dampFactor + forceStep;
            p.rotation += p.spin * dt * spinScale * kAngleFactor;
            float z2 = p.position.z + p.velocity.z * dt;
            if ((p.position.z >= ground && ground >= z2) || (ground >= p.position.z && z2 >= ground)) {
                p.velocity = p.velocity * bounce;
                p.velocity.z = -p.velocity.z;
            }
            p.position = p.position + p.velocity * dt;
        }
        benchmark::DoNotOptimize(ps.data());
    }
    state.SetItemsProcessed(state.iterations() * kParticles);
}
BENCHMARK(BM_ParticleStepPlainLoop)->Unit(benchmark::kMillisecond);

// The render build handing its 100,000 billboards to a real render queue, which
// writes their vertices into its dynamic sprite buffer.
void BM_ParticleRenderBuild(benchmark::State& state)
{
    const ozra_bench::NullDeviceScope device;
    if (!device) return state.SkipWithError("no null device");
    Field field("BILLBOARD");
    Ozra_render::RenderQueue queue(kParticles + 1);
    const float3 eye = queue.view().frustum.position;
    int64_t written = 0;
    for (auto _ : state) {
        queue.clear();
        queue.open();
        field.system.buildRenderData(eye, &queue);
        queue.close();
        if (queue.sprites().size() != size_t(kParticles)) return state.SkipWithError("sprites dropped");
        written += kParticles;
    }
    state.SetItemsProcessed(written * 4);
}
BENCHMARK(BM_ParticleRenderBuild)->Unit(benchmark::kMillisecond);

// The build alone: the queue keeps a copy of the sprites it receives.
class CopyQueue : public Ozra_render::RenderQueue {
public:
    CopyQueue() : RenderQueue(16) {}
    void addBillboards(int32_t count, const Ozra_render::BillboardEntry* sprites) override
    {
        kept.assign(sprites, sprites + count);
        written += count;
    }
    std::vector<Ozra_render::BillboardEntry> kept;
    int64_t written = 0;
};

void BM_ParticleRenderBuildOnly(benchmark::State& state)
{
    Field field("BILLBOARD");
    CopyQueue queue;
    for (auto _ : state) field.system.buildRenderData({0, -40, 30}, &queue);
    state.SetItemsProcessed(queue.written * 4);
}
BENCHMARK(BM_ParticleRenderBuildOnly)->Unit(benchmark::kMillisecond);

// The same near fade, colours, vertices and sprite records straight from plain particle
// records into plain memory (with the same sine and cosine, one particle at a time).
void BM_ParticleRenderBuildPlainLoop(benchmark::State& state)
{
    Field field("BILLBOARD");
    std::vector<ParticleRecord> ps;
    for (const ParticleRecord& p : field.config->layers[0]->particles) ps.push_back(p);
    std::vector<Ozra_render::SpriteVertex> vertices(4 * ps.size());
    std::vector<Ozra_render::QueueSprite> records(ps.size());
    const float3 eye = {0, -40, 30};
    const float3 up = {0, 0.6f, 0.8f};
    const float4 gradient = {1, 1, 1, 1};
    const float size = 1.0f, start = 0.4f, end = 1.0f;
    for (auto _ : state) {
        Ozra_render::SpriteVertex* v = vertices.data();
        for (size_t i = 0; i < ps.size(); ++i, v += 4) {
            const ParticleRecord& p = ps[i];
            float distance = float3::length(eye - p.position);
            float level = distance <= start ? -1.0f
                          : distance >= end ? 1000.0f
                                            : (distance - start) / (end - start) * 1000.0f;
            if (!(p.seed <= level)) continue;
            float c, sn;
            Ozra::simd::sinCos(p.rotation, sn, c);
            float3 d = p.position - eye;
            float3 r = Ozra::normalizeSafe(Ozra::cross(d, up));
            float3 u = Ozra::normalizeSafe(Ozra::cross(r, d));
            float3 a = (r * c - u * sn) * (p.width * size * 0.05f);
            float3 b = (r * sn + u * c) * (p.height * size * 0.05f);
            uint32_t colour = Ozra_render::packColor(gradient * p.colour);
            const float3 corners[4] = {p.position - a + b, p.position + a + b, p.position + a - b, p.position - a - b};
            const float us[4] = {0, 1, 1, 0}, vs[4] = {0, 0, 1, 1};
            for (int k = 0; k < 4; ++k) {
                v[k].x = corners[k].x;
                v[k].y = corners[k].y;
                v[k].z = corners[k].z;
                v[k].color = colour;
                v[k].u = us[k];
                v[k].v = vs[k];
            }
            records[i] = {1, 0, 0, 0, Ozra::lengthSquared(d)};
        }
        benchmark::DoNotOptimize(vertices.data());
        benchmark::DoNotOptimize(records.data());
    }
    state.SetItemsProcessed(state.iterations() * kParticles * 4);
}
BENCHMARK(BM_ParticleRenderBuildPlainLoop)->Unit(benchmark::kMillisecond);

}  // namespace
