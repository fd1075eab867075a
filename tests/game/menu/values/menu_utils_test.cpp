/*
 * Checks the menu helpers for geometry, text conversion and file access. The geometry tests map
 * rectangles into a frame, project their corners with depth, and split transforms into scale,
 * rotation and translation and join them again. The remaining tests cover narrow and wide strings,
 * folder listings and reading lines. Those that need files create a WorkingFolder first and use
 * paths relative to it.
 */
#include "game/menu/values/menu_utils.h"

#include <gtest/gtest.h>

#include <cmath>

#include "engine/core/files/archive_manager.h"
#include "tests/support/archive_fixtures.h"
#include "tests/support/maths_expect.h"

using Ozra::float3x4;

namespace {

// Compares with the small tolerance of EXPECT_FLOAT_EQ. A failure is reported at these lines, not
// at the caller's.
void expectRect(const MenuRect& r, float x, float y, float w, float h)
{
    EXPECT_FLOAT_EQ(r.x, x);
    EXPECT_FLOAT_EQ(r.y, y);
    EXPECT_FLOAT_EQ(r.width, w);
    EXPECT_FLOAT_EQ(r.height, h);
}

// A vertex with fields the projection must leave alone.
struct Vertex {
    float x = -9, y = -9, z = 5, u = 6;
};

}  // namespace

// The frame maps to -1..1 in both directions: the distance from its centre is divided by half its
// size. With a width of 3, x = -1.5 becomes -1.5 / 1.5 = -1, and a width of 1.5 becomes 1.
TEST(RectInFrame, FrameAndItsRightHalf)
{
    const MenuRect f{-1.5f, -1, 3, 2};
    expectRect(rectInFrame(f, f), -1, -1, 2, 2);
    expectRect(rectInFrame(f, {0, -1, 1.5f, 2}), 0, -1, 1, 2);
}

// A half size of 0 is replaced by 1, so the result is the plain distance from the centre: 4 - 2 =
// 2 and 7 - 3 = 4, with the size unchanged.
TEST(RectInFrame, ZeroSizedFrameDividesByOne)
{
    const MenuRect r = rectInFrame({2, 3, 0, 0}, {4, 7, 1, 1});
    EXPECT_FALSE(std::isnan(r.x) || std::isnan(r.y) || std::isinf(r.width) || std::isinf(r.height));
    expectRect(r, 2, 4, 1, 1);
}

// Corners are scaled about the rectangle's centre by 1 / (1 + z). At z = 1 the corner (-1,-1) goes
// halfway to the centre (0,1) and lands on (-0.5, 0).
TEST(ProjectRectCorners, DepthMovesCornersAboutTheCentre)
{
    const MenuRect r{-1, -1, 2, 4};  // centre (0, 1)
    const struct {
        float z;
        float factor;  // how far each corner stays from the centre
    } cases[] = {{0.0f, 1.0f}, {1.0f, 0.5f}, {-0.5f, 2.0f}};
    const float corners[4][2] = {{-1, -1}, {1, -1}, {1, 3}, {-1, 3}};
    for (const auto& c : cases) {
        Vertex v[4];
        projectRectCorners(float3x4::identity(), v, r, c.z);
        for (int i = 0; i < 4; ++i) {
            EXPECT_FLOAT_EQ(v[i].x, corners[i][0] * c.factor) << c.z << " corner " << i;
            EXPECT_FLOAT_EQ(v[i].y, 1 + (corners[i][1] - 1) * c.factor) << c.z << " corner " << i;
            // The 5 and 6 are Vertex's initial values: only x and y may be written.
            EXPECT_EQ(v[i].z, 5);
            EXPECT_EQ(v[i].u, 6);
        }
    }
}

TEST(ProjectRectCorners, DepthOfMinusOneDividesByAHundredth)
{
    // A transform that puts the rectangle at depth -1: the corners go 100 times further out.
    float3x4 m = float3x4::identity();
    // The depth comes from the transform here, as the z argument is 0. The divisor 1 + (-1) = 0 is
    // replaced by 0.01, which sends a corner at 1 to 100.
    m(2, 3) = -1;
    Ozra::float2 v[4];
    projectRectCorners(m, v, {-1, -1, 2, 2}, 0);
    for (int i = 0; i < 4; ++i) {
        EXPECT_TRUE(std::isfinite(v[i].x) && std::isfinite(v[i].y));
        EXPECT_NEAR(std::fabs(v[i].x), 1 / 0.01f, 1e-2f) << i;
    }
}

