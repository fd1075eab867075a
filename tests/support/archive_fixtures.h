// Fixtures for archive and script tests: archives packed with the engine's writer,
// a working folder that holds the program's data/ layout, and damaged directories.
#pragma once

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/files/file.h"
#include "tests/support/file_fixtures.h"

namespace ozra_test {

using ArchiveFiles = std::vector<std::pair<std::string, std::string>>;  // path, contents

// A packed archive holding the files.
Bytes packArchive(const ArchiveFiles& files);
// Text as bytes.
Bytes bytesOf(const std::string& text);

// Makes a temporary folder the working folder for the life of the object, with an
// empty "data" folder in it; the previous working folder comes back at the end.
class WorkingFolder {
public:
    WorkingFolder();
    ~WorkingFolder();
    const std::string& path() const { return folder_.path(); }
    // Writes a file below the working folder, making its folders.
    void write(const std::string& relativePath, const Bytes& bytes) const;
    void write(const std::string& relativePath, const std::string& text) const { write(relativePath, bytesOf(text)); }

private:
    TempFolder folder_;
    std::string previous_;
};

// The process-wide file system, counting the opens of each path as given (with their flags).
class CountingFileSystem : public Ozra::IFileSystem {
public:
    Ozra::IFile* open(const std::string& path, int flags) override;
    bool list(const std::string& directory, std::vector<Ozra::DirEntry>& entries) override;
    bool move(const std::string& from, const std::string& to) override { return false; }

    std::map<std::string, int> opens;  // path -> times opened or tried
    int lastFlags = 0;
};

// Overwrites a little-endian 32-bit word in bytes.
void putWord(Bytes& bytes, size_t offset, uint32_t value);

}  // namespace ozra_test
