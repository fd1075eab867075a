// The screen quads on the null device: corner order, texture corners, depth
// and cull state of each routine, and the fill program's value.
#include "engine/render/pipeline/screen_quads.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "engine/render/pipeline/frame_renderer.h"
#include "engine/render/shaders/shader_database.h"
#include "engine/render/shaders/shader_key.h"
#include "tests/support/null_device.h"
#include "tools/writers/shader_db_writer.h"

using namespace Ozra_render;
using namespace plat::d3d;

namespace {

using Floats = std::vector<float>;

class ScreenQuadsTest : public test_support::NullDeviceTest {
protected:
    void TearDown() override
    {
        device->resetState();
        NullDeviceTest::TearDown();
        shaderDatabase().setBaseName("shaders");
    }
    // A database holding the device's fill program, "FillColor" at pixel register `reg`.
    void addFillProgram(int16_t reg)
    {
        BuiltinEffect& fill = device->builtinEffects.fill;
        std::string key;
        buildShaderKey(key, fill.file(), fill.vertexEntry(), fill.pixelEntry(),
                       programDefines({}, RenderDeviceSettings{}), fill.parameters().head());
        writer.add(key, "//!d3dsh vs 1\n" + key, "//!d3dsh ps 1\n" + key, {{-1, reg}});
        ozra_test::writeBytes(folder.file("shaders.cache"), writer.build());
        shaderDatabase().setBaseName(folder.file("shaders"));
    }
    std::vector<DrawRecord> draws() const { return nullDrawLog(d3d()); }
    static Floats floatsOf(const DrawRecord& d)
    {
        Floats out(d.userVertices.size() / sizeof(float));
        std::memcpy(out.data(), d.userVertices.data(), out.size() * sizeof(float));
        return out;
    }

    Ozra::ShaderDbWriter writer;
};

// The six corners of a rectangle in the documented order, (x0, y0) taking
// (s0, t1); the unit form and the position-only form give the same corners.
TEST_F(ScreenQuadsTest, RectanglesGiveSixCornersWithTextureRunningOppositeToY)
{
    struct Case {
        ViewportRect rect;
        uint32_t width, height;
        float depth;
        Floats x, y;  // X0, X1 and Y0, Y1 in clip space
    };
    const Case cases[] = {
        {{0, 0, 1, 1}, 1, 1, 0.5f, {-1, 1}, {-1, 1}},
        {{16, 8, 48, 32}, 64, 32, 2.0f, {-0.5f, 0.5f}, {-0.5f, 1}},
        {{0, 0, 1, 1}, 1, 1, 0.0f, {-1, 1}, {-1, 1}},
    };
    const Ozra::float2 uv0{0.25f, 0.125f}, uv1{0.75f, 0.875f};
    for (const Case& c : cases) {
        const float x0 = c.x[0], x1 = c.x[1], y0 = c.y[0], y1 = c.y[1], z = -c.depth;
        const float s0 = uv0.x, t0 = uv0.y, s1 = uv1.x, t1 = uv1.y;
        const Floats expected = {x0, y0, z, s0, t1, x0, y1, z, s0, t0, x1, y1, z, s1, t0,
                                 x0, y0, z, s0, t1, x1, y1, z, s1, t0, x1, y0, z, s1, t1};
        QuadList quads;
        quads.addRect(c.rect, c.depth, c.width, c.height, uv0, uv1);
        EXPECT_EQ(quads.vertices(), expected) << c.rect.x0 << "," << c.rect.y0;

        QuadList unit;
        unit.addUnitRect({float(c.rect.x0) / float(c.width), float(c.rect.y0) / float(c.height),
                          float(c.rect.x1) / float(c.width), float(c.rect.y1) / float(c.height)},
                         c.depth, uv0, uv1);
        EXPECT_EQ(unit.vertices(), expected);

        LightVolume volume;
        volume.addScreenRect(c.rect, c.depth, c.width, c.height);
        Floats positions;
        for (size_t v = 0; v < 6; ++v) positions.insert(positions.end(), &expected[v * 5], &expected[v * 5 + 3]);
        EXPECT_EQ(volume.positions(), positions);
    }
}

// The full-screen quad and drawQuad: one two-triangle draw from memory of
// 20-byte vertices (position, texture coordinate), cull none.
TEST_F(ScreenQuadsTest, FullScreenQuadAndDrawQuadDrawTwoTrianglesWithCullNone)
{
    device->setCullMode(0);
    device->device()->BeginScene();
    device->insideScene = 1;
    drawFullScreenQuad(3.0f, {0.5f / 64, 0.5f / 32}, {1 + 0.5f / 64, 1 + 0.5f / 32});
    drawQuad({0.25f, 0.5f, 0.75f, 1.0f}, {0, 0, 0.5f, 0.25f});
    device->insideScene = 0;
    device->device()->EndScene();

    const std::vector<DrawRecord> log = draws();
    ASSERT_EQ(log.size(), 2u);
    const float s0 = 0.5f / 64, t0 = 0.5f / 32, s1 = 1 + 0.5f / 64, t1 = 1 + 0.5f / 32;
    EXPECT_EQ(floatsOf(log[0]), (Floats{-1, -1, -3, s0, t1, -1, 1, -3, s0, t0, 1, 1, -3, s1, t0,
                                        -1, -1, -3, s0, t1, 1, 1, -3, s1, t0, 1, -1, -3, s1, t1}));
    EXPECT_EQ(floatsOf(log[1]), (Floats{-0.5f, 0, -0.5f, 0, 0.25f, -0.5f, 1, -0.5f, 0, 0, 0.5f, 1, -0.5f, 0.5f, 0,
                                        -0.5f, 0, -0.5f, 0, 0.25f, 0.5f, 1, -0.5f, 0.5f, 0, 0.5f, 0, -0.5f, 0.5f,
                                        0.25f}));
    for (const DrawRecord& d : log) {
        EXPECT_EQ(d.params.primitive, D3DPT_TRIANGLELIST);
        EXPECT_EQ(d.params.primitiveCount, 2u);
        EXPECT_EQ(d.params.userStride, QuadList::kStride);
        EXPECT_EQ(d.renderState(D3DRS_CULLMODE), DWORD(D3DCULL_NONE));
        ASSERT_NE(d.declaration, nullptr);
    }
}

// Tiles lie on the single quad's mapping from position to texture coordinate
// and cover it exactly: one draw of columns x rows x 2 triangles.
TEST_F(ScreenQuadsTest, TiledQuadCutsTheQuadIntoTilesOfOneMapping)
{
    const Ozra::float4 rect{0.1f, 0.2f, 0.9f, 0.8f}, uv{0.0f, 0.25f, 1.0f, 0.75f};
    drawTiledQuad(rect, uv, 3, 2);
    drawTiledQuad(rect, uv, 0, 2);  // no tiles: nothing drawn
    const std::vector<DrawRecord> log = draws();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].params.primitiveCount, 12u);
    const Floats v = floatsOf(log[0]);
    ASSERT_EQ(v.size(), 36u * 5);

    const float X0 = rect.x * 2 - 1, X1 = rect.z * 2 - 1, Y0 = rect.y * 2 - 1, Y1 = rect.w * 2 - 1;
    float area = 0;
    for (size_t i = 0; i < 36; ++i) {
        const float* p = &v[i * 5];
        const float s = uv.x + (p[0] - X0) / (X1 - X0) * (uv.z - uv.x);
        const float t = uv.w + (p[1] - Y0) / (Y1 - Y0) * (uv.y - uv.w);  // t1 at Y0, t0 at Y1
        EXPECT_NEAR(p[3], s, 1e-5f) << i;
        EXPECT_NEAR(p[4], t, 1e-5f) << i;
        EXPECT_FLOAT_EQ(p[2], -0.5f);
        if (i % 3 == 0) {
            const float* a = p;
            const float* b = p + 5;
            const float* c = p + 10;
            area += std::abs((b[0] - a[0]) * (c[1] - a[1]) - (c[0] - a[0]) * (b[1] - a[1])) / 2;
        }
    }
    EXPECT_NEAR(area, (X1 - X0) * (Y1 - Y0), 1e-5f);
}

