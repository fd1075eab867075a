// Model loading and key reduction: a 100,000-triangle COLLADA document through the loader
// against RapidXml parsing the same text alone, and the key reducer on 100- and 1,000-frame
// channels (Method2's cost grows fastest with the length).
#include <benchmark/benchmark.h>

#include <rapidxml/rapidxml.hpp>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/loader/key_reducer.h"
#include "engine/loader/loader.h"
#include "engine/loader/track_fitting.h"
#include "tools/writers/dae_samples.h"

namespace {

// A read-only file over a string.
class TextFile : public Ozra::IFile {
public:
    // Keeps a reference rather than a copy, so the string must outlive the file. bigDocument
    // returns a static, which does.
    explicit TextFile(const std::string& text) : text_(text) {}
    int modeFlags() override { return Ozra::kFileRead | Ozra::kFileSeekable; }
    std::string name() override { return "bench.dae"; }
    uint64_t read(void* buffer, uint32_t count) override
    {
        // Clamps the request to what is left. With 10 bytes of text, a position of 8 and a count
        // of 4, n is 2. At or past the end it is 0, which also keeps the unsigned subtraction from
        // wrapping after a far seek.
        const std::size_t n = pos_ < text_.size() ? std::min<std::size_t>(count, text_.size() - pos_) : 0;
        std::memcpy(buffer, text_.data() + pos_, n);
        pos_ += n;
        return n;
    }
    uint64_t write(const void*, uint32_t) override { return 0; }
    uint64_t tell() override { return pos_; }
    void seek(uint64_t position) override { pos_ = std::size_t(position); }
    uint64_t size() override { return text_.size(); }

private:
    const std::string& text_;
    std::size_t pos_ = 0;
};

// Creates nothing for the loader to hand back: a handle is either null or the receiver's own
// address, so there is nothing to free after a load.
class CountingReceiver : public Loader::ILoader::IOnLoad {
public:
    uint64_t vertices = 0;
    LoaderHandle onTexture(const LoaderTexture&) override { return nullptr; }
    LoaderHandle onMaterial(const LoaderMaterial&) override { return this; }
    LoaderHandle onMesh(const LoaderMesh& m) override
    {
        vertices += m.geometry.vertexCount;
        return this;
    }
    void onTrack(const LoaderTrack&) override {}
    LoaderHandle onAnimation(const LoaderArray<LoaderProperty>&) override { return nullptr; }
    void onSkin(const LoaderSkin&) override {}
    LoaderHandle onLight(const LoaderLight&) override { return nullptr; }
    LoaderHandle onObject(const LoaderObject&) override { return this; }
    LoaderHandle onBone(const LoaderBone&) override { return nullptr; }
    LoaderHandle onNode(const LoaderNode&) override { return this; }
    LoaderHandle onEnvironment(const LoaderArray<LoaderProperty>&) override { return nullptr; }
    LoaderHandle onLayer(const LoaderArray<LoaderProperty>&) override { return nullptr; }
};

const std::string& bigDocument()
{
    // Built on the first call and shared by both loading benchmarks. They fetch it before their
    // timed loops, so generating the text is not measured.
    static const std::string text = ozra_test::sampleDocumentDAE(224);  // 2 x 224^2 = 100,352 triangles
    return text;
}

void BM_DaeLoad(benchmark::State& state)
{
    const std::string& text = bigDocument();
    for (auto _ : state) {
        // File, loader and receiver are made anew for each load. The read position therefore
        // starts at 0, and creating and destroying the loader counts towards the time.
        TextFile file(text);
        std::unique_ptr<Loader::ILoader> loader(Loader::createLoader(&file, true, nullptr));
        CountingReceiver receiver;
        benchmark::DoNotOptimize(loader && loader->load(&receiver));
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}
BENCHMARK(BM_DaeLoad)->Unit(benchmark::kMillisecond);

void BM_RapidXmlParseOnly(benchmark::State& state)
{
    const std::string& text = bigDocument();
    std::vector<char> buffer;
    for (auto _ : state) {
        // RapidXml parses in place and writes terminators into the text, so every pass needs a
        // fresh copy. The copying is part of the measured time.
        buffer.assign(text.begin(), text.end());
        // The parser takes no length and stops at a zero character, which assign did not copy from
        // the string.
        buffer.push_back(0);
        rapidxml::xml_document<char> document;
        document.parse<0>(buffer.data());
        benchmark::DoNotOptimize(document.first_node());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}
BENCHMARK(BM_RapidXmlParseOnly)->Unit(benchmark::kMillisecond);

// One node with a wavy translation, scale and rotation channel of range(0) frames.
void BM_ReduceChannels(benchmark::State& state)
{
    const int frames = int(state.range(0));
    const int method = int(state.range(1));  // 0: the reducer's pair; 1, 2, 3: that method alone
    Model3DN model;
    model.frames = float(frames);
    model.nodes.resize(1);
    NodeTrackKeys keys;
    for (int f = 0; f < frames; ++f) {
        const float a = float(f) * 0.05f;
        keys.trans.push_back({std::sin(a), std::cos(a * 0.7f), a});
        keys.scale.push_back(1 + 0.1f * std::sin(a * 1.3f));
        // A turn by angle a about the y axis. Using a/2 in both sine and cosine keeps the
        // quaternion at unit length.
        keys.rot.push_back({0, std::sin(a * 0.5f), 0, std::cos(a * 0.5f)});
    }
    Ozra::Method1 method1;
    Ozra::Method2 method2;
    Ozra::Method3 method3;
    // Indexed directly by range(1), so the order must match the method numbers. Slot 0 is null
    // because method 0 takes the KeyReducer branch instead.
    Ozra::LinearMethod* alone[] = {nullptr, &method1, &method2, &method3};
    for (auto _ : state) {
        if (method != 0) {
            std::vector<Ozra::float3> values;
            std::vector<uint16_t> out;
            // Only the translation channel goes through here, whereas method 0 is handed
            // translation, scale and rotation, so the two timings do not cover equal work.
            benchmark::DoNotOptimize(alone[method]->compressTranslation(0.001f, 0, keys.trans, values, out));
        } else {
            KeyReducer reducer(0.001f, 0.001f, 0.001f, false, true, &model);
            // A new copy of the keys for each pass, because reduceAll gets the tracks as a
            // modifiable vector and must start from the full channels.
            std::vector<NodeTrackKeys> tracks{keys};
            reducer.reduceAll(tracks, 0);
            benchmark::DoNotOptimize(reducer.profit);
        }
    }
}
BENCHMARK(BM_ReduceChannels)
    ->ArgsProduct({{100, 1000}, {0, 1, 2, 3}})
    ->Unit(benchmark::kMillisecond);

}  // namespace
