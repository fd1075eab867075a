/*
 * Turns rich text groups into one textured quad per glyph or image and places them in a rectangle.
 * buildTextQuads sizes the records in text order, layoutText breaks them into lines and sets x and
 * y, projectTextQuads makes the corner positions and drawTextQuads draws; they must run in that
 * order, since each reads what the one before wrote. Spaces and line breaks are records too, told
 * apart by kind, because line breaking works on record indices. The quads borrow their images and
 * styles, which must outlive them.
 */
#include "game/menu/text/text_layout.h"

#include <algorithm>
#include <deque>

#include "game/menu/text/localisation_manager.h"
#include "game/menu/text/text_style.h"

namespace {

constexpr int kSpaceCode = 32;
constexpr int kImageCode = 64;
constexpr char16_t kSmallA = u'a';
// Inline images are drawn this much taller than a line: size_y / 0.9.
constexpr float kImageHeightFactor = 0.9f;

float spacingOf(const TextQuad& q)
{
    return q.style ? q.style->between_letter_space : 0.0f;
}

void setTexCorners(TextQuad& q, float left, float top, float right, float bottom)
{
    q.vertices[0].u = left;
    q.vertices[0].v = top;
    q.vertices[1].u = right;
    q.vertices[1].v = top;
    q.vertices[2].u = right;
    q.vertices[2].v = bottom;
    q.vertices[3].u = left;
    q.vertices[3].v = bottom;
}

// A glyph record for code, kind; nothing when the font lacks the glyph or its page.
void addGlyph(std::vector<TextQuad>& out, const Font& font, uint32_t code, float xScale, float yScale,
              const MenuRect& rect, const TextStyle* style, int kind)
{
    const Glyph* glyph = font.findGlyph(code);
    if (!glyph || glyph->page >= font.pages().count()) return;
    TextQuad q;
    makeGlyphQuad(q, font, *glyph, xScale, yScale, rect, int(code), style, kind);
    out.push_back(q);
}

void addImage(std::vector<TextQuad>& out, const Image* image, const Font& font, float yScale, const MenuRect& rect,
              const TextStyle* style)
{
    if (!image || !image->texture() || image->width() <= 0 || image->height() <= 0) return;
    // For size_y 18 and an image 20 high, s is 18 / 20 / 0.9 = 1, so it is drawn 20 high. size_x
    // stretches the width only.
    const float s = style->size_y / float(image->height()) / kImageHeightFactor;
    const float h = float(image->height()) * s;
    const float w = float(image->width()) * style->size_x * s;
    const Glyph* a = font.findGlyph(kSmallA);
    const float ha = a ? float(a->height) * yScale : 0.0f;
    TextQuad q;
    q.image = image;
    q.x = rect.x;
    q.y = rect.y;
    q.offsetX = 0.0f;
    // Centres the image half the height of a small "a" above the line: with h 20 and ha 10 the
    // offset is -15, so it reaches from 15 above to 5 below.
    q.offsetY = -(h + ha) / 2.0f;
    q.advance = w;
    q.height = h;
    setTexCorners(q, 0.0f, 0.0f, 1.0f, 1.0f);
    q.kind = TextQuad::kImage;
    q.style = style;
    q.code = kImageCode;
    out.push_back(q);
}

// The line being laid out and what trimTextLine needs of it.
struct LineState {
    std::deque<int> line;  // record indices, in order
    float w = 0.0f;
    bool hasSpace = false;
    int lastSpace = -1;    // kept across lines
    int lastWordEnd = -1;  // kept across lines
    int spaceCount = 0;
    // Spaces popped in a row after the present end of the line; the next line starts behind them.
    int skip = 0;
    bool noJustify = false;
};

bool rightOrJustified(int hAlign)
{
    return hAlign == kTextAlignRight || hAlign == kTextAlignJustify;
}

// Backs the line up from its last record c to where it breaks: a line break or the text's
// last record ends it as it is; otherwise records go back to the next line until it fits
// at a space (left and centre keep the trailing space, right and justified end at the
// last word and skip the spaces after it). Returns the index the walk goes on after.
int trimTextLine(const std::vector<TextQuad>& quads, LineState& s, int c, float width, int hAlign)
{
    const int n = int(quads.size());
    // Take "ab cd ef" with 10 per record, no letter spacing and width 45: the walk overflows at
    // "d", index 4. Left pops "d" and "c" and stops on the space, index 2. Right pops that space
    // too, stops at "b", which is lastWordEnd, and adds skip, 1. Both return 2, so the next line
    // starts at index 3.
    while (!s.line.empty()) {
        const TextQuad& rc = quads[size_t(c)];
        if (rc.kind == TextQuad::kLineBreak) {
            s.w -= rc.advance + spacingOf(rc);
            break;
        }
        // Holds only on the first pass, so a line that reaches the text's end is not trimmed back
        // even when its last record overflows.
        if (c == n - 1) {
            s.noJustify = true;
            break;
        }
        if (s.w <= width && s.hasSpace) {
            if (rightOrJustified(hAlign)) {
                // A lone record stays on the line, because layoutText reads the line's front and
                // back afterwards.
                if (c == s.lastWordEnd || s.line.size() == 1) {
                    c += s.skip;
                    break;
                }
            } else {
                const int kind = quads[size_t(s.line.back())].kind;
                if (kind == TextQuad::kSpace || kind == TextQuad::kLineBreak) break;
            }
        } else if (s.lastSpace >= c && s.hasSpace && s.w > width) {
            // The words up to the last space are too wide on their own.
            if (rightOrJustified(hAlign)) c += s.skip;
            break;
        }
        // Pop: the record starts the next line.
        s.w -= spacingOf(rc) + rc.advance;
        s.line.pop_back();
        if (rc.kind == TextQuad::kSpace) {
            s.skip += 1;
            s.spaceCount -= 1;
        } else {
            s.skip = 0;
        }
        c -= 1;
    }
    // The last record's trailing spacing.
    s.w -= spacingOf(quads[size_t(c)]);
    return c;
}

}  // namespace

