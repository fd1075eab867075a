/*
 * Reads an archive's directory, a trie packed into one run of bytes in which the labels along a
 * walk from the root join up to a file's path. A node starts with a header (its whole size at 0,
 * file size at 4, file offset at 8, child count at 20), and its children follow, each a
 * zero-terminated label and then the child node. validate checks the whole tree and names the
 * first bad node it meets, while the walks just stop at a broken one. BlobChildTable lays the same
 * tree out as a flat array for quicker lookups, and its find follows the same matching rules as
 * the trie walk.
 */
#include "engine/core/files/blob_format.h"

#include <algorithm>

#include "platform/os/byte_reader.h"

namespace Ozra {

namespace {

// A child edge of a node: its label and the child node.
struct Edge {
    // A view into the directory's bytes, good only as long as they are.
    std::string_view label;
    uint64_t node = 0;
};

// The zero-terminated edge label at `at`, which must end before `end`.
bool readLabel(std::span<const uint8_t> bytes, uint64_t at, uint64_t end, std::string_view& label)
{
    // Callers make sure that at lies before end; otherwise the unsigned difference would wrap to a
    // huge length.
    plat::os::ByteReader in(bytes.data() + at, end - at);
    return in.readCString(label);
}

}  // namespace

// Turns "Data\Menu.XML" into "data/menu.xml". Only backslashes and A to Z change, whatever the
// locale; doubled slashes and ".." stay as they are.
std::string normalisePath(const std::string& path)
{
    std::string p = path;
    for (char& c : p) {
        if (c == '\\') c = '/';
        else if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    }
    return p;
}

uint32_t BlobDirectory::u32(uint64_t offset) const { return plat::os::ByteReader(bytes_).u32At(offset); }

// On success badNode and problem are left untouched; either may be null.
bool BlobDirectory::validate(uint64_t dataSize, uint32_t* badNode, std::string* problem) const
{
    auto fail = [&](uint64_t node, const char* what) {
        if (badNode) *badNode = uint32_t(node);
        if (problem) *problem = what;
        return false;
    };
    const uint64_t total = bytes_.size();
    if (total < kBlobNodeHeaderSize) return fail(0, "directory smaller than a node");
    if (u32(0) != total) return fail(0, "directory size does not match the root node");

    // Each pending node's size was checked against its parent when it was reached.
    std::vector<uint64_t> pending{0};
    // A list of pending nodes replaces recursion, so a deep tree does not use up the call stack.
    // Children lie one after another inside their parent, so each node is pushed once and the loop
    // ends.
    while (!pending.empty()) {
        const uint64_t node = pending.back();
        pending.pop_back();
        const uint64_t end = node + u32(node);
        const uint32_t fileSize = u32(node + 4);
        // The sum is made in 64 bits. An offset of 0xFFFFFFF0 plus a size of 0x20 would wrap to
        // 0x10 in 32 bits and pass. A size of 0 means the node has no file, so its offset is not
        // checked.
        if (fileSize > 0 && uint64_t(u32(node + 8)) + fileSize > dataSize)
            return fail(node, "file data past the end of the archive");

        const uint32_t count = u32(node + 20);
        uint64_t at = node + kBlobNodeHeaderSize;
        for (uint32_t i = 0; i < count; ++i) {
            if (at >= end) return fail(node, "child count too large");
            std::string_view label;
            if (!readLabel(bytes_, at, end, label)) return fail(node, "label without its end");
            const uint64_t child = at + blobLabelSpan(label.size());
            // child > end is tested first, because end - child would wrap if the label ran past
            // the parent.
            if (child > end || end - child < kBlobNodeHeaderSize) return fail(node, "child past the end of its parent");
            const uint64_t childSize = u32(child);
            // The lower bound makes each child move the position forward; the upper bound keeps
            // it, and so all its descendants, inside the parent.
            if (childSize < kBlobNodeHeaderSize || childSize > end - child) return fail(child, "bad node size");
            pending.push_back(child);
            at = child + childSize;
        }
    }
    return true;
}

// Compares bytes as they stand, so the caller passes a path already normalised. An empty path asks
// about the root itself.
bool BlobDirectory::find(std::string_view path, BlobEntry* entry) const
{
    if (bytes_.size() < kBlobNodeHeaderSize) return false;
    uint64_t node = 0;
    while (!path.empty()) {
        const uint64_t end = node + u32(node);
        const uint32_t count = u32(node + 20);
        uint64_t at = node + kBlobNodeHeaderSize;
        bool descended = false;
        for (uint32_t i = 0; i < count && at < end && end <= bytes_.size(); ++i) {
            std::string_view label;
            if (!readLabel(bytes_, at, end, label)) return false;
            const uint64_t child = at + blobLabelSpan(label.size());
            if (child + kBlobNodeHeaderSize > end) return false;
            if (!label.empty() && label[0] == path[0]) {
                // The first character settles which child to take, as siblings are expected to
                // start differently, so a mismatch ends the search without trying the rest.
                // "menu.xml" against the label "maps/" fails here, while "data/menu.xml" against
                // "data/" goes on with "menu.xml".
                if (!path.starts_with(label)) return false;
                path.remove_prefix(label.size());
                node = child;
                descended = true;
                break;
            }
            at = child + u32(child);
        }
        if (!descended) return false;
    }
    const uint32_t size = u32(node + 4);
    // The path may end at a node that only joins longer paths. Size 0 marks such a node, so a
    // stored file of no bytes is not found either.
    if (size == 0) return false;
    if (entry) *entry = {size, u32(node + 8)};
    return true;
}

void BlobChildTable::build(const BlobDirectory& directory)
{
    // Cleared before the size test, so a rebuild from a directory that is too small keeps none of
    // the old entries.
    directory_ = directory;
    root_ = {};
    children_.clear();
    const std::span<const uint8_t> bytes = directory.bytes_;
    if (bytes.size() < kBlobNodeHeaderSize) return;
    root_.fileSize = directory.u32(4);
    root_.fileOffset = directory.u32(8);
    // Breadth first, so that every node's children lie next to each other. Queue entry 0 is the
    // root, entry i the node of children_[i - 1]; nodeAt holds their offsets in the directory.
    std::vector<uint32_t> nodeAt{0};
    // nodeAt grows while it is walked, hence the index and the size read afresh each pass. With
    // two children under the root, pass 0 fills children_[0] and [1], and pass 1 appends the
    // children of children_[0] from place 2 on.
    for (size_t q = 0; q < nodeAt.size(); ++q) {
        const uint64_t node = nodeAt[q];
        const uint64_t end = node + directory.u32(node);
        const uint32_t count = directory.u32(node + 20);
        const auto first = uint32_t(children_.size());
        uint64_t at = node + kBlobNodeHeaderSize;
        for (uint32_t i = 0; i < count && at < end && end <= bytes.size(); ++i) {
            std::string_view label;
            if (!readLabel(bytes, at, end, label)) break;
            const uint64_t child = at + blobLabelSpan(label.size());
            if (child + kBlobNodeHeaderSize > end) break;
            Child c;
            c.labelAt = uint32_t(at);
            c.labelLength = uint32_t(label.size());
            c.fileSize = directory.u32(child + 4);
            c.fileOffset = directory.u32(child + 8);
            // Kept beside the offsets so that find can scan siblings without reading the
            // directory's bytes.
            c.first = label.empty() ? '\0' : label[0];
            children_.push_back(c);
            nodeAt.push_back(uint32_t(child));
            at = child + directory.u32(child);
        }
        // Taken only after the pushes, since push_back may move children_ and leave an earlier
        // reference dangling.
        Child& parent = q == 0 ? root_ : children_[q - 1];
        parent.firstChild = first;
        parent.childCount = uint32_t(children_.size()) - first;
    }
}

bool BlobChildTable::find(std::string_view path, BlobEntry* entry) const
{
    const uint8_t* bytes = directory_.bytes_.data();
    const Child* node = &root_;
    while (!path.empty()) {
        const Child* child = children_.data() + node->firstChild;
        const Child* last = child + node->childCount;
        // The first child whose label starts with the path's first character, as the trie walk.
        while (child != last && !(child->labelLength > 0 && child->first == path[0])) ++child;
        if (child == last) return false;
        const std::string_view label(reinterpret_cast<const char*>(bytes + child->labelAt), child->labelLength);
        if (!path.starts_with(label)) return false;
        path.remove_prefix(label.size());
        node = child;
    }
    if (node->fileSize == 0) return false;
    if (entry) *entry = {node->fileSize, node->fileOffset};
    return true;
}

void BlobDirectory::listFiles(std::string_view prefix, std::vector<std::string>& paths) const
{
    if (bytes_.size() < kBlobNodeHeaderSize) return;
    // Depth first, children in stored order, a node's own file before its descendants'.
    struct Visit {
        uint64_t node;
        size_t matched;  // characters of prefix already matched
        std::string path;
    };
    std::vector<Visit> stack;
    stack.push_back({0, 0, std::string()});
    std::vector<Edge> edges;
    while (!stack.empty()) {
        Visit visit = std::move(stack.back());
        stack.pop_back();
        const uint64_t node = visit.node;
        const std::string_view rest = prefix.substr(visit.matched);
        // An empty rest means the whole prefix is matched, so this node and everything below it
        // belong in the list.
        if (rest.empty() && u32(node + 4) > 0) paths.push_back(visit.path);

        const uint64_t end = node + u32(node);
        const uint32_t count = u32(node + 20);
        uint64_t at = node + kBlobNodeHeaderSize;
        edges.clear();
        for (uint32_t i = 0; i < count && at < end && end <= bytes_.size(); ++i) {
            std::string_view label;
            if (!readLabel(bytes_, at, end, label)) break;
            const uint64_t child = at + blobLabelSpan(label.size());
            if (child + kBlobNodeHeaderSize > end) break;
            edges.push_back({label, child});
            at = child + u32(child);
        }
        if (rest.empty()) {
            // Pushed last to first, so the first child is popped next and its whole subtree is
            // listed before its sibling's.
            for (auto e = edges.rbegin(); e != edges.rend(); ++e)
                stack.push_back({e->node, visit.matched, visit.path + std::string(e->label)});
            continue;
        }
        for (const Edge& e : edges) {
            const std::string_view label = e.label;
            if (label.empty() || label[0] != rest[0]) continue;
            const size_t common = std::min(rest.size(), label.size());
            // The prefix may end in the middle of a label. For "data/me", the label "data/"
            // matches 5 characters and leaves "me"; "menu.xml" then matches 2, and the full path
            // "data/menu.xml" is listed.
            if (rest.substr(0, common) == label.substr(0, common))
                stack.push_back({e.node, visit.matched + common, visit.path + std::string(label)});
            break;
        }
    }
}

}  // namespace Ozra
