// The final-image effects on the OpenGL back end (llvmpipe under SDL's
// offscreen driver), each drawn from inputs the test prepares and read back:
// colour cubes, exposure adaptation, FXAA and depth of field. Expected values
// are computed here; pixels are compared within 2/255 away from edges.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/render/pipeline/color_correction.h"
#include "engine/render/pipeline/depth_of_field.h"
#include "engine/render/pipeline/frame_renderer.h"
#include "engine/render/pipeline/post_passes.h"
#include "engine/render/pipeline/screen_quads.h"
#include "engine/render/device/render_device.h"
#include "engine/render/device/render_dx9.h"
#include "engine/render/shaders/shader_database.h"
#include "platform/d3d/d3dx.h"
#include "tests/support/file_fixtures.h"
#include "tests/support/gl_renderer.h"
#include "tests/support/image_compare.h"
#include "tools/writers/color_cube_writer.h"
#include "tools/writers/shader_db_builder.h"

using namespace Ozra_render;
namespace d3d = plat::d3d;

namespace {

// The size also bounds the test pictures: gradient reaches 63 * 4 = 252 in red, 47 * 5 = 235 in
// green and 40 + 63 + 94 = 197 in blue, so a larger image would push channels past 255.
constexpr int kWidth = 64, kHeight = 48;

// The shift picks the channel: 16 is red, 8 green, 0 blue.
uint32_t channel(uint32_t argb, int shift) { return (argb >> shift) & 0xFF; }
// Alpha is fixed at 255 and the arguments are not masked, so a value above 255 would spill into
// the channel above it.
uint32_t argb(uint32_t r, uint32_t g, uint32_t b) { return 0xFF000000u | r << 16 | g << 8 | b; }

// Each test gets its own renderer, shader database and three targets of equal size. The usual path
// is to build a picture on the CPU, draw it into the input target with fillInput, run an effect on
// it, and read a target back for comparison with values computed in the test.
class FinalImageGl : public testing::Test {
protected:
    void SetUp() override
    {
        render = static_cast<Render_DX9*>(gl.render());
        ASSERT_NE(render, nullptr);
        device = renderDevice();
        // The colour correction program is a cache of variants, while the others are single
        // effects, hence the two lists given to useDatabase.
        EffectPrograms& p = device->builtinEffects.effects;
        useDatabase({&p.colorCorrection},
                    {&device->builtinEffects.copy, &p.logLuminance, &p.downsampleLuminance, &p.expLuminance, &p.fxaa,
                     &p.circleOfConfusion, &p.depthBlur, &p.cocBlur, &p.dofBlur, &p.dofCombine});
        frame.width = kWidth;
        frame.height = kHeight;
        frame.viewport = {0, 0, kWidth, kHeight};
        frame.timeStep = 1.0f / 30;
        frame.hdrMode = render->deviceSettings.hdrMode;
        frame.nearZ = 0.5f;
        frame.farZ = 200.0f;
        input = std::make_unique<RenderTarget>(kWidth, kHeight, d3d::D3DFMT_A8R8G8B8, "input", 0);
        output = std::make_unique<RenderTarget>(kWidth, kHeight, d3d::D3DFMT_A8R8G8B8, "output", 0);
        copy = std::make_unique<RenderTarget>(kWidth, kHeight, d3d::D3DFMT_A8R8G8B8, "copy", 0);
        targets.width = kWidth;
        targets.height = kHeight;
        targets.output = output.get();
        targets.screenCopy = copy.get();
    }
    // GoogleTest destroys the fixture's members after this body, so the device behind gl still
    // exists while the textures are released.
    void TearDown() override
    {
        for (d3d::IDirect3DBaseTexture9* t : textures) t->Release();
        device->resetState();
        // The base name set by useDatabase points into this test's temporary folder, so it is put
        // back before that folder goes.
        shaderDatabase().setBaseName("shaders");
    }

