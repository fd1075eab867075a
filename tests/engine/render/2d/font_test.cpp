#include "engine/render/2d/font.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "engine/render/2d/file_array.h"
#include "tests/engine/render/2d/two_d_fixture.h"
#include "tests/support/image_fixtures.h"
#include "tools/writers/font_writer.h"

namespace {

const Ozra::float4 kWhite{1, 1, 1, 1};
constexpr const char* kDejaVu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

// Two glyph rows of the "v3 " form: 'A' at (0, 0) and 0xE9 at (8, 0), both 8 x 16, advance 8.
const std::string kV3Rows = "65 0 0 0 8 16 0 -12 8\n233 0 8 0 8 16 0 -12 8\n";

class FontTest : public test_support::TwoDTest {
protected:
    // A blank page of the given size as a PNG.
    std::string page(const std::string& name, int width = 16, int height = 16)
    {
        Ozra::FontPage p{width, height, std::vector<uint8_t>(size_t(width * height * 4), 255)};
        return put(name, Ozra::encodePng(p));
    }
    bool load(Font& font, const std::string& description, const std::string& pagePath = "")
    {
        return font.load(pagePath.empty() ? page("font.png") : pagePath, put("font.data", description));
    }
};

TEST_F(FontTest, TextFormsReadTheirHeadersAndRows)
{
    struct Case {
        const char* name;
        std::string description;
        bool loads;
        size_t glyphs;
        int32_t ascent, descent, spacing, lineHeight;
    } cases[] = {
        {"v3 on one line", "v3 2 0 12 4 0 9 1 16\n" + kV3Rows, true, 2, 12, 4, 1, 16},
        {"v3 header across line ends", "v3 2 0 12 4\n0 9\n1 16 " + kV3Rows, true, 2, 12, 4, 1, 16},
        // One integer short: the first integer of the rows becomes the line height, the last row runs short.
        {"v3 header one short", "v3 2 0 12 4 0 9 1\n" + kV3Rows, false, 1, 12, 4, 1, 65},
        // The header read from the whole text, not from the first 128 bytes only.
        {"v3 header past 128 bytes", "v3 2\n\n" + std::string(140, ' ') + "0 12 4 0 9 1 16\n" + kV3Rows, true, 2, 12,
         4, 1, 16},
        // Only page 0 is loaded: a glyph on page 1 is skipped.
        {"v3 glyph on page 1", "v3 2 0 12 4 0 9 1 16\n65 1 0 0 8 16 0 -12 8\n66 0 8 0 8 16 0 -12 8\n", true, 1, 12,
         4, 1, 16},
        {"v3 negative count", "v3 -1 0 12 4 0 9 1 16\n\n", false, 0, 0, 0, 0, 0},
        {"v3 count above 65536", "v3 65537 0 12 4 0 9 1 16\n\n", false, 0, 0, 0, 0, 0},
        {"v3 header short of integers", "v3 2 0 12\n\nx", false, 0, 0, 0, 0, 0},
        {"older form, two header integers", "16 2\n65 0 0 8\n66 8 0 8\n", true, 2, 12, 4, 0, 16},
        {"older form row short", "16 2\n65 0 0 8\n66 8 0\n", false, 1, 12, 4, 0, 16},
        {"older form page count 0", "16 2 0\n65 0 0 8 0\n66 8 0 8 0\n", false, 0, 0, 0, 0, 0},
        {"older form count above 65536", "16 65537\n65 0 0 8\n\n", false, 0, 0, 0, 0, 0},
        {"older form negative count", "16 -2\n65 0 0 8\n\n", false, 0, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        Font font;
        EXPECT_EQ(load(font, c.description), c.loads) << c.name;
        EXPECT_EQ(font.glyphs().size(), c.glyphs) << c.name;
        EXPECT_EQ(font.hasCharTable(), c.loads) << c.name;
        if (c.glyphs == 0 && !c.loads) continue;
        EXPECT_EQ(font.ascent(), c.ascent) << c.name;
        EXPECT_EQ(font.descent(), c.descent) << c.name;
        EXPECT_EQ(font.letterSpacing(), c.spacing) << c.name;
        EXPECT_EQ(font.lineHeight(), c.lineHeight) << c.name;
    }
}

TEST_F(FontTest, OlderFormRowsTakeTheLineHeightAndOnePage)
{
    Font font;
    ASSERT_TRUE(load(font, "16 2\n65 0 0 8\n66 8 2 5\n"));
    ASSERT_EQ(font.pages().count(), 1);
    EXPECT_NE(font.pages()[0].texture(), nullptr);
    const Glyph* g = font.findGlyph('B');
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->x, 8);
    EXPECT_EQ(g->y, 2);
    EXPECT_EQ(g->width, 5);
    EXPECT_EQ(g->height, 16);
    EXPECT_EQ(g->advance, 5);
    EXPECT_EQ(g->yOffset, -12);
    EXPECT_EQ(g->page, 0);

    // A single page that does not load fails the font and leaves it empty.
    Font missing;
    EXPECT_FALSE(load(missing, "16 2\n65 0 0 8\n66 8 2 5\n", folder.file("none.png")));
    EXPECT_TRUE(missing.glyphs().empty());
}

TEST_F(FontTest, OlderFormPagesComeFromTheContainer)
{
    const std::vector<uint8_t> a = Ozra::encodePng({16, 16, std::vector<uint8_t>(16 * 16 * 4, 255)});
    const std::vector<uint8_t> b = Ozra::encodePng({32, 8, std::vector<uint8_t>(32 * 8 * 4, 255)});
    const std::string container = put("pages.bin", Ozra::writeFileArray({a, b}));
    const std::string rows = "65 0 0 8 0\n66 8 0 8 1\n67 0 0 8 2\n";

    Font font;
    ASSERT_TRUE(load(font, "16 3 2\n" + rows, container));
    ASSERT_EQ(font.pages().count(), 2);
    EXPECT_EQ(font.pages()[1].width(), 32);
    EXPECT_EQ(font.pages()[1].height(), 8);
    ASSERT_NE(font.findGlyph('B'), nullptr);
    EXPECT_EQ(font.findGlyph('B')->page, 1);
    EXPECT_EQ(font.findGlyph('C'), nullptr);  // page 2 is not there

    // More pages than the container holds: the load fails instead of reading past its sizes.
    Font tooMany;
    EXPECT_FALSE(load(tooMany, "16 3 3\n" + rows, container));
    EXPECT_EQ(tooMany.pages().count(), 0);
    // A container entry that is not an image fails the load too.
    Font broken;
    EXPECT_FALSE(load(broken, "16 3 2\n" + rows, put("bad.bin", Ozra::writeFileArray({a, {1, 2, 3}}))));
}

TEST_F(FontTest, BinaryFormFindsBoxesBetweenMarkerPixels)
{
    // (0, 0) is the marker colour; markers at (3, 3) and (7, 2) close 'A' and code 10; the
    // marker at (9, 1) has no listed code left and is ignored.
    const uint32_t marker = Ozra::kGridMarkerRgba;
    Ozra::FontPage p{10, 4, std::vector<uint8_t>(10 * 4 * 4, 255)};
    auto put32 = [&](int x, int y) {
        for (int k = 0; k < 4; ++k) p.rgba[size_t((y * 10 + x) * 4 + k)] = uint8_t(marker >> (8 * k));
    };
    put32(0, 0);
    put32(3, 3);
    put32(7, 2);
    put32(9, 1);
    const std::string pagePath = put("grid.png", Ozra::encodePng(p));
    // The code 10 is the only newline among the bytes: the binary form.
    const std::vector<uint8_t> codes = Ozra::writeFontDataBinary({'A', 10});

    Font font;
    ASSERT_TRUE(font.load(pagePath, put("font.data", codes)));
    EXPECT_EQ(font.ascent(), 3);
    EXPECT_EQ(font.descent(), 1);
    EXPECT_EQ(font.widestGlyph(), 3);
    ASSERT_EQ(font.glyphs().size(), 2u);
    const Glyph* a = font.findGlyph('A');
    const Glyph* nl = font.findGlyph(10);
    ASSERT_TRUE(a && nl);
    EXPECT_EQ(a->x, 1);
    EXPECT_EQ(a->width, 2);
    EXPECT_EQ(nl->x, 4);
    EXPECT_EQ(nl->width, 3);
    EXPECT_EQ(nl->height, 4);
    EXPECT_EQ(nl->yOffset, -3);

    // Under two bytes: no codes, no glyphs, and a loaded font.
    for (const std::vector<uint8_t>& tiny : {std::vector<uint8_t>{}, std::vector<uint8_t>{7}}) {
        Font small;
        EXPECT_TRUE(small.load(pagePath, put("font.data", tiny)));
        EXPECT_TRUE(small.glyphs().empty());
    }
}

// A grid page stored with three bytes a pixel or through a palette is read as the same
// pixels as with four: every layout gives the same glyph boxes.
TEST_F(FontTest, BinaryFormPagesInEveryPixelLayoutGiveTheSameGlyphs)
{
    // 23 x 5 pixels (rows of an odd byte count): background, ink in the boxes, markers closing
    // the boxes of 'A' (x 1, 3 wide), 'B' (5, 4), 'C' (10, 6) and 'D' (17, 5).
    const int w = 23, h = 5;
    const uint8_t background[3] = {20, 40, 60}, ink[3] = {250, 200, 10}, marker[3] = {255, 0, 255};
    std::vector<uint8_t> rgb(size_t(w * h) * 3), rgba(size_t(w * h) * 4);
    auto paint = [&](int x, int y, const uint8_t (&c)[3]) {
        std::copy_n(c, 3, rgb.begin() + (y * w + x) * 3);
        std::copy_n(c, 3, rgba.begin() + (y * w + x) * 4);
        rgba[size_t((y * w + x) * 4 + 3)] = 255;
    };
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) paint(x, y, (x + y) % 3 == 0 ? ink : background);
    paint(0, 0, marker);
    for (auto [x, y] : {std::pair{4, 4}, {9, 1}, {16, 3}, {22, 2}}) paint(x, y, marker);
    const std::string codes = put("font.data", Ozra::writeFontDataBinary({'A', 'B', 'C', 'D'}));

