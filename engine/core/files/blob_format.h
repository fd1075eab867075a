// The directory of a blob archive: a path trie at the start of the file,
// followed by the file data. Shared by the archive loaders and the packer.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace Ozra {

// Node header: node size, file size, file offset, two unused words, child count.
constexpr uint32_t kBlobNodeHeaderSize = 24;

// Bytes taken by an edge label of the given length: the label, its NUL and 0..3 filler bytes.
constexpr uint64_t blobLabelSpan(uint64_t length) { return (length + 4) & ~uint64_t{3}; }

// Every character lower-cased and every '\' turned into '/': the form of archive paths.
std::string normalisePath(const std::string& path);

// One file of an archive: its size and the offset of its data after the directory.
struct BlobEntry {
    uint32_t size = 0;
    uint32_t offset = 0;
};

// Read-only view of an archive directory (the first D bytes of the archive).
// Lookups and listings expect a directory that passed validate().
class BlobDirectory {
public:
    explicit BlobDirectory(std::span<const uint8_t> bytes) : bytes_(bytes) {}

    // Checks every node, label and file span once, so that later walks stay inside
    // the directory and the data (dataSize bytes after it). On failure gives the
    // offset of the bad node and what is wrong with it.
    bool validate(uint64_t dataSize, uint32_t* badNode, std::string* problem) const;

    // Finds the file whose path (lower case, '/' separators) ends at a node; size 0 is not a file.
    bool find(std::string_view path, BlobEntry* entry) const;

    // Appends the full paths of the files whose path starts with prefix, in trie order.
    void listFiles(std::string_view prefix, std::vector<std::string>& paths) const;

private:
    friend class BlobChildTable;
    // The word at offset; 0 when it does not fit in the directory.
    uint32_t u32(uint64_t offset) const;
    std::span<const uint8_t> bytes_;
};

// The child lists of a validated directory gathered into one array, so that a lookup scans each
// list in a few cache lines instead of stepping over whole subtrees spread through the directory.
// Finds exactly what BlobDirectory::find finds; the directory must outlive the table.
class BlobChildTable {
public:
    void build(const BlobDirectory& directory);
    bool find(std::string_view path, BlobEntry* entry) const;

private:
    // A node reached through its label: the label, the node's children and its file.
    struct Child {
        uint32_t labelAt = 0;      // the label's offset in the directory
        uint32_t labelLength = 0;
        uint32_t firstChild = 0;   // its children: children_[firstChild, firstChild + childCount)
        uint32_t childCount = 0;
        uint32_t fileSize = 0;
        uint32_t fileOffset = 0;
        char first = 0;            // the label's first character, 0 for an empty label
    };
    BlobDirectory directory_{{}};
    Child root_;
    std::vector<Child> children_;
};

}  // namespace Ozra
