// Bitmap fonts: page images and glyph rectangles on them, loaded from a page
// image and a "font.data" description in one of three forms (the "v3 " text
// form, the older text form whose pages may sit in one container file, and the
// binary form whose glyph boxes are marked by pixels on the page), drawing or
// measuring byte strings in the font's own single-byte code page.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/core/maths/maths.h"
#include "engine/render/2d/image.h"

namespace Ozra {
class IFile;
}

struct Glyph {
    uint16_t code = 0;
    int16_t x = 0, y = 0;  // top-left of the box on its page, pixels
    uint8_t width = 0, height = 0;
    uint8_t page = 0;
    int8_t xOffset = 0, yOffset = 0;  // from the pen and the baseline
    uint8_t advance = 0;
};

// The pages of a font: an owned array of images, released with it.
class ImageArray {
public:
    ImageArray() = default;
    ~ImageArray() { destroy(); }
    ImageArray(const ImageArray&) = delete;
    ImageArray& operator=(const ImageArray&) = delete;

    // count empty images (no array below 1).
    void allocate(int32_t count);
    // Releases every image and frees the array, then allocates count.
    void reset(int32_t count);
    void destroy();

    int32_t count() const { return int32_t(end_ - begin_); }
    Image& operator[](int32_t i) { return begin_[i]; }
    const Image& operator[](int32_t i) const { return begin_[i]; }

private:
    bool owned_ = false;
    Image* begin_ = nullptr;
    Image* end_ = nullptr;
};

class Font {
public:
    // Glyph counts above this are refused.
    static constexpr int32_t kMaxGlyphs = 65536;
    // drawText's mode that measures without drawing.
    static constexpr int32_t kMeasureOnly = 7;

    Font() = default;
    ~Font() { clear(); }
    Font(const Font&) = delete;
    Font& operator=(const Font&) = delete;

    // Releases the pages, empties the glyphs and the char table.
    void clear();
    bool load(const std::string& pagePath, const std::string& descriptionPath);
    // The glyph of a code, or null.
    const Glyph* findGlyph(uint32_t code) const;
    // Draws text (bytes up to the NUL) with blend mode 0 to 6, or measures it with mode 7;
    // sizeOut gets the widest line and the height. Positions and size are in the drawing space.
    void drawText(float* sizeOut, const char* text, float x, float y, float depth, float size, float widthScale,
                  const Ozra::float4* colour, int32_t mode) const;

    int32_t ascent() const { return ascent_; }
    int32_t descent() const { return descent_; }
    int32_t leftMargin() const { return leftMargin_; }
    int32_t widestGlyph() const { return widestGlyph_; }
    int32_t letterSpacing() const { return letterSpacing_; }
    int32_t lineHeight() const { return lineHeight_; }
    const std::vector<Glyph>& glyphs() const { return glyphs_; }
    const ImageArray& pages() const { return pages_; }
    bool hasCharTable() const { return !charTable_.empty(); }

private:
    bool parseTextFormat3(const std::string& text);
    bool parseText(const std::string& text, size_t firstNewline, const std::string& pagePath);
    bool loadFromGrid(Ozra::IFile* file);
    void buildCharTable();
    // Ascent 3/4 of the height, the rest descent, line height the height.
    void setHeightMetrics(int32_t height);
    // Keeps a glyph read from a description when its page was loaded.
    void addGlyph(const Glyph& glyph);

    int32_t ascent_ = 0;
    int32_t descent_ = 0;
    int32_t leftMargin_ = 0;
    int32_t widestGlyph_ = 0;
    int32_t letterSpacing_ = 0;
    int32_t lineHeight_ = 0;
    ImageArray pages_;
    std::vector<uint16_t> charTable_;
    std::vector<Glyph> glyphs_;
};
