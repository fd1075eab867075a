#include "engine/core/files/data_files.h"
#include "engine/core/files/game_folder_paths.h"

#include <cerrno>
#include <cstdio>
#include <system_error>

#include "engine/core/files/archive_manager.h"
#include "engine/core/files/file_system.h"
#include "platform/os/os_files.h"

namespace Ozra {

namespace {

// Opens path on disk; when it does not open for a reason other than not being there, the
// system's reason goes to failure. The open leaves its reason in errno (a test's file
// system in memory leaves it 0).
IFile* openOnDisk(IFileSystem& disk, const std::string& path, int flags, std::string& failure)
{
    errno = 0;
    IFile* file = disk.open(path, flags);
    const int error = errno;
    if (!file && error != 0 && error != ENOENT && error != ENOTDIR)
        failure = std::error_code(error, std::generic_category()).message();
    return file;
}

}  // namespace

DataFile DataFiles::open(const std::string& path, const DataFileOptions& options) const
{
    return openFrom(normalisePath(path), path, options);
}

DataFile DataFiles::openNormalised(const std::string& normalisedPath, const DataFileOptions& options) const
{
    return openFrom(normalisedPath, normalisedPath, options);
}

DataFile DataFiles::openFrom(const std::string& normalisedPath, const std::string& diskPath,
                             const DataFileOptions& options) const
{
    DataFile found;
    // An archive holding the path hides every loose copy of it.
    // One step under the manager's lock: a rebuild on another thread cannot drop the archive in between.
    if (ArchiveManager::HeldEntry entry = archives_.openHeld(normalisedPath, diskPath); entry.held) {
        found.file = std::move(entry.file);
        found.source = found.file ? DataFileSource::Archive : DataFileSource::Missing;
        found.verified = entry.verified;
        return found;
    }
    if (!options.userCopy.empty()) {
        found.file.reset(openOnDisk(disk_, options.userCopy, options.diskFlags, found.userCopyFailure));
        if (found.file) {
            found.source = DataFileSource::UserCopy;
            return found;
        }
    }
    found.file.reset(openOnDisk(disk_, diskPath, options.diskFlags, found.failure));
    if (found.file) found.source = DataFileSource::Disk;
    return found;
}

bool DataFiles::exists(const std::string& path) const
{
    if (archives_.findNormalised(normalisePath(path))) return true;
    std::unique_ptr<IFile> file(disk_.open(path, kFileRead));
    return file != nullptr;
}

bool DataFiles::fileSize(const std::string& path, uint64_t* size) const
{
    const std::string normalised = normalisePath(path);
    // An archive's entry, or a disk other than the system's, is opened for its size.
    if (archives_.findNormalised(normalised) || !dynamic_cast<FileSystem*>(&disk_)) {
        DataFile file = openFrom(normalised, path, {});
        if (!file) return false;
        *size = file.file->size();
        return true;
    }
    plat::os::PathInfo info;
    if (!plat::os::pathInfo(path.c_str(), &info) || info.isFolder) return false;
    *size = info.size;
    return true;
}

int DataFiles::list(const std::string& directory, std::vector<DirEntry>& entries) const
{
    disk_.list(directory, entries);
    return archives_.listEntries(directory, entries);
}

DataFiles& dataFiles()
{
    static DataFiles files(ArchiveManager::instance(), globalFileSystem());
    return files;
}

bool isInsideGameFolder(const std::string& path)
{
    if (path.empty()) return true;
    if (path[0] == '/' || path[0] == '\\') return false;
    // A drive letter ("c:...") names a place outside the game folder as well.
    if (path.size() >= 2 && path[1] == ':') return false;
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find_first_of("/\\", start);
        if (end == std::string::npos) end = path.size();
        if (path.compare(start, end - start, "..") == 0) return false;
        start = end + 1;
    }
    return true;
}

bool acceptInsideGameFolder(const std::string& path, const std::string& file, const std::string& key)
{
    if (isInsideGameFolder(path)) return true;
    std::fprintf(stderr, "%s: %s \"%s\" leaves the game folder; refused\n", file.c_str(), key.c_str(), path.c_str());
    std::fflush(stderr);
    return false;
}

}  // namespace Ozra
