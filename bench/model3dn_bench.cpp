// Reading a generated 50 MB 3DN model (container, the whole model, then the whole conversion
// through the 3DN loader) against a plain read of the same file, and the vertex-cache order on
// grid meshes: time, and FIFO cache misses per triangle before and after.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <algorithm>
#include <cmath>
#include <deque>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "engine/core/files/file_system.h"
#include "engine/loader/key_reduction.h"
#include "engine/loader/loader_3dn.h"
#include "engine/loader/model_3dn.h"
#include "engine/loader/vertex_cache.h"
#include "platform/os/os_files.h"
#include "tools/writers/model3dn_samples.h"

namespace {

// Grid meshes of 256 x 256 quads are about 4.8 MB each: 2, 10 and 21 of them make files of
// about 10, 50 and 100 MB. The model and load benchmarks read the 50 MB one.
constexpr int kMeshesOf50MB = 10;

// The model file in a temporary folder, removed at exit.
struct ModelFile {
    std::string folder, path;
    uint64_t bytes = 0;
    explicit ModelFile(int meshes)
    {
        std::mt19937_64 random{std::random_device{}()};
        folder = (std::filesystem::temp_directory_path() / ("ozra_bench_3dn_" + std::to_string(random()))).string();
        std::filesystem::create_directory(folder);
        path = folder + "/model.3dn";
        // 100 frames of node animation.
        std::vector<uint8_t> data = ozra_test::sampleModel3DN(meshes, 256, 100).bytes();
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size()));
        bytes = data.size();
    }
    ~ModelFile() { std::filesystem::remove_all(folder); }
};

// The file of that many meshes, written on first use.
const ModelFile& modelFile(int meshes = kMeshesOf50MB)
{
    static std::map<int, std::unique_ptr<ModelFile>> files;
    std::unique_ptr<ModelFile>& file = files[meshes];
    if (!file) file = std::make_unique<ModelFile>(meshes);
    return *file;
}

// Gives freed memory back to the system (untimed), so that the next buffer is fresh pages.
void freshPages(benchmark::State& state)
{
    state.PauseTiming();
    malloc_trim(0);
    state.ResumeTiming();
}

// Plain reads of the whole file, into a buffer kept across runs or into a fresh one each run
// (as a loader must: the fresh pages cost their first touch). The fresh buffer is freed and
// its memory given back before the next is made, as the container path does.
void plainRead(benchmark::State& state, bool freshBuffer)
{
    const ModelFile& file = modelFile(int(state.range(0)));
    auto buffer = std::make_unique_for_overwrite<uint8_t[]>(file.bytes);
    for (auto _ : state) {
        if (freshBuffer) {
            buffer.reset();
            freshPages(state);
            buffer = std::make_unique_for_overwrite<uint8_t[]>(file.bytes);
        }
        plat::os::FileHandle f = plat::os::openFile(file.path.c_str(), false, plat::os::OpenDisposition::OpenExisting);
        uint64_t total = 0;
        while (total < file.bytes) {
            int64_t n = plat::os::readFile(f, buffer.get() + total, file.bytes - total);
            if (n <= 0) break;
            total += uint64_t(n);
        }
        plat::os::closeFile(f);
        if (total != file.bytes) state.SkipWithError("short read");
        benchmark::DoNotOptimize(buffer.get());
    }
    state.SetBytesProcessed(int64_t(state.iterations() * file.bytes));
    state.counters["file_MB"] = double(file.bytes) / double(1 << 20);
}

#define OZRA_3DN_SIZES Arg(2)->Arg(kMeshesOf50MB)->Arg(21)->Unit(benchmark::kMillisecond)
void BM_Model3DNPlainRead(benchmark::State& state) { plainRead(state, false); }
BENCHMARK(BM_Model3DNPlainRead)->Arg(kMeshesOf50MB)->Unit(benchmark::kMillisecond);
void BM_Model3DNPlainReadFreshBuffer(benchmark::State& state) { plainRead(state, true); }
BENCHMARK(BM_Model3DNPlainReadFreshBuffer)->OZRA_3DN_SIZES;

// The container as a loader reads it: opened as data files are ("r": through the file cache).
void BM_Model3DNContainer(benchmark::State& state)
{
    const ModelFile& file = modelFile(int(state.range(0)));
    for (auto _ : state) {
        freshPages(state);
        std::unique_ptr<Ozra::IFile> f(Ozra::parseOpenMode(Ozra::globalFileSystem(), file.path, "r"));
        ModelFile3DN container;
        if (!f || !container.read(*f)) state.SkipWithError("read failed");
        benchmark::DoNotOptimize(container.recordCount());
    }
    state.SetBytesProcessed(int64_t(state.iterations() * file.bytes));
    state.counters["file_MB"] = double(file.bytes) / double(1 << 20);
}
BENCHMARK(BM_Model3DNContainer)->OZRA_3DN_SIZES;

