// A stretch of an archive file seen as a file of its own.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "engine/core/files/file.h"
#include "engineslowlevel/corelib/common/lock.h"

namespace Ozra {

class FileRegion;

// Shared by the regions of one on-disk archive: serialises seek-and-read pairs on the
// archive file and remembers which region positioned it last.
struct RegionLock {
    CriticalSection section;
    FileRegion* current = nullptr;  // guarded by section
};

// An open archive file with its region lock, shared by its loader and every region open on it:
// the file closes when the last of them lets go, so regions stay readable after an unmount.
struct SharedArchive {
    explicit SharedArchive(std::unique_ptr<IFile> archiveFile) : file(std::move(archiveFile)) {}
    RegionLock lock;
    std::unique_ptr<IFile> file;
};

class FileRegion : public IFile {
public:
    // Without a lock the archive file is positioned at start at once. An empty name
    // becomes the archive file's name followed by "@start+size".
    FileRegion(RegionLock* lock, IFile* archive, uint64_t start, uint64_t size, bool ownsArchive,
               std::string name = std::string());
    // A region of a shared archive, holding a share of it (as do its reopened copies).
    FileRegion(std::shared_ptr<SharedArchive> shared, uint64_t start, uint64_t size, std::string name = std::string());
    ~FileRegion() override;

    int modeFlags() override { return archive_->modeFlags(); }
    std::string name() override { return name_; }
    uint64_t read(void* buffer, uint32_t count) override;
    // Regions are read-only: nothing is written.
    uint64_t write(const void* buffer, uint32_t count) override { return 0; }
    uint64_t tell() override { return position_; }
    void seek(uint64_t position) override;
    uint64_t size() override { return size_; }
    int64_t fileTime() override { return 0; }
    IFile* reopen() override;
    uint64_t archiveOffsetKB() override { return start_ / 1024; }

    FileRegion(const FileRegion&) = delete;
    FileRegion& operator=(const FileRegion&) = delete;

private:
    IFile* archive_;
    uint64_t position_ = 0;
    uint64_t start_;
    uint64_t size_;
    bool ownsArchive_;
    std::string name_;
    RegionLock* lock_;
    std::shared_ptr<SharedArchive> shared_;  // keeps archive_ and lock_ alive; null when the caller does
};

}  // namespace Ozra
