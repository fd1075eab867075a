// The one way the engine opens its data files: the mounted archives first (the one
// mounted last wins), then the user's copy where a caller names one, then the disk.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/files/blob_format.h"
#include "engine/core/files/file.h"

namespace Ozra {

class ArchiveManager;

// Where a data file was found.
enum class DataFileSource { Missing, Archive, UserCopy, Disk };

// A data file opened by DataFiles; file is null when it was found nowhere.
struct DataFile {
    std::unique_ptr<IFile> file;
    DataFileSource source = DataFileSource::Missing;
    bool verified = false;  // from an archive whose digest was checked
    // The system's reason when the file is on disk but did not open (no read permission, a
    // folder of that name); empty when it opened or is not there.
    std::string failure;
    // The same for the user's copy the caller named, which the disk file then replaced.
    std::string userCopyFailure;
    explicit operator bool() const { return file != nullptr; }
};

// How a data file is opened outside the archives.
struct DataFileOptions {
    int diskFlags = kFileRead;  // mode flags of the disk open (user's copy included)
    std::string userCopy;       // a file that replaces the disk file when it opens; empty: none
};

// Looks a path up once, normalised once, over one archive manager and one disk.
class DataFiles {
public:
    DataFiles(ArchiveManager& archives, IFileSystem& disk) : archives_(archives), disk_(disk) {}

    // Normalises path, then opens it as openNormalised does; the disk is asked for path as given.
    DataFile open(const std::string& path, const DataFileOptions& options = {}) const;
    // Opens a path already normalised (normalisePath); the archive entry and the disk use it as is.
    DataFile openNormalised(const std::string& normalisedPath, const DataFileOptions& options = {}) const;
    // True when an archive holds path or it opens for reading on disk.
    bool exists(const std::string& path) const;
    // The size of the file open would find, without opening a disk file of the operating
    // system (its size is asked of the system); false when it is found nowhere.
    bool fileSize(const std::string& path, uint64_t* size) const;
    // The disk's entries of directory, then the archives' in mount order; returns the count of archive entries.
    int list(const std::string& directory, std::vector<DirEntry>& entries) const;

private:
    DataFile openFrom(const std::string& normalisedPath, const std::string& diskPath, const DataFileOptions& options) const;

    ArchiveManager& archives_;
    IFileSystem& disk_;
};

// The process-wide data files over ArchiveManager::instance() and globalFileSystem().
DataFiles& dataFiles();

}  // namespace Ozra
