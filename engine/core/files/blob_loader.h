// Blob archives as file systems: the in-memory kind (read whole and checked
// against a digest) and the on-disk kind (read piece by piece through regions).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/files/blob_format.h"
#include "engine/core/files/file.h"
#include "engine/core/files/file_region.h"

namespace Ozra {

// The archive's directory and lookups; open() ignores the flags and opens the entry.
class BlobLoader : public IFileSystem {
public:
    IFile* open(const std::string& path, int flags) override { return openEntry(path); }
    bool list(const std::string& directory, std::vector<DirEntry>& entries) override { return false; }
    bool move(const std::string& from, const std::string& to) override { return false; }
    // The entry at path (any case, either separator), owned by the caller; null when absent or empty.
    IFile* openEntry(const std::string& path) { return openNormalisedEntry(normalisePath(path), path); }
    // The entry at an already normalised path, named name; null when absent or empty.
    virtual IFile* openNormalisedEntry(const std::string& normalisedPath, const std::string& name) = 0;

    // Appends the full paths of every file whose path starts with normalisePath(prefix).
    void listFiles(const std::string& prefix, std::vector<std::string>& paths) const;
    // Looks up an already normalised path.
    bool findEntry(const std::string& normalisedPath, BlobEntry* entry) const;
    // True when the archive holds nothing (missing, damaged or failing its digest).
    bool empty() const { return directoryBytes().empty(); }
    // True when the archive's content matched the digest built into the program.
    virtual bool verified() const { return false; }

    // Opens an archive the way the loaders read it (read, never cached); null when it does not open.
    static std::unique_ptr<IFile> openArchive(IFileSystem& fileSystem, const std::string& path);

protected:
    // The directory bytes, empty when the loader holds nothing.
    virtual std::span<const uint8_t> directoryBytes() const = 0;
    // Checks the directory against the data that follows it; a damaged one
    // is reported once, naming the archive and the bad node.
    static bool checkDirectory(const std::string& path, std::span<const uint8_t> directory, uint64_t dataSize);
    // Gathers the child lists of the checked directory for lookups.
    void indexDirectory() { table_.build(BlobDirectory(directoryBytes())); }

private:
    BlobChildTable table_;  // over directoryBytes(); empty until indexDirectory
};

// An archive read whole into memory; its entries are memory files over its bytes, each holding
// a share of them, so an entry stays readable after its loader is gone.
class BlobLoaderInMem : public BlobLoader {
public:
    // expectedDigest: 32 lower-case hex digits, or null to accept any content.
    BlobLoaderInMem(const std::string& path, const char* expectedDigest);
    // Reads the archive from file, already open (null leaves the loader empty).
    BlobLoaderInMem(const std::string& path, std::unique_ptr<IFile> file, const char* expectedDigest);
    IFile* openNormalisedEntry(const std::string& normalisedPath, const std::string& name) override;
    bool verified() const override { return verified_ && data_; }

protected:
    std::span<const uint8_t> directoryBytes() const override;

private:
    // The whole archive, shared with the entries open on it.
    std::shared_ptr<std::vector<uint8_t>> bytes_ = std::make_shared<std::vector<uint8_t>>();
    uint8_t* data_ = nullptr;  // the file data after the directory; null when empty
    bool verified_ = false;    // the content matched an expected digest
};

// An archive that stays on disk; its entries are regions of the open archive file, each holding
// a share of it, so an entry stays readable after its loader is gone.
class BlobLoaderOnDisk : public BlobLoader {
public:
    explicit BlobLoaderOnDisk(const std::string& path);
    // Keeps file, already open, as the archive (null leaves the loader empty).
    BlobLoaderOnDisk(const std::string& path, std::unique_ptr<IFile> file);
    ~BlobLoaderOnDisk() override;
    IFile* openNormalisedEntry(const std::string& normalisedPath, const std::string& name) override;

protected:
    std::span<const uint8_t> directoryBytes() const override { return directory_; }

private:
    std::vector<uint8_t> directory_;
    std::shared_ptr<SharedArchive> archive_;  // null when the archive did not open
};

}  // namespace Ozra
