// Builds blob archives: the path trie directory followed by the file data.
// Used by the archive packer and by tests; needs nothing from the rest of the engine.
#pragma once

#include <cstdint>
#include <map>
#include <ostream>
#include <string>
#include <vector>

namespace Ozra {

class BlobWriter {
public:
    // Adds a file under its archive path, stored lower case with '/' separators.
    // Fails (false) on an empty path, a path holding a NUL, or a path already added.
    bool add(const std::string& path, std::vector<uint8_t> data);

    // The directory for the files added so far, with their data offsets
    // in path order; empty when the archive would not fit the 32-bit fields.
    std::vector<uint8_t> directory() const;

    // Writes the directory and then every file's data; false on a write failure or overflow.
    bool write(std::ostream& out) const;
    // The whole archive in memory (empty on overflow).
    std::vector<uint8_t> build() const;

    size_t fileCount() const { return files_.size(); }

private:
    std::map<std::string, std::vector<uint8_t>> files_;  // by stored path; data laid out in this order
};

}  // namespace Ozra
