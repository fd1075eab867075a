// Menu text drawn on the OpenGL back end (llvmpipe under SDL's offscreen driver) into a
// 256 x 64 frame and read back: "Play" and the bundled button_a image in a style one unit
// high (32 pixels) over a dark clear, aligned left, centre and right in one rectangle.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include <stb/stb_image.h>

#include "engine/core/files/archive_manager.h"
#include "game/menu/text/localisation_manager.h"
#include "game/menu/text/text_layout.h"
#include "tests/support/scoped_state.h"
#include "tools/testcard/offscreen_2d.h"

namespace {

constexpr int kWidth = 256, kHeight = 64;
constexpr int kTolerance = 2;
// The clear colour, (0.05, 0.05, 0.08) in 8 bits.
constexpr int kBackground[3] = {13, 13, 20};

struct Rgb {
    int r, g, b;
};

Rgb rgbOf(uint32_t p) { return {int(p >> 16 & 0xFF), int(p >> 8 & 0xFF), int(p & 0xFF)}; }

bool near(const Rgb& a, const Rgb& b, int tolerance)
{
    return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance && std::abs(a.b - b.b) <= tolerance;
}

// A page of the font as RGBA bytes.
struct Page {
    int width = 0, height = 0;
    std::vector<uint8_t> rgba;
    const uint8_t* at(int x, int y) const { return &rgba[(size_t(y) * size_t(width) + size_t(x)) * 4]; }
};

Page loadPage(const std::string& path)
{
    Page page;
    int channels = 0;
    stbi_uc* pixels = stbi_load(path.c_str(), &page.width, &page.height, &channels, 4);
    if (pixels) page.rgba.assign(pixels, pixels + size_t(page.width) * size_t(page.height) * 4);
    stbi_image_free(pixels);
    return page;
}

// A record's box in pixels (the drawing space is 2 units high, centred).
struct Box {
    float x0, y0, x1, y1;
};

Box pixelBox(const TextQuad& q)
{
    const float unit = kHeight / 2.0f;
    return {q.vertices[0].x * unit + kWidth / 2.0f, q.vertices[0].y * unit + kHeight / 2.0f,
            q.vertices[2].x * unit + kWidth / 2.0f, q.vertices[2].y * unit + kHeight / 2.0f};
}

TEST(MenuTextGl, PlayAndAnImageAlignedLeftCentreAndRight)
{
    test_support::ScopedCurrentPath inGameFolder(OZRA_GAME_DIR);
    Ozra::ArchiveManager::instance().unmountAllForTests();
    Ozra::Offscreen2D gl(OZRA_GAME_DIR, kWidth, kHeight);
    ASSERT_TRUE(gl.ok()) << gl.error();
    const Page page = loadPage("data/localisation/english/font/font.png");
    ASSERT_FALSE(page.rgba.empty());

    LocalisationManager manager;
    {
        test_support::ScopedEnv all("LC_ALL", nullptr), messages("LC_MESSAGES", nullptr), lang("LANG", "en_US.UTF-8");
        testing::internal::CaptureStdout();
        manager.init("data/localisation");
        testing::internal::GetCapturedStdout();
    }
    // menu_big's 0.08 would be under 3 pixels: the same style one unit high.
    TextStyle style(&manager);
    style.font_name = "font";
    style.size_y = 1.0f;
    style.size_x = 1.0f;
    style.between_letter_space = 0.02f;
    style.color_r = 1.0f, style.color_g = 0.75f, style.color_b = 0.25f;
    const Rgb styleColour{255, 191, 64};
    const Rgb buttonMiddle{40, 170, 60};  // the disc of button_a, drawn untinted
    const MenuRect rect{-3.8f, -0.9f, 7.6f, 1.8f};

    for (const int align : {kTextAlignLeft, kTextAlignCentre, kTextAlignRight}) {
        SCOPED_TRACE("alignment " + std::to_string(align));
        std::vector<RichTextGroup> groups;
        manager.parseRichText(u"Play <image=button_a>", groups, &style);
        std::vector<TextQuad> quads;
        buildTextQuads(quads, groups, rect);
        layoutText(quads, rect, 0.01f, align, kTextAlignMiddle);
        projectTextQuads(quads, Ozra::float3x4::identity(), 0.0f);
        ASSERT_EQ(quads.size(), 6u);
        ASSERT_EQ(quads[5].kind, TextQuad::kImage);

        std::vector<uint32_t> pixels;
        const Ozra::float4 dark{0.05f, 0.05f, 0.08f, 1.0f};
        ASSERT_TRUE(gl.drawFrame(dark, [&] { drawTextQuads(quads, 1.0f); }, pixels)) << gl.error();
        ASSERT_EQ(pixels.size(), size_t(kWidth) * kHeight);
        const auto pixel = [&](int x, int y) { return rgbOf(pixels[size_t(y) * kWidth + size_t(x)]); };

        const Box first = pixelBox(quads[0]), last = pixelBox(quads[5]);
        // The boxes lie where the alignment puts them: the line's start at the left edge,
        // its end (the image, without its trailing spacing) at the right edge, or its middle
        // (less P's own offset) in the middle.
        const float unit = kHeight / 2.0f;
        const float start = first.x0 - quads[0].offsetX * unit;
        const float left = rect.x * unit + kWidth / 2.0f, right = left + rect.width * unit;
        const float expected[3] = {left, kWidth / 2.0f, right};
        const float measured[3] = {start, (start + last.x1) / 2.0f, last.x1};
        EXPECT_NEAR(measured[align], expected[align], 0.01f);
        // Every lit pixel lies in a record's box (one pixel of rounding around it), so
        // nothing lies outside the laid-out line; every glyph and the image light some.
        std::vector<int> litIn(quads.size(), 0);
        int stray = 0;
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x) {
                if (near(pixel(x, y), {kBackground[0], kBackground[1], kBackground[2]}, kTolerance)) continue;
                bool inside = false;
                for (size_t i = 0; i < quads.size(); ++i) {
                    const Box b = pixelBox(quads[i]);
                    if (x + 1 < b.x0 - 1 || x > b.x1 + 1 || y + 1 < b.y0 - 1 || y > b.y1 + 1) continue;
                    inside = true;
                    ++litIn[i];
                }
                if (!inside) ++stray;
            }
        EXPECT_EQ(stray, 0);
        for (size_t i : {0u, 1u, 2u, 3u, 5u}) EXPECT_GT(litIn[i], 10) << "record " << i;

        // Glyph interiors: pixels whose sample mixes only opaque texels of one colour come
        // out in the style colour (the page's colour there times the style's).
        int interiors = 0;
        for (size_t i = 0; i < 4; ++i) {
            const TextQuad& q = quads[i];
            const Box b = pixelBox(q);
            for (int y = int(std::ceil(b.y0)) + 1; y + 1 < int(b.y1); ++y)
                for (int x = int(std::ceil(b.x0)) + 1; x + 1 < int(b.x1); ++x) {
                    const float s = (float(x) + 0.5f - b.x0) / (b.x1 - b.x0), t = (float(y) + 0.5f - b.y0) / (b.y1 - b.y0);
                    const float u = q.vertices[0].u + s * (q.vertices[1].u - q.vertices[0].u);
                    const float v = q.vertices[0].v + t * (q.vertices[3].v - q.vertices[0].v);
                    // The four texels a filtered sample at (u, v) mixes.
                    const int tx = int(std::floor(u * float(page.width) - 0.5f));
                    const int ty = int(std::floor(v * float(page.height) - 0.5f));
                    if (tx < 0 || ty < 0 || tx + 1 >= page.width || ty + 1 >= page.height) continue;
                    bool flat = true;
                    const uint8_t* c = page.at(tx, ty);
                    for (int dy = 0; dy <= 1 && flat; ++dy)
                        for (int dx = 0; dx <= 1 && flat; ++dx) {
                            const uint8_t* n = page.at(tx + dx, ty + dy);
                            flat = n[3] == 255 && n[0] == c[0] && n[1] == c[1] && n[2] == c[2];
                        }
                    if (!flat) continue;
                    const Rgb expected{int(std::lround(c[0] * styleColour.r / 255.0)),
                                       int(std::lround(c[1] * styleColour.g / 255.0)),
                                       int(std::lround(c[2] * styleColour.b / 255.0))};
                    EXPECT_TRUE(near(pixel(x, y), expected, kTolerance))
                        << "glyph " << i << " at (" << x << ", " << y << ")";
                    ++interiors;
                }
        }
        EXPECT_GT(interiors, 20);

        // The image is drawn white: the middle of its disc keeps the image's own colour.
        const Box image = pixelBox(quads[5]);
        const int cx = int((image.x0 + image.x1) / 2.0f), cy = int((image.y0 + image.y1) / 2.0f);
        for (int dy = -2; dy <= 2; ++dy)
            for (int dx = -2; dx <= 2; ++dx)
                EXPECT_TRUE(near(pixel(cx + dx, cy + dy), buttonMiddle, kTolerance)) << "image at " << cx + dx << ", " << cy + dy;
    }
}

}  // namespace
