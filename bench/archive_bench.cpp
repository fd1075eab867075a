// Archive lookups and reads: trie lookups at 1,000 and 100,000 entries, index lookups in a
// 10,000-entry archive, and reading every entry of a 256 MB on-disk archive (whole and in
// requests of three sizes) against reading the same bytes from loose files with plain reads.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/core/files/archive_manager.h"
#include "engine/core/files/blob_format.h"
#include "engine/core/files/blob_loader.h"
#include "tools/writers/blob_writer.h"
#include "platform/os/byte_reader.h"
#include "platform/os/os_files.h"

namespace fs = std::filesystem;
using namespace Ozra;

namespace {

constexpr int kLookupEntries = 10000;
constexpr int kBigFiles = 512;
constexpr size_t kBigFileSize = 512 * 1024;  // 512 files of 512 KB: 256 MB

std::string entryPath(int i)
{
    char path[96];
    std::snprintf(path, sizeof path, "data/assets/level_%02d/objects/object_%04d.xdn", i % 20, i);
    return path;
}

// A temporary folder removed when the benchmark program ends.
struct TempTree {
    fs::path root;
    TempTree()
    {
        std::random_device random;
        root = fs::temp_directory_path() / ("ozra_bench_" + std::to_string(random()));
        fs::create_directories(root / "data");
    }
    ~TempTree()
    {
        std::error_code ec;
        fs::remove_all(root, ec);
    }
};

// An archive of count entries in memory (its paths in shuffled order for the lookups).
struct LookupArchive {
    std::vector<uint8_t> bytes;
    std::vector<std::string> paths;
    explicit LookupArchive(int count)
    {
        BlobWriter writer;
        for (int i = 0; i < count; ++i) {
            paths.push_back(entryPath(i));
            writer.add(paths.back(), std::vector<uint8_t>(16, uint8_t(i)));
        }
        bytes = writer.build();
        std::shuffle(paths.begin(), paths.end(), std::mt19937(7));
    }
};

const LookupArchive& lookupArchive(int count = kLookupEntries)
{
    static std::map<int, std::unique_ptr<LookupArchive>> made;
    std::unique_ptr<LookupArchive>& archive = made[count];
    if (!archive) archive = std::make_unique<LookupArchive>(count);
    return *archive;
}

// Every path must have been found; the time per lookup is the counter.
void reportLookups(benchmark::State& state, int64_t found, size_t count = kLookupEntries)
{
    if (found != int64_t(state.iterations()) * int64_t(count)) state.SkipWithError("lookup failed");
    state.counters["ns_per_lookup"] =
        benchmark::Counter(double(count), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// The archive of state.range(0) entries and its directory.
struct SizedLookup {
    const LookupArchive& archive;
    BlobDirectory directory;
    explicit SizedLookup(benchmark::State& state)
        : archive(lookupArchive(int(state.range(0)))),
          directory(std::span<const uint8_t>(archive.bytes).first(plat::os::ByteReader(archive.bytes).u32At(0)))
    {
    }
};

// Looks every path up with find(path, entry) and reports the time per lookup.
template <class Find>
void lookupEveryPath(benchmark::State& state, const LookupArchive& a, Find find)
{
    int64_t found = 0;
    for (auto _ : state) {
        for (const std::string& p : a.paths) {
            BlobEntry e;
            found += find(p, &e);
        }
    }
    reportLookups(state, found, a.paths.size());
}

// Lookups of every path at 1,000 and 100,000 entries: walking the directory itself, through
// the child table a loader keeps, and (the anchor, whose cost per lookup grows only by its
// cache misses) in a hash map of every path.
void BM_ArchiveTrieLookup(benchmark::State& state)
{
    const SizedLookup l(state);
    lookupEveryPath(state, l.archive, [&](const std::string& p, BlobEntry* e) { return l.directory.find(p, e); });
}
BENCHMARK(BM_ArchiveTrieLookup)->Arg(1000)->Arg(100000)->Unit(benchmark::kMicrosecond);

void BM_ArchiveTableLookup(benchmark::State& state)
{
    const SizedLookup l(state);
    BlobChildTable table;
    table.build(l.directory);
    lookupEveryPath(state, l.archive, [&](const std::string& p, BlobEntry* e) { return table.find(p, e); });
}
BENCHMARK(BM_ArchiveTableLookup)->Arg(1000)->Arg(100000)->Unit(benchmark::kMicrosecond);

void BM_PathHashLookup(benchmark::State& state)
{
    const SizedLookup l(state);
    std::unordered_map<std::string, BlobEntry> map;
    for (const std::string& p : l.archive.paths) l.directory.find(p, &map[p]);
    lookupEveryPath(state, l.archive, [&](const std::string& p, BlobEntry* e) {
        auto it = map.find(p);
        if (it == map.end()) return false;
        *e = it->second;
        return true;
    });
}
BENCHMARK(BM_PathHashLookup)->Arg(1000)->Arg(100000)->Unit(benchmark::kMicrosecond);

// A manager that mounted the 10,000-entry archive as "data/scripts.blb".
struct MountedLookupArchive {
    TempTree tree;
    ArchiveManager manager;
    MountedLookupArchive()
    {
        const LookupArchive& a = lookupArchive();
        std::ofstream(tree.root / "data" / "scripts.blb", std::ios::binary)
            .write(reinterpret_cast<const char*>(a.bytes.data()), std::streamsize(a.bytes.size()));
        const fs::path previous = fs::current_path();
        fs::current_path(tree.root);
        manager.setExpectedDigest("data/scripts.blb", nullptr);
        manager.rebuildIndex();
        fs::current_path(previous);
    }
};

// The archive manager's index (normalising each path first), as loaders ask it.
void BM_ArchiveManagerLookup(benchmark::State& state)
{
    static MountedLookupArchive mounted;
    const LookupArchive& a = lookupArchive();
    int64_t found = 0;
    for (auto _ : state) {
        for (const std::string& p : a.paths) found += mounted.manager.exists(p);
    }
    reportLookups(state, found);
}
BENCHMARK(BM_ArchiveManagerLookup)->Unit(benchmark::kMicrosecond);

// 256 MB packed once into an archive and written once more as loose files.
struct BigData {
    TempTree tree;
    fs::path archive;
    std::vector<std::string> paths;
    BigData()
    {
        archive = tree.root / "data" / "assets.blb";
        BlobWriter writer;
        std::mt19937 random(1);
        std::vector<uint8_t> data(kBigFileSize);
        for (int i = 0; i < kBigFiles; ++i) {
            for (auto& b : data) b = uint8_t(random());
            const std::string path = entryPath(i);
            paths.push_back(path);
            writer.add(path, data);
            const fs::path loose = tree.root / "loose" / path;
            fs::create_directories(loose.parent_path());
            std::ofstream(loose, std::ios::binary).write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size()));
        }
        // Written in writes of a loose file's size from the start of the file, as the loose
        // files are: the system keeps written bytes in memory in pieces that follow the writes,
        // and writes at the entries' unaligned places would leave the archive smaller pieces.
        const std::vector<uint8_t> bytes = writer.build();
        std::ofstream out(archive, std::ios::binary);
        for (size_t at = 0; at < bytes.size(); at += kBigFileSize)
            out.write(reinterpret_cast<const char*>(bytes.data() + at), std::streamsize(std::min(kBigFileSize, bytes.size() - at)));
    }
};

BigData& bigData()
{
    static BigData data;
    return data;
}

// Every entry read in requests of request bytes, from the archive and from loose files with
// plain reads; a request of a whole entry reads it in one call.
void readArchive(benchmark::State& state, size_t request)
{
    BigData& d = bigData();
    BlobLoaderOnDisk loader(d.archive.string());
    std::vector<uint8_t> buffer(request);
    for (auto _ : state) {
        for (const std::string& p : d.paths) {
            std::unique_ptr<IFile> f(loader.openEntry(p));
            size_t done = 0;
            while (uint64_t got = f ? f->read(buffer.data(), uint32_t(buffer.size())) : 0) done += size_t(got);
            if (done != kBigFileSize) state.SkipWithError("short read");
        }
        benchmark::DoNotOptimize(buffer.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kBigFiles * int64_t(kBigFileSize));
}

void readLoose(benchmark::State& state, size_t request)
{
    BigData& d = bigData();
    std::vector<uint8_t> buffer(request);
    for (auto _ : state) {
        for (const std::string& p : d.paths) {
            const std::string path = (d.tree.root / "loose" / p).string();
            plat::os::FileHandle f = plat::os::openFile(path.c_str(), false, plat::os::OpenDisposition::OpenExisting);
            size_t done = 0;
            while (done < kBigFileSize) {
                const int64_t got = plat::os::readFile(f, buffer.data(), buffer.size());
                if (got <= 0) break;
                done += size_t(got);
            }
            plat::os::closeFile(f);
            if (done != kBigFileSize) state.SkipWithError("short read");
        }
        benchmark::DoNotOptimize(buffer.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kBigFiles * int64_t(kBigFileSize));
}

void BM_ReadArchiveEntries(benchmark::State& state) { readArchive(state, kBigFileSize); }
BENCHMARK(BM_ReadArchiveEntries)->Unit(benchmark::kMillisecond)->UseRealTime();
void BM_ReadLooseFiles(benchmark::State& state) { readLoose(state, kBigFileSize); }
BENCHMARK(BM_ReadLooseFiles)->Unit(benchmark::kMillisecond)->UseRealTime();

#define OZRA_REQUEST_SIZES Arg(4096)->Arg(65536)->Arg(1 << 20)->Unit(benchmark::kMillisecond)->UseRealTime()
void BM_ReadArchiveRequests(benchmark::State& state) { readArchive(state, size_t(state.range(0))); }
BENCHMARK(BM_ReadArchiveRequests)->OZRA_REQUEST_SIZES;
void BM_ReadLooseRequests(benchmark::State& state) { readLoose(state, size_t(state.range(0))); }
BENCHMARK(BM_ReadLooseRequests)->OZRA_REQUEST_SIZES;

}  // namespace
