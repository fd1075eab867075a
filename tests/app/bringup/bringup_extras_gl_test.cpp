// The demo scene with the bring-up's extras on the OpenGL back end (llvmpipe under SDL's offscreen
// driver), after 45 steps (the lamp's sparks flying), drawn without the scene's lights so that
// every surface reads its texel times the ambient: once with the extras, then with the particles
// cleared once without the extras and once with them. Expected values are computed from the textures and the
// frame without the extras.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "app/bringup/bringup_extras.h"
#include "app/bringup/demo_scene.h"
#include "engine/core/input/screen_view.h"
#include "engine/render/queue/light_lists.h"
#include "engine/render/2d/quad2d_target.h"
#include "engine/render/queue/render_queue.h"
#include "engine/render/render_system.h"
#include "engine/render/shaders/shader_database.h"
#include "game/scene/properties/scene_props_manager.h"
#include "tests/app/bringup/demo_scene_picture.h"
#include "tests/support/fake_render_window.h"
#include "tests/support/gl_renderer.h"

namespace {

using namespace demo_picture;
using Tharrow::BringUpExtras;

constexpr int kWidth = 512, kHeight = 288;

// The 2D layer's quads go straight into the frame's queue.
struct QueueQuads : Ozra_render::IQuad2DTarget {
    void addQuad2D(const Ozra::float2* corners, float z, const Ozra::float4* texCoords, const Ozra::float4* colors,
                   uintptr_t texture, uintptr_t second, uint32_t flags) override
    {
        if (queue) queue->addQuad2D(corners, z, texCoords, colors, texture, second, flags);
    }
    Ozra_render::IRenderQueue* queue = nullptr;
};

int channel(uint32_t c, int i) { return int((c >> (8 * i)) & 0xFF); }

// a x (1 - alpha) + b per channel, rounded and saturated.
uint32_t blendOver(uint32_t below, float alpha, uint32_t added)
{
    uint32_t out = 0xFF000000;
    for (int i = 0; i < 3; ++i)
        out |= uint32_t(std::min(255.0f, float(channel(below, i)) * (1.0f - alpha) + float(channel(added, i)) + 0.5f))
               << (8 * i);
    return out;
}

class BringUpExtrasGl : public testing::Test {
protected:
    // The three frames are drawn once for the suite.
    static void SetUpTestSuite()
    {
        const std::string game = OZRA_GAME_DIR;
        test_support::GlRenderer gl(kWidth, kHeight);
        Ozra_render::IRender* render = gl.render();
        if (!render) return;
        Ozra_render::shaderDatabase().setBaseName(game + "/shaders");
        // The label is placed in the picture's drawing space: the current view has its size.
        OzraTest::FakeRenderWindow window(kWidth, kHeight);
        Ozra::ScreenView view;
        view.setRenderWindow(&window);
        Ozra::ScreenView* previousView = Ozra::renderSystem().currentView;
        Ozra::renderSystem().currentView = &view;
        QueueQuads quads;
        Ozra_render::IQuad2DTarget* previousTarget = Ozra_render::setQuad2DTarget(&quads);
        {
            Tharrow::DemoScene scene(game + "/data", &noPosting, 2);
            BringUpExtras extras(game + "/data", scene.textures());
            loaded_ = scene.loaded() && extras.glassLoaded() && extras.boxLoaded() && extras.fontLoaded();
            for (int i = 0; i < 45; ++i) scene.step();
            live_ = scene.liveParticles();
            view_ = scene.view();
            fov_ = scene.fieldOfView();
            auto drawInto = [&](Picture& picture, bool withExtras) {
                std::unique_ptr<Ozra_render::IRenderQueue> queue(render->createRenderQueue());
                quads.queue = queue.get();
                // Open for the frame's sprites, as the render system opens it.
                queue->open();
                const float aspect = float(kWidth) / float(kHeight);
                scene.draw(queue.get(), aspect);
                if (withExtras) extras.draw(queue.get(), aspect);
                if (auto* lists = static_cast<Ozra_render::RenderQueue*>(queue.get())->lightLists()) lists->clear();
                const int32_t rect[4] = {0, 0, kWidth, kHeight};
                queue->setViewport(rect);
                queue->close();
                render->setOutputWindow(render->renderWindow(0));
                render->renderFrame(queue.get());
                picture = {gl.readBackBuffer(), kWidth, kHeight};
                quads.queue = nullptr;
            };
            drawInto(sparks_, true);
            labelAt_ = extras.labelAt();
            labelSize_ = extras.labelSize();
            scene.gameplayScene().getParticleSystem()->clearAllParticles();
            drawInto(plain_, false);
            drawInto(extras_, true);
        }
        Ozra_render::setQuad2DTarget(previousTarget);
        Ozra::renderSystem().currentView = previousView;
        // The scene's effects are the process's: deleted once the scene is gone, as the program does.
        ScenePropsManager::releaseEffectTable();
    }
    void SetUp() override
    {
        ASSERT_TRUE(loaded_);
        for (const Picture* p : {&sparks_, &plain_, &extras_}) ASSERT_EQ(p->pixels.size(), size_t(kWidth * kHeight));
    }
    uint32_t at(const Picture& picture, const Ozra::float3& p, int dx = 0, int dy = 0) const
    {
        return picture.at(view_, fov_, p, dx, dy);
    }