void makeGlyphQuad(TextQuad& out, const Font& font, const Glyph& glyph, float xScale, float yScale,
                   const MenuRect& rect, int code, const TextStyle* style, int kind)
{
    const Image* page = glyph.page < font.pages().count() ? &font.pages()[glyph.page] : nullptr;
    out.image = page;
    out.x = rect.x;
    out.y = rect.y;
    out.offsetX = float(glyph.xOffset) * xScale;
    out.offsetY = float(glyph.yOffset) * yScale;
    out.advance = float(glyph.advance) * xScale;
    out.height = float(glyph.height) * yScale;
    // A page without pixels (not loaded) gives texture corners of 0.
    const float pw = page ? float(page->width()) : 0.0f;
    const float ph = page ? float(page->height()) : 0.0f;
    const float left = pw > 0.0f ? float(glyph.x) / pw : 0.0f;
    // The texture part is as wide as the advance, matching projectTextQuads, which makes the quad
    // that wide too.
    const float right = pw > 0.0f ? float(glyph.x + glyph.advance) / pw : 0.0f;
    const float top = ph > 0.0f ? float(glyph.y) / ph : 0.0f;
    const float bottom = ph > 0.0f ? float(glyph.y + glyph.height) / ph : 0.0f;
    setTexCorners(out, left, top, right, bottom);
    out.kind = kind;
    out.style = style;
    out.code = code;
}

void buildTextQuads(std::vector<TextQuad>& out, const std::vector<RichTextGroup>& groups, const MenuRect& rect)
{
    for (const RichTextGroup& group : groups) {
        const TextStyle* style = group.style;
        if (!style || !style->owner) continue;
        const LocalisationManager& manager = *style->owner;
        const FontFolder* folder = manager.findFontFolder(style->font_name);
        if (!folder) continue;
        const Font& font = folder->font;
        // A description whose ascent and descent add up to nothing would give infinite
        // or mirrored quads: its groups add nothing.
        const int32_t fontHeight = font.ascent() + font.descent();
        if (fontHeight <= 0) continue;
        // With size_y 24 and ascent plus descent 40, yScale is 0.6; size_x 0.5 then makes xScale
        // 0.3. size_x is thus a ratio to the height, not a size of its own.
        const float yScale = style->size_y / float(fontHeight);
        const float xScale = style->size_x * yScale;

        for (const RichTextToken& token : group.tokens) {
            switch (token.kind) {
            case RichTextToken::kText:
                // Each UTF-16 unit is looked up by itself, so a surrogate pair makes two lookups.
                for (const char16_t c : token.text)
                    addGlyph(out, font, c, xScale, yScale, rect, style,
                             c == kSpaceCode ? TextQuad::kSpace : TextQuad::kGlyph);
                break;
            case RichTextToken::kLineBreak:
                // The record is a space glyph of another kind, so a font without a space glyph
                // gives no record and no line break.
                addGlyph(out, font, kSpaceCode, xScale, yScale, rect, style, TextQuad::kLineBreak);
                break;
            case RichTextToken::kHardSpace:
                // kGlyph makes it part of a word: no line breaks at it and justifying does not
                // widen it, while its space code keeps it out of the line's height.
                addGlyph(out, font, kSpaceCode, xScale, yScale, rect, style, TextQuad::kGlyph);
                break;
            case RichTextToken::kImage: {
                const Image* image = folder->findImage(token.name);
                if (!image) image = manager.findImage(token.name);
                addImage(out, image, font, yScale, rect, style);
                break;
            }
            default:
                break;
            }
        }
    }
}