    // Builds a shader cache in the temporary folder holding every variant of the caches and the
    // one program of each effect, then points the shader database at it. The environment must give
    // OZRA_SOURCE_DIR, the root under which the shader sources lie.
    void useDatabase(std::initializer_list<ShaderVariantCache*> caches, std::initializer_list<BuiltinEffect*> effects)
    {
        Ozra::ShaderDbBuilder builder(std::string(std::getenv("OZRA_SOURCE_DIR")) + "/data/shaders");
        for (ShaderVariantCache* cache : caches)
            for (uint32_t v = 0; v < cache->variants(); ++v) {
                // Every variant is added, so a test may switch cubes, FXAA or HDR on in any
                // combination without needing a program the database lacks. The defines are
                // completed from the live device settings, as they are for the effects below.
                const ShaderRequest r = cache->variantRequest(v);
                ASSERT_TRUE(builder.addProgram(r.file, r.vertexEntry, r.pixelEntry,
                                               programDefines(r.defines, render->deviceSettings),
                                               cache->parameters().head()))
                    << builder.error();
            }
        for (BuiltinEffect* e : effects)
            ASSERT_TRUE(builder.addProgram(e->file(), e->vertexEntry(), e->pixelEntry(),
                                           programDefines({}, render->deviceSettings), e->parameters().head()))
                << builder.error();
        ozra_test::writeBytes(folder.file("shaders.cache"), builder.writer().build());
        // The base name carries no extension, though the file written is shaders.cache.
        shaderDatabase().setBaseName(folder.file("shaders"));
    }

