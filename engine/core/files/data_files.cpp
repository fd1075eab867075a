#include "engine/core/files/data_files.h"

#include "engine/core/files/archive_manager.h"

namespace Ozra {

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
    if (const BlobLoader* archive = archives_.findNormalised(normalisedPath)) {
        found.file.reset(archives_.openNormalised(normalisedPath, diskPath));
        found.source = found.file ? DataFileSource::Archive : DataFileSource::Missing;
        found.verified = found.file && archive->verified();
        return found;
    }
    if (!options.userCopy.empty()) {
        found.file.reset(disk_.open(options.userCopy, options.diskFlags));
        if (found.file) {
            found.source = DataFileSource::UserCopy;
            return found;
        }
    }
    found.file.reset(disk_.open(diskPath, options.diskFlags));
    if (found.file) found.source = DataFileSource::Disk;
    return found;
}

bool DataFiles::exists(const std::string& path) const
{
    if (archives_.findNormalised(normalisePath(path))) return true;
    std::unique_ptr<IFile> file(disk_.open(path, kFileRead));
    return file != nullptr;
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

}  // namespace Ozra
