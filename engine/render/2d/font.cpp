#include "engine/render/2d/font.h"

#include <algorithm>
#include <climits>
#include <map>
#include <memory>

#include "engine/core/files/data_files.h"
#include "engine/render/2d/file_array.h"
#include "platform/os/byte_reader.h"

using plat::os::ByteReader;

namespace {

// Pages of fonts load as gamma-coded textures.
constexpr uint32_t kPageLoadFlags = 8;
// The form is told from the first bytes: two newlines among the first 100 make a text form.
constexpr size_t kSniffBytes = 128;
constexpr size_t kNewlineWindow = 100;

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// Reads one decimal integer as "%d" does: white space, an optional sign, digits. Values past
// the 32-bit range saturate. On failure p is left where it was.
bool readInt(const char*& p, int32_t& out)
{
    const char* q = p;
    while (isSpace(*q)) ++q;
    bool negative = false;
    if (*q == '+' || *q == '-') negative = *q++ == '-';
    if (*q < '0' || *q > '9') return false;
    int64_t value = 0;
    for (; *q >= '0' && *q <= '9'; ++q) value = std::min<int64_t>(value * 10 + (*q - '0'), int64_t(INT_MAX) + 1);
    value = negative ? -value : std::min<int64_t>(value, INT_MAX);
    out = int32_t(value);
    p = q;
    return true;
}

// Reads count integers in a row; false when any is missing.
bool readInts(const char*& p, int32_t* out, int count)
{
    for (int i = 0; i < count; ++i)
        if (!readInt(p, out[i])) return false;
    return true;
}

// The whole file, read in steps so a wrong size report cannot make a huge buffer.
std::string readAll(Ozra::IFile* file)
{
    std::string text;
    char chunk[16384];
    file->seek(0);
    for (;;) {
        const uint64_t got = file->read(chunk, sizeof chunk);
        text.append(chunk, size_t(std::min<uint64_t>(got, sizeof chunk)));
        if (got < sizeof chunk) break;
    }
    return text;
}

bool glyphCountAllowed(int32_t n) { return n >= 0 && n <= Font::kMaxGlyphs; }

}  // namespace

// ----------------------------------------------------------------- ImageArray

void ImageArray::allocate(int32_t count)
{
    if (count >= 1) {
        begin_ = new Image[size_t(count)];
        end_ = begin_ + count;
        owned_ = true;
    } else {
        begin_ = end_ = nullptr;
        owned_ = false;
    }
}

void ImageArray::reset(int32_t count)
{
    destroy();
    allocate(count);
}

void ImageArray::destroy()
{
    if (owned_) {
        for (Image* i = begin_; i != end_; ++i) i->release();
        delete[] begin_;
    }
    begin_ = end_ = nullptr;
    owned_ = false;
}

// ----------------------------------------------------------------------- Font

void Font::clear()
{
    pages_.reset(0);
    glyphs_.clear();
    charTable_.clear();
}

bool Font::load(const std::string& pagePath, const std::string& descriptionPath)
{
    clear();
    Ozra::DataFile file = Ozra::dataFiles().open(descriptionPath, {Ozra::kFileRead, {}});
    if (!file) return false;

    // The form is told from the first bytes; every form then reads the whole text.
    const std::string text = readAll(file.file.get());
    const size_t window = std::min({text.size(), kSniffBytes, kNewlineWindow});
    const size_t firstNewline = text.find('\n');
    const size_t newlines = size_t(std::count(text.begin(), text.begin() + ptrdiff_t(window), '\n'));

    bool parsed;
    if (newlines >= 2) {
        if (text.compare(0, 3, "v3 ") == 0) {
            pages_.reset(1);
            pages_[0].load(pagePath, kPageLoadFlags);
            parsed = parseTextFormat3(text);
        } else {
            parsed = parseText(text, firstNewline, pagePath);
        }
    } else {
        pages_.reset(1);
        pages_[0].load(pagePath, kPageLoadFlags);
        parsed = loadFromGrid(file.file.get());
    }
    if (parsed) buildCharTable();
    return parsed;
}

