// "DepthOfField" on the null device: its parameters and "DOFConfig", the
// level sizes and rectangles of its passes (1280 x 720, sizes not divisible
// by 4, outputs under 4 pixels), and the six targets it keeps.
#include "engine/render/pipeline/depth_of_field.h"

#include <gtest/gtest.h>

#include <memory>

#include "engine/render/pipeline/frame_renderer.h"
#include "engine/render/pipeline/render_effects.h"
#include "tests/support/null_device.h"

using namespace Ozra_render;
namespace d3d = plat::d3d;

namespace {

// The cases work on the null device and compare no pixels, only parameter values, sizes, formats,
// names and whether targets exist. Each case makes its own FXDepthOfField, so no targets or
// parameter changes carry over from one to the next.
class DepthOfFieldTest : public test_support::NullDeviceTest {};

TEST_F(DepthOfFieldTest, ParametersAndTheConfigurationEveryPassReceives)
{
    FXDepthOfField effect;
    struct Row {
        const char* name;
        float value, min, max, step;
    };
    // Row order is the index order getParam must keep: 0 is focus_z, 1 is focal_length, 2 is
    // dof_size.
    const Row rows[] = {{"focus_z", 25, 0, 100, 0.1f}, {"focal_length", 2, 0, 10, 0.01f}, {"dof_size", 1, 0, 11, 0.1f}};
    for (int i = 0; i < 3; ++i) {
        EffectParamInfo info;
        ASSERT_TRUE(effect.getParam(i, info));
        EXPECT_EQ(info.paramName, rows[i].name);
        EXPECT_EQ(info.type, EffectParam::kFloat);
        EXPECT_FLOAT_EQ(info.value.x, rows[i].value);
        EXPECT_FLOAT_EQ(info.min.x, rows[i].min);
        EXPECT_FLOAT_EQ(info.max.x, rows[i].max);
        EXPECT_FLOAT_EQ(info.step.x, rows[i].step);
    }
    // The vector is a copy packed as focus_z, focal_length, dof_size and 0, taken while the
    // parameters still have their defaults. The later setVectorParam shows only in a new config()
    // call.
    const Ozra::float4 c = effect.config();
    EXPECT_EQ(c.x, 25.0f);
    EXPECT_EQ(c.y, 2.0f);
    EXPECT_EQ(c.z, 1.0f);
    EXPECT_EQ(c.w, 0.0f);
    effect.setVectorParam("focus_z", {40, 0, 0, 0});
    EXPECT_EQ(effect.config().x, 40.0f);
    // The temporary unique_ptr owns the created effect until the end of the full expression, so
    // the cast result is still valid when it is compared.
    EXPECT_NE(dynamic_cast<FXDepthOfField*>(std::unique_ptr<RenderEffect>(createRenderEffect("DepthOfField")).get()),
              nullptr);
}

TEST_F(DepthOfFieldTest, LevelSizesAndRectanglesTruncateAlikeAndKeepOnePixel)
{
    struct Case {
        uint32_t width, height, shift;
        float a, b;
    };
    // Each side is shifted right, then raised to at least 1: 1283 >> 2 is 320, while 3 >> 2 is 0
    // and becomes 1.
    const Case cases[] = {{1280, 720, 2, 320, 180}, {1280, 720, 1, 640, 360}, {1280, 720, 0, 1280, 720},
                          {1283, 723, 2, 320, 180}, {3, 2, 2, 1, 1},          {0, 0, 0, 1, 1}};
    for (const Case& c : cases) {
        const Ozra::float4 s = dofLevelSize(c.width, c.height, c.shift);
        EXPECT_EQ(s.x, c.a) << c.width << " " << c.shift;
        EXPECT_EQ(s.y, c.b) << c.height << " " << c.shift;
        // z and w are the reciprocals of the size after it is raised to 1, so a 0 x 0 input gives
        // 1 and not a division by zero.
        EXPECT_FLOAT_EQ(s.z, 1 / c.a);
        EXPECT_FLOAT_EQ(s.w, 1 / c.b);
    }
    struct RectCase {
        ViewportRect in;
        uint32_t shift;
        ViewportRect out;
    };
    // Edges are shifted, not widths: 10, 6, 1283, 723 by 1 give 5, 3, 641, 361. The last rectangle
    // would shrink to 0, 0, 0, 0, so its far edges move out to 1.
    const RectCase rects[] = {{{0, 0, 1283, 723}, 2, {0, 0, 320, 180}},
                              {{10, 6, 1283, 723}, 1, {5, 3, 641, 361}},
                              {{1, 1, 3, 3}, 2, {0, 0, 1, 1}}};
    for (const RectCase& r : rects) {
        const ViewportRect o = dofLevelRect(r.in, r.shift);
        EXPECT_EQ(o.x0, r.out.x0);
        EXPECT_EQ(o.y0, r.out.y0);
        EXPECT_EQ(o.x1, r.out.x1);
        EXPECT_EQ(o.y1, r.out.y1);
    }
}

TEST_F(DepthOfFieldTest, TargetsAreMadeAtTheirSizesAndAnewOnlyWhenTheSizeChanges)
{
    FXDepthOfField effect;
    EXPECT_EQ(effect.cocTarget, nullptr);
    ASSERT_TRUE(effect.prepareTargets(66, 50, d3d::D3DFMT_A16B16G16R16F));
    struct Row {
        RenderTarget* target;
        const char* name;
        uint32_t width, height;
        d3d::D3DFORMAT format;
    };
    // The CoC and Z targets are R16F whatever the source is; the Src targets take the format
    // passed in. At 66 x 50 the half size is 33 x 25 and the quarter size 16 x 12. These pointers
    // are read once, so the checks after the next remake go back to the effect's members.
    const Row rows[] = {{effect.cocTarget, "CoC", 16, 12, d3d::D3DFMT_R16F},
                        {effect.cocBlurTarget, "CoC_Blur", 16, 12, d3d::D3DFMT_R16F},
                        {effect.srcBlur, "Src_Blur", 66, 50, d3d::D3DFMT_A16B16G16R16F},
                        {effect.srcHalfBlur, "Src_Half_Blur", 33, 25, d3d::D3DFMT_A16B16G16R16F},
                        {effect.srcQuarterBlur, "Src_Quarter_Blur", 16, 12, d3d::D3DFMT_A16B16G16R16F},
                        {effect.zQuarterBlur, "Z_Quarter_Blur", 16, 12, d3d::D3DFMT_R16F}};
    for (const Row& r : rows) {
        ASSERT_NE(r.target, nullptr) << r.name;
        EXPECT_EQ(r.target->name(), r.name);
        EXPECT_EQ(r.target->width, r.width) << r.name;
        EXPECT_EQ(r.target->height, r.height) << r.name;
        EXPECT_EQ(r.target->format, r.format) << r.name;
    }
    EXPECT_FALSE(effect.prepareTargets(67, 51, d3d::D3DFMT_A16B16G16R16F));  // the same quarter size
    // 3 x 2 has a quarter size of 0 x 0, raised to 1 x 1, which differs from 16 x 12 and forces
    // new targets.
    EXPECT_TRUE(effect.prepareTargets(3, 2, d3d::D3DFMT_A16B16G16R16F));
    for (RenderTarget* t : {effect.cocTarget, effect.cocBlurTarget, effect.srcQuarterBlur, effect.zQuarterBlur}) {
        EXPECT_EQ(t->width, 1u);
        EXPECT_EQ(t->height, 1u);
    }
    EXPECT_EQ(effect.srcHalfBlur->width, 1u);
    EXPECT_EQ(effect.srcBlur->width, 3u);
}

// Without an HDR image, a copy target or a frame, postProcess draws nothing and makes nothing.
TEST_F(DepthOfFieldTest, NothingWithoutItsInputs)
{
    FXDepthOfField effect;
    TargetSet targets;
    PostFrame frame;
    frame.width = 16;
    frame.height = 8;
    frame.viewport = {0, 0, 16, 8};
    // Neither hdrTarget nor screenCopy has been assigned yet, though the viewport is valid.
    effect.render(frame, targets);
    EXPECT_EQ(effect.cocTarget, nullptr);
    RenderTarget hdr(16, 8, d3d::D3DFMT_A8R8G8B8, "hdr", 0), copy(16, 8, d3d::D3DFMT_A8R8G8B8, "copy", 0);
    targets.hdrTarget = &hdr;
    targets.screenCopy = &copy;
    // Both targets are now present, but x0 equals x1, so the rectangle has no width.
    frame.viewport = {4, 4, 4, 8};
    effect.render(frame, targets);
    EXPECT_EQ(effect.cocTarget, nullptr);
    // With every input valid the same effect does make its targets, which shows that the null
    // results above came from the inputs.
    frame.viewport = {0, 0, 16, 8};
    // Whatever the draw prints is captured and dropped; the matching GetCapturedStdout call is
    // needed to restore normal output.
    testing::internal::CaptureStdout();
    effect.render(frame, targets);
    testing::internal::GetCapturedStdout();
    ASSERT_NE(effect.cocTarget, nullptr);
    // 16 >> 2 is 4, the quarter width.
    EXPECT_EQ(effect.cocTarget->width, 4u);
}

}  // namespace
