/*
 * Reads a text description of a layered picture into a tree of groups and layers placed in menu
 * units. readPsdLayerTree loads the lines, takes the picture size from the first one and builds
 * the root group, whose constructor recurses by tab depth. Layers convert their pixel placement as
 * they are built, so the size must be known before. Group rectangles come from a second pass, once
 * the children exist. A node line that cannot be read is reported and skipped, and reading goes
 * on.
 */
#include "game/menu/psd_layer_tree.h"

#include <cfloat>
#include <cstdio>
#include <string_view>

#include "engine/core/files/archive_manager.h"
#include "engine/core/files/string_utils.h"
#include "engine/core/files/system_info.h"
#include "engine/core/files/text_reader.h"

namespace {

// The standard atoi rule: blanks, an optional sign and leading digits; anything else is 0.
// Values past the 32-bit range saturate.
int32_t readInt(const std::string& text)
{
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    int64_t value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        value = value * 10 + (text[i] - '0');
        // Capped at every digit, so a long number cannot overflow the 64-bit value. The cap is one
        // above INT32_MAX to let "-2147483648" come out exactly, while "2147483648" ends as
        // 2147483647.
        if (value > int64_t(INT32_MAX) + 1) value = int64_t(INT32_MAX) + 1;
    }
    if (negative) value = -value;
    return value > INT32_MAX ? INT32_MAX : int32_t(value);
}

std::string withoutTrailingBlanks(const std::string& text)
{
    size_t end = text.size();
    while (end > 0 && (text[end - 1] == ' ' || text[end - 1] == '\t')) --end;
    return text.substr(0, end);
}

int tabCount(const std::string& line)
{
    size_t n = 0;
    while (n < line.size() && line[n] == '\t') ++n;
    return int(n);
}

// Compares the five characters after the tabs, so a kind must be five letters long and a longer
// word that begins with it matches too. tabs may not exceed the line's length, or compare throws;
// a value from tabCount never does.
bool hasKind(const std::string& line, int tabs, const char* kind) { return line.compare(size_t(tabs), 5, kind) == 0; }

std::vector<std::string> fields(const std::string& line)
{
    std::vector<std::string> out;
    Ozra::splitString(line, "`", out, false);
    return out;
}

std::vector<std::string> blankSeparated(const std::string& text)
{
    std::vector<std::string> out;
    Ozra::splitString(text, " \t", out, false);
    return out;
}

int32_t blendCode(const std::string& name)
{
    static const struct {
        const char* name;
        int32_t code;
    } kModes[] = {{"BlendMode.NORMAL", 1},     {"BlendMode.ADDITIVE", 2},  {"BlendMode.MULTIPLY", 3},
                  {"BlendMode.MULTIPLY2X", 4}, {"BlendMode.COMPOSITE", 0}, {"BlendMode.DUDV", 6}};
    for (const auto& mode : kModes)
        if (name == mode.name) return mode.code;
    return 1;  // an unknown mode draws as NORMAL
}

// The pieces of text between runs of separators, as views (no copies).
size_t pieceCount(std::string_view text, std::string_view separators, std::string_view* wanted = nullptr,
                  size_t wantedIndex = 0)
{
    size_t count = 0;
    size_t i = 0;
    while (i < text.size()) {
        i = text.find_first_not_of(separators, i);
        if (i == std::string_view::npos) break;
        size_t end = text.find_first_of(separators, i);
        if (end == std::string_view::npos) end = text.size();
        // Set only when the text has more than wantedIndex pieces, so a caller must test the
        // returned count before using the view. The view points into text and must not outlive it.
        if (wanted && count == wantedIndex) *wanted = text.substr(i, end - i);
        ++count;
        i = end;
    }
    return count;
}

// What keeps a node line from being read; null when it can be read.
const char* groupLineProblem(const std::string& line)
{
    if (pieceCount(line, "`") < 2) return "group line without a name";
    if (line.find('%') == std::string::npos) return "group line without an opacity";
    return nullptr;
}

const char* layerLineProblem(const std::string& line)
{
    std::string_view placement;
    // The placement is the fifth piece, index 4. It is filled in by this call, so the test of its
    // own six values has to come second.
    if (pieceCount(line, "`", &placement, 4) < 5) return "layer line with fewer than five fields";
    if (pieceCount(placement, " \t") < 6) return "layer placement with fewer than six values";
    return nullptr;
}

}  // namespace

