// The loading screen: each pump presents 20 frames through the layers above the core, with one to
// three dots by the clock; a dot file that does not load leaves the frames without dots, and is
// tried (and said) once.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "app/startup/loading_screen.h"
#include "engine/core/startup/upper_layers.h"
#include "engine/render/2d/quad2d_target.h"
#include "tests/support/file_fixtures.h"
#include "tests/support/recording_quad_target.h"
#include "tests/support/texture_fixtures.h"

namespace {

// What the loading screen asks of the layers above the core, in order: "i" the input pump, "b<view>
// <mode>" a frame begun, "e<flags>;" a frame ended.
struct RecordingLayers : Ozra::UpperLayers {
    std::string calls;
    void pumpInput() override { calls += "i"; }
    void beginFrame(int view, int mode) override { calls += "b" + std::to_string(view) + std::to_string(mode); }
    void endFrame(int flags) override { calls += "e" + std::to_string(flags) + ";"; }
};

struct Dot {
    int index;
    float x, y, size;
};

// A renderer on the null device loads the dot.
class LoadingScreenTest : public test_support::TextureTest {
protected:
    void SetUp() override
    {
        test_support::TextureTest::SetUp();
        Ozra::setUpperLayers(&layers);
        screen().release();
        screen().setClock([this] { return now; });
        screen().setDotPath(std::string(OZRA_GAME_DIR) + "/data/dot.png");
    }
    void TearDown() override
    {
        screen().release();
        screen().setClock({});
        screen().setDotDrawer({});
        screen().setDotPath("data/dot.png");
        Ozra::setUpperLayers(nullptr);
        test_support::TextureTest::TearDown();
    }
    static Tharrow::LoadingScreen& screen() { return Tharrow::LoadingScreen::instance(); }
    void recordDots()
    {
        screen().setDotDrawer([this](int i, float x, float y, float size) { dots.push_back({i, x, y, size}); });
    }
    // One pump with its standard error.
    std::string pump()
    {
        testing::internal::CaptureStderr();
        screen().pump();
        return testing::internal::GetCapturedStderr();
    }

