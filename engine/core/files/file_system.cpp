// The operating-system file system and the process-wide instance.
#include "engine/core/files/file_system.h"

#include "platform/os/os_files.h"

namespace Ozra {

// Every cache block is allocated here, not on first use: 32 blocks of 256 KB take 8 MB.
FileSystem::FileSystem() : cache_(kCacheBlocks, kCacheBlockSize) {}

IFile* FileSystem::open(const std::string& path, int flags)
{
    RawFile raw(path, flags);
    if (raw.modeFlags() == 0) return nullptr;
    // Plain kFileRead therefore stays out of the cache at any size; with kFileSeekable added, a
    // file of 16385 bytes is cached and one of 16384 is buffered.
    if (!(flags & (kFileSeekable | kFileWrite | kFileCached))) flags |= kFileUncached;
    if (!(flags & (kFileWrite | kFileUncached)) && raw.size() > kCachedFileThreshold) flags |= kFileCached;
    if (flags & kFileCached) return new CachedRawFile(std::move(raw), &cache_);
    return new BufferedRawFile(std::move(raw));
}

bool FileSystem::list(const std::string& directory, std::vector<DirEntry>& entries)
{
    std::vector<plat::os::FolderEntry> found;
    bool ok = plat::os::listFolder(directory.c_str(), found);
    // Whatever was found is appended even when ok is false, after the entries the caller already
    // had.
    for (auto& f : found) entries.push_back(DirEntry{f.isFolder ? 1 : 0, std::move(f.name)});
    return ok;
}

bool FileSystem::move(const std::string& from, const std::string& to)
{
    return plat::os::renameFile(from.c_str(), to.c_str());
}

IFileSystem& globalFileSystem()
{
    static FileSystem fileSystem;
    return fileSystem;
}

}  // namespace Ozra
