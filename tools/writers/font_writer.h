// Writes bitmap fonts: glyphs rasterised from a TrueType file with stb_truetype
// onto RGBA pages, and the "font.data" descriptions in their three forms (the
// "v3 " text form, the older text form with or without a page column, the
// binary form whose boxes are closed by marker pixels), the page container and
// PNG pages. Used by the font tool, the build's bundled fonts and the tests.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace Ozra {

// One page: RGBA bytes row by row, top row first.
struct FontPage {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgba;
};

// One description row: box on its page, offsets from the pen and the baseline, advance.
struct FontGlyphRow {
    int code = 0, page = 0, x = 0, y = 0, width = 0, height = 0, xOffset = 0, yOffset = 0, advance = 0;
};

struct BitmapFontData {
    int ascent = 0, descent = 0, leftMargin = 0, widestGlyph = 0, letterSpacing = 0, lineHeight = 0;
    std::vector<FontPage> pages;
    std::vector<FontGlyphRow> glyphs;
};

struct RasteriseOptions {
    int lineHeight = 16;    // pixels from the top of a line to the top of the next
    int pageWidth = 256;
    int pageHeight = 256;
    // Cells: every box is the glyph's advance wide and a whole line high, baseline at 3/4 of
    // it, as the older text form and the binary form describe glyphs. Else tight boxes.
    bool cells = false;
    int letterSpacing = 0;
    // Tight boxes packed with room for the glyph's whole advance: the page right of a narrow
    // glyph stays blank up to its advance, so a reader that samples an advance-wide rectangle
    // (the menu's text layout does) shows none of its neighbour.
    bool advanceWide = false;
};

// Codes are single bytes of the font's code page, taken as Latin-1 (code = Unicode point).
// False with a message when the font does not open or a glyph does not fit the pages.
bool rasteriseTrueType(const std::vector<uint8_t>& ttf, const std::vector<uint16_t>& codes,
                       const RasteriseOptions& options, BitmapFontData& out, std::string& error);

// "v3 " header of eight integers (count, 0, ascent, descent, left margin, widest, spacing, line
// height) on one line, then one line of nine per glyph (code page x y width height xoff yoff advance).
std::string writeFontDataV3(const BitmapFontData& font);
// "H N" (or "H N P" with a page column), then per glyph "code x y width" (and "page").
std::string writeFontDataOld(const BitmapFontData& font, bool pageColumn);
// Two bytes, then the 16-bit little-endian codes.
std::vector<uint8_t> writeFontDataBinary(const std::vector<uint16_t>& codes);

// The binary form of a cell font: one page, (0, 0) in the marker colour, each cell after the
// one before with a marker pixel in the bottom row of the column after it; codes in page order.
struct GridFont {
    FontPage page;
    std::vector<uint16_t> codes;
};
constexpr uint32_t kGridMarkerRgba = 0xFFFF00FFu;  // bytes R, G, B, A = 255, 0, 255, 255
GridFont makeGridFont(const BitmapFontData& cells);

// Up to ten files back to back behind a count byte and ten 32-bit sizes.
std::vector<uint8_t> writeFileArray(const std::vector<std::vector<uint8_t>>& entries);

// A page as a PNG file.
std::vector<uint8_t> encodePng(const FontPage& page);

// A 16 x 16 grid of cells, code c in column c % 16 and row c / 16 (the device's debug font).
FontPage makeCodeGrid(const BitmapFontData& cells, int cellWidth, int cellHeight);

// The printable Latin-1 codes: 32 to 126 and 160 to 255.
std::vector<uint16_t> latin1Codes();

}  // namespace Ozra