    ozra_test::TempFolder folder;
    RecordingLayers layers;
    int64_t now = 0;
    std::vector<Dot> dots;
};

std::string frames(int n)
{
    std::string out;
    for (int i = 0; i < n; ++i) out += "ib01e4;";
    return out;
}

TEST_F(LoadingScreenTest, EachPumpPresentsTwentyFramesWithTheDotsOfTheClock)
{
    recordDots();
    const struct {
        int64_t ms;
        int dots;
    } cases[] = {{0, 1}, {999, 1}, {1000, 2}, {2000, 3}, {2999, 3}, {3000, 1}, {7500, 2}};
    int presented = 0, drawn = 0;
    for (const auto& c : cases) {
        now = c.ms;
        dots.clear();
        layers.calls.clear();
        EXPECT_EQ(pump(), "") << c.ms;
        presented += 20;
        drawn += 20 * c.dots;
        EXPECT_EQ(layers.calls, frames(20)) << c.ms;
        ASSERT_EQ(dots.size(), std::size_t(20 * c.dots)) << c.ms;
        for (std::size_t k = 0; k < dots.size(); ++k) EXPECT_EQ(dots[k].index, int(k) % c.dots) << c.ms;
        EXPECT_EQ(screen().framesPresented(), presented);
        EXPECT_EQ(screen().dotsDrawn(), drawn);
    }
    // Three dots: 0.04 apart from x -0.05, just above the centre line, 0.02 each way.
    now = 2000;
    dots.clear();
    pump();
    const float xs[] = {-0.05f, -0.01f, 0.03f};
    for (int i = 0; i < 3; ++i) {
        EXPECT_FLOAT_EQ(dots[std::size_t(i)].x, xs[i]);
        EXPECT_FLOAT_EQ(dots[std::size_t(i)].y, -0.01f);
        EXPECT_FLOAT_EQ(dots[std::size_t(i)].size, 0.02f);
    }
}

// The bundled dot loads once into a texture; a release frees it and forgets the counts.
TEST_F(LoadingScreenTest, TheBundledDotLoadsAtTheFirstPump)
{
    EXPECT_FALSE(screen().dotTried());
    EXPECT_EQ(pump(), "");
    EXPECT_TRUE(screen().dotTried());
    EXPECT_TRUE(screen().hasDot());
    screen().release();
    EXPECT_FALSE(screen().dotTried());
    EXPECT_FALSE(screen().hasDot());
    EXPECT_EQ(screen().framesPresented(), 0);
}

// A frame's dots are the dot image drawn white at their places (depth -1, blend mode 1), handed to
// the 2D target together: one hand-over a frame.
TEST_F(LoadingScreenTest, AFramesDotsGoToThe2DTargetInOneHandOver)
{
    test_support::RecordingQuadTarget target;
    struct Registration {
        Ozra_render::IQuad2DTarget* previous;
        ~Registration() { Ozra_render::setQuad2DTarget(previous); }
    } registration{Ozra_render::setQuad2DTarget(&target)};
    for (const auto& [ms, dots] : {std::pair{int64_t(2000), 3}, std::pair{int64_t(0), 1}}) {
        now = ms;
        target.quads.clear();
        target.handOvers = 0;
        EXPECT_EQ(pump(), "");
        ASSERT_TRUE(screen().hasDot());
        EXPECT_EQ(target.handOvers, 20) << ms;
        ASSERT_EQ(target.quads.size(), std::size_t(20 * dots)) << ms;
        // No view in this test: the drawing space is square, x and y both -1 to 1.
        const float xs[] = {-0.05f, -0.01f, 0.03f};
        for (std::size_t k = 0; k < target.quads.size(); ++k) {
            const test_support::RecordedQuad& q = target.quads[k];
            const float x = xs[k % std::size_t(dots)];
            EXPECT_FLOAT_EQ(q.corners[0], x * 0.5f + 0.5f) << ms << " quad " << k;
            EXPECT_FLOAT_EQ(q.corners[1], -0.01f * 0.5f + 0.5f) << ms << " quad " << k;
            EXPECT_FLOAT_EQ(q.corners[4], (x + 0.02f) * 0.5f + 0.5f) << ms << " quad " << k;
            EXPECT_FLOAT_EQ(q.corners[5], 0.01f * 0.5f + 0.5f) << ms << " quad " << k;
            EXPECT_EQ(q.depth, -1.0f);
            EXPECT_EQ(q.flags, 1u);
            EXPECT_NE(q.texture, nullptr);
            EXPECT_EQ(q.colours[3].x, 1.0f);
            EXPECT_EQ(q.colours[3].w, 1.0f);
        }
    }
}

TEST_F(LoadingScreenTest, ADotThatDoesNotLoadLeavesTheFramesWithoutDotsAndIsTriedOnce)
{
    const std::string damaged = folder.file("damaged.png");
    std::ofstream(damaged, std::ios::binary) << "\x89PNG\r\n\x1a\n not really";
    for (const std::string& path : {folder.file("missing.png"), damaged}) {
        screen().release();
        screen().setDotPath(path);
        layers.calls.clear();
        const std::string first = pump();
        EXPECT_NE(first.find("Loading screen: " + path + " did not load: the loading frames show no dots\n"),
                  std::string::npos)
            << first;
        EXPECT_EQ(first.find("Loading screen:"), first.rfind("Loading screen:")) << first;
        EXPECT_TRUE(screen().dotTried());
        EXPECT_FALSE(screen().hasDot());
        // The second pump neither tries it again nor says it again.
        EXPECT_EQ(pump(), "") << path;
        EXPECT_EQ(layers.calls, frames(40)) << path;
        EXPECT_EQ(screen().framesPresented(), 40) << path;
        EXPECT_EQ(screen().dotsDrawn(), 0) << path;
    }
}

}  // namespace
