/*
 * Mounts the blob archives in a fixed order and answers path lookups from them. rebuildIndex
 * mounts and then records, for each listed file, the position of its loader in loaders_; a lookup
 * normalises the path, finds that position and asks the loader there to open the entry. Since the
 * index stores positions, a loader may be emptied in place but not erased from the middle. Methods
 * that hold lock_ call others that take it again, so the lock must let its own thread re-enter.
 */
#include "engine/core/files/archive_manager.h"

#include <cstdio>

#include "engine/core/files/bundled_blob_digests.h"
#include "engine/core/files/data_files.h"

namespace Ozra {

// C++ makes a local static once even when several threads make the first call together.
ArchiveManager& ArchiveManager::instance()
{
    static ArchiveManager manager;
    return manager;
}

// The process-wide file system is made first, so it outlives the archive files opened through it.
ArchiveManager::ArchiveManager() : ArchiveManager(globalFileSystem()) {}

// Only a reference to disk is kept, so the file system must outlive the manager. Digest keys are
// not normalised: they must be spelled exactly like the paths given to mountInMemory.
ArchiveManager::ArchiveManager(IFileSystem& disk) : disk_(disk)
{
    for (const BundledBlobDigest& d : bundledBlobDigests()) digests_[d.archivePath] = d.md5;
}

ArchiveManager::~ArchiveManager() = default;

// Takes effect at the next mount, since mountInMemory is where digests_ is read; loaders already
// made are not touched.
void ArchiveManager::setExpectedDigest(const std::string& archivePath, const char* digest)
{
    ScopedLock hold(lock_);
    if (digest) digests_[archivePath] = digest;
    else digests_.erase(archivePath);
}

// Loaders and index go together because the index holds positions in loaders_. Digests set earlier
// stay.
void ArchiveManager::unmountAllForTests()
{
    ScopedLock hold(lock_);
    loaders_.clear();
    index_.clear();
}

// Each archive is opened once: a file that does not open is skipped, one that does goes to its loader.
void ArchiveManager::mountInMemory(const std::string& path)
{
    std::unique_ptr<IFile> file = BlobLoader::openArchive(disk_, path);
    if (!file) return;
    auto digest = digests_.find(path);
    loaders_.push_back(std::make_unique<BlobLoaderInMem>(path, std::move(file),
                                                         digest == digests_.end() ? nullptr : digest->second.c_str()));
    std::printf("Loaded BlobFile: %s\n", path.c_str());
}

// No digest is looked up here, so an entry in digests_ for such an archive has no effect.
void ArchiveManager::mountOnDisk(const std::string& path)
{
    std::unique_ptr<IFile> file = BlobLoader::openArchive(disk_, path);
    if (!file) return;
    loaders_.push_back(std::make_unique<BlobLoaderOnDisk>(path, std::move(file)));
    std::printf("Loaded DiskBlobFile: %s\n", path.c_str());
}

// Counts places, empty ones included: five loaders still count as 5 after unmountAllButFirst.
size_t ArchiveManager::loaderCount() const
{
    ScopedLock hold(lock_);
    return loaders_.size();
}

// Opens on other threads wait for the whole mount, so they never see half an index.
void ArchiveManager::mountArchives()
{
    ScopedLock hold(lock_);
    // Shrinking to one also removes the empty places left by an unmount. index_ is not touched
    // here, so new archives can be found only after rebuildIndex has listed them.
    if (loaders_.size() > 1) loaders_.resize(1);
    if (loaders_.empty()) mountInMemory("data/persistent.blb");
    mountInMemory("data/scripts.blb");
    mountInMemory("data/menu.blb");
    mountOnDisk("data/assets.blb");
    mountOnDisk("data/sounds.blb");
}

int ArchiveManager::rebuildIndex()
{
    ScopedLock hold(lock_);
    mountArchives();
    index_.clear();
    std::vector<std::string> files;
    for (size_t i = 0; i < loaders_.size(); ++i) {
        if (!loaders_[i]) continue;
        files.clear();
        loaders_[i]->listFiles("", files);
        // Assignment replaces an earlier position: a path listed by loaders 1 and 3 ends up at 3,
        // which is how the mount order decides.
        for (const std::string& f : files) index_[normalisePath(f)] = i;
    }
    return int(loaders_.size());
}

bool ArchiveManager::exists(const std::string& path) const
{
    const std::string p = normalisePath(path);
    ScopedLock hold(lock_);
    return index_.count(p) != 0;
}

BlobLoader* ArchiveManager::findArchive(const std::string& path) const { return findNormalised(normalisePath(path)); }

BlobLoader* ArchiveManager::findNormalised(const std::string& normalisedPath) const
{
    ScopedLock hold(lock_);
    auto it = index_.find(normalisedPath);
    // Null also comes from a position past the end, when a remount left fewer loaders than were
    // indexed, and from a place that was emptied.
    if (it == index_.end() || it->second >= loaders_.size()) return nullptr;
    return loaders_[it->second].get();
}

IFile* ArchiveManager::openFile(const std::string& path) const
{
    const std::string p = normalisePath(path);
    return openNormalised(p, p);
}

// The caller owns the returned file and must delete it. Null does not tell an absent path from an
// entry that failed to open; openHeld does.
IFile* ArchiveManager::openNormalised(const std::string& normalisedPath, const std::string& name) const
{
    return openHeld(normalisedPath, name).file.release();
}

// One lock spans the lookup and the open, so no other thread can delete the loader between them.
ArchiveManager::HeldEntry ArchiveManager::openHeld(const std::string& normalisedPath, const std::string& name) const
{
    HeldEntry entry;
    ScopedLock hold(lock_);
    BlobLoader* loader = findNormalised(normalisedPath);
    if (!loader) return entry;
    // Set before the open, so a failed open still reports that an archive holds the path.
    entry.held = true;
    entry.file.reset(loader->openNormalisedEntry(normalisedPath, name));
    entry.verified = entry.file && loader->verified();
    return entry;
}

// Entries already open keep their archive's bytes or file until they close.
void ArchiveManager::unmountAllButFirst()
{
    ScopedLock hold(lock_);
    // Resetting instead of erasing keeps later positions true: an index entry for place 3 meets a
    // null there, not some other archive.
    for (size_t i = 1; i < loaders_.size(); ++i) loaders_[i].reset();
}

int ArchiveManager::listDirectory(const std::string& directory, const std::string& suffix,
                                  std::vector<std::string>& names) const
{
    std::string d = normalisePath(directory);
    // The closing slash keeps "data/menu" from also matching files under "data/menus/".
    if (d.empty() || d.back() != '/') d += '/';
    int added = 0;
    std::vector<std::string> files;
    ScopedLock hold(lock_);
    for (const auto& loader : loaders_) {
        if (!loader) continue;
        files.clear();
        loader->listFiles(d, files);
        for (const std::string& f : files) {
            const size_t at = f.find(d);
            // Another separator after the directory means a deeper file: for "data/ui/",
            // "data/ui/a.xml" is kept and "data/ui/hud/b.xml" is passed over.
            if (at == std::string::npos || f.find_first_of("/\\", at + d.size()) != std::string::npos) continue;
            const std::string name = f.substr(f.find_last_of("/\\") + 1);
            if (!suffix.empty() && !name.ends_with(suffix)) continue;
            names.push_back(name);
            ++added;
        }
    }
    return added;
}

int ArchiveManager::listEntries(const std::string& directory, std::vector<DirEntry>& entries) const
{
    std::vector<std::string> names;
    const int count = listDirectory(directory, "", names);
    for (std::string& n : names) entries.push_back({0, std::move(n)});
    return count;
}

int listArchiveDirectory(const std::string& directory, std::vector<DirEntry>& entries)
{
    return ArchiveManager::instance().listEntries(directory, entries);
}

int listDirectory(const std::string& directory, std::vector<DirEntry>& entries)
{
    return dataFiles().list(directory, entries);
}

}  // namespace Ozra
