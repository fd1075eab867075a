// The particle step and the render build over 100,000 live particles, each beside a
// plain loop doing the same arithmetic on a bare array (no curves, no generator, no locks).
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

#include "engine/particles/particle_system.h"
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
        e.layers.push_back(l);
        config = std::make_unique<Particle>();
        config->loadText(ozra_writers::writePar(e), "bench.par");
        system.configTable[config.get()] = 1;
        instance.system = &system;
        instance.transform = &transform;
        ParticleLayer& layer = *config->layers[0];
        plat::os::crtSrand(1);
        for (int i = 0; i < kParticles; ++i) {
            layer.particles.emplace_back();
            float x = static_cast<float>(i % 100), y = static_cast<float>(i / 100 % 100);
            layer.particles.back().init(&layer, &instance, 1e9f, {1, 1, 1, 1}, {x, y, 10}, {1, 0, 2}, 10, 10, 1);
            layer.particles.back().seed = 0;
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
    const float3 accel = {0, 0, -1};
    const float damping = 0.1f, ground = -1000000.0f;
    for (auto _ : state) {
        for (Plain& p : ps) {
            p.age += dt;
            float f = p.age * 1000.0f / p.life;
            if (!(f >= 0.0f && f < 1000.0f)) continue;
            p.velocity = p.velocity + accel * dt;
            p.velocity = p.velocity * (1.0f - damping * 3.0f * dt);
            p.rotation += p.spin * dt * kAngleFactor;
            float z2 = p.position.z + p.velocity.z * dt;
            if ((p.position.z >= ground && ground >= z2) || (ground >= p.position.z && z2 >= ground)) {
                p.velocity.z = -p.velocity.z;
            }
            p.position = p.position + p.velocity * dt;
        }
        benchmark::DoNotOptimize(ps.data());
    }
    state.SetItemsProcessed(state.iterations() * kParticles);
}
BENCHMARK(BM_ParticleStepPlainLoop)->Unit(benchmark::kMillisecond);

// Writes four camera-facing vertices per quad, as the render queue does for sprites.
struct Vertex {
    float x, y, z;
    uint32_t colour;
    float u, v;
};

void writeBillboard(Vertex* out, const float3& eye, const float3& up, const float3& centre, const float4& shape,
                    const float4& uv, uint32_t colour)
{
    float3 d = centre - eye;
    float3 r = Ozra::normalizeSafe(Ozra::cross(d, up));
    float3 u = Ozra::normalizeSafe(Ozra::cross(r, d));
    float3 a = (r * shape.x - u * shape.y) * shape.z;
    float3 b = (r * shape.y + u * shape.x) * shape.w;
    const float3 corners[4] = {centre - a + b, centre + a + b, centre + a - b, centre - a - b};
    const float us[4] = {uv.x, uv.z, uv.z, uv.x}, vs[4] = {uv.y, uv.y, uv.w, uv.w};
    for (int i = 0; i < 4; ++i) out[i] = {corners[i].x, corners[i].y, corners[i].z, colour, us[i], vs[i]};
}

uint32_t pack(const float4& c)
{
    auto byte = [](float v) { return static_cast<uint32_t>(std::fmin(std::fmax(v, 0.0f), 1.0f) * 255.0f); };
    return byte(c.w) << 24 | byte(c.x) << 16 | byte(c.y) << 8 | byte(c.z);
}

class VertexQueue : public IParticleQueue {
public:
    VertexQueue() : vertices(4 * kParticles) {}
    void addParticleQuads(int32_t count, const ParticleQuad* quads) override { write(count, quads); }
    void addParticleBillboards(int32_t count, const ParticleQuad* quads) override { write(count, quads); }
    void addQuad2D(const float*, float, const float*, const float4*, Ozra_render::IRenderTexture*,
                   Ozra_render::IRenderTexture*, uint32_t) override
    {
    }
    void write(int32_t count, const ParticleQuad* quads)
    {
        for (int32_t i = 0; i < count && i < kParticles; ++i) {
            writeBillboard(&vertices[4 * i], eye, {0, 0, 1}, quads[i].position, quads[i].shape, quads[i].uvRect,
                           pack(quads[i].colour));
        }
        written += count;
    }
    std::vector<Vertex> vertices;
    float3 eye = {50, -100, 20};
    int64_t written = 0;
};

void BM_ParticleRenderBuild(benchmark::State& state)
{
    Field field("BILLBOARD");
    VertexQueue queue;
    for (auto _ : state) field.system.buildRenderData(queue.eye, &queue);
    state.SetItemsProcessed(queue.written * 4);
    state.counters["quads"] = static_cast<double>(queue.written) / state.iterations();
}
BENCHMARK(BM_ParticleRenderBuild)->Unit(benchmark::kMillisecond);

// The build alone: the queue keeps a copy of the quads it receives.
class CopyQueue : public IParticleQueue {
public:
    void addParticleQuads(int32_t count, const ParticleQuad* quads) override { copy(count, quads); }
    void addParticleBillboards(int32_t count, const ParticleQuad* quads) override { copy(count, quads); }
    void addQuad2D(const float*, float, const float*, const float4*, Ozra_render::IRenderTexture*,
                   Ozra_render::IRenderTexture*, uint32_t) override
    {
    }
    void copy(int32_t count, const ParticleQuad* quads)
    {
        kept.assign(quads, quads + count);
        written += count;
    }
    std::vector<ParticleQuad> kept;
    int64_t written = 0;
};

void BM_ParticleRenderBuildOnly(benchmark::State& state)
{
    Field field("BILLBOARD");
    CopyQueue queue;
    for (auto _ : state) field.system.buildRenderData({50, -100, 20}, &queue);
    state.SetItemsProcessed(queue.written * 4);
}
BENCHMARK(BM_ParticleRenderBuildOnly)->Unit(benchmark::kMillisecond);

void BM_ParticleRenderBuildPlainLoop(benchmark::State& state)
{
    Field field("BILLBOARD");
    VertexQueue queue;
    const std::vector<ParticleRecord>& ps = field.config->layers[0]->particles;
    for (auto _ : state) {
        for (size_t i = 0; i < ps.size(); ++i) {
            const ParticleRecord& p = ps[i];
            float4 shape = {std::cos(p.rotation), std::sin(p.rotation), p.width * 0.05f, p.height * 0.05f};
            writeBillboard(&queue.vertices[4 * i], queue.eye, {0, 0, 1}, p.position, shape, {0, 0, 1, 1},
                           pack(p.colour));
        }
        benchmark::DoNotOptimize(queue.vertices.data());
    }
    state.SetItemsProcessed(state.iterations() * kParticles * 4);
}
BENCHMARK(BM_ParticleRenderBuildPlainLoop)->Unit(benchmark::kMillisecond);

}  // namespace