    // A managed texture of the pixels (0xAARRGGBB, or floats for R32F), kept until the test ends.
    uintptr_t texture(d3d::D3DFORMAT format, const void* pixels)
    {
        // The size is always kWidth x kHeight and a texel must be 4 bytes, which holds for both
        // A8R8G8B8 and R32F. A failed creation gives 0.
        d3d::IDirect3DTexture9* t = nullptr;
        if (device->device()->CreateTexture(kWidth, kHeight, 1, 0, format, d3d::D3DPOOL_MANAGED, &t, nullptr) !=
            d3d::D3D_OK)
            return 0;
        // The list takes over the reference, which TearDown releases; callers get a plain handle
        // and must not release it.
        textures.push_back(t);
        d3d::D3DLOCKED_RECT locked{};
        t->LockRect(0, &locked, nullptr, 0);
        // Rows are copied one at a time because the locked pitch may be larger than the 64 * 4 =
        // 256 bytes of a row.
        for (int y = 0; y < kHeight; ++y)
            std::memcpy(static_cast<uint8_t*>(locked.pBits) + y * locked.Pitch,
                        static_cast<const uint8_t*>(pixels) + size_t(y) * kWidth * 4, kWidth * 4);
        t->UnlockRect(0);
        return reinterpret_cast<uintptr_t>(t);
    }
    // A colour cube of 16³ texels from a mapping.
    uintptr_t cube(const Ozra::ColorMapping& map)
    {
        // The texels run along x first, then y, then z, so row y of slice z starts at z * 256 + y
        // * 16; slice 1, row 2 starts at 288. A row is 16 texels of 4 bytes, the 64 bytes copied
        // below.
        const std::vector<uint32_t> texels = Ozra::colorCubeTexels(16, map);
        d3d::IDirect3DVolumeTexture9* v = nullptr;
        if (device->device()->CreateVolumeTexture(16, 16, 16, 1, 0, d3d::D3DFMT_A8R8G8B8, d3d::D3DPOOL_MANAGED, &v,
                                                  nullptr) != d3d::D3D_OK)
            return 0;
        textures.push_back(v);
        d3d::D3DLOCKED_BOX box{};
        v->LockBox(0, &box, nullptr, 0);
        for (int z = 0; z < 16; ++z)
            for (int y = 0; y < 16; ++y)
                std::memcpy(static_cast<uint8_t*>(box.pBits) + z * box.SlicePitch + y * box.RowPitch,
                            &texels[size_t(z * 256 + y * 16)], 64);
        v->UnlockBox(0);
        return reinterpret_cast<uintptr_t>(v);
    }
    // Draws the picture into the input target (point-sampled 1:1 copy).
    void fillInput(const std::vector<uint32_t>& pixels)
    {
        // The pixels are uploaded to a texture first and then drawn, because a render target in
        // the default pool can't be filled by locking it like a managed texture.
        const uintptr_t source = texture(d3d::D3DFMT_A8R8G8B8, pixels.data());
        ASSERT_TRUE(bindTargets(nullptr, input.get()));
        setPassState();
        PassScene scene;
        PassProgram copyProgram(device->builtinEffects.copy);
        ASSERT_TRUE(copyProgram.ok());
        copyProgram.texture("TexSrc", source, kSamplerPoint, kAddressClamp);
        copyProgram.vector("Color", {1, 1, 1, 1});
        // Direct3D 9 puts pixel centres on whole coordinates, so the texture coordinates are moved
        // by half a texel: pixel x samples (x + 0.5) / 64, the centre of texel x. Without this,
        // point sampling would fall on texel borders and could pick a neighbour.
        drawFullScreenQuad(0.5f, {0.5f / kWidth, 0.5f / kHeight}, {1 + 0.5f / kWidth, 1 + 0.5f / kHeight});
    }
    static std::vector<uint32_t> picture(const std::function<uint32_t(int, int)>& at)
    {
        // Stored row by row, so pixel (x, y) is at y * kWidth + x, the same layout readBack
        // returns.
        std::vector<uint32_t> p;
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x) p.push_back(at(x, y));
        return p;
    }
    // A target's pixels of T through a system-memory copy of its format.
    template <class T>
    std::vector<T> readBack(const RenderTarget& t) const
    {
        // GetRenderTargetData needs a system-memory surface of the same size and format as the
        // target. T must have the size of one texel of that format. Any failure gives an empty
        // vector, which is why tests check the size before indexing.
        d3d::IDirect3DSurface9* copySurface = nullptr;
        std::vector<T> out;
        if (device->device()->CreateOffscreenPlainSurface(t.width, t.height, t.format, d3d::D3DPOOL_SYSTEMMEM,
                                                          &copySurface, nullptr) != d3d::D3D_OK)
            return out;
        d3d::D3DLOCKED_RECT locked{};
        if (device->device()->GetRenderTargetData(t.surface, copySurface) == d3d::D3D_OK &&
            copySurface->LockRect(&locked, nullptr, d3d::D3DLOCK_READONLY) == d3d::D3D_OK) {
            out.resize(size_t(t.width) * t.height);
            for (uint32_t y = 0; y < t.height; ++y)
                std::memcpy(&out[size_t(y) * t.width], static_cast<const uint8_t*>(locked.pBits) + y * locked.Pitch,
                            t.width * sizeof(T));
            copySurface->UnlockRect();
        }
        // Reached whether or not the copy and lock worked, so the surface is not leaked on
        // failure.
        copySurface->Release();
        return out;
    }
    // The (r, g) of a 1 x 1 two-channel float target.
    std::pair<float, float> config(RenderTarget* t) const
    {
        struct Texel {
            float r, g;
        };
        const std::vector<Texel> v = readBack<Texel>(*t);
        // The -1 pair marks a failed read; it can't pass for a result, since the scale and
        // luminance expected are positive.
        return v.empty() ? std::pair<float, float>{-1, -1} : std::pair<float, float>{v[0].r, v[0].g};
    }
    // The corrected picture of a new effect (HDR off) over the input.
    std::vector<uint32_t> corrected(FXColorCorrection& effect)
    {
        // Set on every call, because rendering leaves hdrTarget pointing at the output and a
        // second effect would otherwise read the first one's result. beginFrame must come before
        // render.
        targets.hdrTarget = input.get();
        effect.beginFrame(targets, frame.hdrMode);
        effect.render(frame, targets);
        return readBack<uint32_t>(*output);
    }