void layoutText(std::vector<TextQuad>& quads, const MenuRect& rect, float lineSpacing, int hAlign, int vAlign,
                float* heightOut)
{
    const int n = int(quads.size());
    const float width = rect.width;
    LineState s;
    int a = 0;
    float penY = rect.y;
    float previousAdvance = 0.0f;
    float total = 0.0f;
    float reported = 0.0f;

    for (int i = 0; i < n; ++i) {
        const TextQuad& ri = quads[size_t(i)];
        s.w += spacingOf(ri) + ri.advance;
        s.line.push_back(i);
        if (ri.kind == TextQuad::kSpace) {
            s.hasSpace = true;
            s.lastSpace = i;
            if ((i > 0 && quads[size_t(i - 1)].kind == TextQuad::kGlyph) || i == a) s.lastWordEnd = i - 1;
            s.spaceCount += 1;
        }
        // A line is closed by an overflow with a space to break at, by the last record or by a
        // line break; a long word without a space before it runs on. trimTextLine may then set i
        // back, and the walk adds the popped records again for the next line.
        if (!((s.w > width && s.hasSpace) || i == n - 1 || ri.kind == TextQuad::kLineBreak)) continue;

        i = trimTextLine(quads, s, i, width, hAlign);
        const int first = s.line.front();
        const int last = s.line.back();

        // "a<n><n>b" has one such line, the second, which moves the pen by the advance of the
        // first. It enters reported but not total, so the vertical alignment below does not count
        // it.
        if (s.line.size() == 1 && quads[size_t(first)].kind == TextQuad::kLineBreak) {
            // An empty line: the previous line's advance again.
            penY += previousAdvance;
            reported += previousAdvance;
            a = first + 1;
        } else {
            float tallest = 0.0f;
            float highest = 0.0f;
            for (int k = a; k <= last; ++k) {
                const TextQuad& q = quads[size_t(k)];
                if (q.code == kSpaceCode) continue;
                tallest = std::max(tallest, q.height);
                highest = std::min(highest, q.offsetY);
            }
            // The first line is lowered until its topmost quad touches rect.y; later ones go down
            // by their own tallest record. With rect.y 100 and highest -12, then tallest 14 and
            // spacing 4, the lines lie at 112 and 130.
            const float lineY = a == 0 ? penY - highest : penY + tallest + lineSpacing;
            penY = lineY;
            const float lineAdvance = tallest + lineSpacing;
            total += lineAdvance;

            float penX = rect.x;
            float extra = 0.0f;
            if (hAlign == kTextAlignCentre) {
                penX = rect.x + (width - s.w) * 0.5f;
            } else if (hAlign == kTextAlignRight) {
                penX = rect.x + width - s.w;
            } else if (hAlign == kTextAlignJustify && width > s.w && s.spaceCount > 0) {
                // A width of 200, s.w of 170 and 3 spaces add 10 to each space.
                extra = (width - s.w) / float(s.spaceCount);
            }
            for (int k = a; k <= last; ++k) {
                TextQuad& q = quads[size_t(k)];
                q.y = q.offsetY + lineY;
                q.x = q.offsetX + penX;
                penX += q.advance + spacingOf(q);
                if (q.kind == TextQuad::kSpace && !s.noJustify) penX += extra;
            }
            a = last + s.skip + 1;
            previousAdvance = lineAdvance;
        }

        s.line.clear();
        s.w = 0.0f;
        s.hasSpace = false;
        s.noJustify = false;
        s.spaceCount = 0;
        s.skip = 0;
    }

    // Each line added lineSpacing, the last one included, so one is taken off. Two lines with
    // tallest 14 and spacing 4 give 36 - 4 = 32; centred in a height of 100 they move down by 34.
    const float d = total - lineSpacing;
    reported += d;
    float shift = 0.0f;
    if (vAlign == kTextAlignMiddle) shift = (rect.height - d) * 0.5f;
    else if (vAlign == kTextAlignBottom) shift = rect.height - d;
    for (TextQuad& q : quads) q.y += shift;
    if (heightOut) *heightOut = reported;
}

// Reads x and y without changing them, so a new transform needs only this step again, not a new
// layout.
void projectTextQuads(std::vector<TextQuad>& quads, const Ozra::float3x4& transform, float depth)
{
    for (TextQuad& q : quads) projectRectCorners(transform, q.vertices, MenuRect{q.x, q.y, q.advance, q.height}, depth);
}

void drawTextQuads(const std::vector<TextQuad>& quads, float alpha)
{
    for (const TextQuad& q : quads) {
        if (!q.image) continue;
        Ozra::float4 colour{1.0f, 1.0f, 1.0f, alpha};
        // Inline images with a texture keep their own colours, while glyphs are tinted with the
        // style's; alpha comes from the caller for both.
        const bool whiteImage = q.kind == TextQuad::kImage && q.image->texture();
        if (!whiteImage && q.style) colour = Ozra::float4{q.style->color_r, q.style->color_g, q.style->color_b, alpha};
        const Ozra::float4 colours[4] = {colour, colour, colour, colour};
        q.image->drawQuad(q.vertices, -1.0f, colours, 1);
    }
}