void Font::setHeightMetrics(int32_t height)
{
    ascent_ = int32_t((3 * int64_t(height)) / 4);
    descent_ = height - ascent_;
    leftMargin_ = widestGlyph_ = letterSpacing_ = 0;
    lineHeight_ = height;
}

bool Font::parseTextFormat3(const std::string& text)
{
    // Header: glyph count, an unused value, ascent, descent, left margin, widest glyph,
    // letter spacing, line height; white space of any kind separates them.
    const char* p = text.c_str() + 3;
    int32_t h[8];
    if (!readInts(p, h, 8) || !glyphCountAllowed(h[0])) return false;
    ascent_ = h[2];
    descent_ = h[3];
    leftMargin_ = h[4];
    widestGlyph_ = h[5];
    letterSpacing_ = h[6];
    lineHeight_ = h[7];

    glyphs_.reserve(size_t(h[0]));
    for (int32_t i = 0; i < h[0]; ++i) {
        // code, page, x, y, width, height, x offset, y offset, advance
        int32_t r[9];
        if (!readInts(p, r, 9)) return false;
        // This form loads one page: glyphs on any other would draw from a page that is not there.
        if (r[1] != 0) continue;
        glyphs_.push_back({uint16_t(r[0]), int16_t(r[2]), int16_t(r[3]), uint8_t(r[4]), uint8_t(r[5]), 0,
                           int8_t(r[6]), int8_t(r[7]), uint8_t(r[8])});
    }
    return true;
}

bool Font::parseText(const std::string& text, size_t firstNewline, const std::string& pagePath)
{
    // Header "H N", or "H N P" when the first line goes on after the first two integers.
    const char* start = text.c_str();
    const char* p = start;
    int32_t h[3] = {0, 0, 0};
    if (!readInts(p, h, 2)) return false;
    int32_t pageCount = 0;
    if (size_t(p - start) < firstNewline) {
        p = start;
        if (!readInts(p, h, 3) || h[2] < 1) return false;
        pageCount = h[2];
    }
    const int32_t height = h[0], count = h[1];
    if (!glyphCountAllowed(count)) return false;
    setHeightMetrics(height);

    glyphs_.reserve(size_t(count));
    const int32_t loadedPages = std::max(pageCount, 1);
    for (int32_t i = 0; i < count; ++i) {
        // code, x, y, width, and the page when the header names a page count
        int32_t r[5] = {0, 0, 0, 0, 0};
        if (!readInts(p, r, pageCount >= 1 ? 5 : 4)) return false;
        if (r[4] < 0 || r[4] >= loadedPages) continue;
        glyphs_.push_back({uint16_t(r[0]), int16_t(r[1]), int16_t(r[2]), uint8_t(r[3]), uint8_t(height),
                           uint8_t(r[4]), 0, int8_t(-ascent_), uint8_t(r[3])});
    }

    if (loadedPages == 1) {
        pages_.reset(1);
        if (!pages_[0].load(pagePath, kPageLoadFlags)) {
            clear();
            return false;
        }
        return true;
    }
    // Several pages come from one container; it must hold at least as many entries.
    Ozra::CFileArray container(pagePath);
    if (!container.innerFile() || loadedPages > container.entryCount()) {
        clear();
        return false;
    }
    pages_.reset(loadedPages);
    for (int32_t i = 0; i < loadedPages; ++i) {
        if (!container.selectEntry(i) || !pages_[i].loadFromFile(&container, kPageLoadFlags)) {
            clear();
            return false;
        }
    }
    return true;
}

