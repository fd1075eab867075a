// Menu units drawn on the OpenGL back end (llvmpipe, SDL offscreen, 128 x 72) and read
// back: cross-faded images, masks, fullscreen stretch and an animation half way; and
// the menurun tool drawing the demo's main screen.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <thread>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <stb/stb_image.h>

#include "engine/core/startup/startup_config.h"
#include "engine/movie/movie.h"
#include "engine/movie/movie_image.h"
#include "engine/render/2d/image.h"
#include "engine/render/render_system.h"
#include "game/menu/elements/menu_animation.h"
#include "game/menu/elements/menu_image_cache.h"
#include "game/menu/screens/menu_manager.h"
#include "game/menu/elements/menu_unit.h"
#include "tests/support/file_fixtures.h"
#include "tests/support/image_fixtures.h"
#include "tools/menurun/menu_gl_frame.h"
#include "tools/menurun/plain_screen.h"

namespace {

constexpr int kWidth = 128, kHeight = 72;
constexpr float kAspect = 16.0f / 9.0f;

struct Node : T_Menu::PSD_Node {
    Node(float x_, float y_, float w, float h)
    {
        name = "screen";
        x = x_, y = y_, width = w, height = h;
    }
    bool isGroup() const override { return true; }
};

uint32_t rgb(uint32_t pixel) { return pixel & 0xFFFFFFu; }

// Whether every channel lies within tolerance of the wanted colour.
::testing::AssertionResult near(uint32_t got, uint32_t want, int tolerance = 2)
{
    for (int shift : {0, 8, 16}) {
        const int a = int((got >> shift) & 0xFF), b = int((want >> shift) & 0xFF);
        if (std::abs(a - b) > tolerance) {
            char text[64];
            std::snprintf(text, sizeof text, "got %06X, want %06X", rgb(got), rgb(want));
            return ::testing::AssertionFailure() << text;
        }
    }
    return ::testing::AssertionSuccess();
}

uint32_t mix(uint32_t a, uint32_t b, float w)
{
    uint32_t out = 0;
    for (int shift : {0, 8, 16}) {
        const float v = float((a >> shift) & 0xFF) * (1.0f - w) + float((b >> shift) & 0xFF) * w;
        out |= uint32_t(v + 0.5f) << shift;
    }
    return out;
}

class MenuOnGl : public ::testing::Test {
protected:
    void SetUp() override
    {
        MenuImageCache::resetForTests();
        MenuAnimationLibrary::resetForTests();
        frame = std::make_unique<menurun::MenuGlFrame>(OZRA_GAME_DIR, kWidth, kHeight);
        ASSERT_TRUE(frame->ok()) << frame->error();
        screen = std::make_unique<menurun::PlainComponent>(nullptr, &manager, &screenNode);
    }
    void TearDown() override
    {
        if (screen) screen->dropImages();
        screen.reset();
        MenuImageCache::resetForTests();
        MenuAnimationLibrary::resetForTests();
        frame.reset();
    }
    // A PNG of 16 x 16 pixels whose colour (0xAARRGGBB) comes from colour(x, y).
    std::string png(const std::string& name, const std::function<uint32_t(int, int)>& colour)
    {
        std::vector<uint8_t> rgba;
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x) {
                const uint32_t c = colour(x, y);
                rgba.insert(rgba.end(), {uint8_t(c >> 16), uint8_t(c >> 8), uint8_t(c), uint8_t(c >> 24)});
            }
        ozra_test::writeBytes(folder.file(name), test_support::makePng(16, 16, 4, rgba));
        return folder.file(name);
    }
    std::string solid(const std::string& name, uint32_t colour)
    {
        return png(name, [colour](int, int) { return 0xFF000000u | colour; });
    }
    T_Menu::Unit* unit(MenuRect r, std::vector<std::string> images)
    {
        auto* u = new T_Menu::Unit(r, nullptr, &manager.moviePool(), "u", std::move(images), screen.get(), 0.0f);
        screen->addUnit(u);
        return u;
    }
    std::vector<uint32_t> draw()
    {
        screen->takeImages();
        std::vector<uint32_t> pixels;
        EXPECT_TRUE(frame->drawFrame([&] { T_Menu::drawElement(*screen, Ozra::float3x4::identity(), 1.0f); },
                                     pixels))
            << frame->error();
        pixels.resize(std::size_t(kWidth) * kHeight);
        return pixels;
    }
    static uint32_t at(const std::vector<uint32_t>& pixels, int x, int y)
    {
        return pixels[std::size_t(y) * kWidth + std::size_t(x)];
    }

