/*
 * Tests the rotated presentation of a window and its size requests. The fixture builds a renderer
 * with one 400 x 240 window on the headless platform, whose null device logs draws and keeps
 * cleared pixels, so blitRotated can be checked by its vertices and by the surfaces it leaves. The
 * last test needs no device: it shares a bare RenderWindow between two threads.
 */
#include "engine/render/device/render_window.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>

#include "engine/render/device/render_device.h"
#include "engine/render/device/render_dx9.h"
#include "platform/d3d/d3d_null.h"
#include "platform/platform.h"

using namespace Ozra_render;
namespace d3d = plat::d3d;

namespace {

// Must match the drawn vertex byte for byte, as lastQuad copies raw memory into it: five floats
// make the stride of 20, position first and then one texture coordinate pair.
struct Vertex {
    float x, y, z, u, v;
};

class RenderWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        plat::startPlatform(plat::Backends::Headless);
        d3d::resetNullControls();
        RenderSettings settings;
        settings.firstWindow.width = 400;
        settings.firstWindow.height = 240;
        settings.renderMode = 5;
        render = createRender(settings);
        ASSERT_NE(render, nullptr);
        window = renderDevice()->window(0);
    }
    void TearDown() override
    {
        render->shutdown();
        delete render;
        setRender(nullptr);
    }

    // The quad of the last draw.
    std::vector<Vertex> lastQuad()
    {
        auto log = d3d::nullDrawLog(renderDevice()->device());
        EXPECT_FALSE(log.empty());
        // EXPECT only records the failure, so this return keeps back() off an empty log; the
        // caller then stops on the quad's size.
        if (log.empty()) return {};
        const d3d::DrawRecord& draw = log.back();
        EXPECT_EQ(draw.params.userStride, 20u);
        EXPECT_EQ(draw.params.primitiveCount, 2u);
        EXPECT_EQ(draw.targets[0], window->rotatedBackBuffer);
        EXPECT_EQ(draw.fvf, d3d::D3DFVF_XYZ | d3d::D3DFVF_TEX1);
        std::vector<Vertex> quad(draw.userVertices.size() / sizeof(Vertex));
        std::memcpy(quad.data(), draw.userVertices.data(), quad.size() * sizeof(Vertex));
        return quad;
    }

    IRender* render = nullptr;
    RenderWindow* window = nullptr;
};

TEST_F(RenderWindowTest, RotatedChainIsSquareOfTheLargerSide)
{
    ASSERT_NE(window->rotatedSwapChain, nullptr);
    // A square of 400 holds the picture both ways round, 400 x 240 and 240 x 400.
    EXPECT_EQ(window->rotatedPresentParams.BackBufferWidth, 400u);
    EXPECT_EQ(window->rotatedPresentParams.BackBufferHeight, 400u);
}

