/*
 * Reads layer exports through PsdLayerTree and checks the resulting tree, its rectangles, names,
 * image paths and messages. A test composes an export, by LayerTreeWriter or by hand, and passes
 * it to the fixture's read(), which writes it into a temporary working folder, reads it back and
 * keeps what was printed. Trees are compared as text through shape(), which also checks the parent
 * links. The archive manager and the print tags are shared by the whole process, so tests that
 * touch them must leave them cleared.
 */
#include "game/menu/layers/psd_layer_tree.h"

#include <gtest/gtest.h>

#include <cfloat>

#include "engine/core/files/archive_manager.h"
#include "engine/core/scripting/print_tags.h"
#include "tests/support/archive_fixtures.h"
#include "tools/writers/layer_tree_writer.h"

using Ozra::LayerTreeWriter;
using T_Menu::PSD_Group;
using T_Menu::PSD_Layer;
using T_Menu::PSD_Node;

namespace {

// The tree's structure as text: groups as name[children], layers by name.
std::string shape(const PSD_Node* node)
{
    if (!node->isGroup()) return node->name;
    std::string out = node->name + "[";
    // The cast relies on the isGroup() check above.
    const auto* group = static_cast<const PSD_Group*>(node);
    for (size_t i = 0; i < group->children.size(); ++i) {
        if (i) out += " ";
        out += shape(group->children[i]);
        EXPECT_EQ(group->children[i]->parent, group);
    }
    return out + "]";
}

// The cast is unchecked, so the node passed in must be a group. A missing child throws from at()
// and fails the test, where plain indexing would read past the end.
const PSD_Node* child(const PSD_Node* group, size_t i) { return static_cast<const PSD_Group*>(group)->children.at(i); }

// EXPECT_FLOAT_EQ allows a few units in the last place, so expected values can be written as
// rounded decimals such as 1.7777778.
void expectRect(const PSD_Node* n, float x, float y, float w, float h)
{
    EXPECT_FLOAT_EQ(n->x, x) << n->name;
    EXPECT_FLOAT_EQ(n->y, y) << n->name;
    EXPECT_FLOAT_EQ(n->width, w) << n->name;
    EXPECT_FLOAT_EQ(n->height, h) << n->name;
}

// A working folder with an empty archive manager; exports are written to data/t_menu/<screen>.
struct LayerTree : testing::Test {
    ozra_test::WorkingFolder folder;
    PsdLayerTree tree;
    // What the last read() printed on standard output; messages sent to standard error are not in
    // it.
    std::string printed;

    // Archives are unmounted before and after each test, because a pack left mounted would be read
    // in place of the loose exports of the next test.
    LayerTree() { Ozra::ArchiveManager::instance().unmountAllForTests(); }
    ~LayerTree() override { Ozra::ArchiveManager::instance().unmountAllForTests(); }

    // Writes the export under the screen's folder, reads it into the shared tree and returns the
    // root, which is null when the header was refused. It captures standard output itself, so a
    // caller must not have a capture of it open.
    const PSD_Group* read(const ozra_test::Bytes& bytes, const std::string& screen = "data/t_menu/hud")
    {
        folder.write(screen + "/layers_AMMO.txt", bytes);
        testing::internal::CaptureStdout();
        tree.readPsdLayerTree(screen);
        printed = testing::internal::GetCapturedStdout();
        return tree.root;
    }
    const PSD_Group* read(const std::string& text, const std::string& screen = "data/t_menu/hud")
    {
        return read(ozra_test::bytesOf(text), screen);
    }
};

}  // namespace