namespace T_Menu {

PSD_Group::PSD_Group(const std::string& folder, const std::string& nodeLine, std::span<const std::string> memberLines,
                     PsdLayerTree& tree, PSD_Group* parentGroup, int depth)
{
    // An empty node line stands for the root. Its parent is not set here, and computeGroupRects
    // knows the root by that null parent.
    if (nodeLine.empty()) {
        name = "ROOT";
        opacity = 1.0f;
    } else {
        const std::vector<std::string> f = fields(nodeLine);
        name = f.size() > 1 ? withoutTrailingBlanks(f[1]) : std::string();
        parent = parentGroup;
        // The integer of at most three digits just before the line's last '%'.
        const size_t percent = nodeLine.rfind('%');
        // For a line ending in "75%", start steps back over 5 and 7, the text is "75" and the
        // opacity 0.75. With no digit right before the sign the text is empty and the opacity 0.
        size_t start = percent == std::string::npos ? 0 : percent;
        while (start > 0 && percent - start < 3 && nodeLine[start - 1] >= '0' && nodeLine[start - 1] <= '9') --start;
        opacity = float(readInt(nodeLine.substr(start, percent - start))) / 100.0f;
    }

    // Lines at this depth are members; a group's members run to the next line of its depth,
    // which closes it. Deeper lines belong to the groups that hold them.
    for (size_t k = 0; k < memberLines.size(); ++k) {
        const std::string& line = memberLines[k];
        const int tabs = tabCount(line);
        if (tabs != depth) continue;
        if (hasKind(line, tabs, "group")) {
            // The next line with the same number of tabs closes the group, whatever it says.
            size_t close = k + 1;
            while (close < memberLines.size() && tabCount(memberLines[close]) != tabs) ++close;
            if (close == memberLines.size()) break;  // never closed: dropped with its members
            if (const char* problem = groupLineProblem(line)) {
                tree.report(line, problem);
            } else {
                children.push_back(
                    new PSD_Group(folder, line, memberLines.subspan(k + 1, close - k - 1), tree, this, depth + 1));
            }
            // The loop's own step then passes the closing line, so that line is never read as a
            // member. This also skips the members of a group that was reported.
            k = close;
        } else if (hasKind(line, tabs, "layer")) {
            if (const char* problem = layerLineProblem(line)) {
                tree.report(line, problem);
            } else {
                children.push_back(new PSD_Layer(folder, line, tree, this));
            }
        }
    }
}

PSD_Group::~PSD_Group()
{
    // A group owns its children, so a pointer to a node must not be kept after its group or the
    // tree is deleted.
    for (PSD_Node* child : children) delete child;
}

PSD_Layer::PSD_Layer(const std::string& folder, const std::string& nodeLine, PsdLayerTree& tree,
                     PSD_Group* parentGroup)
{
    parent = parentGroup;
    const std::vector<std::string> f = fields(nodeLine);
    name = f.size() > 1 ? withoutTrailingBlanks(f[1]) : std::string();

    // One leading parent step of the image's relative path is resolved against the folder.
    std::string base = folder;
    std::string file = f.size() > 3 ? f[3] : std::string();
    // With folder "ui/menus/main" and file "../img/a.png", the folder is cut to "ui/menus" and the
    // path becomes "ui/menus/img/a.png". A folder without a separator has nothing to cut, and the
    // file then keeps its "..".
    if (file.size() >= 5 && file[0] == '.' && file[1] == '.' && (file[2] == '/' || file[2] == '\\')) {
        size_t cut = base.rfind('/');
        if (cut == std::string::npos) cut = base.rfind('\\');
        if (cut != std::string::npos) {
            base.resize(cut);
            file.erase(0, 3);
        }
    }
    imagePath = base + "/" + file;

    std::vector<std::string> values = f.size() > 4 ? blankSeparated(f[4]) : std::vector<std::string>();
    // Guarantees that indexes 0 to 5 exist below; further values are dropped.
    values.resize(6);
    const double w = double(float(tree.width));
    const double h = double(float(tree.height));
    const double aspect = double(float(tree.width) / float(tree.height));
    const double hw = w / 2.0;
    const double hh = h / 2.0;
    // Pixels become units with the centre at 0, y from -1 to 1 and x from -aspect to aspect. In a
    // 1920 by 1080 picture, x 960 gives 0, y 270 gives -0.5, width 480 gives about 0.889 and
    // height 540 gives 1. readPsdLayerTree builds nodes only for a width and height above 0, so
    // nothing here divides by zero.
    x = float((double(float(readInt(values[0]))) - hw) / hw * aspect);
    y = float((double(float(readInt(values[1]))) - hh) / hh);
    width = float(double(float(readInt(values[2]))) / w * 2.0 * aspect);
    height = float(2.0 * double(float(readInt(values[3]))) / h);
    const std::string& percent = values[4];
    // The last character is dropped as the percent sign: "80%" gives 0.8. An empty value gives 0.
    opacity = float(readInt(percent.substr(0, percent.empty() ? 0 : percent.size() - 1))) / 100.0f;
    blendMode = blendCode(values[5]);
}

}  // namespace T_Menu

