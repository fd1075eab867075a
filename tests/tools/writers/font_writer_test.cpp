#include "tools/writers/font_writer.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

namespace {

constexpr const char* kDejaVu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

// Glyphs whose advance-wide rectangle (from the box's left edge, the box's height) holds
// pixels of another glyph: what the menu's layout would draw beside them.
std::string glyphsWithNeighboursInTheirAdvance(const Ozra::BitmapFontData& font)
{
    std::string codes;
    for (const Ozra::FontGlyphRow& g : font.glyphs) {
        const Ozra::FontPage& page = font.pages[size_t(g.page)];
        bool stray = false;
        for (int y = g.y; y < g.y + g.height && y < page.height && !stray; ++y)
            for (int x = g.x + g.width; x < g.x + g.advance && x < page.width && !stray; ++x)
                stray = page.rgba[(size_t(y) * size_t(page.width) + size_t(x)) * 4 + 3] != 0;
        if (stray) codes += char(g.code < 128 ? g.code : '?');
    }
    return codes;
}

}  // namespace

// Tight boxes packed side by side put the next glyph inside a narrow glyph's advance ("l"
// and "a" of the menu's "Play" showed bars); fontgen's advance-wide packing leaves it blank
// and keeps the boxes themselves as they were.
TEST(FontWriter, AdvanceWidePackingKeepsNeighboursOutOfTheAdvance)
{
    std::ifstream in(kDejaVu, std::ios::binary);
    ASSERT_TRUE(in) << kDejaVu << " (fonts-dejavu-core)";
    const std::vector<uint8_t> ttf{std::istreambuf_iterator<char>(in), {}};
    Ozra::RasteriseOptions options;
    options.lineHeight = 32;
    options.pageWidth = options.pageHeight = 512;
    Ozra::BitmapFontData tight, wide;
    std::string error;
    ASSERT_TRUE(Ozra::rasteriseTrueType(ttf, Ozra::latin1Codes(), options, tight, error)) << error;
    options.advanceWide = true;
    ASSERT_TRUE(Ozra::rasteriseTrueType(ttf, Ozra::latin1Codes(), options, wide, error)) << error;

    const std::string strayTight = glyphsWithNeighboursInTheirAdvance(tight);
    EXPECT_NE(strayTight.find('l'), std::string::npos) << strayTight;
    EXPECT_EQ(glyphsWithNeighboursInTheirAdvance(wide), "");
    ASSERT_EQ(wide.glyphs.size(), tight.glyphs.size());
    for (size_t i = 0; i < wide.glyphs.size(); ++i) {
        EXPECT_EQ(wide.glyphs[i].width, tight.glyphs[i].width) << wide.glyphs[i].code;
        EXPECT_EQ(wide.glyphs[i].advance, tight.glyphs[i].advance) << wide.glyphs[i].code;
        EXPECT_EQ(wide.glyphs[i].xOffset, tight.glyphs[i].xOffset) << wide.glyphs[i].code;
    }
}
