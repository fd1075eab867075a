// The G-buffer binding of a frame's items against the constant calls it makes:
// 2,000 items over 20 materials on the null device, one frame per iteration.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

#include "bench/bench_device.h"
#include "engine/core/files/string_utils.h"
#include "engine/render/pipeline/frame_renderer.h"
#include "engine/render/pipeline/pass_bindings.h"
#include "engine/render/queue/render_queue.h"
#include "engine/render/shaders/shader_database.h"
#include "engine/render/shaders/shader_decl.h"
#include "tools/writers/shader_db_writer.h"

using namespace Ozra_render;

namespace {

// Both benchmarks go through one function, which times frames of items and takes a flag for the
// way the constants are set. With the flag off a call to the engine's binding does the work; with
// it on the loop picks the program from the same cache and writes the constants itself. The
// materials, queue and shader programs are made on the first call that has a device and kept in
// statics for later calls. A frame renderer is registered before the frames and taken off after
// them.
constexpr int kItems = 2000;
constexpr int kMaterials = 20;
// The G-buffer variants the materials use (normal-height and specular-power textures or not).
constexpr uint32_t kVariants[4] = {0, 0x10, 0x20, 0x30};

// The registers of the parameters a G-buffer draw sets.
const char* const kRegisters[][3] = {
    {"WorldMatrix", "0", "v"},  {"WorldViewProjMatrix", "3", "v"}, {"ModelScale", "7", "v"},
    {"ViewMatrix", "8", "v"},   {"CameraPos", "11", "v"},          {"Time", "12", "v"},
    {"NearFarZRange", "0", "p"}, {"MatParams", "1", "p"},
};

// Twenty materials over one declaration, a database with the four variants, a queue with a camera.
struct Scene {
    std::string folder;
    std::vector<std::unique_ptr<Material>> materials;
    std::vector<Ozra::float3x4> worlds;
    RenderQueue queue{16};
    FrameRenderer frame;
    // Stays false when a material fails to build, since the constructor returns early; the
    // database is then not written.
    bool ready = false;

