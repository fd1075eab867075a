// Reading a generated 50 MB 3DN model (container, then the whole model) against a plain read
// of the same file.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "engine/core/files/file_system.h"
#include "engine/loader/model_3dn.h"
#include "platform/os/os_files.h"
#include "tools/writers/model3dn_samples.h"

namespace {

constexpr uint64_t kTargetBytes = 50ull << 20;

// The model file in a temporary folder, removed at exit.
struct ModelFile {
    std::string folder, path;
    uint64_t bytes = 0;
    ModelFile()
    {
        std::mt19937_64 random{std::random_device{}()};
        folder = (std::filesystem::temp_directory_path() / ("ozra_bench_3dn_" + std::to_string(random()))).string();
        std::filesystem::create_directory(folder);
        path = folder + "/model.3dn";
        // Grid meshes of 256 x 256 quads, about 4.8 MB each, with 100 frames of node animation.
        std::vector<uint8_t> data;
        for (int meshes = 8; data.size() < kTargetBytes; ++meshes) data = ozra_test::sampleModel3DN(meshes, 256, 100).bytes();
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size()));
        bytes = data.size();
    }
    ~ModelFile() { std::filesystem::remove_all(folder); }
};

const ModelFile& modelFile()
{
    static ModelFile file;
    return file;
}

// Plain reads of the whole file, into a buffer kept across runs or into a fresh one each run
// (as a loader must: the fresh pages cost their first touch).
void plainRead(benchmark::State& state, bool freshBuffer)
{
    const ModelFile& file = modelFile();
    auto buffer = std::make_unique_for_overwrite<uint8_t[]>(file.bytes);
    for (auto _ : state) {
        if (freshBuffer) buffer = std::make_unique_for_overwrite<uint8_t[]>(file.bytes);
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
}

void BM_Model3DNPlainRead(benchmark::State& state) { plainRead(state, false); }
BENCHMARK(BM_Model3DNPlainRead)->Unit(benchmark::kMillisecond);
void BM_Model3DNPlainReadFreshBuffer(benchmark::State& state) { plainRead(state, true); }
BENCHMARK(BM_Model3DNPlainReadFreshBuffer)->Unit(benchmark::kMillisecond);

void BM_Model3DNContainer(benchmark::State& state)
{
    const ModelFile& file = modelFile();
    for (auto _ : state) {
        std::unique_ptr<Ozra::IFile> f(Ozra::parseOpenMode(Ozra::globalFileSystem(), file.path, "r"));
        ModelFile3DN container;
        if (!f || !container.read(*f)) state.SkipWithError("read failed");
        benchmark::DoNotOptimize(container.recordCount());
    }
    state.SetBytesProcessed(int64_t(state.iterations() * file.bytes));
    state.counters["file_MB"] = double(file.bytes) / double(1 << 20);
}
BENCHMARK(BM_Model3DNContainer)->Unit(benchmark::kMillisecond);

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

}  // namespace