TEST_F(RenderWindowTest, BlitDrawsTheTurnedQuadForEachAngle)
{
    // Half a texel of the 400 x 240 picture, as Direct3D 9 has pixel centres at whole coordinates
    // and texel centres at halves. The offset follows the picture's own axes, so it is the same
    // for each angle.
    const float du = 0.5f / 400, dv = 0.5f / 240;
    struct Case {
        int32_t angle;
        float w, h;
        float uv[4][2];
    };
    // Each quarter turn moves the list of texture corners on by one place: at 90 the first vertex
    // takes (0, 1), which was last at 0. Width and height swap at 90 and 270. An angle of 45 is no
    // quarter turn and draws as 0 does.
    const Case cases[] = {
        {0, 400, 240, {{0, 0}, {1, 0}, {1, 1}, {0, 1}}},
        {90, 240, 400, {{0, 1}, {0, 0}, {1, 0}, {1, 1}}},
        {180, 400, 240, {{1, 1}, {0, 1}, {0, 0}, {1, 0}}},
        {270, 240, 400, {{1, 0}, {1, 1}, {0, 1}, {0, 0}}},
        {45, 400, 240, {{0, 0}, {1, 0}, {1, 1}, {0, 1}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.angle);
        // Without this, a blit that drew nothing would pass on the draw of the case before.
        d3d::clearNullDrawLog(renderDevice()->device());
        blitRotated(window, c.angle);
        std::vector<Vertex> quad = lastQuad();
        ASSERT_EQ(quad.size(), 4u);
        const float pos[4][2] = {{0, 0}, {c.w, 0}, {c.w, c.h}, {0, c.h}};
        for (int i = 0; i < 4; ++i) {
            EXPECT_FLOAT_EQ(quad[i].x, pos[i][0]);
            EXPECT_FLOAT_EQ(quad[i].y, pos[i][1]);
            EXPECT_FLOAT_EQ(quad[i].z, 0.5f);
            EXPECT_FLOAT_EQ(quad[i].u, c.uv[i][0] + du);
            EXPECT_FLOAT_EQ(quad[i].v, c.uv[i][1] + dv);
        }
        EXPECT_EQ(renderDevice()->insideScene, 0);
    }
}

TEST_F(RenderWindowTest, BlitCopiesTheBackBufferAndClearsTheRotatedChainToWhite)
{
    d3d::IDirect3DDevice9* device = renderDevice()->device();
    // Clear works on the bound target, so the back buffer is bound before it is painted half red,
    // half blue.
    device->SetRenderTarget(0, window->backBuffer);
    d3d::RECT left{0, 0, 200, 240}, right{200, 0, 400, 240};
    device->Clear(1, &left, d3d::D3DCLEAR_TARGET, 0xFFFF0000u, 1, 0);
    device->Clear(1, &right, d3d::D3DCLEAR_TARGET, 0xFF0000FFu, 1, 0);
    blitRotated(window, 90);
    d3d::IDirect3DSurface9* copy = nullptr;
    ASSERT_EQ(window->rotationTexture->GetSurfaceLevel(0, &copy), d3d::D3D_OK);
    // The copy is not turned: red is still on the left after a 90 degree blit, since the turn lies
    // only in the quad's texture coordinates. The mask drops alpha.
    EXPECT_EQ(d3d::nullSurfacePixel(copy, 10, 10) & 0xFFFFFF, 0xFF0000u);
    EXPECT_EQ(d3d::nullSurfacePixel(copy, 300, 10) & 0xFFFFFF, 0x0000FFu);
    // GetSurfaceLevel added a reference, which the caller has to give back.
    copy->Release();
    // The null device records the draw; the clear under it is white.
    EXPECT_EQ(d3d::nullSurfacePixel(window->rotatedBackBuffer, 399, 399) & 0xFFFFFF, 0xFFFFFFu);
}

TEST_F(RenderWindowTest, SetSizeWithTheCurrentSizeChangesNothing)
{
    window->setSize(400, 240);
    EXPECT_FALSE(window->sizeChangePending());
    EXPECT_FALSE(window->applyRequestedSize());
    // A new size is only a request; the present parameters follow once applyRequestedSize takes
    // it, which also ends the pending state.
    window->setSize(300, 200);
    EXPECT_TRUE(window->sizeChangePending());
    EXPECT_TRUE(window->applyRequestedSize());
    EXPECT_EQ(window->presentParams.BackBufferWidth, 300u);
    EXPECT_FALSE(window->sizeChangePending());
}

}  // namespace

namespace {

// The window thread writes the requested size while a runner reads it for the
// letterbox: every read is one whole request, never half of two.
TEST(RenderWindowSize, ReadOnAnotherThreadIsAlwaysOneWholeRequest)
{
    Ozra_render::RenderWindow window;
    // Makes height twice width before the writer starts, so that the first read already keeps the
    // rule.
    window.setSize(1, 2);
    std::atomic<bool> done{false};
    std::thread writer([&] {
        for (int32_t i = 1; i <= 20000; ++i) window.setSize(i, 2 * i);
        done = true;
    });
    int torn = 0, reads = 0;
    // The second condition forces at least one read if the writer finishes before this loop
    // starts.
    while (!done.load() || reads == 0) {
        int32_t w = 0, h = 0;
        window.requestedSize(&w, &h);
        // A width from request 5 with a height from request 4 would read as 5 and 8, not 5 and 10.
        if (h != 2 * w) ++torn;
        ++reads;
    }
    writer.join();
    int32_t w = 0, h = 0;
    window.requestedSize(&w, &h);
    EXPECT_EQ(torn, 0);
    EXPECT_EQ(w, 20000);
    EXPECT_EQ(h, 40000);
}

}  // namespace