    struct Case {
        const char* name;
        std::vector<uint8_t> file;
    } cases[] = {
        {"RGBA PNG", test_support::makePng(w, h, 4, rgba)},
        {"RGB PNG", test_support::makePng(w, h, 3, rgb)},
        {"palette PNG", test_support::makePalettePng(w, h, rgb)},
        {"24-bit BMP", test_support::makeBmp(w, h, 24, false, rgb)},
        {"palette BMP", test_support::makeBmp(w, h, 8, false, rgb)},
    };
    const std::pair<int, int> expected[] = {{1, 3}, {5, 4}, {10, 6}, {17, 5}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Font font;
        ASSERT_TRUE(font.load(put("page.img", c.file), codes));
        ASSERT_EQ(font.glyphs().size(), 4u);
        for (size_t i = 0; i < 4; ++i) {
            const Glyph* g = font.findGlyph(uint32_t('A' + i));
            ASSERT_NE(g, nullptr) << char('A' + i);
            EXPECT_EQ(g->x, expected[i].first) << char('A' + i);
            EXPECT_EQ(g->width, expected[i].second) << char('A' + i);
            EXPECT_EQ(g->height, h);
        }
        EXPECT_EQ(font.pages()[0].pixel(0, 0), 0xFFFF00FFu);
        EXPECT_EQ(font.pages()[0].pixel(1, 0), 0xFF14283Cu);
        EXPECT_EQ(font.pages()[0].pixel(2, 1), 0xFFFAC80Au);
    }
}