    // Members are destroyed in reverse order, so the render targets go before the renderer, and
    // the renderer before the folder with its shader cache.
    ozra_test::TempFolder folder;
    test_support::GlRenderer gl{kWidth, kHeight};
    Render_DX9* render = nullptr;
    RenderDevice* device = nullptr;
    std::vector<d3d::IDirect3DBaseTexture9*> textures;
    std::unique_ptr<RenderTarget> input, output, copy;
    TargetSet targets;
    PostFrame frame;
};

// A picture with every channel varying: red across, green down, blue across and down.
uint32_t gradient(int x, int y) { return argb(uint32_t(x * 4), uint32_t(y * 5), uint32_t(40 + x + 2 * y)); }

// Red alone takes 64 values but the cube has 16 texels per axis, so most colours fall between
// texels and the match also depends on interpolation. The swap case turns (10, 20, 30) into (20,
// 30, 10), which shows up any mix-up of axes or channels.
TEST_F(FinalImageGl, ColourCubesMapTheImageAndNoneLeavesItAsItIs)
{
    struct Case {
        const char* name;
        Ozra::ColorMapping map;  // null: no cube, FXAA alone over a smooth picture
        std::function<uint32_t(uint32_t)> expected;
    };
    const Case cases[] = {
        {"identity", Ozra::identityColor, [](uint32_t c) { return c | 0xFF000000u; }},
        {"swap", [](float r, float g, float b) { return std::array<float, 3>{g, b, r}; },
         [](uint32_t c) { return argb(channel(c, 8), channel(c, 0), channel(c, 16)); }},
        {"fxaa alone", nullptr, [](uint32_t c) { return c | 0xFF000000u; }},
    };
    const std::vector<uint32_t> source = picture(gradient);
    fillInput(source);
    for (const Case& c : cases) {
        // A new effect for each case keeps the cube or FXAA setting of one from carrying over to
        // the next.
        FXColorCorrection effect;
        if (c.map) effect.colorCube.store(cube(c.map));
        else effect.fxaaEnabled.store(1);
        const std::vector<uint32_t> actual = corrected(effect);
        std::vector<uint32_t> expected;
        for (uint32_t p : source) expected.push_back(c.expected(p));
        test_support::ImageCompare how{kWidth, kHeight, 2, 1, nullptr};
        EXPECT_TRUE(test_support::imagesMatch(actual, expected, how, std::string("final_image_cube_") + c.name))
            << c.name;
        // The image is the output's now: the frame's own HDR-to-LDR pass is skipped.
        EXPECT_EQ(targets.hdrTarget, output.get());
    }

    // The bundled warm cube, read from the file the content tool writes, tints the image.
    const std::vector<uint8_t> file = Ozra::writeDdsVolume(16, Ozra::colorCubeTexels(16, Ozra::warmColor));
    d3d::IDirect3DVolumeTexture9* warm = nullptr;
    ASSERT_EQ(d3d::D3DXCreateVolumeTextureFromFileInMemory(device->device(), file.data(), d3d::UINT(file.size()), &warm),
              d3d::D3D_OK);
    // The loader's reference joins the list too, so TearDown releases this cube like the others.
    textures.push_back(warm);
    FXColorCorrection effect;
    effect.colorCube.store(reinterpret_cast<uintptr_t>(warm));
    const std::vector<uint32_t> actual = corrected(effect);
    std::vector<uint32_t> expected;
    for (uint32_t p : source) {
        // The expected colour comes from the mapping itself in floats, not from the cube, so
        // errors in the file's writing, loading or sampling all count against the tolerance.
        const auto c = Ozra::warmColor(channel(p, 16) / 255.0f, channel(p, 8) / 255.0f, channel(p, 0) / 255.0f);
        auto byte = [](float v) { return uint32_t(std::lround(std::clamp(v, 0.0f, 1.0f) * 255)); };
        expected.push_back(argb(byte(c[0]), byte(c[1]), byte(c[2])));
    }
    test_support::ImageCompare how{kWidth, kHeight, 2, 1, nullptr};
    EXPECT_TRUE(test_support::imagesMatch(actual, expected, how, "final_image_cube_warm_file"));
    // Pixel (40, 20) has red 160, green 100 and blue 120 in the source. This guards against a warm
    // mapping that changes nothing, which the comparison above would accept.
    EXPECT_GT(channel(actual[size_t(20 * kWidth + 40)], 16), channel(source[size_t(20 * kWidth + 40)], 16));
}