// The number of leading tabs gives a line's depth, and a group ends at the line found in its
// closing position, whatever that line says. That is why the layer "closer" disappears and an
// empty line is enough to close. A group still open at the end of the file goes with all its
// members.
TEST_F(LayerTree, GroupsCloseAtTheirDepth)
{
    const struct {
        const char* what;
        std::string text;
        const char* shape;
    } cases[] = {
        {"two closed sibling groups",
         LayerTreeWriter(100, 100).group("a").layer("x", "x.png", 0, 0, 1, 1).close()
             .group("b").layer("y", "y.png", 0, 0, 1, 1).close().text(),
         "ROOT[a[x] b[y]]"},
        {"a layer after the closing line is the next sibling",
         LayerTreeWriter(100, 100).group("a").close().layer("x", "x.png", 0, 0, 1, 1).text(), "ROOT[a[] x]"},
        {"a layer in the closing position is swallowed",
         "100 100 0\ngroup`a`v`100%\n\tlayer`inner`v`i.png`0 0 1 1 100% BlendMode.NORMAL\n"
         "layer`closer`v`c.png`0 0 1 1 100% BlendMode.NORMAL\nlayer`after`v`a.png`0 0 1 1 100% BlendMode.NORMAL\n",
         "ROOT[a[inner] after]"},
        {"an empty line closes a depth-0 group",
         "100 100 0\ngroup`a`v`100%\n\tlayer`x`v`x.png`0 0 1 1 100% BlendMode.NORMAL\n\nlayer`y`v`y.png`0 0 1 1 100% BlendMode.NORMAL\n",
         "ROOT[a[x] y]"},
        {"an unclosed group is dropped with its members",
         LayerTreeWriter(100, 100).layer("x", "x.png", 0, 0, 1, 1).group("open").layer("in", "i.png", 0, 0, 1, 1)
             .group("deeper").close().text(),
         "ROOT[x]"},
        {"nested groups",
         LayerTreeWriter(100, 100).group("a").group("b").layer("x", "x.png", 0, 0, 1, 1).close()
             .layer("y", "y.png", 0, 0, 1, 1).close().text(),
         "ROOT[a[b[x] y]]"},
        {"lines of another kind are ignored",
         LayerTreeWriter(100, 100).raw("comment`x").raw("Layer`x`v`x.png`0 0 1 1 100% BlendMode.NORMAL")
             .layer("x", "x.png", 0, 0, 1, 1).text(),
         "ROOT[x]"},
    };
    for (const auto& c : cases) {
        const PSD_Group* root = read(c.text);
        ASSERT_NE(root, nullptr) << c.what;
        EXPECT_EQ(shape(root), c.shape) << c.what;
        // None of these cases prints anything, not even those that drop a group or skip unknown
        // lines.
        EXPECT_EQ(printed, "") << c.what;
    }
}

// Pixels become screen units by dividing by half the canvas height, with the origin moved to the
// centre. For 1280 by 720 the divisor is 360, so x = px / 360 - 1.7777778 and y = py / 360 - 1.
TEST_F(LayerTree, RectanglesInScreenUnits)
{
    const PSD_Group* root = read(LayerTreeWriter(1280, 720, 5)
                                     .layer("full", "bg.png", 0, 0, 1280, 720)
                                     .layer("dot", "dot.png", 640, 360, 0, 0)
                                     .group("pair")
                                     .layer("l", "l.png", 0, 0, 640, 360)
                                     .layer("r", "r.png", 960, 540, 320, 180)
                                     .close()
                                     .group("empty")
                                     .close()
                                     .text());
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(tree.width, 1280);
    EXPECT_EQ(tree.height, 720);
    EXPECT_EQ(tree.third, 5);
    expectRect(root, -1.7777778f, -1, 3.5555556f, 2);
    expectRect(child(root, 0), -1.7777778f, -1, 3.5555556f, 2);
    // Pixel (640, 360) is the centre: 640 / 360 - 1.7777778 = 0 and 360 / 360 - 1 = 0.
    expectRect(child(root, 1), 0, 0, 0, 0);
    // The layers reach from pixel (0, 0) to (640, 360) and from (960, 540) to (1280, 720), so
    // their common box is the whole canvas.
    expectRect(child(root, 2), -1.7777778f, -1, 3.5555556f, 2);  // the box of its two layers
    // A group without layers has no box and is marked by this inverted rectangle. Code that uses
    // group rectangles has to expect it.
    expectRect(child(root, 3), FLT_MAX, FLT_MAX, -FLT_MAX, -FLT_MAX);
}

// A group sizes from the children that have a box: an empty group inside it (before, after
// or alone) leaves it the box of its layers, or "nothing" when it has none.
TEST_F(LayerTree, EmptyGroupsDoNotStretchTheirParent)
{
    const PSD_Group* root = read(LayerTreeWriter(1280, 720)
                                     .group("button")
                                     .group("empty first")
                                     .close()
                                     .layer("plate", "plate.png", 960, 540, 320, 180)
                                     .group("empty last")
                                     .close()
                                     .close()
                                     .group("only empty")
                                     .group("inner")
                                     .close()
                                     .close()
                                     .text());
    ASSERT_NE(root, nullptr);
    // The plate's own box: x = 960 / 360 - 1.7777778 = 0.8888889, y = 540 / 360 - 1 = 0.5, width
    // 320 / 360 and height 180 / 360. The FLT_MAX values of the empty groups on either side must
    // not enter it.
    expectRect(child(root, 0), 0.8888889f, 0.5f, 0.8888889f, 0.5f);
    // A group whose only child is an empty group counts as empty itself.
    expectRect(child(root, 1), FLT_MAX, FLT_MAX, -FLT_MAX, -FLT_MAX);
}