void PsdLayerTree::report(const std::string& line, const char* what) const
{
    long number = 0;
    // The line number comes from the string's address, not its text, so line must be an element of
    // the range lines_ covers; for any other string 0 is printed. The group constructors hand on
    // spans instead of copies, which keeps the addresses intact.
    if (!lines_.empty() && &line >= lines_.data() && &line < lines_.data() + lines_.size())
        number = long(&line - lines_.data()) + 1;
    std::printf("%s:%ld: %s\n", path_.c_str(), number, what);
}

void PsdLayerTree::readPsdLayerTree(const std::string& folder)
{
    // The former tree goes first, so nodes taken from it are invalid after this call, even when
    // the new file cannot be read. If no file is found, root stays null and the sizes keep their
    // former values.
    delete root;
    root = nullptr;
    path_ = folder + "/" + kFileName;

    std::vector<std::string> lines;
    // What the archive manager opens wins over a loose file. If the reader then fails, the loose
    // file is not tried and the description counts as empty.
    if (Ozra::IFile* file = Ozra::ArchiveManager::instance().openFile(path_)) {
        Ozra::TextReader reader;
        if (reader.open(file, true, Ozra::TextReader::kAnyEncoding)) {
            std::u16string line;
            while (!reader.atEnd()) lines.push_back(Ozra::wideToNarrow(reader.readLine(line)));
        }
    } else if (Ozra::fileExists(path_.c_str())) {
        Ozra::readTextLines(lines, path_);
    } else {
        return;
    }
    lines_ = lines;

    const std::vector<std::string> header = lines.empty() ? std::vector<std::string>() : blankSeparated(lines[0]);
    // Missing header numbers read 0, which the check below refuses for width and height; third is
    // not checked.
    width = header.size() > 0 ? readInt(header[0]) : 0;
    height = header.size() > 1 ? readInt(header[1]) : 0;
    third = header.size() > 2 ? readInt(header[2]) : 0;
    if (lines.empty()) {
        std::printf("%s:1: empty file\n", path_.c_str());
    } else if (width <= 0 || height <= 0) {
        report(lines[0], "the header needs a width and a height above 0");
    } else {
        root = new T_Menu::PSD_Group(folder, std::string(), std::span<const std::string>(lines).subspan(1), *this,
                                     nullptr, 0);
        computeGroupRects(root);
    }
    lines_ = {};
}

void PsdLayerTree::computeGroupRects(T_Menu::PSD_Group* group)
{
    if (!group) return;
    // Children first: a group's rectangle is built from theirs, so inner groups must be done
    // before outer ones.
    for (T_Menu::PSD_Node* child : group->children)
        if (child->isGroup()) computeGroupRects(static_cast<T_Menu::PSD_Group*>(child));

    // The root spans the whole picture, whatever its children cover: at 1920 by 1080, x is about
    // -1.778 and the width about 3.556.
    if (!group->parent) {
        const float aspect = height > 0 ? float(width) / float(height) : 0.0f;
        group->x = -aspect, group->y = -1.0f, group->width = 2.0f * aspect, group->height = 2.0f;
        return;
    }
    // Returning here also keeps front() below from being called on an empty list.
    if (group->children.empty()) {
        group->x = group->y = FLT_MAX;
        group->width = group->height = -FLT_MAX;
        return;
    }
    const T_Menu::PSD_Node* first = group->children.front();
    float x = first->x, y = first->y, w = first->width, h = first->height;
    for (size_t i = 1; i < group->children.size(); ++i) {
        const T_Menu::PSD_Node* c = group->children[i];
        // Moving the left edge out widens the rectangle by the same amount, so the right edge
        // stays put: x 0.2 and w 0.3 with a child at x 0 become x 0 and w 0.5. w must change
        // before x, as it needs the old edge, and the right and lower edges are tested last,
        // against the moved ones.
        if (x > c->x) w += x - c->x, x = c->x;
        if (y > c->y) h += y - c->y, y = c->y;
        if (c->x + c->width > x + w) w = c->x + c->width - x;
        if (c->y + c->height > y + h) h = c->y + c->height - y;
    }
    group->x = x, group->y = y, group->width = w, group->height = h;
}
