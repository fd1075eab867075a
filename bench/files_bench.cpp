// Reading 10, 50 and 100 MB files through the file layer against plain reads, and inflating
// 16 and 64 MB "CooC" files against zlib's one-call uncompress.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "engine/core/files/compressed_file.h"
#include "engine/core/files/file_system.h"
#include "platform/os/os_files.h"

namespace {

// Text-like bytes: compressible, but not trivially. x carries the sequence across calls.
std::vector<uint8_t> makeData(size_t count, uint32_t& x)
{
    std::vector<uint8_t> out(count);
    for (size_t i = 0; i < count; ++i) {
        // Unsigned arithmetic wraps at 2^32, and the generator relies on that. From x = 12345 the
        // first step gives 3554416254.
        x = x * 1103515245u + 12345u;
        // Takes the upper half of x because the low bits of such a generator repeat after short
        // cycles. The literal has 20 characters, so the index stays off its closing zero. For x =
        // 3554416254 the upper half is 54236, and 54236 % 20 = 16 picks 'f'.
        out[i] = static_cast<uint8_t>("etaoin shrdlu\ncmfwyp"[(x >> 16) % 20]);
    }
    return out;
}

// A file of bytes bytes in a temporary folder, removed at exit.
struct BenchFile {
    std::string folder;
    std::string path;
    size_t bytes;
    explicit BenchFile(size_t size) : bytes(size)
    {
        std::mt19937_64 random{std::random_device{}()};
        folder = (std::filesystem::temp_directory_path() / ("ozra_bench_" + std::to_string(random()))).string();
        std::filesystem::create_directory(folder);
        path = folder + "/data.bin";
        // Made and written 1 MB at a time: no large block is freed, which would change where
        // the memory of later benchmarks in the same process comes from.
        Ozra::RawFile out(path, Ozra::kFileWrite);
        // Kept outside the loop so that each piece continues the sequence; a fresh seed per piece
        // would repeat the same megabyte through the file.
        uint32_t x = 12345;
        for (size_t i = 0; i < bytes; i += 1u << 20) {
            std::vector<uint8_t> piece = makeData(std::min<size_t>(1u << 20, bytes - i), x);
            out.write(piece.data(), static_cast<uint32_t>(piece.size()));
        }
    }
    // Deletes by path, so a copy of this struct would take the folder away from the one still in
    // use. The map in benchFile holds pointers, which avoids such copies.
    ~BenchFile() { std::filesystem::remove_all(folder); }
};

// The file of the benchmark's second argument in MB, made on first use.
const BenchFile& benchFile(const benchmark::State& state)
{
    // Lives until the program ends, which is when the folders are deleted. The key is the size in
    // MB, so the 50 MB file is written once and serves four benchmarks at three request sizes.
    static std::map<int64_t, std::unique_ptr<BenchFile>> made;
    std::unique_ptr<BenchFile>& file = made[state.range(1)];
    if (!file) file = std::make_unique<BenchFile>(static_cast<size_t>(state.range(1)) << 20);
    return *file;
}

// Reads the whole file through the file layer in requests of the first argument's size.
void readThrough(benchmark::State& state, int flags)
{
    // Fetched before the timed loop, so writing the file on first use is not measured.
    const BenchFile& file = benchFile(state);
    std::vector<uint8_t> buffer(static_cast<size_t>(state.range(0)));
    for (auto _ : state) {
        // Opening and deleting the file object are part of the measured time, and a new object per
        // iteration starts again at the beginning.
        std::unique_ptr<Ozra::IFile> f(Ozra::globalFileSystem().open(file.path, flags));
        uint64_t total = 0;
        while (uint64_t n = f->read(buffer.data(), static_cast<uint32_t>(buffer.size()))) total += n;
        if (total != file.bytes) state.SkipWithError("short read");
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * file.bytes));
}