    Scene()
    {
        folder = (std::filesystem::temp_directory_path() / ("ozra_bench_passes_" + std::to_string(getpid()))).string();
        std::filesystem::create_directories(folder + "/Materials");
        // The unnamed stream closes at the end of the statement, so the file is complete on disk
        // before the first material is built from it.
        std::ofstream(folder + "/Materials/mat_bench.fx")
            << "/*\nSHADER_DECL\nfloat4 MatParams\ndefault = 1 2 3 4\nSHADER_DECL_END\n*/\n";
        ShaderDeclCache::instance().setFolder(folder + "/");
        for (int i = 0; i < kMaterials; ++i) {
            auto m = std::make_unique<Material>();
            MaterialValueDesc v{};
            v.name = Ozra::internString("MatParams");
            v.vector = {float(i), 1, 1, 1};
            v.type = MaterialValueDesc::kFloat4;
            if (!m->build(MaterialDesc{{v}, {{"shader", "mat_bench.fx"}}})) return;
            // The feature word picks the G-buffer variant. It is set after the build, replacing
            // whatever the build left there. Materials 0, 4 and 8 get 0, material 5 gets 0x10.
            m->passFeatures.words[0] = kVariants[i % 4];
            materials.push_back(std::move(m));
        }
        // An identity rotation with the item's number in the fourth column of the first row: item
        // 5 stands at x = 5.
        for (int i = 0; i < kItems; ++i) worlds.push_back({{1, 0, 0, float(i), 0, 1, 0, 0, 0, 0, 1, 0}});
        Ozra::float3x4 view;
        Ozra::float4x4::lookAt(view, {0, -40, 30}, {0, 0, 0}, {0, 0, 1});
        Ozra::float4x4 projection;
        Ozra::float4x4::perspective(projection, 1.0f, 1.5f, 0.5f, 500.0f);
        queue.setCamera(view, projection, nullptr);
        ready = true;
    }
    // The files are read at once: the folder goes when the materials are made.
    void removeFiles() const { std::filesystem::remove_all(folder); }
};

// Writes the database of the four G-buffer variants and points the engine at it.
bool useGBufferDatabase(RenderDevice& device, const std::string& folder)
{
    ZPassShaders& cache = device.builtinEffects.zpass;
    Ozra::ShaderDbWriter writer;
    for (uint32_t variant : kVariants) {
        const ShaderRequest r = cache.variantRequest(variant);
        std::string key;
        buildShaderKey(key, r.file, r.vertexEntry, r.pixelEntry, programDefines(r.defines, RenderDeviceSettings{}),
                       cache.parameters().head());
        // One pair for each parameter of the chain, vertex register first and pixel register
        // second, with -1 for a stage that has none. Parameters not named in kRegisters keep both
        // at -1.
        std::vector<Ozra::ShaderDbConstant> constants(size_t(cache.parameters().count()), {-1, -1});
        for (const auto& reg : kRegisters) {
            const int16_t slot = int16_t(std::stoi(reg[1]));
            // The index is used unchecked, so each name in kRegisters has to be in the chain.
            // WorldViewProjMatrix gives {3, -1} and NearFarZRange {-1, 0}.
            constants[size_t(cache.parameters().indexOf(reg[0]))] =
                reg[2][0] == 'v' ? Ozra::ShaderDbConstant{slot, -1} : Ozra::ShaderDbConstant{-1, slot};
        }
        writer.add(key, "//!d3dsh vs 1\n" + key, "//!d3dsh ps 1\n" + key, constants);
    }
    const std::vector<uint8_t> image = writer.build();
    std::ofstream(folder + "/shaders.cache", std::ios::binary)
        .write(reinterpret_cast<const char*>(image.data()), std::streamsize(image.size()));
    shaderDatabase().setBaseName(folder + "/shaders");
    bool all = true;
    // Fetches the programs while the files still exist, as the caller removes the folder right
    // after. The && stops at the first variant that has no program or no pixel shader.
    for (uint32_t variant : kVariants) all = all && cache.get(variant) && cache.get(variant)->pixelShader;
    return all;
}

// One frame's G-buffer bindings; raw: the same values through the same constants, by hand.
void gBufferFrame(benchmark::State& state, bool raw)
{
    const ozra_bench::NullDeviceScope device;
    if (!device) return state.SkipWithError("no null device");
    // Made once: a database loaded again would drop the programs the caches hold.
    static Scene* scene = new Scene;
    // The library may call the benchmark function several times, and this runs in the first call
    // only. A failure is remembered too, so later calls also skip. The folder goes in both cases.
    static const bool programs = [&] {
        const bool made = scene->ready && useGBufferDatabase(*device.device(), scene->folder);
        scene->removeFiles();
        return made;
    }();
    if (!programs) return state.SkipWithError("no G-buffer programs");
    FrameRenderer& frame = scene->frame;
    setFrameRenderer(&frame);
    const Ozra::float4 scale{1, 1, 1, 1};
    ZPassShaders& cache = device.device()->builtinEffects.zpass;
    const ShaderParamChain& chain = cache.parameters();
    const int32_t world = chain.indexOf("WorldMatrix"), wvp = chain.indexOf("WorldViewProjMatrix"),
                  modelScale = chain.indexOf("ModelScale"), matParams = chain.indexOf("MatParams"),
                  viewMatrix = chain.indexOf("ViewMatrix"), camera = chain.indexOf("CameraPos"),
                  time = chain.indexOf("Time"), nearFar = chain.indexOf("NearFarZRange");
    int64_t drawn = 0;
    for (auto _ : state) {
        frame.prepareQueue(&scene->queue);
        const RenderView& view = scene->queue.view();
        const ShaderProgram* bound = nullptr;
        for (int i = 0; i < kItems; ++i) {
            Material& m = *scene->materials[size_t(i % kMaterials)];
            if (!raw) {
                drawn += bindGBufferMaterial(0, &m, scene->worlds[size_t(i)], scale, {}, nullptr);
                continue;
            }
            ShaderProgram* p = cache.get(m.passFeatures.words[0]);
            // Twenty is a multiple of four, so the variant follows i % 4 and neighbouring items
            // differ in it: item 19 has 0x30, item 20 has 0. With a program per variant the block
            // runs for each item, not once a frame.
            if (p != bound) {
                p->bind();
                bound = p;
                p->constants[viewMatrix].setFloat4(view.view.m, 3);
                const Ozra::float3 eye = view.frustum.position;
                const float cameraPos[4] = {eye.x, eye.y, eye.z, 1};
                p->constants[camera].setFloat4(cameraPos, 1);
                const float n = view.frustum.nearDistance, f = view.frustum.farDistance;
                const float range[4] = {n, f, 1 / f, 1};
                p->constants[nearFar].setFloat4(range, 1);
                p->constants[time].setFloat4(&frame.timeValues.x, 1);
            }
            // The counts are in four-float registers: three rows from 0 fill 0 to 2, and the four
            // of WorldViewProjMatrix fill 3 to 6, right up to ModelScale at 7.
            p->constants[world].setFloat4(scene->worlds[size_t(i)].m, 3);
            Ozra::float4x4 m4;
            Ozra::float4x4::multiply(view.depthViewProjection, m4, Ozra::float4x4::fromAffine(scene->worlds[size_t(i)]));
            p->constants[wvp].setFloat4(m4.m, 4);
            p->constants[modelScale].setFloat4(&scale.x, 1);
            p->constants[matParams].setFloat4(&m.specials.matParams.x, 1);
            device.device()->setBlend({0, 0, 1, 0, 1, 0});
            ++drawn;
        }
        frame.endFrame();
    }
    setFrameRenderer(nullptr);
    // Items counted per frame. The raw side gives 2000, which the engine's side can be held
    // against to see that both did the same work.
    state.counters["drawn"] = double(drawn) / double(state.iterations());
}

void BM_GBufferBindings(benchmark::State& state) { gBufferFrame(state, false); }
void BM_GBufferRawConstants(benchmark::State& state) { gBufferFrame(state, true); }
BENCHMARK(BM_GBufferBindings)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_GBufferRawConstants)->Unit(benchmark::kMicrosecond);

}  // namespace
