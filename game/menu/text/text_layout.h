// Menu text as quads: the groups of a marked-up text become one record per glyph,
// space, line break or inline image (buildTextQuads), which the layout breaks into
// lines and places inside a rectangle (layoutText); every frame the records go
// through the unit's transform (projectTextQuads) and are drawn (drawTextQuads).
// Positions and sizes are in menu units.
#pragma once

#include <vector>

#include "engine/core/maths/maths.h"
#include "engine/render/2d/font.h"
#include "engine/render/2d/image.h"
#include "game/menu/values/menu_utils.h"
#include "game/menu/text/rich_text.h"

class TextStyle;

struct TextQuad {
    enum Kind { kGlyph = 0, kSpace = 1, kLineBreak = 2, kImage = 3 };

    const Image* image = nullptr;  // the glyph's font page, or the inline image
    float x = 0.0f, y = 0.0f;      // line origin plus the offsets, set by the layout
    float offsetX = 0.0f, offsetY = 0.0f;
    float advance = 0.0f;  // also the drawn width
    float height = 0.0f;   // the drawn height
    // Top-left, top-right, bottom-right, bottom-left: u and v from the builder, x and y from the projection.
    ImagePoint vertices[4] = {};
    int kind = kGlyph;
    const TextStyle* style = nullptr;  // owned by the localisation manager
    int code = 0;                      // 32 for spaces, line breaks and hard spaces, 64 for images
};

// Horizontal alignments of layoutText (any other value acts as left).
enum TextHAlign { kTextAlignLeft = 0, kTextAlignCentre = 1, kTextAlignRight = 2, kTextAlignJustify = 3 };
// Vertical alignments of layoutText (any other value acts as top).
enum TextVAlign { kTextAlignTop = 0, kTextAlignMiddle = 1, kTextAlignBottom = 2 };

// Appends a record for every token of the groups with the fonts and images of their
// styles, each at the rectangle's origin. A group whose style names no font folder of
// the current language, or whose font has no height (ascent + descent of 0 or less),
// adds nothing; so do characters without a glyph and missing or empty images.
void buildTextQuads(std::vector<TextQuad>& out, const std::vector<RichTextGroup>& groups, const MenuRect& rect);

// Fills one glyph record: offsets, advance and height scaled, texture corners over the
// glyph's page as wide as its advance.
void makeGlyphQuad(TextQuad& out, const Font& font, const Glyph& glyph, float xScale, float yScale,
                   const MenuRect& rect, int code, const TextStyle* style, int kind);

// Breaks the records into lines that fit the rectangle's width (a word wider than it
// stays on its line; the record that ends the text ends its line as it is), places them
// with the line spacing and alignments and writes the text's height to heightOut when
// given. Ends for any input, each line taking at least one record.
void layoutText(std::vector<TextQuad>& quads, const MenuRect& rect, float lineSpacing, int hAlign, int vAlign,
                float* heightOut = nullptr);

// Each record's rectangle (x, y, advance, height) through the transform at the depth into its vertices.
void projectTextQuads(std::vector<TextQuad>& quads, const Ozra::float3x4& transform, float depth);

// Draws every record: inline images white, glyphs in their style's colour, alpha A.
void drawTextQuads(const std::vector<TextQuad>& quads, float alpha);
