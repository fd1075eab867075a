// The render queue per frame: 10,000 draw items added and sorted into their
// buckets, and 100,000 billboards written into the dynamic sprite buffer,
// against a plain loop writing the same billboard vertices into memory; and a
// material applied per draw on the null device.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <vector>

#include "bench/bench_device.h"
#include "engine/render/pipeline/frame_renderer.h"
#include "engine/render/device/gpu_objects.h"
#include "engine/render/materials/material.h"
#include "engine/render/device/render_device.h"
#include "engine/render/materials/render_mesh.h"
#include "engine/render/queue/render_queue.h"
#include "engine/render/shaders/shader_database.h"
#include "engine/render/shaders/shader_decl.h"
#include "tools/writers/shader_db_writer.h"

using namespace Ozra_render;
using Ozra::float3;

namespace {

// Times four loops of render work, three of them on a null device and the plain loop on no device
// at all. billboards() gives both sprite runs the same input, so their sprites/ms counters compare
// directly. Setup is done ahead of the timed loop and the counters are worked out after it. The
// material run also swaps state that outlives it, namely the declaration folder, the shader
// database name and the current frame renderer, and puts each back at its end.
constexpr int kItems = 10000;
constexpr int kSprites = 100000;

using ozra_bench::NullDeviceScope;

// Sprites lie on a circle of radius 50, 0.01 radians apart, at heights 0 to 99. Each rotation is
// the cosine and sine of the same angle, a unit vector, so it turns the quad without scaling it.
// Sprite 0 is at (50, 0, 0) with rotation (1, 0).
std::vector<BillboardDesc> billboards()
{
    std::vector<BillboardDesc> out(kSprites);
    for (int i = 0; i < kSprites; ++i) {
        float a = float(i) * 0.01f;
        out[i] = {{1, 0.5f, 0.25f, 1}, {std::cos(a) * 50, std::sin(a) * 50, float(i % 100)}, {0, 0, 1, 1},
                  {std::cos(a), std::sin(a)}, 2, 3};
    }
    return out;
}

void BM_QueueDrawItemsSorted(benchmark::State& state)
{
    const NullDeviceScope device;
    if (!device) return state.SkipWithError("no null device");
    RenderQueue queue(16);
    RenderMesh meshes[8];
    Material materials[8];
    for (int i = 0; i < 8; ++i) {
        meshes[i].transform = Ozra::float3x4::identity();
        materials[i].drawMode = i % 7;
    }
    std::vector<uint32_t> order(kItems);
    for (auto _ : state) {
        queue.clear();
        for (int i = 0; i < kItems; ++i) {
            Ozra::float3x4 world = Ozra::float3x4::identity();
            // 97 and 89 share no factor, so positions repeat only after 8,633 items; the last
            // 1,367 items share a position with an earlier one.
            world.m[3] = float(i % 97);
            world.m[7] = float(i % 89);
            // The material index runs backwards while the mesh index runs forwards: item 1 takes
            // mesh 1 and material 7, item 2 mesh 2 and material 6. The last argument holds the
            // index above its low 8 bits, so item 3 passes 3 * 256 + 2 = 770.
            queue.addMesh(world, &meshes[i & 7], i & 3, &materials[(i * 7) & 7], {}, {1, 1, 1, 1}, nullptr,
                          uint32_t(i) << 8 | 2);
        }
        // Buckets by kind, back to front by squared distance within a bucket.
        const auto& items = queue.items();
        const float3 eye = queue.view().frustum.position;
        // The indices are put back in order each frame; left as they were, they would already be
        // sorted and the sort would be timed on easier input.
        for (uint32_t i = 0; i < order.size(); ++i) order[i] = i;
        // Only indices move. Both comparisons are strict, as std::sort requires, so items of one
        // kind at equal distance are equivalent and their order among themselves is left open.
        std::sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) {
            if (items[a].kind != items[b].kind) return items[a].kind < items[b].kind;
            return Ozra::lengthSquared(items[a].world.translation() - eye) >
                   Ozra::lengthSquared(items[b].world.translation() - eye);
        });
        benchmark::DoNotOptimize(order.data());
    }
    // The rate is per second, and the division by 1000 makes it per millisecond: 100 iterations in
    // 0.2 s give 1,000 / 0.2 = 5,000 items/ms.
    state.counters["items/ms"] = benchmark::Counter(double(state.iterations()) * kItems / 1000.0,
                                                    benchmark::Counter::kIsRate);
}
BENCHMARK(BM_QueueDrawItemsSorted)->Unit(benchmark::kMillisecond);

