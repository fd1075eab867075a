// Menu text against plain code doing the same work: parsing, building and laying out a
// paragraph against a loop that looks every character's glyph up and writes one record at
// an advancing pen; projecting and drawing its records against drawQuad calls whose corners
// a plain loop computes with the same transform. Both draw into one counting quad target.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench/bench_device.h"
#include "engine/render/2d/image.h"
#include "engine/render/2d/quad2d_target.h"
#include "game/menu/text/localisation_manager.h"
#include "game/menu/text/text_layout.h"
#include "tools/writers/font_writer.h"

namespace {

constexpr int kParagraphLength = 2000;

// A localisation folder whose every language has a font of the space and "a" to "z" and a
// style "body" that uses it. Removed at exit.
struct TextFolder {
    std::string root;
    TextFolder()
    {
        namespace fs = std::filesystem;
        std::mt19937_64 random{std::random_device{}()};
        root = (fs::temp_directory_path() / ("ozra_bench_text_" + std::to_string(random()))).string();
        std::string glyphs = "32 0 0 0 4 14 0 -11 4\n";
        for (int c = 'a'; c <= 'z'; ++c) {
            const int k = c - 'a' + 1;
            glyphs += std::to_string(c) + " 0 " + std::to_string((k % 16) * 8) + " " + std::to_string((k / 16) * 16) +
                      " 7 14 0 -11 " + std::to_string(6 + c % 3) + "\n";
        }
        const std::vector<uint8_t> page = Ozra::encodePng(Ozra::FontPage{128, 32, std::vector<uint8_t>(128 * 32 * 4, 255)});
        for (const char* language : {"english", "german", "france", "italian", "spain"}) {
            const std::string font = root + "/" + language + "/font";
            fs::create_directories(font);
            std::ofstream(font + "/font.png", std::ios::binary)
                .write(reinterpret_cast<const char*>(page.data()), std::streamsize(page.size()));
            std::ofstream(font + "/font.data") << "v3 27 0 11 3 0 8 0 14\n" << glyphs;
        }
        fs::create_directories(root + "/styles");
        std::ofstream(root + "/styles/body.style") << "STYLE = { size_y = 0.05, size_x = 1, between_letter_space = 0.002 }";
    }
    ~TextFolder() { std::filesystem::remove_all(root); }
};

const TextFolder& textFolder()
{
    static TextFolder made;
    return made;
}

// 2,000 characters: words of 2 to 9 letters between single spaces.
std::u16string paragraph()
{
    std::mt19937 random(46);
    std::u16string text;
    while (text.size() < kParagraphLength) {
        if (!text.empty()) text += u' ';
        const int letters = 2 + int(random() % 8);
        for (int i = 0; i < letters; ++i) text += char16_t(u'a' + random() % 26);
    }
    text.resize(kParagraphLength);
    if (text.back() == u' ') text.back() = u'x';
    return text;
}

// The manager made for one benchmark's run, before its renderer goes.
std::unique_ptr<LocalisationManager> makeManager()
{
    auto manager = std::make_unique<LocalisationManager>();
    // The language line would land in the ratio table: standard output goes to /dev/null meanwhile.
    std::fflush(stdout);
    const int saved = dup(STDOUT_FILENO);
    const int null = open("/dev/null", O_WRONLY);
    if (null >= 0) dup2(null, STDOUT_FILENO);
    manager->init(textFolder().root);
    std::fflush(stdout);
    if (saved >= 0) dup2(saved, STDOUT_FILENO);
    for (const int fd : {saved, null})
        if (fd >= 0) close(fd);
    return manager;
}

const MenuRect kRect{-1.2f, -0.6f, 2.4f, 1.2f};

// Adds every corner's x, so that nothing is optimised away.
class CountingQuadTarget : public Ozra_render::IQuad2DTarget {
public:
    void addQuad2D(const Ozra::float2* corners, float, const Ozra::float4*, const Ozra::float4* colours, uintptr_t,
                   uintptr_t, uint32_t) override
    {
        sum += corners[0].x + corners[2].y + colours[0].x;
    }
    float sum = 0.0f;
};

// A turn, a scale and a move, as an animated unit has.
Ozra::float3x4 unitTransform()
{
    Ozra::float3x4 m = Ozra::float3x4::identity();
    const float c = 0.96f, s = 0.28f, k = 0.9f;
    m(0, 0) = c * k, m(0, 1) = -s * k, m(0, 3) = 0.2f;
    m(1, 0) = s * k, m(1, 1) = c * k, m(1, 3) = -0.1f;
    m(2, 3) = 0.05f;
    return m;
}

void BM_TextParagraphLayout(benchmark::State& state)
{
    const ozra_bench::NullRendererScope scope;
    if (!scope.render()) return state.SkipWithError("no null renderer");
    {
        auto manager = makeManager();
        const TextStyle* style = manager->getStyle("body");
        const std::u16string text = paragraph();
        // A text unit keeps its list of records and clears it for each layout.
        std::vector<TextQuad> quads;
        for (auto _ : state) {
            std::vector<RichTextGroup> groups;
            manager->parseRichText(text, groups, style);
            quads.clear();
            buildTextQuads(quads, groups, kRect);
            float height = 0.0f;
            layoutText(quads, kRect, 0.01f, kTextAlignLeft, kTextAlignTop, &height);
            benchmark::DoNotOptimize(quads.data());
            benchmark::DoNotOptimize(height);
        }
        state.counters["records"] = double(quads.size());
    }
}
BENCHMARK(BM_TextParagraphLayout);

void BM_TextGlyphLoop(benchmark::State& state)
{
    const ozra_bench::NullRendererScope scope;
    if (!scope.render()) return state.SkipWithError("no null renderer");
    {
        auto manager = makeManager();
        const TextStyle* style = manager->getStyle("body");
        const Font& font = manager->findFontFolder(style->font_name)->font;
        const float scale = style->size_y / float(font.ascent() + font.descent());
        const std::u16string text = paragraph();
        std::vector<TextQuad> records;
        for (auto _ : state) {
            records.clear();
            float pen = kRect.x;
            for (const char16_t c : text) {
                const Glyph* g = font.findGlyph(c);
                if (!g) continue;
                TextQuad q;
                q.image = &font.pages()[g->page];
                q.x = pen;
                q.y = kRect.y;
                q.advance = float(g->advance) * scale;
                q.height = float(g->height) * scale;
                q.code = c;
                q.style = style;
                records.push_back(q);
                pen += q.advance;
            }
            benchmark::DoNotOptimize(records.data());
        }
        state.counters["records"] = double(records.size());
    }
}
BENCHMARK(BM_TextGlyphLoop);

void BM_TextProjectDraw(benchmark::State& state)
{
    const ozra_bench::NullRendererScope scope;
    if (!scope.render()) return state.SkipWithError("no null renderer");
    CountingQuadTarget target;
    Ozra_render::IQuad2DTarget* previous = Ozra_render::setQuad2DTarget(&target);
    {
        auto manager = makeManager();
        std::vector<RichTextGroup> groups;
        manager->parseRichText(paragraph(), groups, manager->getStyle("body"));
        std::vector<TextQuad> quads;
        buildTextQuads(quads, groups, kRect);
        layoutText(quads, kRect, 0.01f, kTextAlignLeft, kTextAlignTop);
        const Ozra::float3x4 m = unitTransform();
        for (auto _ : state) {
            projectTextQuads(quads, m, 0.0f);
            drawTextQuads(quads, 0.8f);
        }
        state.counters["records"] = double(quads.size());
    }
    benchmark::DoNotOptimize(target.sum);
    Ozra_render::setQuad2DTarget(previous);
}
BENCHMARK(BM_TextProjectDraw);

// The same rectangles and texture corners, each drawn with drawQuad after a plain loop works
// out its corners: the transform, and the move toward the centre by the depth.
void BM_PlainTextQuadDraw(benchmark::State& state)
{
    const ozra_bench::NullRendererScope scope;
    if (!scope.render()) return state.SkipWithError("no null renderer");
    CountingQuadTarget target;
    Ozra_render::IQuad2DTarget* previous = Ozra_render::setQuad2DTarget(&target);
    {
        auto manager = makeManager();
        std::vector<RichTextGroup> groups;
        manager->parseRichText(paragraph(), groups, manager->getStyle("body"));
        std::vector<TextQuad> quads;
        buildTextQuads(quads, groups, kRect);
        layoutText(quads, kRect, 0.01f, kTextAlignLeft, kTextAlignTop);
        struct Plain {
            float x, y, w, h;
            ImagePoint points[4];
            const Image* image;
        };
        std::vector<Plain> plain;
        for (const TextQuad& q : quads) {
            Plain p{q.x, q.y, q.advance, q.height, {}, q.image};
            for (int k = 0; k < 4; ++k) p.points[k] = q.vertices[k];
            plain.push_back(p);
        }
        const Ozra::float3x4 m = unitTransform();
        const Ozra::float4 colour{0.2f, 0.4f, 0.6f, 0.8f};
        const Ozra::float4 colours[4] = {colour, colour, colour, colour};
        for (auto _ : state) {
            for (Plain& p : plain) {
                const float xs[4] = {p.x, p.x + p.w, p.x + p.w, p.x};
                const float ys[4] = {p.y, p.y, p.y + p.h, p.y + p.h};
                const float cx = p.x + p.w * 0.5f, cy = p.y + p.h * 0.5f;
                const float ccx = m.m[0] * cx + m.m[1] * cy + m.m[3];
                const float ccy = m.m[4] * cx + m.m[5] * cy + m.m[7];
                for (int k = 0; k < 4; ++k) {
                    const float x = m.m[0] * xs[k] + m.m[1] * ys[k] + m.m[3];
                    const float y = m.m[4] * xs[k] + m.m[5] * ys[k] + m.m[7];
                    const float z = m.m[8] * xs[k] + m.m[9] * ys[k] + m.m[11];
                    const float d = z == -1.0f ? 0.01f : z + 1.0f;
                    p.points[k].x = (x - ccx) / d + ccx;
                    p.points[k].y = (y - ccy) / d + ccy;
                }
                p.image->drawQuad(p.points, -1.0f, colours, 1);
            }
        }
    }
    benchmark::DoNotOptimize(target.sum);
    Ozra_render::setQuad2DTarget(previous);
}
BENCHMARK(BM_PlainTextQuadDraw);

}  // namespace