TEST_F(FontTest, FileArraySelectsEntriesAndRefusesUnsoundHeaders)
{
    std::vector<uint8_t> first(100, 1), second(50, 2);
    Ozra::CFileArray array(put("a.bin", Ozra::writeFileArray({first, second})));
    ASSERT_NE(array.innerFile(), nullptr);
    EXPECT_EQ(array.modeFlags(), Ozra::kFileRead);
    EXPECT_EQ(array.currentEntry(), -1);
    uint8_t buffer[80];
    EXPECT_EQ(array.read(buffer, 80), 0u);  // nothing selected
    ASSERT_TRUE(array.selectEntry(1));
    EXPECT_EQ(array.entryStart(), 141);
    EXPECT_EQ(array.size(), 50u);
    EXPECT_EQ(array.read(buffer, 80), 50u);
    EXPECT_EQ(buffer[49], 2);
    EXPECT_EQ(array.tell(), 50u);
    array.seek(500);
    EXPECT_EQ(array.tell(), 50u);
    EXPECT_FALSE(array.selectEntry(2));

    auto header = [](int8_t count, std::vector<int32_t> sizes) {
        std::vector<uint8_t> out(41, 0);
        out[0] = uint8_t(count);
        for (size_t i = 0; i < sizes.size(); ++i)
            for (int k = 0; k < 4; ++k) out[1 + 4 * i + size_t(k)] = uint8_t(uint32_t(sizes[i]) >> (8 * k));
        return out;
    };
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
    } unsound[] = {
        {"count 0", header(0, {})},
        {"count 11", header(11, {})},
        {"count -1", header(-1, {})},
        {"negative size", header(2, {4, -1})},
        {"short header", std::vector<uint8_t>(20, 1)},
    };
    for (const Case& c : unsound) {
        Ozra::CFileArray bad(put("bad.bin", c.bytes));
        EXPECT_EQ(bad.innerFile(), nullptr) << c.name;
        EXPECT_EQ(bad.modeFlags(), 0) << c.name;
        EXPECT_FALSE(bad.selectEntry(0)) << c.name;
    }
}

