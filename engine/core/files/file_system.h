// The operating system's file system and the two file classes it hands out.
#pragma once

#include "engine/core/files/buffered_file.h"
#include "engine/core/files/file.h"
#include "engine/core/files/file_cache.h"
#include "engine/core/files/indirect_file.h"
#include "engine/core/files/raw_file.h"

namespace Ozra {

using BufferedRawFile = BufferedFile<RawFile, 128>;
using CachedRawFile = IndirectFile<RawFile, FileCache>;

// Files larger than this, opened read-only, go through the shared cache.
constexpr uint64_t kCachedFileThreshold = 16384;

// Serves disk files: small or written ones buffered, large read-only ones through
// one shared cache of 32 blocks of 256 KB.
class FileSystem : public IFileSystem {
public:
    static constexpr int kCacheBlocks = 32;
    static constexpr int kCacheBlockSize = 256 * 1024;

    FileSystem();
    IFile* open(const std::string& path, int flags) override;
    // Appends every entry of the directory, "." and ".." included.
    bool list(const std::string& directory, std::vector<DirEntry>& entries) override;
    // Renames in one step; the target is replaced only when the rename succeeds.
    bool move(const std::string& from, const std::string& to) override;

    FileCache& cache() { return cache_; }

private:
    FileCache cache_;
};

}  // namespace Ozra
