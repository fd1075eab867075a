// The pipeline's colour targets and depth surfaces: what they bind and
// sample, how a reset brings them back, and what a failed creation leaves.
#include "engine/render/pipeline/render_target.h"

#include <gtest/gtest.h>

#include <string>

#include "engine/render/textures/render_texture.h"
#include "tests/support/null_device.h"

using namespace Ozra_render;
namespace d3d = plat::d3d;

namespace {

using RenderTargetTest = test_support::NullDeviceTest;

// A null surface gives an all-zero description, so a missing surface fails the size and format
// checks instead of crashing the test.
d3d::D3DSURFACE_DESC descOf(d3d::IDirect3DSurface9* surface)
{
    d3d::D3DSURFACE_DESC desc{};
    if (surface) surface->GetDesc(&desc);
    return desc;
}

// The surface bound as colour target 0 now (the reference is given back at once).
d3d::IDirect3DSurface9* boundTarget0(d3d::IDirect3DDevice9* device)
{
    // GetRenderTarget adds a reference, which is released before returning. The result is meant
    // for comparing pointers, not for keeping.
    d3d::IDirect3DSurface9* s = nullptr;
    if (d3d::FAILED(device->GetRenderTarget(0, &s))) return nullptr;
    s->Release();
    return s;
}

// Returns what the body wrote to stdout. The tests search it for "succeded", spelled as the device
// prints it, to know that the reset went through.
template <class F>
std::string printed(F body)
{
    testing::internal::CaptureStdout();
    body();
    return testing::internal::GetCapturedStdout();
}

// Targets that own their texture must build it again on a reset from the size and format they
// remember; the caller does nothing but reset the device.
TEST_F(RenderTargetTest, OwnSurfacesComeBackAtTheirSizeAndFormatAfterAReset)
{
    // Both sRGB options are passed in and show up as bits 16 and 32, next to bit 1, which the
    // depth surface below has alone.
    RenderTarget normal(8, 4, d3d::D3DFMT_A8R8G8B8, "Normal", RT_Common::kSrgbWrite | RT_Common::kSrgbRead);
    DepthStencilSurface shadow(16, 16, d3d::D3DFMT_D24S8, "Shadow");
    EXPECT_EQ(normal.flags, 1u | 16u | 32u);
    EXPECT_EQ(shadow.flags, 1u);
    // The sRGB bits travel in bit 0 of the handles.
    EXPECT_EQ(normal.surfaceHandle(), reinterpret_cast<uintptr_t>(normal.surface) | 1);
    EXPECT_EQ(normal.textureHandle(), reinterpret_cast<uintptr_t>(normal.texture) | 1);

    ASSERT_TRUE(printed([&] { EXPECT_TRUE(device->reset()); }).find("D3D reset succeded") != std::string::npos);
    for (RT_Common* r : {static_cast<RT_Common*>(&normal), static_cast<RT_Common*>(&shadow)}) {
        ASSERT_NE(r->surface, nullptr);
        ASSERT_NE(r->texture, nullptr);
    }
    EXPECT_EQ(descOf(normal.surface).Width, 8u);
    EXPECT_EQ(descOf(normal.surface).Height, 4u);
    EXPECT_EQ(descOf(normal.surface).Format, d3d::D3DFMT_A8R8G8B8);
    EXPECT_EQ(descOf(shadow.surface).Width, 16u);
    EXPECT_EQ(descOf(shadow.surface).Format, d3d::D3DFMT_D24S8);
    EXPECT_TRUE(bindTargets(&shadow, &normal));
    EXPECT_EQ(boundTarget0(d3d()), normal.surface);
}

// The target has to remember both the cube and the face number, since the face surface it held
// before the reset cannot be used afterwards.
TEST_F(RenderTargetTest, CubeFaceTargetBindsTheSameFaceAgainAfterAReset)
{
    RenderTexture cube(kTextureCube, 1, kTextureRenderTarget, 8, 8, "probe");
    // Asks the cube for the face on each call, so the comparison is made with the texture the cube
    // has now, not with a pointer from before the reset.
    auto faceOf = [&](int face) {
        d3d::IDirect3DSurface9* s = nullptr;
        static_cast<d3d::IDirect3DCubeTexture9*>(cube.deviceTexture())
            ->GetCubeMapSurface(d3d::D3DCUBEMAP_FACES(face), 0, &s);
        s->Release();  // the texture keeps it
        return s;
    };
    {
        RenderTarget target(&cube, 3, "Color RTT", 0);
        EXPECT_EQ(target.flags, 4u | 8u);
        EXPECT_EQ(target.surface, faceOf(3));
        EXPECT_EQ(target.texture, cube.deviceTexture());

        ASSERT_TRUE(printed([&] { return device->reset(); }).find("succeded") != std::string::npos);
        ASSERT_NE(cube.deviceTexture(), nullptr);
        EXPECT_EQ(target.surface, faceOf(3));
        EXPECT_EQ(target.texture, cube.deviceTexture());
    }
}

// Being detached is a state of its own: a reset must not bring the first texture back, and only a
// new setTextureSource call ends it.
TEST_F(RenderTargetTest, DetachedTargetStaysEmptyThroughAResetUntilGivenATexture)
{
    RenderTexture first(kTexture2D, 1, kTextureRenderTarget, 8, 8, "first");
    RenderTexture second(kTexture2D, 1, kTextureRenderTarget, 8, 8, "second");
    // A face of -1 goes with a plain 2D texture, which has no faces.
    RenderTarget target(&first, -1, "Color RTT", 0);
    ASSERT_NE(target.surface, nullptr);

    target.setTextureSource(nullptr, -1, 0);
    EXPECT_EQ(target.surface, nullptr);
    EXPECT_EQ(target.texture, nullptr);
    EXPECT_NE(target.flags & RT_Common::kDetached, 0u);
    EXPECT_FALSE(bindTargets(nullptr, &target));
    ASSERT_TRUE(printed([&] { return device->reset(); }).find("succeded") != std::string::npos);
    EXPECT_EQ(target.surface, nullptr);
    EXPECT_EQ(target.textureHandle(), 0u);

    target.setTextureSource(&second, -1, 1);
    // The detached bit is gone, and the 1 passed as the last argument appears in the flags beside
    // the 4.
    EXPECT_EQ(target.flags, 4u | 1u);
    EXPECT_EQ(target.texture, second.deviceTexture());
    EXPECT_TRUE(bindTargets(nullptr, &target));
    EXPECT_EQ(boundTarget0(d3d()), target.surface);
}

// These targets point at surfaces of the window and make none of their own, so after a reset they
// must follow the window to its new ones.
TEST_F(RenderTargetTest, WindowTargetsTakeTheNewBackBufferAndDepthAfterAReset)
{
    RenderWindow* window = device->window(0);
    ASSERT_NE(window, nullptr);
    RenderTarget output(window, "Output", 0);
    DepthStencilSurface depth(window);
    EXPECT_EQ(output.flags, 2u);
    EXPECT_EQ(depth.flags, 2u);
    EXPECT_EQ(output.surface, window->backBuffer);
    // A back buffer can be drawn into but not sampled, so the target has no texture.
    EXPECT_EQ(output.texture, nullptr);
    EXPECT_EQ(depth.surface, window->depthSurface);

    ASSERT_TRUE(printed([&] { return device->reset(); }).find("succeded") != std::string::npos);
    ASSERT_NE(window->backBuffer, nullptr);
    // Compared with the window's present pointer; a target still holding the surface from before
    // the reset would fail here.
    EXPECT_EQ(output.surface, window->backBuffer);
    EXPECT_EQ(depth.surface, window->depthSurface);
    EXPECT_EQ(depth.texture, window->depthTexture);
}

// A texture that cannot be made (size 0, a format no target takes, no memory)
// is said once with the target's name; the target binds and samples nothing,
// and a reset tries again.
TEST_F(RenderTargetTest, FailedCreationIsSaidOnceBindsNothingAndIsRetriedByAReset)
{
    struct Case {
        const char* name;
        uint32_t width;
        d3d::D3DFORMAT format;
        // Lambdas without captures convert to plain function pointers, so each case can carry its
        // own way of upsetting the null device.
        void (*breakDevice)();
        const char* result;
    };
    const Case cases[] = {
        {"Zero", 0, d3d::D3DFMT_A8R8G8B8, [] {}, "0x8876086C"},
        {"Refused", 4, d3d::D3DFMT_R32F,
         [] { std::erase(d3d::nullControls().profile.renderTargets, d3d::D3DFMT_R32F); }, "0x8876086C"},
        {"NoMemory", 4, d3d::D3DFMT_A16B16G16R16F,
         [] { d3d::nullControls().failFormats = {d3d::D3DFMT_A16B16G16R16F}; }, "0x8876017C"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.breakDevice();
        // Made after the device is upset, in a format that no case touches, so it still succeeds
        // and can serve as the known binding.
        RenderTarget good(4, 4, d3d::D3DFMT_A8R8G8B8, "Good", 0);
        RenderTarget* target = nullptr;
        const std::string said = printed([&] { target = new RenderTarget(c.width, 4, c.format, c.name, 0); });
        EXPECT_EQ(said, "RenderTarget \"" + std::string(c.name) + "\": cannot create its " +
                            std::to_string(c.width) + "x4 texture of format " + std::to_string(c.format) +
                            " (" + c.result + "); not drawn into\n");
        EXPECT_EQ(target->surfaceHandle(), 0u);
        EXPECT_EQ(target->textureHandle(), 0u);
        ASSERT_TRUE(bindTargets(nullptr, &good));
        // One unusable target makes the whole call fail, even with a good one in slot 0, and the
        // last check shows that the earlier binding is left as it was.
        EXPECT_FALSE(bindTargets(nullptr, &good, target));
        EXPECT_FALSE(bindTargets(nullptr, target));
        EXPECT_EQ(boundTarget0(d3d()), good.surface);

        // With the device mended a reset makes it.
        d3d::resetNullControls();
        // A width of 0 fails on a mended device too, so that case has no retry to check.
        if (c.width) {
            ASSERT_TRUE(printed([&] { return device->reset(); }).find("succeded") != std::string::npos);
            EXPECT_NE(target->surface, nullptr);
            EXPECT_TRUE(bindTargets(nullptr, target));
        }
        delete target;
    }
}

// A failed depth surface refuses the whole binding although the colour target is good; drawing
// without the depth that was asked for is not an option.
TEST_F(RenderTargetTest, FailedDepthSurfaceIsSaidAndBindsNothing)
{
    RenderTarget colour(4, 4, d3d::D3DFMT_A8R8G8B8, "Colour", 0);
    d3d::nullControls().failFormats = {d3d::D3DFMT_D24S8};
    DepthStencilSurface* depth = nullptr;
    const std::string said = printed([&] { depth = new DepthStencilSurface(4, 4, d3d::D3DFMT_D24S8, "Shadow"); });
    // The message gives the format as a number, and 75 is the value of D3DFMT_D24S8.
    EXPECT_NE(said.find("DepthStencilSurface \"Shadow\": cannot create its 4x4 texture of format 75"),
              std::string::npos)
        << said;
    EXPECT_FALSE(bindTargets(depth, &colour));
    d3d::resetNullControls();
    // The surface kept its size and format through the failure, so the reset can make it without
    // being told again.
    ASSERT_TRUE(printed([&] { return device->reset(); }).find("succeded") != std::string::npos);
    EXPECT_TRUE(bindTargets(depth, &colour));
    delete depth;
}

}  // namespace