// The fill draws a position-only full-screen rectangle at depth 0.5 with the
// fill program and its value; the plain rectangle keeps the bound program.
// Without a fill program nothing is drawn, and that is said once.
TEST_F(ScreenQuadsTest, FullScreenFillDrawsWithTheFillProgramOrNotAtAll)
{
    testing::internal::CaptureStdout();
    EXPECT_FALSE(drawFullScreenFill({1, 0, 0, 1}));
    EXPECT_FALSE(drawFullScreenFill({1, 0, 0, 1}));
    const std::string said = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(draws().empty());
    EXPECT_EQ(said,
              "Pass binding: no program for \"Utils/Fill.fx\" (VShader, PShader) variant 0x0 []; its draws are "
              "skipped\n");

    device->builtinEffects.fill.release();
    addFillProgram(5);
    ASSERT_TRUE(drawFullScreenFill({0.25f, 0.5f, 0.75f, 1}));
    const IDirect3DPixelShader9* fillShader = draws().back().pixelShader;
    drawFullScreenRect(7.0f);
    const std::vector<DrawRecord> log = draws();
    ASSERT_EQ(log.size(), 2u);
    const Floats unit = {-1, -1, 0, -1, 1, 0, 1, 1, 0, -1, -1, 0, 1, 1, 0, 1, -1, 0};
    for (size_t i = 0; i < log.size(); ++i) {
        const float z = i == 0 ? -0.5f : -7.0f;
        Floats expected = unit;
        for (size_t k = 2; k < expected.size(); k += 3) expected[k] = z;
        EXPECT_EQ(floatsOf(log[i]), expected) << i;
        EXPECT_EQ(log[i].params.primitiveCount, 2u);
        EXPECT_EQ(log[i].params.userStride, LightVolume::kStride);
        EXPECT_EQ(log[i].renderState(D3DRS_CULLMODE), DWORD(D3DCULL_NONE));
        EXPECT_EQ(log[i].pixelShader, fillShader);
    }
    ASSERT_NE(fillShader, nullptr);
    bool found = false;
    for (const auto& c : log[0].pixelConstants)
        if (c.start <= 5 && c.start + c.values.size() / 4 > 5) {
            EXPECT_EQ(Floats(c.values.begin() + (5 - c.start) * 4, c.values.begin() + (5 - c.start) * 4 + 4),
                      (Floats{0.25f, 0.5f, 0.75f, 1}));
            found = true;
        }
    EXPECT_TRUE(found);
}

}  // namespace