void BM_PlainRead(benchmark::State& state)
{
    const BenchFile& file = benchFile(state);
    const std::string& path = file.path;
    std::vector<uint8_t> buffer(static_cast<size_t>(state.range(0)));
    for (auto _ : state) {
        plat::os::FileHandle f = plat::os::openFile(path.c_str(), false, plat::os::OpenDisposition::OpenExisting);
        uint64_t total = 0;
        // A negative result means failure and is not zero, so without the break the loop would go
        // on and the cast would add a huge number to the total.
        while (int64_t n = plat::os::readFile(f, buffer.data(), buffer.size())) {
            if (n < 0) break;
            total += static_cast<uint64_t>(n);
        }
        plat::os::closeFile(f);
        if (total != file.bytes) state.SkipWithError("short read");
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * file.bytes));
}

void BM_RawFileRead(benchmark::State& state)
{
    const BenchFile& file = benchFile(state);
    std::vector<uint8_t> buffer(static_cast<size_t>(state.range(0)));
    for (auto _ : state) {
        Ozra::RawFile f(file.path, Ozra::kFileRead);
        uint64_t total = 0;
        while (uint64_t n = f.read(buffer.data(), static_cast<uint32_t>(buffer.size()))) total += n;
        if (total != file.bytes) state.SkipWithError("short read");
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * file.bytes));
}

void BM_BufferedFileRead(benchmark::State& state) { readThrough(state, Ozra::kFileRead | Ozra::kFileUncached); }
void BM_CachedIndirectFileRead(benchmark::State& state)
{
    readThrough(state, Ozra::kFileSeekable | Ozra::kFileRead | Ozra::kFileCached);
}

// Opening every file of an n-file folder by a wrongly-cased path: each lookup goes to the folder.
void BM_CaseBlindOpens(benchmark::State& state)
{
    const auto count = static_cast<int>(state.range(0));
    std::mt19937_64 random{std::random_device{}()};
    std::filesystem::path folder = std::filesystem::temp_directory_path() / ("ozra_case_" + std::to_string(random()));
    std::filesystem::create_directory(folder);
    std::vector<std::string> wrong;
    for (int i = 0; i < count; ++i) {
        std::string name = "file" + std::to_string(i) + ".dat";
        // The temporary leaves an empty file behind. The files must exist before the folder's time
        // is set back, because adding an entry renews that time.
        Ozra::RawFile((folder / name).string(), Ozra::kFileWrite);
        wrong.push_back((folder / ("FILE" + std::to_string(i) + ".DAT")).string());
    }
    // An old folder, as game data is.
    std::filesystem::last_write_time(folder, std::filesystem::file_time_type::clock::now() - std::chrono::hours(1));
    for (auto _ : state) {
        // Without this, paths resolved in one iteration could be answered from memory in the next.
        // The clearing itself is timed.
        plat::os::clearPathCache();
        for (const std::string& path : wrong) {
            plat::os::FileHandle f = plat::os::openFile(path.c_str(), false, plat::os::OpenDisposition::OpenExisting);
            if (f == plat::os::kInvalidFile) state.SkipWithError("open failed");
            plat::os::closeFile(f);
        }
    }
    std::filesystem::remove_all(folder);
}
// One iteration opens all n files. If an open cost the same in both folders, the 1000 row would
// take ten times the 100 row; a folder scan per open would bring it nearer a hundred times.
BENCHMARK(BM_CaseBlindOpens)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);

// Request sizes by file sizes in MB.
#define OZRA_READ_SIZES ArgsProduct({{4096, 65536, 1 << 20}, {10, 50, 100}})->Unit(benchmark::kMillisecond)
// Nine rows for each benchmark: range(0) is the request in bytes, range(1) the file in MB. The 100
// MB file takes 25600 requests of 4096 bytes but 100 of 1 MB.
BENCHMARK(BM_PlainRead)->OZRA_READ_SIZES;
BENCHMARK(BM_RawFileRead)->OZRA_READ_SIZES;
BENCHMARK(BM_BufferedFileRead)->OZRA_READ_SIZES;
BENCHMARK(BM_CachedIndirectFileRead)->OZRA_READ_SIZES;

