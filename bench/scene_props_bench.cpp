// Scene properties: the per-frame blend of two slots of nine effects with eight parameters each
// against a plain loop doing the same weighted sums and name comparisons over the same
// parameters; loading a property file against reading its lines with TextReader alone, opening it
// again (the loader's second pass opens the file before it applies the kept lines) and looking up
// the files of its texture parameters as the loader does.
#include <benchmark/benchmark.h>

#include <array>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/files/data_files.h"
#include "engine/core/files/mem_file.h"
#include "engine/core/files/text_reader.h"
#include "engine/render/render.h"
#include "engine/render/render_effect.h"
#include "game/scene/properties/scene_props_manager.h"
#include "tools/writers/scnprop_writer.h"

namespace {

constexpr int kEffects = 9;
constexpr int kParams = 8;
const char* const kEffectNames[kEffects] = {"Blur",  "ColorCorrection", "Glow",        "Fog",         "Ambient",
                                            "SSAO",  "MotionBlur",      "MotionBlur2", "DepthOfField"};

std::string paramName(int j) { return "param_" + std::to_string(j); }

// An effect with eight named float parameters, found by name as the engine's effects find theirs.
class BenchEffect : public Ozra_render::RenderEffect {
public:
    BenchEffect()
    {
        for (int j = 0; j < kParams; ++j) names[size_t(j)] = paramName(j);
    }
    void setTextureParam(const char*, Ozra_render::IRenderTexture*) override {}
    void setVectorParam(const char* name, const Ozra::float4& value) override
    {
        for (int j = 0; j < kParams; ++j)
            if (std::strcmp(names[size_t(j)].c_str(), name) == 0) {
                values[size_t(j)] = value.x;
                return;
            }
    }
    std::array<std::string, kParams> names;
    std::array<float, kParams> values{};
};

// Makes bench effects; nothing else is asked of it here.
class BenchRender : public Ozra_render::IRender {
public:
    Ozra_render::RenderEffect* createEffect(const char*) override { return new BenchEffect; }
    Ozra_render::RenderSettings* settings() override { return nullptr; }
    void shutdown() override {}
    void setOutputWindow(Ozra_render::IRenderWindow*) override {}
    void setOutputTexture(Ozra_render::IRenderTexture*, int32_t) override {}
    void renderFrame(Ozra_render::IRenderQueue*) override {}
    bool present() override { return true; }
    Ozra_render::IRenderWindow* renderWindow(int32_t) override { return nullptr; }
    Ozra_render::Material* createMaterial(const Ozra_render::MaterialDesc&) override { return nullptr; }
    Ozra_render::IRenderTexture* loadTexture(Ozra::IFile*, uint32_t, uint32_t) override { return nullptr; }
    Ozra_render::IRenderTexture* createDynamicTexture(const Ozra_render::DynamicTextureDesc&) override { return nullptr; }
    Ozra_render::IRenderMesh* createMesh(const MeshCreateInfo&) override { return nullptr; }
    Ozra_render::IRenderQueue* createRenderQueue() override { return nullptr; }
    const uint8_t* defaultFlags() override { return nullptr; }
};

// Two sets of nine effects with eight parameters each (the same names and order in both).
void fillSet(ScenePropsParams& params, float base)
{
    for (int e = 0; e < kEffects; ++e) {
        std::vector<EffectParameter> list;
        for (int j = 0; j < kParams; ++j) {
            EffectParameter p;
            p.name = paramName(j);
            p.values = {base + float(j), 1.0f, 2.0f, 3.0f};
            list.push_back(std::move(p));
        }
        params.addEffect(kEffectNames[e], std::move(list));
    }
}

void BM_ScenePropsBlend(benchmark::State& state)
{
    BenchRender render;
    Ozra_render::setRender(&render);
    ScenePropsManager::resetEffectTableForTests();
    {
        ScenePropsManager manager([](const std::string& path, ScenePropsParams& params) {
            fillSet(params, path == "a" ? 1.0f : 5.0f);
        });
        manager.setSlot(0, manager.getOrLoad("a"), 0.75f);
        manager.setSlot(1, manager.getOrLoad("b"), 0.25f);
        std::vector<Ozra_render::RenderEffect*> effects;
        SunSettings sun;
        float near = 0, far = 0, lod = 0;
        for (auto _ : state) {
            manager.update(1.0f / 60.0f, effects, sun, near, far, lod);
            benchmark::DoNotOptimize(effects.data());
        }
    }
    ScenePropsManager::resetEffectTableForTests();
    Ozra_render::setRender(nullptr);
}
BENCHMARK(BM_ScenePropsBlend);

void BM_ScenePropsBlendPlainLoop(benchmark::State& state)
{
    ScenePropsParams a, b;
    fillSet(a, 1.0f);
    fillSet(b, 5.0f);
    std::vector<BenchEffect> effects(kEffects);
    const float wa = 0.75f, wb = 0.25f;
    for (auto _ : state) {
        for (int e = 0; e < kEffects; ++e) {
            const auto& pa = a.effects[size_t(e)].parameters;
            const auto& pb = b.effects[size_t(e)].parameters;
            for (int j = 0; j < kParams; ++j) {
                const Ozra::float4& x = pa[size_t(j)].values;
                const Ozra::float4& y = pb[size_t(j)].values;
                const Ozra::float4 sum{x.x * wa + y.x * wb, x.y * wa + y.y * wb, x.z * wa + y.z * wb,
                                       x.w * wa + y.w * wb};
                effects[size_t(e)].setVectorParam(pa[size_t(j)].name.c_str(), sum);
            }
        }
        benchmark::DoNotOptimize(effects.data());
    }
}
BENCHMARK(BM_ScenePropsBlendPlainLoop);

const std::vector<uint8_t>& dayFile()
{
    static const std::vector<uint8_t> bytes = ozra_writers::levelScnpropFiles()[0].bytes;
    return bytes;
}

void BM_ScenePropsLoad(benchmark::State& state)
{
    std::vector<uint8_t> bytes = dayFile();
    for (auto _ : state) {
        const auto open = [&bytes]() -> std::unique_ptr<Ozra::IFile> {
            return std::make_unique<Ozra::MemFile>(bytes.data(), uint32_t(bytes.size()), Ozra::kFileRead, "day.scnprop");
        };
        ScenePropsParams params;
        MySceneProperties properties;
        properties.loadFrom(open, &params, false);
        benchmark::DoNotOptimize(params.effects.data());
    }
}
BENCHMARK(BM_ScenePropsLoad);

// The quoted paths after " tx " in line: the texture parameters.
void textureParams(const std::u16string& line, std::vector<std::string>& out)
{
    static const std::u16string kTexture = u" tx \"";
    for (size_t at = line.find(kTexture); at != std::u16string::npos; at = line.find(kTexture, at + 1)) {
        const size_t from = at + kTexture.size(), to = line.find(u'"', from);
        if (to == std::u16string::npos) break;
        out.emplace_back(line.begin() + std::ptrdiff_t(from), line.begin() + std::ptrdiff_t(to));
    }
}

void BM_ScenePropsLinesOnly(benchmark::State& state)
{
    std::vector<uint8_t> bytes = dayFile();
    for (auto _ : state) {
        // The file opened twice, as the loader's two passes open it; its lines read in the first.
        const auto open = [&bytes] {
            return new Ozra::MemFile(bytes.data(), uint32_t(bytes.size()), Ozra::kFileRead, "day.scnprop");
        };
        Ozra::TextReader reader;
        reader.open(open(), true, Ozra::TextReader::kAnyEncoding);
        std::u16string line;
        size_t characters = 0;
        std::vector<std::string> textures;
        while (!reader.atEnd()) {
            characters += reader.readLine(line).size();
            textureParams(line, textures);
        }
        reader.close();
        std::unique_ptr<Ozra::IFile> second(open());
        // Each texture parameter's file looked up as the loader looks it up.
        for (const std::string& path : textures) {
            const Ozra::DataFile file = Ozra::dataFiles().open("data" + path, {Ozra::kFileRead | Ozra::kFileUncached, {}});
            benchmark::DoNotOptimize(file.file.get());
        }
        benchmark::DoNotOptimize(second.get());
        benchmark::DoNotOptimize(characters);
    }
}
BENCHMARK(BM_ScenePropsLinesOnly);

}  // namespace
