// The layer tree of one menu screen, read from the screen folder's "layers_AMMO.txt"
// export: groups and layers with rectangles in screen units, opacity, blend mode and image.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

class PsdLayerTree;

namespace Ozra {
class IFile;
}

namespace T_Menu {

class PSD_Group;

// A node of the tree: a group or a layer.
class PSD_Node {
public:
    PSD_Node();
    virtual bool isGroup() const = 0;
    virtual ~PSD_Node();
    PSD_Node(const PSD_Node&) = delete;
    PSD_Node& operator=(const PSD_Node&) = delete;

    float x = 0, y = 0, width = 0, height = 0;  // screen units, (x, y) the top-left corner
    float opacity = 1.0f;                       // 0 to 1
    PSD_Group* parent = nullptr;                // null for the root
    std::string name;
};

// Whether p is a node constructed and not yet destroyed. Any thread.
bool isLiveNode(const void* p);

// A group; owns its children, kept in file order.
class PSD_Group : public PSD_Node {
public:
    // With an empty node line, the root ("ROOT", opacity 1). Otherwise parses the line and
    // builds its members from memberLines, whose lines at depth tabs belong to it.
    PSD_Group(const std::string& folder, const std::string& nodeLine, std::span<const std::string> memberLines,
              PsdLayerTree& tree, PSD_Group* parentGroup, int depth);
    ~PSD_Group() override;
    PSD_Group(const PSD_Group&) = delete;
    PSD_Group& operator=(const PSD_Group&) = delete;
    bool isGroup() const override { return true; }

    std::vector<PSD_Node*> children;
};

// A layer: an image placed in the document.
class PSD_Layer : public PSD_Node {
public:
    PSD_Layer(const std::string& folder, const std::string& nodeLine, PsdLayerTree& tree, PSD_Group* parentGroup);
    bool isGroup() const override { return false; }

    int32_t blendMode = 1;  // 0 composite, 1 normal, 2 additive, 3 multiply, 4 multiply 2x, 6 du/dv
    std::string imagePath;  // the screen folder joined with the file's relative path
};

}  // namespace T_Menu

// The document record of one read: its size in pixels and the root group.
class PsdLayerTree {
public:
    static constexpr const char* kFileName = "layers_AMMO.txt";

    PsdLayerTree() = default;
    ~PsdLayerTree() { delete root; }
    PsdLayerTree(const PsdLayerTree&) = delete;
    PsdLayerTree& operator=(const PsdLayerTree&) = delete;

    // Reads folder + "/layers_AMMO.txt" from the archives, else from the disk. A missing
    // file leaves the root null silently; an empty file or a header without a width and a
    // height above 0 leaves it null with one message. Lines that cannot be read are skipped
    // (a group with its members), each with a message "<path>:<line>: <what>".
    void readPsdLayerTree(const std::string& folder);
    // The same for an export already open (taken and closed; null reads as a missing file).
    void readPsdLayerTree(const std::string& folder, Ozra::IFile* file);
    // Bounding rectangles of the groups below group, children first; the root takes the
    // whole document.
    void computeGroupRects(T_Menu::PSD_Group* group);

    int32_t width = 0;
    int32_t height = 0;
    int32_t third = 0;  // stored, read by nothing
    T_Menu::PSD_Group* root = nullptr;

    // Prints "<path>:<line>: <what>" for a line of the file being read.
    void report(const std::string& line, const char* what) const;
    // The same on standard error, only with the print tag "load_errors" on: for what the
    // reader leaves out silently.
    void reportLoadError(const std::string& line, const char* what) const;

private:
    // The file being read, for messages: its path and its lines.
    std::string path_;
    std::span<const std::string> lines_;
};
