/*
 * Opens blob archives and hands out their entries as files, either from one in-memory copy or from
 * the archive left open on disk. Both loaders take the same path: read the directory size from the
 * first four bytes, check the directory against the data behind it, then index it for lookups. A
 * failure on that path is reported and leaves the loader empty instead of throwing, so callers
 * test empty(). An opened entry starts at the end of the directory plus its own offset.
 */
#include "engine/core/files/blob_loader.h"

#include <cstdio>

#include "engine/core/files/md5.h"
#include "engine/core/files/mem_file.h"
#include "engine/core/files/read_file.h"
#include "engineslowlevel/corelib/common/log.h"
#include "platform/os/byte_reader.h"

namespace Ozra {

namespace {

constexpr int kArchiveOpenFlags = kFileRead | kFileUncached;

void reportDamaged(const std::string& path, uint32_t node, const char* problem)
{
    debugPrintf("Blob %s damaged at node %u: %s", path.c_str(), node, problem);
}

}  // namespace

void BlobLoader::listFiles(const std::string& prefix, std::vector<std::string>& paths) const
{
    BlobDirectory(directoryBytes()).listFiles(normalisePath(prefix), paths);
}

bool BlobLoader::findEntry(const std::string& normalisedPath, BlobEntry* entry) const
{
    return table_.find(normalisedPath, entry);
}

std::unique_ptr<IFile> BlobLoader::openArchive(IFileSystem& fileSystem, const std::string& path)
{
    return std::unique_ptr<IFile>(fileSystem.open(path, kArchiveOpenFlags));
}

bool BlobLoader::checkDirectory(const std::string& path, std::span<const uint8_t> directory, uint64_t dataSize)
{
    uint32_t node = 0;
    std::string problem;
    if (BlobDirectory(directory).validate(dataSize, &node, &problem)) return true;
    reportDamaged(path, node, problem.c_str());
    return false;
}

// ------------------------------------------------------------------ in memory

BlobLoaderInMem::BlobLoaderInMem(const std::string& path, const char* expectedDigest)
    : BlobLoaderInMem(path, openArchive(globalFileSystem(), path), expectedDigest)
{
}

BlobLoaderInMem::BlobLoaderInMem(const std::string& path, std::unique_ptr<IFile> file, const char* expectedDigest)
{
    if (!file) return;
    std::vector<uint8_t>& bytes = *bytes_;
    if (!readWholeFile(*file, bytes)) {
        reportDamaged(path, 0, "archive could not be read whole");
        bytes.clear();
        return;
    }
    file.reset();

    // Hashed over the whole file, directory included, before any of it is interpreted.
    const std::string digest = md5Hex(bytes);
    if (expectedDigest) {
        if (digest != expectedDigest) {
            debugPrintf("Blob %s MD5 mismatch, current hash: %s", path.c_str(), digest.c_str());
            bytes.clear();
            return;
        }
        // Set before the directory is checked, which is why verified() also asks for data_.
        verified_ = true;
    } else {
        logPrintf(programLog(), "Blob %s hash %s", path.c_str(), digest.c_str());
    }

    uint32_t directorySize = 0;
    // The bound keeps first() and the subtraction below in range: a 100-byte file with a 40-byte
    // directory leaves 60 bytes of data.
    if (!plat::os::ByteReader(bytes).readU32(directorySize) || directorySize > bytes.size()) {
        reportDamaged(path, 0, "directory size beyond the file");
        bytes.clear();
        return;
    }
    if (!checkDirectory(path, std::span(bytes).first(directorySize), bytes.size() - directorySize)) {
        bytes.clear();
        return;
    }
    // Must come before indexDirectory(), because directoryBytes() is empty while data_ is null.
    // The pointer stays good because bytes_ is not resized after this.
    data_ = bytes.data() + directorySize;
    indexDirectory();
}

std::span<const uint8_t> BlobLoaderInMem::directoryBytes() const
{
    if (!data_) return {};
    // The directory's length is not stored; it is the distance from the start of the archive to
    // data_.
    return std::span(*bytes_).first(size_t(data_ - bytes_->data()));
}

IFile* BlobLoaderInMem::openNormalisedEntry(const std::string& normalisedPath, const std::string& name)
{
    BlobEntry entry;
    if (!data_ || !findEntry(normalisedPath, &entry)) return nullptr;
    return new MemFile(data_ + entry.offset, entry.size, kFileRead, name, bytes_);
}

// -------------------------------------------------------------------- on disk

BlobLoaderOnDisk::BlobLoaderOnDisk(const std::string& path) : BlobLoaderOnDisk(path, openArchive(globalFileSystem(), path)) {}

BlobLoaderOnDisk::BlobLoaderOnDisk(const std::string& path, std::unique_ptr<IFile> file)
{
    if (!file) return;
    archive_ = std::make_shared<SharedArchive>(std::move(file));
    IFile* archive = archive_->file.get();
    const uint64_t fileSize = archive->size();
    uint8_t head[4] = {};
    const uint64_t got = archive->read(head, 4);
    const uint32_t directorySize = plat::os::loadU32LE(head);
    if (got != 4 || directorySize > fileSize) {
        reportDamaged(path, 0, "directory size beyond the file");
        return;
    }
    // Also keeps directorySize - 4 below from wrapping: a size of 3 would ask for 4294967295
    // bytes.
    if (directorySize < kBlobNodeHeaderSize) {
        reportDamaged(path, 0, "directory smaller than a node");
        return;
    }
    // The size word belongs to the directory, whose offsets count from the start of the archive,
    // so the four bytes already read go back in front and the next read continues at byte 4.
    directory_.assign(head, head + 4);
    directory_.resize(directorySize);
    if (archive->read(directory_.data() + 4, directorySize - 4) != directorySize - 4) {
        reportDamaged(path, 0, "directory could not be read");
        directory_.clear();
        return;
    }
    if (!checkDirectory(path, directory_, fileSize - directorySize)) {
        directory_.clear();
        return;
    }
    indexDirectory();
}

BlobLoaderOnDisk::~BlobLoaderOnDisk() = default;

IFile* BlobLoaderOnDisk::openNormalisedEntry(const std::string& normalisedPath, const std::string& name)
{
    BlobEntry entry;
    if (directory_.empty() || !findEntry(normalisedPath, &entry)) return nullptr;
    // 64-bit sum: archives may pass 2 GB.
    const uint64_t start = uint64_t(directory_.size()) + entry.offset;
    // With a 4096-byte directory, an entry at offset 100 starts at byte 4196 of the archive.
    return new FileRegion(archive_, start, entry.size, name);
}

}  // namespace Ozra