bool Font::loadFromGrid(Ozra::IFile* file)
{
    // Two bytes that are skipped, then the 16-bit codes in the order of the page's boxes.
    const int64_t size = int64_t(file->size());
    const int64_t count = std::max<int64_t>(0, (size - 2) / 2);
    std::vector<uint8_t> bytes(size_t(count) * 2);
    file->seek(2);
    const uint64_t got = bytes.empty() ? 0 : file->read(bytes.data(), uint32_t(bytes.size()));
    bytes.resize(size_t(std::min<uint64_t>(got, bytes.size())));
    std::vector<uint16_t> codes;
    ByteReader reader(bytes.data(), bytes.size());
    for (uint16_t c; reader.readU16(c);) codes.push_back(c);

    const Image& page = pages_[0];
    const int32_t pageHeight = page.height();
    setHeightMetrics(pageHeight);
    // Start and width of each code that a marker closed; a later marker for the same code wins.
    std::map<uint16_t, std::pair<int32_t, int32_t>> boxes;

    // A pixel of the colour of (0, 0), in any row below row 0, closes the box of the next listed code.
    const uint32_t marker = page.pixel(0, 0);
    int32_t previous = 0;
    size_t k = 0;
    for (int32_t x = 0; x < page.width() && k < codes.size(); ++x) {
        for (int32_t y = 1; y < pageHeight && k < codes.size(); ++y) {
            if (page.pixel(x, y) != marker) continue;
            boxes[codes[k++]] = {previous + 1, x - previous - 1};
            previous = x;
        }
    }

    // A second marker in one column closes a box of no width: that code gets no glyph.
    widestGlyph_ = 0;
    for (const auto& [code, box] : boxes) {
        const auto [start, width] = box;
        if (width <= 0) continue;
        glyphs_.push_back({code, int16_t(start), 0, uint8_t(width), uint8_t(pageHeight), 0, 0, int8_t(-ascent_),
                           uint8_t(width)});
        widestGlyph_ = std::max(widestGlyph_, width);
    }
    return true;
}

void Font::buildCharTable()
{
    // Entry c: the first glyph (in list order) whose code is c or more. Indices are kept to 16
    // bits; findGlyph checks the code, so a clipped "none" still finds nothing.
    constexpr uint16_t kNone = 0xFFFF;
    charTable_.assign(kMaxGlyphs, kNone);
    for (size_t i = glyphs_.size(); i-- > 0;) charTable_[glyphs_[i].code] = uint16_t(std::min<size_t>(i, kNone));
    uint16_t best = kNone;
    for (int32_t c = kMaxGlyphs - 1; c >= 0; --c) {
        best = std::min(best, charTable_[size_t(c)]);
        charTable_[size_t(c)] = best;
    }
}

const Glyph* Font::findGlyph(uint32_t code) const
{
    if (code >= charTable_.size()) return nullptr;
    const uint16_t index = charTable_[code];
    if (index >= glyphs_.size() || glyphs_[index].code != code) return nullptr;
    return &glyphs_[index];
}

void Font::drawText(float* sizeOut, const char* text, float x, float y, float depth, float size, float widthScale,
                    const Ozra::float4* colour, int32_t mode) const
{
    float measured[2] = {0.0f, 0.0f};
    const int32_t designHeight = ascent_ + descent_;
    if (designHeight != 0 && text) {
        const float e = size / float(designHeight);
        const float m = e * widthScale;
        const float lineStart = x + float(leftMargin_) * m;
        float pen = lineStart;
        float baseline = y + float(ascent_) * e;
        const float firstBaseline = baseline;
        float widest = 0.0f;
        for (const char* t = text; *t; ++t) {
            const auto b = static_cast<unsigned char>(*t);
            if (b == '\n') {
                widest = std::max(widest, pen - lineStart);
                pen = lineStart;
                baseline += size;
            }
            const Glyph* g = findGlyph(b);
            if (!g) continue;
            if (mode != kMeasureOnly && g->page < pages_.count()) {
                const Image& page = pages_[g->page];
                if (page.texture()) {
                    const float w = float(page.width()), h = float(page.height());
                    const float u0 = float(g->x) / w, u1 = float(g->x + g->width) / w;
                    const float v0 = float(g->y) / h, v1 = float(g->y + g->height) / h;
                    const float rect[8] = {u0, v0, u1, v0, u1, v1, u0, v1};
                    page.draw(pen + float(g->xOffset) * m, baseline + float(g->yOffset) * e, depth,
                              float(g->width) * m, float(g->height) * e, colour, 0.0f, rect, mode);
                }
            }
            pen += float(g->advance + letterSpacing_) * m;
        }
        measured[0] = std::max(widest, pen - lineStart);
        measured[1] = (baseline - firstBaseline) + size;
    }
    if (sizeOut) {
        sizeOut[0] = measured[0];
        sizeOut[1] = measured[1];
    }
}
