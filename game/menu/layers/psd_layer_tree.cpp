/*
 * Turns the text export of a menu screen into a tree of groups and layers with rectangles in
 * screen units. readPsdLayerTree splits the export into lines, takes the document size from the
 * first and hands the rest to the root group, whose constructor builds the tree by recursion on
 * tab depth. Layers compute their rectangles from the document size, so it must be set before the
 * tree is built; group rectangles follow, children first. A member line is checked before its node
 * is constructed, and a failing one is reported and skipped. Nodes also register in a
 * mutex-guarded set that isLiveNode asks.
 */
#include "game/menu/layers/psd_layer_tree.h"

#include <algorithm>
#include <cfloat>
#include <cstdio>
#include <mutex>
#include <unordered_set>
#include <string_view>

#include "engine/core/files/archive_manager.h"
#include "engine/core/scripting/print_tags.h"
#include "engine/core/files/string_utils.h"
#include "engine/core/files/text_reader.h"

namespace {

// The standard atoi rule: blanks, an optional sign and leading digits; anything else is 0.
// Values past the 32-bit range saturate.
int32_t readInt(std::string_view text)
{
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    int64_t value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        value = value * 10 + (text[i] - '0');
        // Capping at 2^31 on every digit keeps value far from overflowing 64 bits however long the
        // number is. The cap is one above INT32_MAX so that INT32_MIN can still be reached after
        // the negation; a positive 2^31 is cut to INT32_MAX at the return.
        if (value > int64_t(INT32_MAX) + 1) value = int64_t(INT32_MAX) + 1;
    }
    if (negative) value = -value;
    return value > INT32_MAX ? INT32_MAX : int32_t(value);
}

std::string withoutTrailingBlanks(std::string_view text)
{
    size_t end = text.size();
    while (end > 0 && (text[end - 1] == ' ' || text[end - 1] == '\t')) --end;
    return std::string(text.substr(0, end));
}

int tabCount(const std::string& line)
{
    size_t n = 0;
    while (n < line.size() && line[n] == '\t') ++n;
    return int(n);
}

// Compares exactly five characters after the tabs, so kind has to be five long, as "group" and
// "layer" are. tabs must come from tabCount of the same line: a position past the end would make
// compare throw.
bool hasKind(const std::string& line, int tabs, const char* kind) { return line.compare(size_t(tabs), 5, kind) == 0; }

bool isSeparator(char c, std::string_view separators)
{
    for (char s : separators)
        if (c == s) return true;
    return false;
}

// The pieces of text between runs of separators, in order: calls found(index, piece) for each
// while it answers true; returns the number of pieces seen.
template <class Found>
size_t forEachPiece(std::string_view text, std::string_view separators, Found found)
{
    // Runs of separators collapse, so an empty field is not counted and later ones move up. With
    // "`", the line "group `Main` 80%" gives "group ", "Main" and " 80%": the name is piece 1.
    size_t n = 0;
    size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && isSeparator(text[i], separators)) ++i;
        if (i == text.size()) break;
        size_t end = i;
        while (end < text.size() && !isSeparator(text[end], separators)) ++end;
        if (!found(n++, text.substr(i, end - i))) break;
        i = end;
    }
    return n;
}

// The first count pieces of text as views into it; the ones missing stay empty.
template <size_t count>
void pieces(std::string_view text, std::string_view separators, std::string_view (&out)[count])
{
    for (std::string_view& piece : out) piece = {};
    forEachPiece(text, separators, [&out](size_t n, std::string_view piece) {
        out[n] = piece;
        // Stops the walk once the last slot is filled, which keeps out[n] within bounds when text
        // has more pieces than count.
        return n + 1 < count;
    });
}

int32_t blendCode(std::string_view name)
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

size_t pieceCount(std::string_view text, std::string_view separators)
{
    return forEachPiece(text, separators, [](size_t, std::string_view) { return true; });
}

// What keeps a node line from being read; null when it can be read.
const char* groupLineProblem(const std::string& line)
{
    if (pieceCount(line, "`") < 2) return "group line without a name";
    if (line.find('%') == std::string::npos) return "group line without an opacity";
    return nullptr;
}

// Uses the same split as the PSD_Layer constructor, which relies on it: piece 1 is the name, 3 the
// image path and 4 the placement. The placement needs six values: x, y, width, height, opacity and
// blend mode.
const char* layerLineProblem(const std::string& line)
{
    std::string_view f[5];
    pieces(line, "`", f);
    if (f[4].empty()) return "layer line with fewer than five fields";
    const std::string_view placement = f[4];
    if (pieceCount(placement, " \t") < 6) return "layer placement with fewer than six values";
    return nullptr;
}

}  // namespace