void BM_QueueBillboards(benchmark::State& state)
{
    const NullDeviceScope device;
    if (!device) return state.SkipWithError("no null device");
    RenderQueue queue(kSprites);
    const std::vector<BillboardDesc> sprites = billboards();
    for (auto _ : state) {
        queue.clear();
        queue.open();
        for (const BillboardDesc& b : sprites) queue.addBillboard(1, 0, 0, b);
        queue.close();
        // A queue that dropped sprites would look faster than it is, so a short count ends the
        // run.
        if (queue.sprites().size() != size_t(kSprites)) return state.SkipWithError("sprites dropped");
    }
    state.counters["sprites/ms"] = benchmark::Counter(double(state.iterations()) * kSprites / 1000.0,
                                                      benchmark::Counter::kIsRate);
}
BENCHMARK(BM_QueueBillboards)->Unit(benchmark::kMillisecond);

// The same vertices from a plain loop into plain memory: the mark the queue is held to.
void BM_PlainBillboardLoop(benchmark::State& state)
{
    const std::vector<BillboardDesc> sprites = billboards();
    std::vector<SpriteVertex> vertices(size_t(kSprites) * 4);
    std::vector<float> keys(kSprites);
    const float3 eye{0, -40, 30};
    const float3 up{0, 0.6f, 0.8f};
    for (auto _ : state) {
        SpriteVertex* v = vertices.data();
        for (int i = 0; i < kSprites; ++i, v += 4) {
            const BillboardDesc& s = sprites[i];
            float3 d = s.center - eye;
            // The axes are rebuilt for each sprite from its line to the eye, so the quad faces the
            // eye. u is taken from r and is perpendicular to both r and d.
            float3 r = Ozra::normalizeSafe(Ozra::cross(d, up));
            float3 u = Ozra::normalizeSafe(Ozra::cross(r, d));
            // The rotation turns both axes within the quad's plane, and the halves make them reach
            // from center to edge. Rotation (1, 0) leaves a along r and b along u.
            float3 a = (r * s.rotation.x - u * s.rotation.y) * (s.width * 0.5f);
            float3 b = (r * s.rotation.y + u * s.rotation.x) * (s.height * 0.5f);
            uint32_t color = packColor(s.color);
            // Corners and texture coordinates go round the quad in the same order, -a+b with (x,
            // y) first. Changing one order without the other would twist the picture.
            const float3 p[4] = {s.center - a + b, s.center + a + b, s.center + a - b, s.center - a - b};
            const float uv[4][2] = {{s.uv.x, s.uv.y}, {s.uv.z, s.uv.y}, {s.uv.z, s.uv.w}, {s.uv.x, s.uv.w}};
            for (int c = 0; c < 4; ++c) {
                v[c].x = p[c].x;
                v[c].y = p[c].y;
                v[c].z = p[c].z;
                v[c].color = color;
                v[c].u = uv[c][0];
                v[c].v = uv[c][1];
            }
            // Sprite 0 has d = (50, 40, -30), so its key is 2,500 + 1,600 + 900 = 5,000.
            keys[i] = Ozra::lengthSquared(d);
        }
        benchmark::DoNotOptimize(vertices.data());
        benchmark::DoNotOptimize(keys.data());
    }
    state.counters["sprites/ms"] = benchmark::Counter(double(state.iterations()) * kSprites / 1000.0,
                                                      benchmark::Counter::kIsRate);
}
BENCHMARK(BM_PlainBillboardLoop)->Unit(benchmark::kMillisecond);