    static inline bool loaded_ = false;
    static inline int live_ = 0;
    // With the extras and the sparks; then, the particles cleared, without and with the extras.
    static inline Picture sparks_, plain_, extras_;
    static inline Ozra::float3x4 view_;
    static inline float fov_ = 0;
    static inline Ozra::float2 labelAt_{}, labelSize_{};
};

// The deferred crate and ground read their texels times the ambient (0.4, 0.4, 0.45): the crate's
// front face in its four cells, and the ground's front rows, one-metre cells of its two colours.
TEST_F(BringUpExtrasGl, CrateAndGroundReadTheirTexelsTimesTheAmbient)
{
    const struct {
        float x, z;
        uint32_t expected;
    } cells[] = {{-0.25f, 0.75f, kOrange}, {0.25f, 0.75f, kBlue}, {-0.25f, 0.25f, kBlue}, {0.25f, 0.25f, kOrange}};
    for (const auto& c : cells) {
        const uint32_t p = at(plain_, {c.x, -0.5f, c.z});
        EXPECT_TRUE(near(p, c.expected)) << "crate cell at x " << c.x << ", z " << c.z << ": " << std::hex << p;
    }
    for (int j = -4; j <= -2; ++j)
        for (int i = -3; i <= 3; ++i) {
            const uint32_t here = at(plain_, {float(i) + 0.5f, float(j) + 0.5f, 0});
            const uint32_t right = at(plain_, {float(i) + 1.5f, float(j) + 0.5f, 0});
            SCOPED_TRACE(testing::Message() << "ground cell " << i << ", " << j << ": " << std::hex << here << " " << right);
            EXPECT_TRUE(near(here, kGroundLight) || near(here, kGroundDark));
            if (i < 3) {
                EXPECT_NE(near(here, kGroundLight), near(right, kGroundLight));
            }
        }
}

// The lamp's sparks add to what is behind them: with the particles cleared no pixel is brighter
// than with them, and where they fly many are darker.
TEST_F(BringUpExtrasGl, SparksBrightenWhatIsBehindThem)
{
    EXPECT_GT(live_, 0);
    int brighter = 0;
    for (size_t i = 0; i < sparks_.pixels.size(); ++i) {
        const uint32_t with = sparks_.pixels[i], without = extras_.pixels[i];
        for (int c = 0; c < 3; ++c)
            ASSERT_GE(channel(with, c) + 2, channel(without, c))
                << "pixel " << i % kWidth << ", " << i / kWidth << ": " << std::hex << with << " " << without;
        brighter += brightness(with) > brightness(without) + 24;
    }
    EXPECT_GE(brighter, 20);
}

// The pane keeps 1 - alpha of the ground behind it and adds its own colour lit by the ambient
// (its texel is premultiplied); beside the pane the ground is as it was.
TEST_F(BringUpExtrasGl, GlassTintsTheGroundBehindIt)
{
    const float alpha = float(BringUpExtras::kGlassTexel >> 24) / 255.0f;
    const uint32_t glass = underAmbient(BringUpExtras::kGlassTexel);
    const Ozra::float3 lo = BringUpExtras::kPaneLow, hi = BringUpExtras::kPaneHigh;
    for (float u : {0.2f, 0.5f, 0.8f})
        for (float v : {0.2f, 0.5f, 0.8f}) {
            const Ozra::float3 p{lo.x + (hi.x - lo.x) * u, lo.y, lo.z + (hi.z - lo.z) * v};
            const uint32_t behind = at(plain_, p), tinted = at(extras_, p);
            SCOPED_TRACE(testing::Message() << "pane at " << u << ", " << v << ": " << std::hex << behind << " -> "
                                            << tinted);
            EXPECT_TRUE(near(behind, kGroundLight) || near(behind, kGroundDark));
            EXPECT_TRUE(near(tinted, blendOver(behind, alpha, glass), 3));
        }
    for (const Ozra::float3 beside : {Ozra::float3{lo.x - 0.3f, lo.y, 0.3f}, Ozra::float3{hi.x + 0.3f, lo.y, 0.3f}})
        EXPECT_EQ(at(plain_, beside), at(extras_, beside)) << beside.x << ", " << beside.z;
}

// The forward-lit box reads its texel times the ambient on the faces the camera sees; the three
// lines show in their colours, the thick one over more rows than the plain one and a few pixels
// wide at any distance.
TEST_F(BringUpExtrasGl, ForwardBoxAndDebugLinesShow)
{
    const Ozra::float3 c = BringUpExtras::kBoxCentre;
    const float h = BringUpExtras::kBoxHalf;
    for (const Ozra::float3 face : {Ozra::float3{c.x, c.y - h, c.z}, Ozra::float3{c.x, c.y, c.z + h}}) {
        const uint32_t p = at(extras_, face);
        EXPECT_TRUE(near(p, underAmbient(BringUpExtras::kBoxTexel))) << std::hex << p;
        EXPECT_NE(at(plain_, face), p);
    }
    int rows[3] = {};
    for (int k = 0; k < 3; ++k) {
        const BringUpExtras::Line& line = BringUpExtras::kLines[k];
        const uint32_t colour = Ozra_render::packColor(line.colour) | 0xFF000000;
        const Ozra::float3 middle = (line.a + line.b) * 0.5f;
        for (int dy = -6; dy <= 6; ++dy) rows[k] += near(at(extras_, middle, 0, dy), colour, 3);
        EXPECT_GE(rows[k], 1) << "line " << k << " " << std::hex << colour << " " << at(extras_, middle);
        EXPECT_EQ(rows[k] > 0, !near(at(plain_, middle), colour, 3)) << "line " << k;
    }
    // Thick, but a few pixels, not metres across.
    EXPECT_GT(rows[1], rows[0]);
    EXPECT_LE(rows[1], 6);
}

// The label shows in the HUD font at the picture's top left: inside its box many pixels are the
// label's colour laid over what the frame without the extras has there, at nearly full coverage
// (a glyph's filtered inner texels keep a few percent of the backdrop, so the pixel is measured
// against the blend, not the bare colour); without the extras no pixel there is of its colour.
TEST_F(BringUpExtrasGl, LabelShowsAtTheTopLeft)
{
    const float aspect = float(kWidth) / float(kHeight);
    auto px = [&](float x) { return int((x / aspect * 0.5f + 0.5f) * kWidth); };
    auto py = [&](float y) { return int((y * 0.5f + 0.5f) * kHeight); };
    const int x0 = px(labelAt_.x), x1 = px(labelAt_.x + labelSize_.x);
    const int y0 = py(labelAt_.y), y1 = py(labelAt_.y + labelSize_.y);
    ASSERT_GT(x1 - x0, 40);
    ASSERT_GT(y1 - y0, 5);
    const uint32_t colour = Ozra_render::packColor(BringUpExtras::kLabelColour) | 0xFF000000;
    // The coverage read from the channel where the colour and the backdrop differ most, then the
    // blend at that coverage matched in every channel.
    auto covered = [&](uint32_t with, uint32_t below) {
        int widest = 0;
        for (int c = 1; c < 3; ++c)
            if (std::abs(channel(colour, c) - channel(below, c)) > std::abs(channel(colour, widest) - channel(below, widest)))
                widest = c;
        const int span = channel(colour, widest) - channel(below, widest);
        if (std::abs(span) < 64) return false;
        const float coverage = float(channel(with, widest) - channel(below, widest)) / float(span);
        if (coverage < 0.9f) return false;
        for (int c = 0; c < 3; ++c) {
            const float blend = float(channel(below, c)) + coverage * float(channel(colour, c) - channel(below, c));
            if (std::abs(float(channel(with, c)) - blend) > 3.0f) return false;
        }
        return true;
    };
    int with = 0, without = 0;
    for (int y = std::max(0, y0); y < std::min(kHeight, y1); ++y)
        for (int x = std::max(0, x0); x < std::min(kWidth, x1); ++x) {
            const size_t i = size_t(y) * kWidth + size_t(x);
            with += covered(extras_.pixels[i], plain_.pixels[i]);
            without += near(plain_.pixels[i], colour, 8);
        }
    EXPECT_GE(with, 60);
    EXPECT_EQ(without, 0);
}

}  // namespace
