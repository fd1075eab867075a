// The test card drawn through the engine on the OpenGL back end (llvmpipe under
// SDL's offscreen driver) and read back: compared with its reference picture
// per channel away from the edges of shapes, and at a few points whose colour
// follows from the card's content alone.
#include "tools/testcard/test_card.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include <stb/stb_image.h>

#include "tests/support/image_compare.h"

namespace {

// Made by the testcard tool (docs/tools.md: "The test card").
const std::string kReference = std::string(OZRA_TESTS_DIR) + "/tools/testcard/test_card.png";

std::vector<uint32_t> loadReference(std::string& error)
{
    int w = 0, h = 0, channels = 0;
    stbi_uc* rgba = stbi_load(kReference.c_str(), &w, &h, &channels, 4);
    if (!rgba || w != Ozra::kTestCardWidth || h != Ozra::kTestCardHeight) {
        error = kReference + " is missing or not " + std::to_string(Ozra::kTestCardWidth) + " x " +
                std::to_string(Ozra::kTestCardHeight);
        stbi_image_free(rgba);
        return {};
    }
    std::vector<uint32_t> pixels(size_t(w) * size_t(h));
    for (size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = uint32_t(rgba[4 * i + 3]) << 24 | uint32_t(rgba[4 * i]) << 16 | uint32_t(rgba[4 * i + 1]) << 8 |
                    rgba[4 * i + 2];
    stbi_image_free(rgba);
    return pixels;
}

TEST(TestCard, MatchesTheReferenceAndItsContent)
{
    std::vector<uint32_t> actual;
    std::string error;
    ASSERT_TRUE(Ozra::renderTestCard(OZRA_GAME_DIR, actual, error)) << error;
    const int w = Ozra::kTestCardWidth, h = Ozra::kTestCardHeight;
    ASSERT_EQ(actual.size(), size_t(w) * size_t(h));

    // Points inside flat parts of the card: the clear colour, the tinted fill,
    // the opaque middle of the disc over the DXT1 image, and the red and yellow
    // quarters of the square turned 30 degrees clockwise about (480, 212).
    struct Point {
        int x, y;
        uint32_t rgb;
        const char* what;
    };
    const Point points[] = {
        {4, 4, 0x191E28, "background"},      {320, 316, 0x337260, "fill"},
        {160, 168, 0xFF8C14, "disc middle"}, {471, 179, 0xDC2828, "red quarter, turned"},
        {489, 245, 0xF0DC28, "yellow quarter, turned"},
    };
    for (const Point& p : points) {
        const uint32_t got = actual[size_t(p.y) * size_t(w) + size_t(p.x)];
        for (int shift : {0, 8, 16})
            EXPECT_NEAR(int((got >> shift) & 0xFF), int((p.rgb >> shift) & 0xFF), 3)
                << p.what << " at (" << p.x << ", " << p.y << ")";
    }

    const std::vector<uint32_t> expected = loadReference(error);
    ASSERT_FALSE(expected.empty()) << error;
    // Pixels whose 3 x 3 neighbourhood in the reference is flat within 8/255:
    // edges of shapes and glyphs may round differently on another rasteriser.
    auto flat = [&expected, w, h](int x, int y) {
        const uint32_t c = expected[size_t(y) * size_t(w) + size_t(x)];
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx) {
                const int nx = x + dx, ny = y + dy;
                if (nx < 0 || ny < 0 || nx >= w || ny >= h) continue;
                const uint32_t n = expected[size_t(ny) * size_t(w) + size_t(nx)];
                for (int shift : {0, 8, 16})
                    if (std::abs(int((n >> shift) & 0xFF) - int((c >> shift) & 0xFF)) > 8) return false;
            }
        return true;
    };
    test_support::ImageCompare how{w, h, 4, 0, flat};
    EXPECT_TRUE(test_support::imagesMatch(actual, expected, how, "test_card"));
}

}  // namespace
