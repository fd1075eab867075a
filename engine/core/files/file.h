// The file interfaces every reader and writer of the engine goes through:
// an open file (IFile) and a source of files (IFileSystem), with the mode flags
// shared by both and the process-wide operating-system file system.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace Ozra {

// Mode flags of an open file and of IFileSystem::open.
enum : int {
    kFileSeekable = 0x001,    // set by parseOpenMode and on every open RawFile; lets open pick the cache
    kFileRead = 0x002,
    kFileWrite = 0x004,       // alone: create or truncate; with read: open or create, keeping the contents
    kFileCompressed = 0x100,  // "C" in a mode string; carried only
    kFileCached = 0x200,      // read through the shared block cache whatever the size
    kFileUncached = 0x400,    // never through the cache
};

// An open file with 64-bit positions. Released by deleting it.
class IFile {
public:
    virtual ~IFile() = default;
    // The flags the file was opened with; 0 when it is not open.
    virtual int modeFlags() = 0;
    // The path or label of the file.
    virtual std::string name() = 0;
    // Bytes read; fewer than count at the end or on failure.
    virtual uint64_t read(void* buffer, uint32_t count) = 0;
    // Bytes written (accepted).
    virtual uint64_t write(const void* buffer, uint32_t count) = 0;
    virtual uint64_t tell() = 0;
    virtual void seek(uint64_t position) = 0;
    virtual uint64_t size() = 0;
    // Reads count bytes at position; the file's own position is then unspecified.
    virtual uint64_t readAt(uint64_t position, void* buffer, uint32_t count)
    {
        seek(position);
        return read(buffer, count);
    }
    // Reads at position into first, then on into second, as one read where the file allows;
    // returns the bytes read in all (fewer at the end or on failure).
    virtual uint64_t readAtSplit(uint64_t position, void* first, uint32_t firstCount, void* second, uint32_t secondCount)
    {
        const uint64_t got = readAt(position, first, firstCount);
        if (got < firstCount || secondCount == 0) return got;
        return got + readAt(position + firstCount, second, secondCount);
    }
    // Last write time in seconds (since 1 January 1601 for disk files); 0 when unknown.
    virtual int64_t fileTime() { return 0; }
    // A new, independent file on the same data (owned by the caller); null where not supported.
    virtual IFile* reopen() { return nullptr; }
    // The file's start offset inside its archive / 1024 (0 outside archives); sorts reads by disk place.
    virtual uint64_t archiveOffsetKB() { return 0; }
};

// One entry of a directory listing.
struct DirEntry {
    int kind = 0;  // 1 directory, 0 file
    std::string name;
};

// A source of files: the operating system's file system or a mounted archive.
class IFileSystem {
public:
    // Opens path with the mode flags; the caller owns and deletes the result. Null on failure.
    virtual IFile* open(const std::string& path, int flags) = 0;
    // A one-argument query that every file system of the program answers with false.
    virtual bool query(const std::string& argument) { return false; }
    // Appends the entries of a directory; false when it cannot be enumerated.
    virtual bool list(const std::string& directory, std::vector<DirEntry>& entries) = 0;
    // Renames (moves) a file; true on success.
    virtual bool move(const std::string& from, const std::string& to) = 0;
    virtual ~IFileSystem() = default;
};

// The process-wide operating-system file system, made on the first call.
IFileSystem& globalFileSystem();

// Opens path through fileSystem with a mode text: 'r' read, 'w' read and write,
// 'C' compressed. Any other character, or neither 'r' nor 'w', gives null without opening.
IFile* parseOpenMode(IFileSystem& fileSystem, const std::string& path, const char* mode);

}  // namespace Ozra