// Trailing blanks are cut from names while blanks inside stay, and percentages become fractions of
// 1. Image paths are joined to the screen's folder, with backslashes turned into slashes.
TEST_F(LayerTree, NamesPathsOpacitiesAndBlendModes)
{
    const PSD_Group* root = read(LayerTreeWriter(100, 100)
                                     .group("T_BAR hp   ", 5)
                                     .layer("T_PICTURE a b   ", "../shared/a.png", 0, 0, 1, 1, 50, "BlendMode.ADDITIVE")
                                     .layer("b", "..\\b.png", 0, 0, 1, 1, 100, "BlendMode.DUDV")
                                     .layer("c", "img/c.png", 0, 0, 1, 1, 0, "BlendMode.COMPOSITE")
                                     .layer("d", "../d", 0, 0, 1, 1, 100, "BlendMode.normal")
                                     .close()
                                     .text());
    ASSERT_NE(root, nullptr);
    // The root is not in the export; the reader makes it, with full opacity.
    EXPECT_EQ(root->name, "ROOT");
    EXPECT_EQ(root->opacity, 1.0f);
    const PSD_Node* group = child(root, 0);
    EXPECT_EQ(group->name, "T_BAR hp");
    EXPECT_FLOAT_EQ(group->opacity, 0.05f);
    // A leading parent step removes the last folder of the screen's path: "../shared/a.png" under
    // data/t_menu/hud gives data/t_menu/shared/a.png. Blend modes are matched by exact case, so
    // "BlendMode.normal" counts as unknown and gets the value 1.
    const struct {
        const char* name;
        const char* path;
        float opacity;
        int blend;
    } layers[] = {{"T_PICTURE a b", "data/t_menu/shared/a.png", 0.5f, 2},
                  {"b", "data/t_menu/b.png", 1.0f, 6},
                  {"c", "data/t_menu/hud/img/c.png", 0.0f, 0},
                  {"d", "data/t_menu/hud/../d", 1.0f, 1}};  // too short to resolve; unknown mode: NORMAL
    for (size_t i = 0; i < 4; ++i) {
        const auto* layer = static_cast<const PSD_Layer*>(child(group, i));
        EXPECT_EQ(layer->name, layers[i].name);
        EXPECT_EQ(layer->imagePath, layers[i].path);
        EXPECT_FLOAT_EQ(layer->opacity, layers[i].opacity) << i;
        EXPECT_EQ(layer->blendMode, layers[i].blend) << i;
    }
    // A folder without separators keeps the parent step as written.
    read(LayerTreeWriter(100, 100).layer("e", "../e.png", 0, 0, 1, 1).text(), "hud");
    ASSERT_NE(tree.root, nullptr);
    EXPECT_EQ(static_cast<const PSD_Layer*>(child(tree.root, 0))->imagePath, "hud/../e.png");
}

// Both forms of the same export must give the same tree, including the two \xe9 bytes in the
// button's name and the layer's position.
TEST_F(LayerTree, Utf16WithCrLfReadsAsUtf8WithLf)
{
    LayerTreeWriter w(1280, 720);
    w.group("T_BUTTON \xe9t\xe9", 50).layer("plate", "p.png", 10, 20, 30, 40, 75).close();
    const std::string utf8 = shape(read(w.bytes(false)));
    // Copied by value, because the next read goes into the same tree.
    const float x = child(child(tree.root, 0), 0)->x;
    EXPECT_EQ(shape(read(w.bytes(true))), utf8);
    EXPECT_EQ(utf8, "ROOT[T_BUTTON \xe9t\xe9[plate]]");
    EXPECT_EQ(child(child(tree.root, 0), 0)->x, x);
}

TEST_F(LayerTree, BadLinesAreSkippedWithAMessage)
{
    const PSD_Group* root = read(LayerTreeWriter(100, 100)
                                     .raw("layer`short`v`x.png")
                                     .raw("layer`few`v`x.png`1 2 3 4 5%")
                                     .raw("group`a`v`no opacity")
                                     .raw("\tlayer`inside`v`x.png`1 2 3 4 5% BlendMode.NORMAL")
                                     .raw("end")
                                     .raw("group")
                                     .raw("end")
                                     .layer("good", "g.png", 0, 0, 1, 1)
                                     .text());
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(shape(root), "ROOT[good]");
    EXPECT_EQ(printed,
              "data/t_menu/hud/layers_AMMO.txt:2: layer line with fewer than five fields\n"
              "data/t_menu/hud/layers_AMMO.txt:3: layer placement with fewer than six values\n"
              "data/t_menu/hud/layers_AMMO.txt:4: group line without an opacity\n"
              "data/t_menu/hud/layers_AMMO.txt:7: group line without a name\n");
}