    ozra_test::TempFolder folder;
    std::unique_ptr<menurun::MenuGlFrame> frame;
    MenuManager manager{nullptr, nullptr};
    Node screenNode{-kAspect, -1, 2 * kAspect, 2};
    std::unique_ptr<menurun::PlainComponent> screen;
};

}  // namespace

// Images 0..3 at position 1.3: image 1 under image 2 at 0.3.
TEST_F(MenuOnGl, CrossFadedImagesBlend)
{
    const uint32_t colours[4] = {0x102030, 0xC04010, 0x20A0E0, 0x808080};
    std::vector<std::string> images;
    for (int i = 0; i < 4; ++i) images.push_back(solid("i" + std::to_string(i) + ".png", colours[i]));
    unit({-kAspect, -1, 2 * kAspect, 2}, images)->setImagePosition(1.3f);
    const auto pixels = draw();
    for (auto [x, y] : {std::pair{64, 36}, {10, 10}, {117, 61}})
        EXPECT_TRUE(near(at(pixels, x, y), mix(colours[1], colours[2], 0.3f))) << x << ", " << y;
}

// A unit masked by an image opaque in its left half shows only there: not in the right
// half, and nothing outside the mask's square.
TEST_F(MenuOnGl, MaskedUnitShowsOnlyInTheMasksOpaqueHalf)
{
    T_Menu::Unit* red = unit({-kAspect, -1, 2 * kAspect, 2}, {solid("red.png", 0xE02020)});
    T_Menu::Unit* mask =
        unit({-0.5f, -0.5f, 1, 1}, {png("mask.png", [](int x, int) { return x < 8 ? 0xFFFFFFFFu : 0x00FFFFFFu; })});
    mask->setVisible(false);
    red->setMask(mask);
    const auto pixels = draw();
    // The mask's square spans pixels 46..82 across and 18..54 down.
    EXPECT_TRUE(near(at(pixels, 52, 36), 0xE02020));
    EXPECT_TRUE(near(at(pixels, 52, 22), 0xE02020));
    for (auto [x, y] : {std::pair{76, 36}, {20, 36}, {110, 36}, {64, 8}, {64, 64}, {5, 5}})
        EXPECT_TRUE(near(at(pixels, x, y), 0x000000)) << x << ", " << y;
}

// A fullscreen-stretched unit fills the frame: its image on the unit's square, the edge
// colours spread to the frame's sides.
TEST_F(MenuOnGl, FullscreenStretchSpreadsTheEdgeColours)
{
    const std::string image = png("lr.png", [](int x, int) { return x < 8 ? 0xFFD03020u : 0xFF2040C0u; });
    unit({-0.25f, -0.25f, 0.5f, 0.5f}, {image})->setFullscreenStretch(true);
    const auto pixels = draw();
    for (auto [x, y] : {std::pair{4, 4}, {4, 68}, {30, 36}, {60, 36}})
        EXPECT_TRUE(near(at(pixels, x, y), 0xD03020)) << x << ", " << y;
    for (auto [x, y] : {std::pair{123, 4}, {123, 68}, {98, 36}, {68, 36}})
        EXPECT_TRUE(near(at(pixels, x, y), 0x2040C0)) << x << ", " << y;
}