namespace T_Menu {

namespace {
std::mutex g_liveNodesMutex;
// The set is built on first use, so a node can register whatever the order of static
// initialisation. Callers hold g_liveNodesMutex while they use the reference.
std::unordered_set<const void*>& liveNodes()
{
    static std::unordered_set<const void*> set;
    return set;
}
}  // namespace

PSD_Node::PSD_Node()
{
    std::lock_guard lock(g_liveNodesMutex);
    liveNodes().insert(this);
}

PSD_Node::~PSD_Node()
{
    std::lock_guard lock(g_liveNodesMutex);
    liveNodes().erase(this);
}

// Only the address is looked up and p is never dereferenced, so a pointer to a destroyed node may
// be passed. Null answers false.
bool isLiveNode(const void* p)
{
    std::lock_guard lock(g_liveNodesMutex);
    return p && liveNodes().count(p) != 0;
}

PSD_Group::PSD_Group(const std::string& folder, const std::string& nodeLine, std::span<const std::string> memberLines,
                     PsdLayerTree& tree, PSD_Group* parentGroup, int depth)
{
    // The root keeps its null parent, by which computeGroupRects later recognises it.
    if (nodeLine.empty()) {
        name = "ROOT";
        opacity = 1.0f;
    } else {
        std::string_view f[2];
        pieces(nodeLine, "`", f);
        name = withoutTrailingBlanks(f[1]);
        parent = parentGroup;
        // The integer of at most three digits just before the line's last '%'.
        const size_t percent = nodeLine.rfind('%');
        // Walks back from the '%' over at most three digits: "80%" reads 80 and gives 0.8, "100%"
        // gives 1. With no digit before the sign the opacity is 0.
        size_t start = percent == std::string::npos ? 0 : percent;
        while (start > 0 && percent - start < 3 && nodeLine[start - 1] >= '0' && nodeLine[start - 1] <= '9') --start;
        opacity = float(readInt(std::string_view(nodeLine).substr(start, percent - start))) / 100.0f;
    }

    // Lines at this depth are members; a group's members run to the next line of its depth,
    // which closes it. Deeper lines belong to the groups that hold them.
    for (size_t k = 0; k < memberLines.size(); ++k) {
        const std::string& line = memberLines[k];
        const int tabs = tabCount(line);
        if (tabs != depth) continue;
        if (hasKind(line, tabs, "group")) {
            size_t close = k + 1;
            while (close < memberLines.size() && tabCount(memberLines[close]) != tabs) ++close;
            if (close == memberLines.size()) {
                // Never closed (a file cut short): dropped with its members and what follows.
                tree.reportLoadError(line, "the group is not closed before the file ends; it and the lines after it are left out");
                break;
            }
            if (const char* problem = groupLineProblem(line)) {
                tree.report(line, problem);
            } else {
                children.push_back(
                    new PSD_Group(folder, line, memberLines.subspan(k + 1, close - k - 1), tree, this, depth + 1));
            }
            // Done for a rejected group too, so its members are skipped with it. The loop's own
            // step then moves past the closing line, which is not read as a member.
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
    for (PSD_Node* child : children) delete child;
}

PSD_Layer::PSD_Layer(const std::string& folder, const std::string& nodeLine, PsdLayerTree& tree,
                     PSD_Group* parentGroup)
{
    parent = parentGroup;
    std::string_view f[5];
    pieces(nodeLine, "`", f);
    name = withoutTrailingBlanks(f[1]);

    // One leading parent step of the image's relative path is resolved against the folder.
    std::string_view base = folder;
    std::string_view file = f[3];
    // With folder "menu/main", the path "../img/a.tga" becomes "menu/img/a.tga". A folder without
    // any separator has nothing to cut, so the ".." then stays in the path.
    if (file.size() >= 5 && file[0] == '.' && file[1] == '.' && (file[2] == '/' || file[2] == '\\')) {
        size_t cut = base.rfind('/');
        if (cut == std::string_view::npos) cut = base.rfind('\\');
        if (cut != std::string_view::npos) {
            base = base.substr(0, cut);
            file.remove_prefix(3);
        }
    }
    imagePath.reserve(base.size() + 1 + file.size());
    imagePath.append(base).append("/").append(file);

    std::string_view values[6];
    pieces(f[4], " \t", values);
    const double w = double(float(tree.width));
    const double h = double(float(tree.height));
    const double aspect = double(float(tree.width) / float(tree.height));
    const double hw = w / 2.0;
    const double hh = h / 2.0;
    // Pixels map to a space centred on the document, with y from -1 at the top to 1 at the bottom
    // and x from -aspect to aspect. For 1920 x 1080, pixel x 0 gives about -1.778, 960 gives 0,
    // and a width of 1920 gives about 3.556. The divisions rely on the header check for sizes
    // above 0.
    x = float((double(float(readInt(values[0]))) - hw) / hw * aspect);
    y = float((double(float(readInt(values[1]))) - hh) / hh);
    width = float(double(float(readInt(values[2]))) / w * 2.0 * aspect);
    height = float(2.0 * double(float(readInt(values[3]))) / h);
    const std::string_view percent = values[4];
    opacity = float(readInt(percent.substr(0, percent.empty() ? 0 : percent.size() - 1))) / 100.0f;
    blendMode = blendCode(values[5]);
}

}  // namespace T_Menu

void PsdLayerTree::report(const std::string& line, const char* what) const
{
    long number = 0;
    if (!lines_.empty() && &line >= lines_.data() && &line < lines_.data() + lines_.size())
        number = long(&line - lines_.data()) + 1;
    std::printf("%s:%ld: %s\n", path_.c_str(), number, what);
}

void PsdLayerTree::reportLoadError(const std::string& line, const char* what) const
{
    if (!Ozra::isPrintfTagEnabled("load_errors")) return;
    long number = 0;
    if (!lines_.empty() && &line >= lines_.data() && &line < lines_.data() + lines_.size())
        number = long(&line - lines_.data()) + 1;
    std::fprintf(stderr, "%s:%ld: %s\n", path_.c_str(), number, what);
}

void PsdLayerTree::readPsdLayerTree(const std::string& folder)
{
    const std::string path = folder + "/" + kFileName;
    Ozra::IFile* file = Ozra::ArchiveManager::instance().openFile(path);
    // On disk: the file when it opens for reading (what fileExists asks), opened once.
    if (!file) file = Ozra::globalFileSystem().open(path, Ozra::kFileRead);
    readPsdLayerTree(folder, file);
}

void PsdLayerTree::readPsdLayerTree(const std::string& folder, Ozra::IFile* file)
{
    // The old tree goes first, so a missing file also leaves root null; width, height and third
    // then keep their earlier values.
    delete root;
    root = nullptr;
    if (!file) return;
    path_ = folder + "/" + kFileName;

    std::vector<std::string> lines;
    Ozra::TextReader reader;
    if (reader.open(file, true, Ozra::TextReader::kAnyEncoding)) {
        std::u16string line;
        while (!reader.atEnd()) lines.push_back(Ozra::wideToNarrow(reader.readLine(line)));
        reader.close();
    }
    // Taken only after the last push_back, since a reallocation would leave the span dangling.
    lines_ = lines;

    std::string_view header[3];
    pieces(lines.empty() ? std::string_view() : std::string_view(lines[0]), " \t", header);
    // Missing header values are empty pieces and read as 0, so a short header fails the size check
    // below.
    width = readInt(header[0]);
    height = readInt(header[1]);
    third = readInt(header[2]);
    if (lines.empty()) {
        std::printf("%s:1: empty file\n", path_.c_str());
    } else if (width <= 0 || height <= 0) {
        report(lines[0], "the header needs a width and a height above 0");
    } else {
        root = new T_Menu::PSD_Group(folder, std::string(), std::span<const std::string>(lines).subspan(1), *this,
                                     nullptr, 0);
        computeGroupRects(root);
    }
    // The strings belong to the local vector, so the span is dropped before they are destroyed.
    lines_ = {};
}

void PsdLayerTree::computeGroupRects(T_Menu::PSD_Group* group)
{
    if (!group) return;
    // Subgroups come first because their boxes feed the union below.
    for (T_Menu::PSD_Node* child : group->children)
        if (child->isGroup()) computeGroupRects(static_cast<T_Menu::PSD_Group*>(child));

    if (!group->parent) {
        const float aspect = height > 0 ? float(width) / float(height) : 0.0f;
        group->x = -aspect, group->y = -1.0f, group->width = 2.0f * aspect, group->height = 2.0f;
        return;
    }
    // The box of the children that have one: an empty group's "nothing" box (largest x and
    // y, most negative size) would stretch this one to the layout's centre, and the box is
    // the component's pointer area.
    const auto hasBox = [](const T_Menu::PSD_Node* c) { return c->width >= 0.0f && c->height >= 0.0f; };
    const auto first = std::find_if(group->children.begin(), group->children.end(), hasBox);
    if (first == group->children.end()) {
        group->x = group->y = FLT_MAX;
        // The negative size makes hasBox fail in the parent, so a group holding only empty groups
        // is empty too.
        group->width = group->height = -FLT_MAX;
        return;
    }
    float x = (*first)->x, y = (*first)->y, w = (*first)->width, h = (*first)->height;
    for (auto it = first + 1; it != group->children.end(); ++it) {
        const T_Menu::PSD_Node* c = *it;
        if (!hasBox(c)) continue;
        // Moving the left edge widens the box by the same amount, keeping the right edge; w must
        // change before x. From x 0, w 1, a child at -0.5 gives x -0.5, w 1.5. The right edge is
        // tested afterwards against the updated box.
        if (x > c->x) w += x - c->x, x = c->x;
        if (y > c->y) h += y - c->y, y = c->y;
        if (c->x + c->width > x + w) w = c->x + c->width - x;
        if (c->y + c->height > y + h) h = c->y + c->height - y;
    }
    group->x = x, group->y = y, group->width = w, group->height = h;
}
