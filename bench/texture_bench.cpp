// Loading a 2048 x 2048 DXT1 DDS with and without a mip limit against reading
// its bytes plus one copy, and pixel reads of a 1024 x 1024 texture.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <vector>

#include "bench/bench_device.h"
#include "engine/core/files/mem_file.h"
#include "engine/render/render.h"
#include "engine/render/device/render_resource.h"
#include "engine/render/textures/render_texture.h"

namespace {

using namespace Ozra_render;

// Stores v with its lowest byte first whatever the host's byte order: 2048 becomes 00 08 00 00. It
// overwrites, so bytes at to at + 3 must already exist.
void put32(std::vector<uint8_t>& b, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i) b[at + i] = uint8_t(v >> (8 * i));
}

// A 2048 x 2048 DXT1 file with its 12 levels.
std::vector<uint8_t> dxt1File()
{
    // The 4-byte magic and a 124-byte header. Fields not written below stay zero, and the offsets
    // used with put32 count from the start of the file, magic included.
    std::vector<uint8_t> b(128, 0);
    std::memcpy(b.data(), "DDS ", 4);
    put32(b, 4, 124);
    put32(b, 8, 0x1 | 0x2 | 0x4 | 0x1000 | 0x20000);
    put32(b, 12, 2048);
    put32(b, 16, 2048);
    put32(b, 28, 12);
    put32(b, 76, 32);
    put32(b, 80, 0x4);
    std::memcpy(b.data() + 84, "DXT1", 4);
    put32(b, 108, 0x1000 | 0x400000 | 0x8);
    // The side halves from 2048 to 1 and the loop ends when it reaches 0: 12 passes, which must
    // match the count written at offset 28.
    for (uint32_t side = 2048; side; side >>= 1) {
        // DXT1 packs 4 x 4 pixels into 8 bytes, and a partial block still takes a whole one. Side
        // 2048 gives 512 * 512 * 8 = 2,097,152 bytes; sides 2 and 1 give 8 each.
        const size_t bytes = size_t((side + 3) / 4) * ((side + 3) / 4) * 8;
        for (size_t i = 0; i < bytes; ++i) b.push_back(uint8_t(i * 31));
    }
    return b;
}

void BM_LoadDxt1Dds(benchmark::State& state)
{
    const ozra_bench::NullRendererScope r;
    if (!r.render()) return state.SkipWithError("no renderer on the null device");
    std::vector<uint8_t> file = dxt1File();
    const int32_t limit = int32_t(state.range(0));
    for (auto _ : state) {
        // Each pass wraps the same bytes in a new MemFile. The texture is declared after it and so
        // is destroyed first, inside the timed pass.
        Ozra::MemFile f(file.data(), uint32_t(file.size()), 0x002, "bench.dds");
        std::unique_ptr<IRenderTexture> t(r.render()->loadTexture(&f, 0, uint32_t(limit)));
        benchmark::DoNotOptimize(t.get());
    }
    // The rate counts the whole file even under a mip limit, so both arguments are measured
    // against the same number of bytes.
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(file.size()));
}
BENCHMARK(BM_LoadDxt1Dds)->Arg(-1)->Arg(8)->Unit(benchmark::kMillisecond);

// The floor the loads are measured against: the file's bytes read, then copied once.
void BM_ReadDxt1BytesPlusOneCopy(benchmark::State& state)
{
    std::vector<uint8_t> file = dxt1File();
    for (auto _ : state) {
        Ozra::MemFile f(file.data(), uint32_t(file.size()), 0x002, "bench.dds");
        // Both buffers are allocated and zeroed inside the loop, so that cost is part of the
        // floor.
        std::vector<uint8_t> read(file.size()), copy(file.size());
        f.read(read.data(), uint32_t(read.size()));
        std::memcpy(copy.data(), read.data(), read.size());
        benchmark::DoNotOptimize(copy.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(file.size()));
}
BENCHMARK(BM_ReadDxt1BytesPlusOneCopy)->Unit(benchmark::kMillisecond);

// Every pixel of a 1024 x 1024 texture; uncached drops the cache before each pass.
void BM_ReadPixel(benchmark::State& state)
{
    const ozra_bench::NullRendererScope r;
    if (!r.render()) return state.SkipWithError("no renderer on the null device");
    const bool cached = state.range(0) != 0;
    std::unique_ptr<IRenderTexture> t(r.render()->createDynamicTexture({1, kTexture2D, kTextureWritable, 1024, 1024}));
    std::vector<uint32_t> pixels(1024 * 1024);
    // The product is cut to 32 bits. The multiplier is odd, so no two pixels here are equal.
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = uint32_t(i * 2654435761u);
    t->upload(pixels.data(), 0);
    for (auto _ : state) {
        if (!cached) clearPixelReadCache();
        uint32_t sum = 0;
        for (uint32_t y = 0; y < 1024; ++y)
            for (uint32_t x = 0; x < 1024; ++x) sum += t->readPixel(x, y, 0);
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * 1024 * 1024);
    // Runs while the texture still exists and leaves no cached pixels to the next benchmark.
    clearPixelReadCache();
}
BENCHMARK(BM_ReadPixel)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

// One read of an uncached texture: the whole texture is downloaded for it.
void BM_ReadPixelFirstRead(benchmark::State& state)
{
    const ozra_bench::NullRendererScope r;
    if (!r.render()) return state.SkipWithError("no renderer on the null device");
    std::unique_ptr<IRenderTexture> t(r.render()->createDynamicTexture({1, kTexture2D, kTextureWritable, 1024, 1024}));
    for (auto _ : state) {
        clearPixelReadCache();
        benchmark::DoNotOptimize(t->readPixel(5, 5, 0));
    }
    // Counts the 4,194,304 bytes of the full texture, not the one pixel returned.
    state.SetBytesProcessed(int64_t(state.iterations()) * 1024 * 1024 * 4);
    clearPixelReadCache();
}
BENCHMARK(BM_ReadPixelFirstRead)->Unit(benchmark::kMicrosecond);

}  // namespace