// A constant grey image: the first frame takes its luminance, later ones move
// the adapted value toward the new luminance by the weight, within the bounds;
// a half time of 0 at a time step of 0 keeps the value instead of making it NaN.
// Each frame's picture is tone-mapped with the value just computed.
TEST_F(FinalImageGl, ExposureAdaptsTowardTheImageByTheWeightEachFrame)
{
    ASSERT_NE(frame.hdrMode, 0);
    FXColorCorrection effect;
    effect.hdrEnabled.store(1);
    effect.halfTime.store(0.1f);
    targets.currentHdrConfig = nullptr;
    struct Step {
        uint32_t grey;
        float timeStep, halfTime, maxLuminance;
    };
    // The steps in turn: first frame, two ordinary steps toward a brighter grey, one of twice the
    // half time, one with no time at all, and one whose bound of 0.4 lies below grey 192's
    // luminance of about 0.753.
    const Step steps[] = {{64, 1 / 30.0f, 0.1f, 10}, {192, 1 / 30.0f, 0.1f, 10}, {192, 1 / 30.0f, 0.1f, 10},
                          {192, 0.2f, 0.1f, 10},     {192, 0.0f, 0.0f, 10},     {192, 1 / 30.0f, 0.1f, 0.4f}};
    // The starting value has no effect: the first frame's weight is 0, so the blend gives the
    // luminance alone.
    float adapted = 1;
    bool first = true;
    for (const Step& s : steps) {
        ASSERT_TRUE(bindTargets(nullptr, input.get()));
        // A constant picture has the same average however it is downsampled, so the expected
        // luminance is simply grey / 255.
        device->clear(1, 0, 0, argb(s.grey, s.grey, s.grey), 1, 0);
        effect.halfTime.store(s.halfTime);
        effect.maxLuminance.store(s.maxLuminance);
        frame.timeStep = s.timeStep;
        targets.hdrTarget = input.get();
        ASSERT_TRUE(effect.beginFrame(targets, frame.hdrMode));
        // The same target is read back after render, so beginFrame must publish hdrConfigA on
        // every frame, not only the first.
        EXPECT_EQ(targets.currentHdrConfig, effect.hdrConfigA);
        effect.render(frame, targets);

        const float w = first ? 0.0f : exposureWeight(s.halfTime, s.timeStep);
        const float luminance = float(s.grey) / 255.0f;
        // The bound is applied after the blend and the bounded value is carried into the next
        // step, as the effect is expected to do.
        adapted = std::min(adapted * w + luminance * (1 - w), s.maxLuminance);
        first = false;
        EXPECT_FLOAT_EQ(effect.lastWeight, w);
        // The first channel holds a scale, expected to stay 1, and the second the adapted
        // luminance.
        const auto [scale, value] = config(effect.hdrConfigA);
        EXPECT_FLOAT_EQ(scale, 1.0f);
        EXPECT_NEAR(value, adapted, adapted * 2e-3f) << "grey " << s.grey << " step " << s.timeStep;
        // The tone map puts the adapted luminance at the target, under the shoulder x / (1 + x).
        const float x = luminance * 0.16f / adapted;
        const std::vector<uint32_t> out = readBack<uint32_t>(*output);
        ASSERT_FALSE(out.empty());
        // On the first step the luminance equals the adapted value, so x is 0.16 and the centre
        // pixel should be 0.16 / 1.16 * 255, about 35.
        EXPECT_NEAR(float(channel(out[size_t(kHeight / 2 * kWidth + kWidth / 2)], 8)), x / (1 + x) * 255, 2.0f);
    }
}