// An IFile over bytes in memory, so that inflating is measured without disk reads.
class BytesFile : public Ozra::IFile {
public:
    // Keeps a reference, so the vector must outlive this object.
    explicit BytesFile(const std::vector<uint8_t>& bytes) : bytes_(bytes) {}
    int modeFlags() override { return Ozra::kFileRead | Ozra::kFileSeekable; }
    std::string name() override { return "bytes"; }
    uint64_t read(void* buffer, uint32_t count) override
    {
        // The test for the end comes before the subtraction, which is unsigned and would wrap
        // after a seek past the end. With 100 bytes, position 90 and count 32 this gives 10, then
        // 0.
        uint64_t n = position_ < bytes_.size() ? std::min<uint64_t>(count, bytes_.size() - position_) : 0;
        std::memcpy(buffer, bytes_.data() + position_, n);
        position_ += n;
        return n;
    }
    uint64_t write(const void*, uint32_t) override { return 0; }
    uint64_t tell() override { return position_; }
    void seek(uint64_t position) override { position_ = position; }
    uint64_t size() override { return bytes_.size(); }

private:
    const std::vector<uint8_t>& bytes_;
    uint64_t position_ = 0;
};

struct CompressedData {
    std::vector<uint8_t> container;  // "CooC" header + zlib stream
    std::vector<uint8_t> stream;     // the zlib stream alone
    size_t bytes = 0;                // inflated size
    explicit CompressedData(size_t count) : bytes(count)
    {
        uint32_t x = 12345;
        std::vector<uint8_t> data = makeData(count, x);
        // compressBound gives the worst-case size; compress2 then overwrites bound with the real
        // one, to which the vector is cut.
        uLongf bound = compressBound(static_cast<uLong>(data.size()));
        stream.resize(bound);
        compress2(stream.data(), &bound, data.data(), static_cast<uLong>(data.size()), 5);
        stream.resize(bound);
        container = {'C', 'o', 'o', 'C'};
        // The inflated size goes in low byte first: 16 MB is 0x01000000 and is stored as 0, 0, 0,
        // 1. Four bytes hold sizes below 4 GB.
        for (int i = 0; i < 4; ++i) container.push_back(static_cast<uint8_t>(count >> (8 * i)));
        container.insert(container.end(), 8, 0);
        container.insert(container.end(), stream.begin(), stream.end());
    }
};

// The compressed data of megabytes MB, made on first use.
const CompressedData& compressedData(int64_t megabytes)
{
    static std::map<int64_t, std::unique_ptr<CompressedData>> made;
    std::unique_ptr<CompressedData>& data = made[megabytes];
    if (!data) data = std::make_unique<CompressedData>(static_cast<size_t>(megabytes) << 20);
    return *data;
}

void BM_CompressedFileInflate(benchmark::State& state)
{
    const CompressedData& data = compressedData(state.range(0));
    std::vector<uint8_t> out(data.bytes);
    for (auto _ : state) {
        BytesFile inner(data.container);
        // c is declared after inner and so is destroyed before it, which matters because it was
        // given inner's address.
        std::unique_ptr<Ozra::CompressedFile> c(Ozra::CompressedFile::create(&inner, 5));
        uint64_t total = 0;
        // Asks for at most 1 MB and no more than out has left. If each request is filled, 16 MB
        // takes 16 of them, then one of 0 bytes, which ends the loop.
        while (uint64_t n = c->read(out.data() + total, static_cast<uint32_t>(std::min<uint64_t>(1u << 20, data.bytes - total))))
            total += n;
        if (total != data.bytes) state.SkipWithError("short inflate");
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * data.bytes));
}

void BM_ZlibUncompress(benchmark::State& state)
{
    const CompressedData& data = compressedData(state.range(0));
    std::vector<uint8_t> out(data.bytes);
    for (auto _ : state) {
        // uncompress takes the room from size and writes back the bytes produced, so it must be
        // set again each iteration.
        uLongf size = static_cast<uLongf>(out.size());
        if (uncompress(out.data(), &size, data.stream.data(), static_cast<uLong>(data.stream.size())) != Z_OK ||
            size != data.bytes)
            state.SkipWithError("uncompress failed");
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * data.bytes));
}

// Inflated sizes in MB.
BENCHMARK(BM_CompressedFileInflate)->Arg(16)->Arg(64)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ZlibUncompress)->Arg(16)->Arg(64)->Unit(benchmark::kMillisecond);

}  // namespace
