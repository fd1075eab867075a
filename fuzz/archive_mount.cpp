// Mounts arbitrary bytes as an archive of both kinds, then lists, looks up and
// reads every entry: nothing may read outside the archive.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "engine/core/files/blob_loader.h"

namespace {

// The file each input is written to, removed when the run ends.
struct ArchiveFile {
    std::string path = (std::filesystem::temp_directory_path() /
                        ("ozra_fuzz_archive_" + std::to_string(std::random_device{}()) + ".blb"))
                           .string();
    ~ArchiveFile()
    {
        std::error_code ec;
        std::filesystem::remove(path, ec);
    }
};

const std::string& archivePath()
{
    static ArchiveFile file;
    return file.path;
}

void exercise(Ozra::BlobLoader& loader)
{
    std::vector<std::string> files;
    loader.listFiles("", files);
    loader.listFiles("data/a", files);
    char buffer[256];
    for (const std::string& path : files) {
        // Archives breaking the path rules (upper case, siblings sharing a first
        // character) list files that lookups cannot reach: those give null.
        std::unique_ptr<Ozra::IFile> f(loader.openEntry(path));
        if (!f) continue;
        while (f->read(buffer, sizeof buffer) > 0) {
        }
        f->seek(f->size() / 2);
        f->read(buffer, sizeof buffer);
    }
    for (const char* path : {"data/a", "DATA\\A.LUA", "data/", "", "x"}) std::unique_ptr<Ozra::IFile>(loader.openEntry(path));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // Damage reports go to standard output; keep the run quiet.
    std::freopen("/dev/null", "w", stdout);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string& path = archivePath();
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), std::streamsize(size));
    }
    {
        Ozra::BlobLoaderInMem inMemory(path, nullptr);
        exercise(inMemory);
    }
    {
        Ozra::BlobLoaderOnDisk onDisk(path);
        exercise(onDisk);
    }
    return 0;
}