TEST_F(FontTest, DrawTextScalesPlacesAndMeasures)
{
    Font font;
    ASSERT_TRUE(load(font, "v3 2 0 12 4 0 9 0 16\n" + kV3Rows));
    float size[2];
    // Size 0.1 and width scale 2: a glyph of width 8 is 0.1 wide and advances by 8 * 0.0125.
    font.drawText(size, "A", 0, 0, 0.5f, 0.1f, 2.0f, &kWhite, 1);
    ASSERT_EQ(target.quads.size(), 1u);
    EXPECT_NEAR(size[0], 0.1f, 1e-6);
    EXPECT_NEAR(size[1], 0.1f, 1e-6);
    float u0, v0, u2, v2;
    screenToNdc(0, 0.1f * 12 / 16 - 0.1f * 12 / 16, &u0, &v0);
    screenToNdc(0.1f, 0.1f, &u2, &v2);
    EXPECT_NEAR(target.quads[0].corners[0], u0, 1e-6);
    EXPECT_NEAR(target.quads[0].corners[1], v0, 1e-6);
    EXPECT_NEAR(target.quads[0].corners[4], u2, 1e-6);
    EXPECT_NEAR(target.quads[0].corners[5], v2, 1e-6);
    EXPECT_FLOAT_EQ(target.quads[0].texCoords[8], 0.5f);  // (0 + 8) / 16
    EXPECT_EQ(target.quads[0].flags, 1u);

    // Mode 7 measures the same without drawing.
    target.quads.clear();
    float measured[2];
    font.drawText(size, "AA\n\xE9", 0, 0, 0, 0.1f, 1.0f, &kWhite, 1);
    EXPECT_EQ(target.quads.size(), 3u);  // the byte 0xE9 finds glyph 233; nothing is converted
    font.drawText(measured, "AA\n\xE9", 0, 0, 0, 0.1f, 1.0f, &kWhite, Font::kMeasureOnly);
    EXPECT_EQ(target.quads.size(), 3u);
    EXPECT_FLOAT_EQ(measured[0], size[0]);
    EXPECT_FLOAT_EQ(measured[1], size[1]);
    // Two lines: twice the size high, as wide as the wider line.
    EXPECT_NEAR(size[1], 0.2f, 1e-6);
    EXPECT_NEAR(size[0], 2 * 8 * 0.1f / 16, 1e-6);

    // A byte without a glyph neither draws nor moves the pen.
    target.quads.clear();
    float gap[2];
    font.drawText(gap, "A?A", 0, 0, 0, 0.1f, 1.0f, &kWhite, 0);
    font.drawText(size, "AA", 0, 0, 0, 0.1f, 1.0f, &kWhite, 7);
    EXPECT_EQ(target.quads.size(), 2u);
    EXPECT_FLOAT_EQ(gap[0], size[0]);
}

TEST_F(FontTest, ZeroDesignHeightDrawsNothingAndMeasuresZero)
{
    Font font;
    ASSERT_TRUE(load(font, "v3 1 0 4 -4 0 9 0 16\n65 0 0 0 8 16 0 -12 8\n"));
    float size[2] = {5, 5};
    font.drawText(size, "AAA", 0, 0, 0, 0.1f, 1.0f, &kWhite, 1);
    EXPECT_TRUE(target.quads.empty());
    EXPECT_EQ(size[0], 0.0f);
    EXPECT_EQ(size[1], 0.0f);
}

TEST_F(FontTest, GlyphsOutOfCodeOrderAreNotAllFound)
{
    Font font;
    ASSERT_TRUE(load(font, "16 3\n66 0 0 8\n65 8 0 8\n67 0 0 8\n"));
    EXPECT_NE(font.findGlyph('B'), nullptr);
    EXPECT_EQ(font.findGlyph('A'), nullptr);  // the table points at 'B', listed first
    EXPECT_NE(font.findGlyph('C'), nullptr);
    EXPECT_EQ(font.findGlyph('D'), nullptr);
    EXPECT_EQ(font.findGlyph(70000), nullptr);
    Font empty;
    EXPECT_EQ(empty.findGlyph('A'), nullptr);
}