// Materials over a declaration of a texture and two float4s, their plain
// permutation in a database of their own, applied draw after draw: one
// material (constants per draw only) or two in turn (a program change each draw).
void BM_MaterialApply(benchmark::State& state)
{
    const NullDeviceScope device;
    if (!device) return state.SkipWithError("no null device");
    const std::filesystem::path folder = std::filesystem::temp_directory_path() / "ozra_material_bench";
    std::filesystem::create_directories(folder / "Materials");
    // The stream is a temporary, so the file is closed and complete when this statement ends,
    // before a material is built from it.
    std::ofstream(folder / "Materials" / "mat_bench.fx")
        << "/*\nSHADER_DECL\ntexture TexDiffuse\nfloat4 MatParams\ndefault = 1 1 1 0.3\nfloat4 Tint\n"
           "SHADER_DECL_END\n*/\n";
    ShaderDeclCache& decls = ShaderDeclCache::instance();
    const std::string previousFolder = decls.folder();
    decls.clear();
    decls.setFolder(folder.string() + "/");

    const int count = int(state.range(0));
    std::vector<std::unique_ptr<Material>> materials;
    Ozra::ShaderDbWriter writer;
    for (int i = 0; i < count; ++i) {
        auto m = std::make_unique<Material>();
        // The define differs per material, #_BENCH0 and #_BENCH1, so two materials get two keys
        // and thus two programs to switch between.
        std::vector<MaterialParam> pairs = {{"shader", "mat_bench.fx"}, {"#_BENCH" + std::to_string(i), ""}};
        if (!m->build({{}, pairs})) return state.SkipWithError("material not built");
        const ShaderRequest r = m->shader->permutationRequest(0);
        std::string key;
        buildShaderKey(key, r.file, r.vertexEntry, r.pixelEntry, programDefines(r.defines, RenderDeviceSettings{}),
                       m->shader->chain());
        // Registers for the per-draw constants and both declared float4s.
        std::vector<Ozra::ShaderDbConstant> constants(MaterialShader::kFixedCount + 3, {-1, -1});
        constants[MaterialShader::WorldMatrix] = {4, -1};
        constants[MaterialShader::WorldViewProjMatrix] = {0, -1};
        constants[MaterialShader::ModelScale] = {7, -1};
        constants[MaterialShader::ObjectColor] = {-1, 0};
        // The declared parameters follow the fixed constants in the order of the declaration: the
        // texture's entry at kFixedCount stays {-1, -1}, MatParams is at + 1 and Tint at + 2.
        constants[MaterialShader::kFixedCount + 1] = {-1, 1};
        constants[MaterialShader::kFixedCount + 2] = {-1, 2};
        writer.add(key, "//!d3dsh vs 1\n" + key, "//!d3dsh ps 1\n" + key, constants);
        materials.push_back(std::move(m));
    }
    {
        // The inner block closes the stream, so the database is complete on disk before its name
        // is set.
        std::ofstream out(folder / "shaders.cache", std::ios::binary);
        const std::vector<uint8_t> image = writer.build();
        out.write(reinterpret_cast<const char*>(image.data()), std::streamsize(image.size()));
    }
    shaderDatabase().setBaseName((folder / "shaders").string());

    // A frame renderer of its own: the one current before belongs to another device.
    FrameRenderer ownFrame;
    IFrameRenderer* previousFrame = frameRenderer();
    FrameRenderer* frame = &ownFrame;
    setFrameRenderer(frame);
    RenderQueue queue(16);
    frame->prepareQueue(&queue);
    frame->width = frame->height = 16;
    const Ozra::float3x4 world = Ozra::float3x4::identity();
    int64_t applied = 0;
    for (auto _ : state) {
        // With two materials the index alternates, and as 1000 is even the change also happens
        // between the last draw of one iteration and the first of the next.
        for (int i = 0; i < 1000; ++i)
            applied += materials[size_t(i % count)]->apply(world, {1, 1, 1, 1}, {}, {}, {1, 1, 1, 1}, nullptr, 0);
    }
    frame->endFrame();
    // The old renderer goes back in before ownFrame dies with this function. The materials, which
    // point to their shaders, are released before the declaration cache is emptied.
    setFrameRenderer(previousFrame);
    materials.clear();
    shaderDatabase().setBaseName("shaders");
    decls.clear();
    decls.setFolder(previousFolder);
    // Each apply has to add 1. The check comes after the shared state is restored, because it can
    // return early.
    if (applied != int64_t(state.iterations()) * 1000) return state.SkipWithError("a draw was skipped");
    state.counters["applies/ms"] =
        benchmark::Counter(double(state.iterations()) * 1000 / 1000.0, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_MaterialApply)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

}  // namespace
