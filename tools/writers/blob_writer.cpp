/*
 * Turns a sorted set of named files into one archive whose directory is a trie of shared path
 * prefixes. directory() gives each file a data offset, inserts it in the trie, measures the nodes
 * and then serialises them, parents first. write() and build() append the data by walking the same
 * map, and that common order is what makes the offsets right.
 */
#include "tools/writers/blob_writer.h"

#include <memory>

#include "engine/core/files/blob_format.h"

namespace Ozra {

namespace {

// A trie node while building; children by the first character of their label.
struct TrieNode {
    bool hasFile = false;
    uint32_t fileSize = 0;
    uint64_t fileOffset = 0;
    std::map<char, std::pair<std::string, std::unique_ptr<TrieNode>>> children;
    uint64_t size = 0;  // filled by measure()
};

// Walks down the labels, using up the key as it goes. With "sound/a" stored, adding "sound/b"
// shares 6 characters: the edge is cut to "sound/", a middle node keeps the old leaf under "a",
// and the next round adds a leaf "b". A key that ends at the cut makes the middle node itself a
// file.
void insert(TrieNode& root, std::string_view key, uint32_t size, uint64_t offset)
{
    TrieNode* node = &root;
    while (!key.empty()) {
        auto it = node->children.find(key[0]);
        if (it == node->children.end()) {
            auto leaf = std::make_unique<TrieNode>();
            TrieNode* raw = leaf.get();
            node->children.emplace(key[0], std::make_pair(std::string(key), std::move(leaf)));
            node = raw;
            key = {};
            break;
        }
        std::string& label = it->second.first;
        size_t common = 0;
        while (common < label.size() && common < key.size() && label[common] == key[common]) ++common;
        if (common < label.size()) {
            // Split the edge: a middle node takes the shared part of the label.
            auto middle = std::make_unique<TrieNode>();
            std::string tail = label.substr(common);
            // The old child has to move out before the middle node takes its place on the edge.
            middle->children.emplace(tail[0], std::make_pair(tail, std::move(it->second.second)));
            label.resize(common);
            it->second.second = std::move(middle);
        }
        node = it->second.second.get();
        key.remove_prefix(common);
    }
    node->hasFile = true;
    node->fileSize = size;
    node->fileOffset = offset;
}

// A size covers the whole subtree, labels included. This runs before serialise, which writes a
// node's size ahead of its children.
uint64_t measure(TrieNode& node)
{
    node.size = kBlobNodeHeaderSize;
    for (auto& [first, edge] : node.children) node.size += blobLabelSpan(edge.first.size()) + measure(*edge.second);
    return node.size;
}

// Keeps the low 32 bits; directory() turns away larger sizes and offsets beforehand.
void putLE32(std::vector<uint8_t>& out, uint64_t value)
{
    for (int i = 0; i < 4; ++i) out.push_back(uint8_t(value >> (8 * i)));
}

void serialise(const TrieNode& node, std::vector<uint8_t>& out)
{
    putLE32(out, node.size);
    putLE32(out, node.hasFile ? node.fileSize : 0);
    putLE32(out, node.hasFile ? node.fileOffset : 0);
    putLE32(out, 0);
    putLE32(out, 0);
    putLE32(out, node.children.size());
    for (const auto& [first, edge] : node.children) {
        const std::string& label = edge.first;
        out.insert(out.end(), label.begin(), label.end());
        out.resize(out.size() + blobLabelSpan(label.size()) - label.size(), 0);
        serialise(*edge.second, out);
    }
}

}  // namespace

bool BlobWriter::add(const std::string& path, std::vector<uint8_t> data)
{
    if (path.empty() || path.find('\0') != std::string::npos) return false;
    return files_.emplace(normalisePath(path), std::move(data)).second;
}

std::vector<uint8_t> BlobWriter::directory() const
{
    TrieNode root;
    uint64_t offset = 0;
    for (const auto& [path, data] : files_) {
        // Offsets count from the first data byte. The last file may end past the 32-bit limit, but
        // none may start there.
        if (data.size() > UINT32_MAX || offset > UINT32_MAX) return {};
        insert(root, path, uint32_t(data.size()), offset);
        offset += data.size();
    }
    if (measure(root) > UINT32_MAX) return {};
    std::vector<uint8_t> out;
    out.reserve(root.size);
    serialise(root, out);
    return out;
}

bool BlobWriter::write(std::ostream& out) const
{
    const std::vector<uint8_t> dir = directory();
    // Even with no files the root's record is written, so an empty directory means overflow.
    if (dir.empty()) return false;
    out.write(reinterpret_cast<const char*>(dir.data()), std::streamsize(dir.size()));
    for (const auto& [path, data] : files_) out.write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size()));
    return bool(out);
}

std::vector<uint8_t> BlobWriter::build() const
{
    std::vector<uint8_t> out = directory();
    if (out.empty()) return out;
    for (const auto& [path, data] : files_) out.insert(out.end(), data.begin(), data.end());
    return out;
}

}  // namespace Ozra