// The demo's "pop" half way: the unit at half its size, centred, half transparent.
TEST_F(MenuOnGl, PopHalfWayDrawsHalfSizeHalfTransparent)
{
    loadMenuAnimations(std::string(OZRA_GAME_DIR) + "/data/t_menu/!!!animations");
    ASSERT_GE(MenuAnimationLibrary::instance().find("pop"), 0);
    T_Menu::Unit* u = unit({-0.5f, -0.5f, 1, 1}, {solid("white.png", 0xFFFFFF)});
    u->startAnimationInPlace("pop", 1.0f, -1, -1);
    u->updateAnimation(0.5f);
    const auto pixels = draw();
    // Half size: pixels 55..73 across and 27..45 down.
    for (auto [x, y] : {std::pair{64, 36}, {57, 29}, {71, 43}})
        EXPECT_TRUE(near(at(pixels, x, y), 0x808080)) << x << ", " << y;
    for (auto [x, y] : {std::pair{50, 36}, {78, 36}, {64, 22}, {64, 50}})
        EXPECT_TRUE(near(at(pixels, x, y), 0x000000)) << x << ", " << y;
}

// Plays the bundled intro movie on u and holds its first frame.
static ::testing::AssertionResult holdFirstMovieFrame(T_Menu::Unit* u, bool keepProportions)
{
    // The first frame goes up at the first step; the movie then holds it. On a loaded machine the
    // movie's clock can pass the first frame before the first step: the movie is started again.
    for (int attempt = 0; attempt < 5; ++attempt) {
        u->playMovie(std::string(OZRA_GAME_DIR) + "/data/movies/intro.ogv", keepProportions);
        if (!u->movie()) return ::testing::AssertionFailure() << "no movie";
        for (int i = 0; i < 2000 && u->movie()->currentFrame() < 0; ++i) {
            u->movie()->update();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        u->pauseMovie(true);
        if (u->movie()->currentFrame() == 0) break;
    }
    if (u->movie()->currentFrame() != 0) return ::testing::AssertionFailure() << "first frame not shown";
    Image* image = u->movie()->videoFrame().engineImage();
    if (!image || image->width() != 320 || image->height() != 180)
        return ::testing::AssertionFailure() << "frame image missing or not 320 x 180";
    return ::testing::AssertionSuccess();
}

// A unit playing the bundled intro movie shows its first frame: placed so that the movie's
// pixels meet the frame's one to one, the frame reads back the colours of its pattern.
TEST_F(MenuOnGl, MoviePlayingUnitShowsTheFirstFrame)
{
    Ozra::setNoMovies(false);
    Ozra::setMovieImageFactory(Ozra::createEngineMovieImage);
    const float unitsPerPixel = 2.0f / float(kHeight);
    T_Menu::Unit* u = unit({-kAspect, -1, 320 * unitsPerPixel, 180 * unitsPerPixel}, {});
    ASSERT_TRUE(holdFirstMovieFrame(u, false));
    draw();
    std::vector<uint32_t> pixels;
    ASSERT_TRUE(frame->drawFrame([&] { T_Menu::drawElement(*screen, Ozra::float3x4::identity(), 1.0f); }, pixels));
    // The first frame's pattern: luma 48 + (3x + 2y) mod 160 with chroma 90 and 170,
    // as the upload turns it into colours (BT.601, limited range).
    auto firstFrame = [](int x, int y) {
        const float l = 1.164f * float(48 + (3 * x + 2 * y) % 160 - 16);
        auto channel = [](float v) { return uint32_t(std::clamp(v + 0.5f, 0.0f, 255.0f)); };
        return channel(l + 1.596f * 42.0f) << 16 | channel(l - 0.392f * -38.0f - 0.813f * 42.0f) << 8 |
               channel(l + 2.017f * -38.0f);
    };
    // Points away from the pattern's wrap, where neighbouring pixels differ by a step.
    for (auto [x, y] : {std::pair{3, 3}, {20, 10}, {64, 36}, {100, 50}, {124, 61}, {40, 60}})
        EXPECT_TRUE(near(at(pixels, x, y), firstFrame(x, y))) << x << ", " << y;
    screen->dropImages();
    EXPECT_EQ(u->movieSlot(), -1);
    Ozra::setMovieImageFactory({});
}

// A square unit (36 x 36 pixels, centred) playing the 16:9 movie: kept proportions make the
// quad as wide as the unit and 36 * 9 / 16 = 20.25 pixels high about its centre (rows 26..45);
// otherwise the movie fills the square.
TEST_F(MenuOnGl, MovieKeepingProportionsFollowsTheFramesRatio)
{
    Ozra::setNoMovies(false);
    Ozra::setMovieImageFactory(Ozra::createEngineMovieImage);
    const auto lit = [](uint32_t pixel) {
        return ((pixel >> 16) & 0xFF) > 24 || ((pixel >> 8) & 0xFF) > 24 || (pixel & 0xFF) > 24;
    };
    for (bool keep : {true, false}) {
        SCOPED_TRACE(keep ? "kept proportions" : "stretched");
        if (screen) screen->dropImages();
        screen = std::make_unique<menurun::PlainComponent>(nullptr, &manager, &screenNode);
        T_Menu::Unit* u = unit({-0.5f, -0.5f, 1, 1}, {});
        ASSERT_TRUE(holdFirstMovieFrame(u, keep));
        screen->takeImages();
        std::vector<uint32_t> pixels;
        ASSERT_TRUE(frame->drawFrame([&] { T_Menu::drawElement(*screen, Ozra::float3x4::identity(), 1.0f); }, pixels));
        for (auto [x, y] : {std::pair{64, 36}, {49, 30}, {79, 42}}) EXPECT_TRUE(lit(at(pixels, x, y))) << x << ", " << y;
        for (auto [x, y] : {std::pair{64, 21}, {64, 51}, {50, 20}, {78, 52}})
            EXPECT_EQ(lit(at(pixels, x, y)), !keep) << x << ", " << y;
        for (auto [x, y] : {std::pair{40, 36}, {88, 36}, {64, 14}, {64, 58}}) EXPECT_FALSE(lit(at(pixels, x, y))) << x << ", " << y;
    }
    screen->dropImages();
    Ozra::setMovieImageFactory({});
}

// menurun draws the demo's main screen: the two-tone background and both plates where the
// export puts them.
TEST(MenuRun, DrawsTheDemoMainScreen)
{
    ozra_test::TempFolder folder;
    const std::string out = folder.file("main.png");
    const std::string command = "cd '" + std::string(OZRA_GAME_DIR) + "' && '" + std::string(OZRA_BUILD_DIR) +
                                "/tools/menurun/menurun' data/t_menu main --png '" + out + "' 128 72 > /dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    int w = 0, h = 0, channels = 0;
    stbi_uc* rgba = stbi_load(out.c_str(), &w, &h, &channels, 4);
    ASSERT_NE(rgba, nullptr);
    ASSERT_EQ(w, 128);
    ASSERT_EQ(h, 72);
    auto at = [&](int x, int y) {
        const stbi_uc* p = rgba + (std::size_t(y) * 128 + std::size_t(x)) * 4;
        return uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
    };
    struct Point {
        int x, y;
        uint32_t rgb;
        const char* what;
    };
    const Point points[] = {
        {10, 10, 0x1C2A3A, "background top"}, {10, 60, 0x0E151D, "background bottom"},
        {64, 32, 0x3F8F4F, "play, top"},      {64, 36, 0x2F6F3F, "play, bottom"},
        {64, 44, 0x8F3F3F, "quit, top"},      {64, 48, 0x6F2F2F, "quit, bottom"},
        {40, 34, 0x1C2A3A, "left of play"},   {90, 46, 0x0E151D, "right of quit"},
    };
    for (const Point& p : points) EXPECT_TRUE(near(at(p.x, p.y), p.rgb)) << p.what;
    stbi_image_free(rgba);
}