// A file cut inside a group loses the group and all after it, as the game reads it; with the
// print tag "load_errors" on (the authoring tools turn it on) the cut is said, once, on
// standard error, with the line of the group that never closed.
TEST_F(LayerTree, AGroupCutShortIsSaidUnderLoadErrors)
{
    const std::string cut = LayerTreeWriter(100, 100)
                                .layer("kept", "k.png", 0, 0, 1, 1)
                                .group("open")
                                .layer("inside", "i.png", 0, 0, 1, 1)
                                .group("deeper")
                                .text();
    for (const bool tagOn : {false, true}) {
        // Starts each pass with no tags, so that the first really runs with "load_errors" off.
        Ozra::clearPrintfTagsForTests();
        if (tagOn) Ozra::enablePrintfTag("load_errors");
        testing::internal::CaptureStderr();
        const PSD_Group* root = read(cut);
        const std::string said = testing::internal::GetCapturedStderr();
        ASSERT_NE(root, nullptr);
        EXPECT_EQ(shape(root), "ROOT[kept]");
        // The report goes to standard error, so standard output stays empty with the tag on as
        // well.
        EXPECT_EQ(printed, "");
        EXPECT_EQ(said, tagOn ? "data/t_menu/hud/layers_AMMO.txt:3: the group is not closed before the file ends; it "
                                "and the lines after it are left out\n"
                              : "");
    }
    // The tags outlive the test and would make later ones print.
    Ozra::clearPrintfTagsForTests();
}

TEST_F(LayerTree, UnreadableHeaderGivesNoTree)
{
    const struct {
        std::string text;
        const char* message;
    } cases[] = {
        {"", "data/t_menu/hud/layers_AMMO.txt:1: empty file\n"},
        {"\n", "data/t_menu/hud/layers_AMMO.txt:1: the header needs a width and a height above 0\n"},
        {"1280\nlayer`x`v`x.png`0 0 1 1 100% BlendMode.NORMAL\n",
         "data/t_menu/hud/layers_AMMO.txt:1: the header needs a width and a height above 0\n"},
        {"1280 0 0\n", "data/t_menu/hud/layers_AMMO.txt:1: the header needs a width and a height above 0\n"},
        {"-5 720 0\n", "data/t_menu/hud/layers_AMMO.txt:1: the header needs a width and a height above 0\n"},
        {"w h\n", "data/t_menu/hud/layers_AMMO.txt:1: the header needs a width and a height above 0\n"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(read(c.text), nullptr) << c.text;
        EXPECT_EQ(printed, c.message) << c.text;
    }
    // A missing third value reads 0.
    ASSERT_NE(read("64 32\n"), nullptr);
    EXPECT_EQ(tree.third, 0);
    EXPECT_EQ(printed, "");
}

// Calls the reader directly, because read() would create the export first. A missing file is not
// an error here: nothing is printed, in contrast to an empty file.
TEST_F(LayerTree, MissingExportLeavesNoTreeSilently)
{
    testing::internal::CaptureStdout();
    tree.readPsdLayerTree("data/t_menu/nothing");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(tree.root, nullptr);
}

TEST_F(LayerTree, ArchiveCopyComesFirst)
{
    // The packed export has the same path as the loose one written by read() below, so the layer's
    // name tells which copy was used.
    folder.write("data/menu.blb",
                 ozra_test::packArchive({{"data/t_menu/hud/layers_AMMO.txt",
                                          LayerTreeWriter(100, 100).layer("packed", "p.png", 0, 0, 1, 1).text()}}));
    Ozra::ArchiveManager::instance().setExpectedDigest("data/menu.blb", nullptr);
    // The output of the rebuild is captured and thrown away. The capture has to end before read()
    // starts its own, as googletest allows one at a time.
    testing::internal::CaptureStdout();
    Ozra::ArchiveManager::instance().rebuildIndex();
    testing::internal::GetCapturedStdout();
    ASSERT_NE(read(LayerTreeWriter(100, 100).layer("loose", "l.png", 0, 0, 1, 1).text()), nullptr);
    EXPECT_EQ(shape(tree.root), "ROOT[packed]");
}

// Extreme input must neither crash nor hang the reader: a name of 100,000 characters, 10,000 tabs
// before a group, a line of nothing but separators, and positions too large for a 32-bit integer.
TEST_F(LayerTree, HugeLinesAndDeepTabsAreHarmless)
{
    std::string text = "100 100 0\n";
    text += "layer`" + std::string(100000, 'n') + "`v`x.png`0 0 1 1 100% BlendMode.NORMAL\n";
    text += std::string(10000, '\t') + "group`deep`v`1%\n";
    text += std::string(10000, '`') + "\n";
    text += "layer`x`v`x.png`99999999999 -99999999999 1 1 100% BlendMode.NORMAL\n";
    const PSD_Group* root = read(text);
    ASSERT_NE(root, nullptr);
    // Asserted first so that the child looked up next exists.
    ASSERT_EQ(root->children.size(), 2u);
    // The long name comes through whole, not cut at some buffer size.
    EXPECT_EQ(child(root, 0)->name.size(), 100000u);
}
