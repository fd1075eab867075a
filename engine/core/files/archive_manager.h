// The mounted blob archives and the index from normalised path to the archive
// that holds it; later archives win. Loaders ask it before the disk. Every call
// may come from any thread: one lock guards the archives and the index, and an
// entry opened before an unmount stays readable until it is closed.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/files/blob_loader.h"
#include "engine/core/files/file.h"
#include "engineslowlevel/corelib/common/lock.h"

namespace Ozra {

class ArchiveManager {
public:
    // The process-wide manager, made on first use.
    static ArchiveManager& instance();

    ArchiveManager();
    // Mounts archives from disk instead of the process-wide file system.
    explicit ArchiveManager(IFileSystem& disk);
    ~ArchiveManager();

    // Mounts the archives, then indexes every file of every loader in mount order.
    // Returns the number of loaders.
    int rebuildIndex();
    // Keeps the first loader, mounts "data/persistent.blb" when there is none,
    // then the other archives after it; missing archives are skipped.
    void mountArchives();
    bool exists(const std::string& path) const;
    // The loader the index names for path; null when absent or unmounted. A rebuild or an
    // unmount on another thread may delete it: open through the manager there.
    BlobLoader* findArchive(const std::string& path) const;
    IFile* openFile(const std::string& path) const;
    // The same lookups for a path already normalised (normalisePath); nothing is normalised again.
    BlobLoader* findNormalised(const std::string& normalisedPath) const;
    IFile* openNormalised(const std::string& normalisedPath, const std::string& name) const;
    // Looks up and opens in one step: held tells whether a mounted archive holds the path
    // (file may still be null), verified whether that archive's digest was checked.
    struct HeldEntry {
        std::unique_ptr<IFile> file;
        bool held = false;
        bool verified = false;
    };
    HeldEntry openHeld(const std::string& normalisedPath, const std::string& name) const;
    // Deletes every loader after the first, leaving empty places (their paths then find nothing).
    void unmountAllButFirst();
    // Bare names of the files directly inside directory, once per archive, that end with suffix.
    int listDirectory(const std::string& directory, const std::string& suffix, std::vector<std::string>& names) const;
    // The same with no suffix, appended as file entries; returns the number appended.
    int listEntries(const std::string& directory, std::vector<DirEntry>& entries) const;

    // The digest an in-memory archive must match (null: none). Starts from the digests
    // built into the program; tests replace them.
    void setExpectedDigest(const std::string& archivePath, const char* digest);
    // Forgets every loader and the index (tests start from an empty manager).
    void unmountAllForTests();
    size_t loaderCount() const;

    ArchiveManager(const ArchiveManager&) = delete;
    ArchiveManager& operator=(const ArchiveManager&) = delete;

private:
    void mountInMemory(const std::string& path);
    void mountOnDisk(const std::string& path);

    IFileSystem& disk_;
    mutable CriticalSection lock_;  // guards loaders_, index_ and digests_; held through whole mounts
    std::vector<std::unique_ptr<BlobLoader>> loaders_;  // mount order; null after unmountAllButFirst
    std::map<std::string, size_t> index_;               // normalised path -> loader position
    std::map<std::string, std::string> digests_;        // archive path -> expected MD5
};

// Appends the files directly inside directory from every archive, as files by bare name.
int listArchiveDirectory(const std::string& directory, std::vector<DirEntry>& entries);
// The disk's entries of directory, then the archives'; returns the count of archive entries.
int listDirectory(const std::string& directory, std::vector<DirEntry>& entries);

}  // namespace Ozra
