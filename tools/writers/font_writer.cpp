/*
 * Turns glyph outlines into bitmap font pages and writes their descriptions in several layouts.
 * rasteriseTrueType checks the font, scales each glyph to the line height, has ShelfPacker choose
 * its box and draws its coverage into the alpha channel, filling a BitmapFontData. The two text
 * writers and both grid builders read that result, so rasterising comes first. The grid builders
 * suit rows made with the cells option, because they copy boxes without applying xOffset or
 * yOffset.
 */
#include "tools/writers/font_writer.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include <stb/stb_truetype.h>

#include "tools/writers/image_writer.h"

namespace Ozra {

namespace {

FontPage blankPage(int width, int height)
{
    FontPage page{width, height, {}};
    // White, fully transparent: glyph pixels only change the alpha.
    page.rgba.resize(size_t(width) * size_t(height) * 4);
    for (size_t i = 0; i < page.rgba.size(); i += 4) {
        page.rgba[i] = page.rgba[i + 1] = page.rgba[i + 2] = 255;
        page.rgba[i + 3] = 0;
    }
    return page;
}

// Stores the lowest byte first, as R, G, B, A: kGridMarkerRgba 0xFFFF00FF becomes 255, 0, 255,
// 255. Pixels off the page are dropped.
void putRgba(FontPage& page, int x, int y, uint32_t rgba)
{
    if (x < 0 || y < 0 || x >= page.width || y >= page.height) return;
    uint8_t* p = &page.rgba[(size_t(y) * size_t(page.width) + size_t(x)) * 4];
    for (int k = 0; k < 4; ++k) p[k] = uint8_t(rgba >> (8 * k));
}

// Unlike putRgba this has no bounds check; copyBox tests the source position before calling it.
uint32_t getRgba(const FontPage& page, int x, int y)
{
    const uint8_t* p = &page.rgba[(size_t(y) * size_t(page.width) + size_t(x)) * 4];
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// Copies a box of one page into another, clipped to both.
void copyBox(const FontPage& from, int fx, int fy, int w, int h, FontPage& to, int tx, int ty)
{
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            if (fx + x >= 0 && fy + y >= 0 && fx + x < from.width && fy + y < from.height)
                putRgba(to, tx + x, ty + y, getRgba(from, fx + x, fy + y));
}

// Rows of boxes left to right, a new row below when one is full, a new page when a page is full.
struct ShelfPacker {
    int pageWidth, pageHeight;
    // The next free corner. Starting at 1 and stepping by a box's size plus 1 leaves a blank pixel
    // between boxes and along the page edges.
    int x = 1, y = 1, rowHeight = 0;
    int page = 0;
    bool place(int w, int h, int& px, int& py, int& pageIndex)
    {
        // A blank pixel is needed on both sides, so a 256-wide page takes a box of at most 254.
        // Refusing here, before any state changes, also means a box that passes will fit on an
        // empty page.
        if (w + 2 > pageWidth || h + 2 > pageHeight) return false;
        if (x + w + 1 > pageWidth) {
            x = 1;
            y += rowHeight + 1;
            rowHeight = 0;
        }
        // Tested after the row break, since starting a new row may be what runs off the page.
        // Earlier pages are not returned to, even if they have room.
        if (y + h + 1 > pageHeight) {
            ++page;
            x = y = 1;
            rowHeight = 0;
        }
        px = x;
        py = y;
        pageIndex = page;
        x += w + 1;
        rowHeight = std::max(rowHeight, h);
        return true;
    }
};

uint32_t bigEndian32(const std::vector<uint8_t>& b, size_t at)
{
    return uint32_t(b[at]) << 24 | uint32_t(b[at + 1]) << 16 | uint32_t(b[at + 2]) << 8 | b[at + 3];
}

// stb_truetype trusts its input: check the table directory lies inside the file first.
bool looksLikeTrueType(const std::vector<uint8_t>& ttf)
{
    if (ttf.size() < 12) return false;
    const uint32_t tag = bigEndian32(ttf, 0);
    if (tag != 0x00010000u && tag != 0x74727565u /* true */) return false;
    const size_t tables = size_t(ttf[4]) << 8 | ttf[5];
    // The 12-byte header is followed by 16-byte records, and all of them must be present before
    // the loop reads them.
    if (12 + tables * 16 > ttf.size()) return false;
    for (size_t i = 0; i < tables; ++i) {
        // A record holds its table's offset at byte 8 and its length at byte 12. The 64-bit type
        // keeps their sum from wrapping.
        const uint64_t offset = bigEndian32(ttf, 12 + i * 16 + 8), length = bigEndian32(ttf, 12 + i * 16 + 12);
        if (offset + length > ttf.size()) return false;
    }
    return true;
}

}  // namespace

// Skips the control codes 127 to 159, which leaves 95 + 96 = 191 codes in ascending order.
std::vector<uint16_t> latin1Codes()
{
    std::vector<uint16_t> codes;
    for (int c = 32; c <= 126; ++c) codes.push_back(uint16_t(c));
    for (int c = 160; c <= 255; ++c) codes.push_back(uint16_t(c));
    return codes;
}

// Clears out before anything else. When a glyph does not fit, the result is false but out keeps
// the pages and glyphs finished before it.
bool rasteriseTrueType(const std::vector<uint8_t>& ttf, const std::vector<uint16_t>& codes,
                       const RasteriseOptions& options, BitmapFontData& out, std::string& error)
{
    out = BitmapFontData();
    stbtt_fontinfo info;
    if (!looksLikeTrueType(ttf) || !stbtt_InitFont(&info, ttf.data(), stbtt_GetFontOffsetForIndex(ttf.data(), 0))) {
        error = "not a TrueType font";
        return false;
    }
    const int lineHeight = options.lineHeight;
    if (lineHeight < 2 || lineHeight > 100) {
        error = "line height must be 2 to 100 pixels";
        return false;
    }
    // This scale makes the font's ascent to descent span lineHeight pixels, so descent below can
    // be the rest of the line: height 16 in cell form gives ascent 12 and descent 4.
    const float scale = stbtt_ScaleForPixelHeight(&info, float(lineHeight));
    int fontAscent = 0, fontDescent = 0, lineGap = 0;
    stbtt_GetFontVMetrics(&info, &fontAscent, &fontDescent, &lineGap);
    // Cell forms put the baseline at 3/4 of the line, as their readers assume.
    out.ascent = options.cells ? (3 * lineHeight) / 4 : int(std::lround(float(fontAscent) * scale));
    out.descent = lineHeight - out.ascent;
    out.lineHeight = lineHeight;
    out.letterSpacing = options.letterSpacing;

    ShelfPacker packer{options.pageWidth, options.pageHeight};
    for (uint16_t code : codes) {
        const int glyphIndex = stbtt_FindGlyphIndex(&info, code);
        // Index 0 means the font lacks the character. Such codes are left out, so glyphs can be
        // shorter than codes.
        if (glyphIndex == 0 && code != 0) continue;
        int advance = 0, bearing = 0;
        stbtt_GetGlyphHMetrics(&info, glyphIndex, &advance, &bearing);
        int x0, y0, x1, y1;
        // The box is in pixels from the pen on the baseline with y pointing down, so y0 is
        // negative for a glyph that rises above it.
        stbtt_GetGlyphBitmapBox(&info, glyphIndex, scale, scale, &x0, &y0, &x1, &y1);
        FontGlyphRow row;
        row.code = code;
        row.advance = std::max(1, int(std::lround(float(advance) * scale)));
        if (options.cells) {
            row.width = row.advance;
            row.height = lineHeight;
            row.yOffset = -out.ascent;
        } else {
            row.width = x1 - x0;
            row.height = y1 - y0;
            row.xOffset = x0;
            row.yOffset = y0;
        }
        // Only the packer sees the wider size; row.width stays tight, and the extra columns remain
        // blank.
        const int packedWidth = options.advanceWide ? std::max(row.width, row.advance) : row.width;
        if (!packer.place(packedWidth, row.height, row.x, row.y, row.page)) {
            error = "glyph " + std::to_string(code) + " does not fit a page";
            return false;
        }
        while (int(out.pages.size()) <= row.page) out.pages.push_back(blankPage(options.pageWidth, options.pageHeight));

        // Coverage into the alpha of white pixels; in a cell the glyph sits on the cell's baseline.
        const int bw = x1 - x0, bh = y1 - y0;
        if (bw > 0 && bh > 0) {
            std::vector<uint8_t> coverage(size_t(bw) * size_t(bh));
            stbtt_MakeGlyphBitmap(&info, coverage.data(), bw, bh, bw, scale, scale, glyphIndex);
            // Moves the bitmap from its own corner to its place in the box. With ascent 12 and y0
            // = -9 a cell's glyph starts 3 rows down; a tight box starts at the bitmap itself.
            const int ox = options.cells ? x0 : 0, oy = options.cells ? out.ascent + y0 : 0;
            FontPage& page = out.pages[size_t(row.page)];
            for (int y = 0; y < bh; ++y)
                for (int x = 0; x < bw; ++x) {
                    const int cx = ox + x, cy = oy + y;
                    // A glyph may reach outside its cell, for instance with a negative x0. Those
                    // pixels are cut off so they cannot land in a neighbour's box.
                    if (cx < 0 || cy < 0 || cx >= row.width || cy >= row.height) continue;
                    putRgba(page, row.x + cx, row.y + cy, 0x00FFFFFFu | uint32_t(coverage[size_t(y) * bw + x]) << 24);
                }
        }
        out.widestGlyph = std::max(out.widestGlyph, row.width);
        out.glyphs.push_back(row);
    }
    return true;
}

std::string writeFontDataV3(const BitmapFontData& font)
{
    std::string text = "v3 " + std::to_string(font.glyphs.size()) + " 0 " + std::to_string(font.ascent) + " " +
                       std::to_string(font.descent) + " " + std::to_string(font.leftMargin) + " " +
                       std::to_string(font.widestGlyph) + " " + std::to_string(font.letterSpacing) + " " +
                       std::to_string(font.lineHeight) + "\n";
    for (const FontGlyphRow& g : font.glyphs) {
        for (int v : {g.code, g.page, g.x, g.y, g.width, g.height, g.xOffset, g.yOffset, g.advance})
            text += std::to_string(v) + " ";
        // Replaces the space after the last number with the line end.
        text.back() = '\n';
    }
    return text;
}

std::string writeFontDataOld(const BitmapFontData& font, bool pageColumn)
{
    std::string text = std::to_string(font.lineHeight) + " " + std::to_string(font.glyphs.size());
    // The page count is written as at least 1, even when no glyph was drawn.
    if (pageColumn) text += " " + std::to_string(std::max<size_t>(1, font.pages.size()));
    text += "\n";
    for (const FontGlyphRow& g : font.glyphs) {
        text += std::to_string(g.code) + " " + std::to_string(g.x) + " " + std::to_string(g.y) + " " +
                std::to_string(g.width);
        if (pageColumn) text += " " + std::to_string(g.page);
        text += "\n";
    }
    return text;
}

std::vector<uint8_t> writeFontDataBinary(const std::vector<uint16_t>& codes)
{
    std::vector<uint8_t> out = {0, 0};
    for (uint16_t c : codes) {
        out.push_back(uint8_t(c));
        out.push_back(uint8_t(c >> 8));
    }
    return out;
}

GridFont makeGridFont(const BitmapFontData& cells)
{
    GridFont grid;
    // One column for the first marker, then each cell plus its closing marker: widths 5 and 7 give
    // 1 + 6 + 8 = 15 columns, with markers in columns 0, 6 and 14.
    int width = 1;
    for (const FontGlyphRow& g : cells.glyphs) width += g.width + 1;
    grid.page = blankPage(width, cells.lineHeight);
    putRgba(grid.page, 0, 0, kGridMarkerRgba);
    int previous = 0;
    for (const FontGlyphRow& g : cells.glyphs) {
        copyBox(cells.pages[size_t(g.page)], g.x, g.y, g.width, g.height, grid.page, previous + 1, 0);
        // previous is the column of the last marker; it moves on only after the copy, which starts
        // one column to its right.
        previous += g.width + 1;
        putRgba(grid.page, previous, cells.lineHeight - 1, kGridMarkerRgba);
        grid.codes.push_back(uint16_t(g.code));
    }
    return grid;
}

FontPage makeCodeGrid(const BitmapFontData& cells, int cellWidth, int cellHeight)
{
    FontPage page = blankPage(16 * cellWidth, 16 * cellHeight);
    for (const FontGlyphRow& g : cells.glyphs) {
        if (g.code > 255) continue;
        // Clipping to the cell size keeps a wide glyph out of the next square. Code 65 goes to
        // column 1, row 4, so 8 x 16 cells put it at (8, 64).
        copyBox(cells.pages[size_t(g.page)], g.x, g.y, std::min(g.width, cellWidth), std::min(g.height, cellHeight),
                page, (g.code % 16) * cellWidth, (g.code / 16) * cellHeight);
    }
    return page;
}

std::vector<uint8_t> writeFileArray(const std::vector<std::vector<uint8_t>>& entries)
{
    // One count byte and ten 4-byte sizes make 41; the sizes of unused entries stay 0.
    std::vector<uint8_t> out(41, 0);
    out[0] = uint8_t(entries.size());
    for (size_t i = 0; i < entries.size() && i < 10; ++i) {
        const auto size = uint32_t(entries[i].size());
        // Sizes are little-endian: 300 is stored as 44, 1, 0, 0.
        for (int k = 0; k < 4; ++k) out[1 + 4 * i + size_t(k)] = uint8_t(size >> (8 * k));
    }
    for (const auto& e : entries) out.insert(out.end(), e.begin(), e.end());
    return out;
}

std::vector<uint8_t> encodePng(const FontPage& page) { return encodePngRgba(page.width, page.height, page.rgba); }

}  // namespace Ozra
