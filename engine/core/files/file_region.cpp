/*
 * Serves a window of an archive file by adding start_ to the window's own position and using the
 * archive's single file position. Regions sharing a lock take turns on that position: whichever
 * reads or seeks records itself as current, and a region that finds another recorded seeks back
 * before reading. Without a lock nothing detects such moves, so the archive must stay where the
 * region left it.
 */
#include "engine/core/files/file_region.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>

namespace Ozra {

namespace {

std::string regionName(IFile* archive, uint64_t start, uint64_t size)
{
    char suffix[64];
    std::snprintf(suffix, sizeof suffix, "@%" PRIu64 "+%" PRIu64, start, size);
    return archive->name() + suffix;
}

}  // namespace

FileRegion::FileRegion(RegionLock* lock, IFile* archive, uint64_t start, uint64_t size, bool ownsArchive,
                       std::string name)
    : archive_(archive), start_(start), size_(size), ownsArchive_(ownsArchive), lock_(lock)
{
    name_ = name.empty() ? regionName(archive, start, size) : std::move(name);
    if (!lock_) archive_->seek(start_);
}

FileRegion::FileRegion(std::shared_ptr<SharedArchive> shared, uint64_t start, uint64_t size, std::string name)
    : FileRegion(&shared->lock, shared->file.get(), start, size, false, std::move(name))
{
    // Moved last, because the delegated constructor's arguments still read through shared.
    shared_ = std::move(shared);
}

FileRegion::~FileRegion()
{
    if (lock_) {
        ScopedLock hold(lock_->section);
        // Otherwise a later region allocated at this same address would pass for the current one
        // and read without seeking.
        if (lock_->current == this) lock_->current = nullptr;
    }
    if (ownsArchive_) delete archive_;
}

uint64_t FileRegion::read(void* buffer, uint32_t count)
{
    // Clamped to the region's end: with size_ 100 and position_ 90, a count of 20 becomes 10.
    const uint32_t wanted = uint32_t(std::min<uint64_t>(count, size_ - std::min(position_, size_)));
    ScopedLock hold(lock_ ? &lock_->section : nullptr);
    if (lock_ && lock_->current != this) {
        lock_->current = this;
        archive_->seek(start_ + position_);
    }
    const uint64_t got = wanted ? archive_->read(buffer, wanted) : 0;
    hold.release();
    // Advance by what arrived, so a short read leaves the region where the archive file is.
    position_ += got;
    return got;
}

void FileRegion::seek(uint64_t position)
{
    position_ = std::min(position, size_);
    ScopedLock hold(lock_ ? &lock_->section : nullptr);
    if (lock_) lock_->current = this;
    archive_->seek(start_ + position_);
}

IFile* FileRegion::reopen()
{
    if (shared_) return new FileRegion(shared_, start_, size_);
    return new FileRegion(lock_, archive_, start_, size_, false);
}

}  // namespace Ozra