TEST_F(FontTest, TheWriterFormsOfOneTrueTypeFontLoadAlike)
{
    std::ifstream in(kDejaVu, std::ios::binary);
    ASSERT_TRUE(in) << kDejaVu << " (fonts-dejavu-core)";
    const std::vector<uint8_t> ttf{std::istreambuf_iterator<char>(in), {}};
    const std::vector<uint16_t> codes = Ozra::latin1Codes();
    Ozra::BitmapFontData cells, tight;
    std::string error;
    ASSERT_TRUE(Ozra::rasteriseTrueType(ttf, codes, {16, 128, 64, true, 0}, cells, error)) << error;
    ASSERT_TRUE(Ozra::rasteriseTrueType(ttf, codes, {16, 256, 256, false, 1}, tight, error)) << error;
    ASSERT_GT(cells.pages.size(), 1u);  // small pages: the cells spread over several
    EXPECT_FALSE(Ozra::rasteriseTrueType({1, 2, 3}, codes, {}, tight, error));
    EXPECT_EQ(error, "not a TrueType font");
    ASSERT_TRUE(Ozra::rasteriseTrueType(ttf, codes, {16, 256, 256, false, 1}, tight, error));

    std::vector<std::vector<uint8_t>> pngs;
    for (const Ozra::FontPage& p : cells.pages) pngs.push_back(Ozra::encodePng(p));
    const Ozra::GridFont grid = Ozra::makeGridFont(cells);

    Font older, grids, v3;
    ASSERT_TRUE(older.load(put("cells.bin", Ozra::writeFileArray(pngs)),
                           put("older.data", Ozra::writeFontDataOld(cells, true))));
    ASSERT_TRUE(grids.load(put("grid.png", Ozra::encodePng(grid.page)),
                           put("grid.data", Ozra::writeFontDataBinary(grid.codes))));
    ASSERT_TRUE(v3.load(put("tight.png", Ozra::encodePng(tight.pages[0])),
                        put("v3.data", Ozra::writeFontDataV3(tight))));
    EXPECT_EQ(older.glyphs().size(), codes.size());
    EXPECT_EQ(grids.glyphs().size(), codes.size());
    EXPECT_EQ(v3.glyphs().size(), codes.size());
    EXPECT_EQ(older.pages().count(), int32_t(cells.pages.size()));

    // The cell forms describe the same boxes: "Hello" measures alike and draws five quads each.
    float a[2], b[2], c[2];
    older.drawText(a, "Hello", 0, 0, 0, 0.1f, 1.0f, &kWhite, 1);
    grids.drawText(b, "Hello", 0, 0, 0, 0.1f, 1.0f, &kWhite, 1);
    v3.drawText(c, "Hello", 0, 0, 0, 0.1f, 1.0f, &kWhite, 1);
    EXPECT_EQ(target.quads.size(), 15u);
    EXPECT_FLOAT_EQ(a[0], b[0]);
    EXPECT_GT(a[0], 0.1f);
    EXPECT_NEAR(c[0], a[0] + 5 * 0.1f / 16, 0.02f);  // one pixel of letter spacing per glyph
}

}  // namespace

namespace {

// Run by ctest with OZRA_BUNDLED_FONT_DIR set to the game folder (cmake/bundled_fonts.cmake).
class BundledFonts : public test_support::TwoDTest {};

TEST_F(BundledFonts, EveryBundledFontLoadsWithItsPrintableGlyphs)
{
    const char* build = std::getenv("OZRA_BUNDLED_FONT_DIR");
    if (!build) GTEST_SKIP() << "OZRA_BUNDLED_FONT_DIR is not set";
    const std::string data = std::string(build) + "/data/";
    for (const char* folder : {"localisation/english/font", "fonts/menu", "fonts/hud", "fonts/small"}) {
        Font font;
        const std::string base = data + folder;
        ASSERT_TRUE(font.load(base + "/font.png", base + "/font.data")) << folder;
        EXPECT_EQ(font.glyphs().size(), Ozra::latin1Codes().size()) << folder;
        float size[2];
        font.drawText(size, "Score 1200 \xE9t\xE9", 0, 0, 0, 0.1f, 1.0f, &kWhite, Font::kMeasureOnly);
        EXPECT_GT(size[0], 0.3f) << folder;
        EXPECT_FLOAT_EQ(size[1], 0.1f) << folder;
    }
    Image devfont;
    ASSERT_TRUE(devfont.load(std::string(build) + "/Engine/Textures/devfont.png", 8));
    EXPECT_EQ(devfont.width(), 128);
    EXPECT_EQ(devfont.height(), 256);
    devfont.release();
}

}  // namespace