// A hard edge at a slope of 1/3, black above, white below: FXAA leaves
// intermediate values along it and every pixel two or more rows away as it was.
TEST_F(FinalImageGl, FxaaSoftensAHardDiagonalEdgeAndLeavesFlatAreas)
{
    // The edge runs from row 8 at the left to row 29 at the right, well inside the picture. Rows
    // are compared at their centres: in column 0, row 7 (7.5) is black and row 8 (8.5) is white.
    auto edgeRow = [](int x) { return 8.0f + float(x) / 3.0f; };
    const std::vector<uint32_t> source =
        picture([&](int x, int y) { return float(y) + 0.5f > edgeRow(x) ? argb(255, 255, 255) : argb(0, 0, 0); });
    fillInput(source);
    FXColorCorrection effect;
    effect.fxaaEnabled.store(1);
    const std::vector<uint32_t> actual = corrected(effect);
    ASSERT_EQ(actual.size(), source.size());

    int softened = 0;
    for (int x = 2; x < kWidth - 2; ++x)
        for (int y = 1; y < kHeight - 1; ++y) {
            const uint32_t g = channel(actual[size_t(y * kWidth + x)], 8);
            // Only the band within two rows of the edge is counted; the comparison below uses the
            // same distance, so each pixel outside the band is held to the source instead.
            if (std::fabs(float(y) + 0.5f - edgeRow(x)) >= 2.0f) continue;
            if (g > 16 && g < 239) ++softened;
        }
    // The loop visits 60 columns, so more than 32 softened pixels means on average over one for
    // every two columns.
    EXPECT_GT(softened, kWidth / 2) << "pixels along the edge between black and white";
    test_support::ImageCompare how{kWidth, kHeight, 2, 1,
                                   [&](int x, int y) { return std::fabs(float(y) + 0.5f - edgeRow(x)) >= 2.0f; }};
    EXPECT_TRUE(test_support::imagesMatch(actual, source, how, "final_image_fxaa_flat"));
}

// A checkerboard of 2 x 2 cells, its left half at the focus distance and its
// right half at four times it: the left stays as it was, the right turns grey.
TEST_F(FinalImageGl, DepthOfFieldKeepsTheFocusSharpAndBlursFourTimesAsFar)
{
    FXDepthOfField effect;
    // The focus is taken from the effect's own defaults, so the test keeps working if they change.
    const float focus = effect.config().x;
    const std::vector<uint32_t> source =
        picture([](int x, int y) { return ((x / 2 + y / 2) & 1) ? argb(255, 255, 255) : argb(0, 0, 0); });
    fillInput(source);
    std::vector<float> depth;
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) depth.push_back((x < kWidth / 2 ? focus : 4 * focus) / frame.farZ);
    targets.depthTexture = texture(d3d::D3DFMT_R32F, depth.data());
    targets.hdrTarget = input.get();
    frame.hdrFormat = d3d::D3DFMT_A8R8G8B8;
    effect.render(frame, targets);
    // The effect writes its result back into the HDR target, so the input is read here, not the
    // output.
    const std::vector<uint32_t> actual = readBack<uint32_t>(*input);
    ASSERT_EQ(actual.size(), source.size());

    // The 8 columns next to the middle are left out on both sides, since blur there can mix the
    // two halves.
    test_support::ImageCompare how{kWidth, kHeight, 2, 2, [](int x, int) { return x < kWidth / 2 - 8; }};
    EXPECT_TRUE(test_support::imagesMatch(actual, source, how, "final_image_dof_sharp"));
    int far = 0, blurred = 0;
    // Covers columns 40 to 59 and rows 4 to 43, 800 pixels in all, clear of the image border.
    for (int y = 4; y < kHeight - 4; ++y)
        for (int x = kWidth / 2 + 8; x < kWidth - 4; ++x, ++far) {
            const uint32_t g = channel(actual[size_t(y * kWidth + x)], 8);
            // The checkerboard's mean is 127.5; values from 81 to 175 count as blurred, and every
            // far pixel has to be among them.
            if (g > 80 && g < 176) ++blurred;
        }
    EXPECT_EQ(blurred, far) << "far pixels near the checkerboard's mean";
}

}  // namespace
