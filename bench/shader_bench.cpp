// Shader program costs on the render thread's path: the key text and hash of a
// material program, the database lookup (hit and miss) over 10,000 keys, and
// setting a float4 through a resolved constant on the null device.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "bench/bench_device.h"
#include "engine/render/device/render_device.h"
#include "engine/render/shaders/shader_database.h"
#include "engine/render/shaders/shader_program.h"
#include "tools/writers/shader_db_writer.h"

using namespace Ozra_render;

namespace {

// A material's chain: 28 fixed names, then six declared parameters.
const ShaderParamChain& materialChain()
{
    // Built once and shared: its head() goes into the keys of the stored programs and into the
    // requests, so both sides use the same 34 names in the same order.
    static const ShaderParamChain chain{
        "WorldMatrix", "WorldViewProjMatrix", "ViewProjMatrix", "ModelScale", "AlphaTestRef", "CameraPos",
        "ViewMatrix", "NearFarZRange", "Time", "BonesMatrix", "BonesTexture", "BonesTextureOffset",
        "TexLightBuffer", "TexNormal", "TexScreenCopy", "TexHDRConfig", "TexDst", "ObjectColor", "TexFog",
        "VFogColor", "VFogParams", "TexDepth", "TexAlpha", "ScreenSize", "SunLightColor", "SunLightDir",
        "TexAmbientMap", "AmbientParams", "TexDiffuse", "TexNormalHeight", "TexSpecularPower", "MatParams",
        "VertexDeformParams", "UVDeform"};
    return chain;
}

// The index becomes a define of its own: i = 7 passes "_V7" to programDefines, and nothing else
// here depends on i. That is what tells two variants' keys apart.
std::vector<ShaderDefine> materialDefines(int i)
{
    RenderDeviceSettings caps;
    caps.nativeDepth = caps.hardwareSrgb = 1;
    caps.hdrMode = 4;
    caps.lightBufferMode = 2;
    return programDefines({{"_TANGENT", ""}, {"_ANIM", ""}, {"_TexNormalHeight", ""}, {"_V" + std::to_string(i), ""},
                           {"_DRAW_SOLID", "1"}},
                          caps);
}

void BM_ShaderKeyAndHash(benchmark::State& state)
{
    // The defines are made before the loop, so the timed part is the key text and its hash alone.
    const std::vector<ShaderDefine> defines = materialDefines(0);
    std::string key;
    for (auto _ : state) {
        buildShaderKey(key, "Materials/mat_common.fx", "VShader", "PShader", defines, materialChain().head());
        benchmark::DoNotOptimize(shaderKeyHash(key));
    }
    state.counters["key_bytes"] = double(key.size());
}
BENCHMARK(BM_ShaderKeyAndHash);

// A database of 10,000 material programs, loaded without a device.
ShaderDatabase& bigDatabase()
{
    // The initialiser runs on the first call only, and lookup() makes that call before its loop,
    // so adding the 10,000 entries is not timed.
    static ShaderDatabase& db = [] () -> ShaderDatabase& {
        static ShaderDatabase d("bench-shaders-never-on-disk");
        Ozra::ShaderDbWriter writer;
        std::string key;
        for (int i = 0; i < 10000; ++i) {
            // These must stay the same file, entry names, defines and chain that lookup() passes
            // to request(), or the hit variant would no longer match a stored key.
            buildShaderKey(key, "Materials/mat_common.fx", "VShader", "PShader", materialDefines(i),
                           materialChain().head());
            // The number ends the vertex text, so the vertex blobs differ from variant to variant
            // while the pixel text is the same for all.
            writer.add(key, "//!d3dsh vs 1\n" + std::to_string(i), "//!d3dsh ps 1\n", {{0, 0}});
        }
        // The blobs are stand-ins no back end could compile: no device is current while they load.
        RenderDevice* current = renderDevice();
        setRenderDevice(nullptr);
        d.loadImage(writer.build());
        setRenderDevice(current);
        return d;
    }();
    return db;
}

void lookup(benchmark::State& state, int variant)
{
    ShaderDatabase& db = bigDatabase();
    const std::vector<ShaderDefine> defines = materialDefines(variant);
    int found = 0;
    for (auto _ : state) {
        // Cleared on every pass, so a pointer left by the request before cannot count as found.
        CompiledShader* vs = nullptr;
        CompiledShader* ps = nullptr;
        const ShaderConstant* constants = nullptr;
        db.request("Materials/mat_common.fx", "VShader", "PShader", defines, materialChain().head(), &vs, &ps,
                   &constants);
        found += vs != nullptr;
        benchmark::DoNotOptimize(constants);
    }
    // A share of the requests: 1 if each gave a vertex shader, 0 if none did, which shows whether
    // the hit and miss cases are what they claim.
    state.counters["found"] = double(found) / double(state.iterations());
}
// The stored variants are 0 to 9999, so 4321 is among them and 20000 is not.
void BM_ShaderDatabaseLookupHit(benchmark::State& state) { lookup(state, 4321); }
void BM_ShaderDatabaseLookupMiss(benchmark::State& state) { lookup(state, 20000); }
BENCHMARK(BM_ShaderDatabaseLookupHit);
BENCHMARK(BM_ShaderDatabaseLookupMiss);

void BM_SetFloat4ThroughConstant(benchmark::State& state)
{
    // Held as a local so that the device lasts through the loop; without one the benchmark is
    // skipped before the loop starts.
    const ozra_bench::NullDeviceScope device;
    if (!device) return state.SkipWithError("no null device");
    const ShaderConstant constant{4, 2};
    const float value[4] = {1, 2, 3, 4};
    for (auto _ : state) constant.setFloat4(value, 1);
}
BENCHMARK(BM_SetFloat4ThroughConstant);

}  // namespace