void BM_Model3DNModel(benchmark::State& state)
{
    const ModelFile& file = modelFile();
    for (auto _ : state) {
        std::unique_ptr<Ozra::IFile> f(Ozra::parseOpenMode(Ozra::globalFileSystem(), file.path, "r"));
        Model3DN model;
        if (!f || !model.load(*f)) state.SkipWithError("load failed");
        benchmark::DoNotOptimize(model.vertexBuffers.size());
    }
    state.SetBytesProcessed(int64_t(state.iterations() * file.bytes));
}
BENCHMARK(BM_Model3DNModel)->Unit(benchmark::kMillisecond);

// Answers every record with a handle and keeps nothing.
class HandleReceiver : public Loader::ILoader::IOnLoad {
public:
    LoaderHandle onTexture(const LoaderTexture&) override { return make(); }
    LoaderHandle onMaterial(const LoaderMaterial&) override { return make(); }
    LoaderHandle onMesh(const LoaderMesh& m) override
    {
        vertices += m.geometry.vertexCount;
        return make();
    }
    void onTrack(const LoaderTrack&) override {}
    LoaderHandle onAnimation(const LoaderArray<LoaderProperty>&) override { return make(); }
    void onSkin(const LoaderSkin&) override {}
    LoaderHandle onLight(const LoaderLight&) override { return make(); }
    LoaderHandle onObject(const LoaderObject&) override { return make(); }
    LoaderHandle onBone(const LoaderBone&) override { return make(); }
    LoaderHandle onNode(const LoaderNode&) override { return make(); }
    LoaderHandle onEnvironment(const LoaderArray<LoaderProperty>&) override { return make(); }
    LoaderHandle onLayer(const LoaderArray<LoaderProperty>&) override { return make(); }
    uint64_t vertices = 0;

private:
    LoaderHandle make() { return reinterpret_cast<LoaderHandle>(++made_); }
    uintptr_t made_ = 0;
};

// The process's peak resident size since the last resetPeakResident (VmHWM), in MB.
double peakResidentMB()
{
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmHWM:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
    return 0;
}
void resetPeakResident() { std::ofstream("/proc/self/clear_refs") << "5"; }

// The whole conversion; peak_rss_MB is the process's peak from the first load on (the file is
// generated before), run alone (--benchmark_filter=Model3DNLoad) to read the loader's own peak.
void BM_Model3DNLoad(benchmark::State& state)
{
    const ModelFile& file = modelFile();
    resetPeakResident();
    const double before = peakResidentMB();
    uint64_t vertices = 0;
    for (auto _ : state) {
        std::unique_ptr<Ozra::IFile> f(Ozra::parseOpenMode(Ozra::globalFileSystem(), file.path, "r"));
        KeyReductionSettings noReduction;
        Loader::Loader3DN loader(f.get(), true, &noReduction);
        HandleReceiver receiver;
        if (!loader.load(&receiver)) state.SkipWithError("load failed");
        vertices = receiver.vertices;
    }
    state.SetBytesProcessed(int64_t(state.iterations() * file.bytes));
    state.counters["file_MB"] = double(file.bytes) / double(1 << 20);
    state.counters["peak_rss_MB"] = peakResidentMB();
    state.counters["peak_before_MB"] = before;
    state.counters["vertices"] = double(vertices);
}
BENCHMARK(BM_Model3DNLoad)->Unit(benchmark::kMillisecond)->Iterations(2);

double fifoMissesPerTriangle(const std::vector<uint32_t>& indices)
{
    std::deque<uint32_t> cache;
    std::vector<uint8_t> cached;
    std::size_t misses = 0;
    for (uint32_t i : indices) {
        if (i >= cached.size()) cached.resize(i + 1, 0);
        if (cached[i]) continue;
        ++misses;
        cache.push_back(i);
        cached[i] = 1;
        if (cache.size() > 32) {
            cached[cache.front()] = 0;
            cache.pop_front();
        }
    }
    return double(misses) / double(indices.size() / 3);
}

// A square grid of about state.range(0) triangles in row order, reordered for the cache.
void BM_VertexCacheGrid(benchmark::State& state)
{
    const uint32_t side = uint32_t(std::sqrt(double(state.range(0)) / 2.0));
    const std::vector<uint32_t> grid = ozra_test::gridTriangleIndices(side);
    std::vector<Ozra::float3> positions((side + 1) * (side + 1), Ozra::float3{0, 0, 0});
    std::vector<uint32_t> indices;
    for (auto _ : state) {
        state.PauseTiming();
        indices = grid;
        MeshIndexList list{indices.data(), uint32_t(indices.size())};
        MeshCreateInfo g;
        g.positions = positions.data();
        g.vertexCount = uint32_t(positions.size());
        g.indexLists = &list;
        g.indexListCount = 1;
        state.ResumeTiming();
        optimizeMeshVertexCache(g);
    }
    state.counters["triangles"] = double(grid.size() / 3);
    state.counters["misses_before"] = fifoMissesPerTriangle(grid);
    state.counters["misses_after"] = fifoMissesPerTriangle(indices);
}
BENCHMARK(BM_VertexCacheGrid)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