// Scale is the length of each of the first three columns, rotation holds those columns at unit
// length, and translation is the fourth column.
TEST(MenuTransform, DecomposeAndComposeRoundTrip)
{
    float3x4 m{};
    m(0, 0) = 2, m(1, 1) = 3, m(2, 2) = 4;
    m(0, 3) = 5, m(1, 3) = 6, m(2, 3) = 7;
    float scale[3], rotation[9], translation[3];
    decomposeMenuTransform(m, scale, rotation, translation);
    const float identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    for (int i = 0; i < 3; ++i) {
        EXPECT_FLOAT_EQ(scale[i], float(i + 2));
        EXPECT_FLOAT_EQ(translation[i], float(i + 5));
    }
    for (int i = 0; i < 9; ++i) EXPECT_FLOAT_EQ(rotation[i], identity[i]) << i;
    Ozra::testsupport::expectNear(composeMenuTransform(scale, rotation, translation), m, 1e-6f);

    // A turned, scaled transform comes back too.
    float3x4 turned{};
    // A quarter turn about z: the first column (0,2,0) has length 2 and the second (-3,0,0) has
    // length 3.
    turned(0, 0) = 0, turned(1, 0) = 2, turned(0, 1) = -3, turned(1, 1) = 0, turned(2, 2) = 1, turned(1, 3) = 9;
    decomposeMenuTransform(turned, scale, rotation, translation);
    Ozra::testsupport::expectNear(composeMenuTransform(scale, rotation, translation), turned, 1e-6f);
}

// A zero column has no direction, and dividing it by its length would give NaN. The unit axis
// takes its place, and the scale of 0 still brings the zero column back exactly when composing.
TEST(MenuTransform, ZeroColumnGivesScaleZeroAndTheUnitAxis)
{
    float3x4 m = float3x4::identity();
    m(0, 1) = m(1, 1) = m(2, 1) = 0;
    float scale[3], rotation[9], translation[3];
    decomposeMenuTransform(m, scale, rotation, translation);
    EXPECT_EQ(scale[1], 0);
    const float identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    for (int i = 0; i < 9; ++i) EXPECT_EQ(rotation[i], identity[i]) << i;
    Ozra::testsupport::expectNear(composeMenuTransform(scale, rotation, translation), m, 0);
}

TEST(MenuText, NarrowAndWide)
{
    // Narrowing keeps the low byte: U+0141 becomes 0x41, which is "A". Characters up to U+00FF
    // therefore survive the round trip below, others do not.
    EXPECT_EQ(menuWideToNarrow(u"A\u0141\u00e9"), "AA\xe9");
    // Bytes above 127 must widen as unsigned values; sign extension would turn 0xE9 into 0xFFE9.
    EXPECT_EQ(narrowToWide("a\xe9\xff"), u"a\u00e9\u00ff");
    EXPECT_EQ(menuWideToNarrow(narrowToWide("Latin \xc0-\xff")), "Latin \xc0-\xff");
    // Only ASCII letters change case, so the byte 0xC0 stays as it is.
    EXPECT_EQ(menuToLower("Menu_STYLE \xc0"), "menu_style \xc0");
}

TEST(ListFolder, PatternsKindsAndOrder)
{
    ozra_test::WorkingFolder folder;
    // The archive manager is shared by the whole process; unmounting leaves just the files on disk
    // to be listed.
    Ozra::ArchiveManager::instance().unmountAllForTests();
    for (const char* name : {"b/x", "a/x", ".svn/x", "menustyle", "big.style", "style", "c.lua", ".hidden.style"})
        folder.write(std::string("data/f/") + name, "");
    // Names come back sorted, and those starting with a dot are left out even if they match the
    // pattern. "*.*" also matches folders whose names have no dot.
    const struct {
        const char* pattern;
        bool files, folders;
        std::vector<std::string> names;
    } cases[] = {
        {"*.*", false, true, {"a", "b"}},
        {"*", true, false, {"big.style", "c.lua", "menustyle", "style"}},
        {"", true, true, {"a", "b", "big.style", "c.lua", "menustyle", "style"}},
        {".style", true, false, {"big.style", "menustyle"}},  // longer than "style", ending in it
        {"*lua", true, true, {"c.lua"}},
    };
    for (const auto& c : cases) {
        std::vector<std::string> expected;
        // Results carry the given folder as a prefix, including its final slash.
        for (const std::string& n : c.names) expected.push_back("data/f/" + n);
        EXPECT_EQ(listFolder("data/f/", c.pattern, c.files, c.folders), expected) << c.pattern;
    }
    EXPECT_TRUE(listFolder("data/missing/", "*", true, true).empty());
}

// Lines are appended to the vector, so "kept" stays in front. Line ends of both kinds are removed,
// an empty line is kept, and the last line needs no line end. A byte order mark does not become
// part of the first line.
TEST(ReadWideLines, Utf8LinesOnly)
{
    ozra_test::WorkingFolder folder;
    folder.write("plain.txt", ozra_test::encodeUtf8(U"first\r\n\nza\u017c\u00f3\u0142\u0107", false));
    folder.write("marked.txt", ozra_test::encodeUtf8(U"one\ntwo", true));
    folder.write("utf16.txt", ozra_test::encodeUtf16(U"one\ntwo", false, true));
    std::vector<std::u16string> lines{u"kept"};
    readWideLines("plain.txt", lines);
    EXPECT_EQ(lines, (std::vector<std::u16string>{u"kept", u"first", u"", u"za\u017c\u00f3\u0142\u0107"}));
    lines.clear();
    readWideLines("marked.txt", lines);
    EXPECT_EQ(lines, (std::vector<std::u16string>{u"one", u"two"}));
    lines.clear();
    // Both calls share one vector because neither a UTF-16 file nor a missing one may add a line.
    readWideLines("utf16.txt", lines);
    readWideLines("missing.txt", lines);
    EXPECT_TRUE(lines.empty());
}
