/*
 * Checks the wrapper around the Direct3D 9 device against a null device whose abilities can be set
 * and whose draws are logged. A test adjusts the settings, texture files or device profile first,
 * then calls create, changes state through the wrapper and reads the outcome back from the device,
 * the draw log or the statistics counters. The wrapper caches what it has bound, so several tests
 * depend on when that cache is invalidated or reset. After each fixture test the device is deleted
 * and the leak report must be empty, so objects a test makes directly have to be released by it.
 * The last test covers the format, size and counter tables and needs no device.
 */
#include "engine/render/device/render_device.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>

#include "engine/core/files/archive_manager.h"
#include "engine/render/queue/render_stats.h"
#include "engine/render/shaders/shader_decl.h"
#include "platform/d3d/d3d_null.h"
#include "platform/os/os.h"
#include "platform/os/os_files.h"
#include "platform/platform.h"
#include "tests/support/archive_fixtures.h"
#include "tests/support/file_fixtures.h"
#include "tests/support/image_fixtures.h"

using namespace Ozra_render;
using namespace plat::d3d;

namespace {

// A counter that was not registered reads as 0, so differences can be taken without a check at
// each place.
int32_t counter(Ozra::StatCounter* c) { return c ? c->value : 0; }

class RenderDeviceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        plat::startPlatform(plat::Backends::Headless);
        resetNullControls();
        settings.engineDataFolder = folder.file("Engine");
        // The folder must exist before a test can write texture files into it.
        plat::os::makeFolders(textures().c_str());
    }
    std::string textures() const { return folder.file("Engine/Textures"); }
    void TearDown() override
    {
        // The device goes first, since anything it still holds would appear in the leak report;
        // deleting null is fine for tests that have already done it.
        delete rd;
        rd = nullptr;
        EXPECT_EQ(lastLeakReport(), "");
        resetNullControls();
    }
    // Not part of SetUp because tests change settings and the device profile beforehand. Each call
    // makes a new RenderDevice, so delete the previous one before calling again.
    bool create(int32_t width = 64, int32_t height = 48, int32_t renderMode = 0)
    {
        rd = new RenderDevice;
        settings.firstWindow.width = width;
        settings.firstWindow.height = height;
        settings.renderMode = renderMode;
        return rd->create(settings, caps);
    }
    // Asks the device itself, so the answer shows what really arrived there and not what the
    // wrapper's cache believes.
    DWORD state(D3DRENDERSTATETYPE s)
    {
        DWORD v = 0;
        rd->device()->GetRenderState(s, &v);
        return v;
    }
    // The last draw's record after one small user-pointer draw.
    DrawRecord drawOnce()
    {
        // Three vertices of three floats, matching the stride of 12 bytes.
        const float v[9] = {};
        // Set directly on the device; it replaces any vertex declaration bound before, which one
        // of the tests relies on.
        rd->device()->SetFVF(D3DFVF_XYZ);
        rd->drawUP(D3DPT_TRIANGLELIST, 1, v, 12);
        std::vector<DrawRecord> log = nullDrawLog(rd->device());
        // The draw above has just added a record, so the log cannot be empty here.
        return log.back();
    }

    ozra_test::TempFolder folder;
    // Read by create, so changes made after it have no effect on the device.
    RenderSettings settings;
    RenderDeviceSettings caps;
    // Owned by the fixture and null until create is called.
    RenderDevice* rd = nullptr;
};

TEST_F(RenderDeviceTest, CreatesWindowDepthAndDeviceTextures)
{
    // Only two of the device textures are written; the others are left out on purpose to see how
    // missing files are handled.
    ozra_test::writeBytes(textures() + "/shadowmap_rot.dds", test_support::makeDds({4, 4}));
    ozra_test::writeBytes(textures() + "/devfont.png", test_support::makePng(2, 2, 4, std::vector<uint8_t>(16, 200)));
    testing::internal::CaptureStdout();
    ASSERT_TRUE(create());
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("L8 rendertarget supported: 1\n"), std::string::npos);
    EXPECT_NE(out.find("FLOAT16_2 VertexDecl supported: 1\n"), std::string::npos);
    // A missing texture is said once; its slot stays empty.
    EXPECT_EQ(out.find("Device texture " + textures() + "/shadowmap_rot.dds"), std::string::npos) << out;
    const std::string missing = "Device texture " + textures() + "/ao_randomvectors.dds: not found\n";
    EXPECT_NE(out.find(missing), std::string::npos) << out;
    // The first and last place found are the same, so the message occurs exactly once.
    EXPECT_EQ(out.find(missing), out.rfind(missing));

    EXPECT_EQ(caps.nativeDepth, 1);
    // With the default profile the readable INTZ depth format is preferred, and nativeDepth tells
    // of that choice.
    EXPECT_EQ(caps.depthFormat, D3DFMT_INTZ);
    EXPECT_EQ(rd->dummyColorFormat(), D3DFMT_NULL);
    EXPECT_EQ(rd->maxAnisotropy, 16u);
    EXPECT_EQ(ShaderDeclCache::instance().folder(), folder.file("Engine/shaders/"));
    ASSERT_NE(rd->fallbackMaterial(), nullptr);
    MaterialDesc described;
    rd->fallbackMaterial()->describe(described);
    EXPECT_EQ(described.pairs[0].value, "error.fx");

    RenderWindow* w = rd->window(0);
    ASSERT_NE(w->backBuffer, nullptr);
    ASSERT_NE(w->depthSurface, nullptr);
    // 15 is the engine's own code for X8R8G8B8, not a Direct3D format value.
    EXPECT_EQ(w->desc.format, 15u);
    EXPECT_EQ(rd->window(1), nullptr);
    EXPECT_EQ(w->presentParams.PresentationInterval, D3DPRESENT_INTERVAL_IMMEDIATE);

    EXPECT_NE(rd->deviceTextures[RenderDevice::kShadowMapRot], 0u);
    // Handles carry a flag beside the object pointer. It is off for this texture and on for the
    // font, so the pointer must be taken out with handleObject and not by a plain cast.
    EXPECT_FALSE(handleTag(rd->deviceTextures[RenderDevice::kShadowMapRot]));
    EXPECT_EQ(rd->deviceTextures[RenderDevice::kAoRandomVectors], 0u);
    EXPECT_TRUE(handleTag(rd->deviceTextures[RenderDevice::kDevFont]));
    EXPECT_NE(handleObject<IDirect3DBaseTexture9>(rd->deviceTextures[RenderDevice::kDevFont]), nullptr);

    // The depth surface is bound and cleared to 1.0, stencil 0.
    EXPECT_EQ(nullSurfacePixel(w->depthSurface, 3, 3), 0xFFFFFF00u);
    // Binding is checked through what a draw sees, which covers the device's real state.
    EXPECT_EQ(drawOnce().depth, w->depthSurface);
}

// Each device texture that cannot be made says which file and why, once.
TEST_F(RenderDeviceTest, DeviceTexturesThatCannotBeMadeSayWhy)
{
    std::vector<uint8_t> cutDds = test_support::makeDds({64, 64});
    // A DDS header takes 128 bytes, so 72 bytes of pixel data are left for a 64 x 64 image: the
    // file is recognised as an image but no texture can be made of it.
    cutDds.resize(200);
    ozra_test::writeBytes(textures() + "/shadowmap_rot.dds", {});
    ozra_test::writeBytes(textures() + "/ao_randomvectors.dds", {'n', 'o', 't', ' ', 'a', 'n', ' ', 'i', 'm', 'g'});
    ozra_test::writeBytes(textures() + "/normalfit.dds", cutDds);
    testing::internal::CaptureStdout();
    ASSERT_TRUE(create());
    const std::string out = testing::internal::GetCapturedStdout();
    // The first three files fail at successive stages: no content, no known image type, damaged
    // content. The last two were never written.
    const std::pair<const char*, const char*> cases[] = {
        {"shadowmap_rot.dds", "the file is empty"},
        {"ao_randomvectors.dds", "not an image the device reads"},
        {"normalfit.dds", "the image is damaged or the device could not make a texture of it"},
        {"devfont.png", "not found"},
        {"cube_indirect.dds", "not found"},
    };
    for (const auto& [file, why] : cases) {
        SCOPED_TRACE(file);
        const std::string message = "Device texture " + textures() + "/" + file + ": " + why + "\n";
        EXPECT_NE(out.find(message), std::string::npos) << out;
        EXPECT_EQ(out.find(message), out.rfind(message));
    }
    // Creation succeeded although not one texture could be made; the slots just stay 0.
    for (uintptr_t t : rd->deviceTextures) EXPECT_EQ(t, 0u);
}

TEST_F(RenderDeviceTest, DeviceTexturesComeFromArchivesBeforeTheDisk)
{
    // The archive and the loose files are found by relative paths, so the test runs inside its own
    // working folder.
    ozra_test::WorkingFolder working;
    Ozra::ArchiveManager& archives = Ozra::ArchiveManager::instance();
    // The archive manager is shared by the whole process; archives mounted earlier could otherwise
    // supply the textures.
    archives.unmountAllForTests();
    const ozra_test::Bytes png = test_support::makePng(2, 2, 4, std::vector<uint8_t>(16, 200));
    // The names here are lower case while the engine's folder is written Engine/Textures, so the
    // lookup must not depend on case. The normalfit entry is deliberately not an image.
    working.write("data/assets.blb", ozra_test::packArchive({{"engine/textures/devfont.png", std::string(png.begin(), png.end())},
                                                             {"engine/textures/normalfit.dds", "not an image"}}));
    working.write("Engine/Textures/shadowmap_rot.dds", test_support::makeDds({4, 4}));
    working.write("Engine/Textures/normalfit.dds", test_support::makeDds({4, 4}));
    settings.engineDataFolder = "Engine";
    testing::internal::CaptureStdout();
    // The index has to be built after the archive is written and before create looks for the
    // textures.
    archives.rebuildIndex();
    const bool created = create();
    testing::internal::GetCapturedStdout();
    // Done before the assertion, because a failing ASSERT leaves the test at once and the archive
    // would stay mounted.
    archives.unmountAllForTests();
    ASSERT_TRUE(created);
    EXPECT_NE(handleObject<IDirect3DBaseTexture9>(rd->deviceTextures[RenderDevice::kDevFont]), nullptr);
    EXPECT_NE(rd->deviceTextures[RenderDevice::kShadowMapRot], 0u);  // loose on disk
    EXPECT_EQ(rd->deviceTextures[RenderDevice::kNormalFit], 0u);     // the archive's copy hides the disk's
}

TEST_F(RenderDeviceTest, FormatProfileChoosesDummyAndDepthFormats)
{
    // The dummy format is L8 when that can be a render target and A8R8G8B8 otherwise; depth is
    // INTZ when offered, else D24S8. Creation fails without any depth format, and also when
    // A8R8G8B8 is not a render target.
    struct Case {
        std::vector<D3DFORMAT> targets;
        std::vector<D3DFORMAT> depths;
        bool created;
        D3DFORMAT dummy;
        D3DFORMAT depth;
    } cases[] = {
        {{D3DFMT_A8R8G8B8, D3DFMT_L8}, {D3DFMT_D24S8}, true, D3DFMT_L8, D3DFMT_D24S8},
        {{D3DFMT_A8R8G8B8}, {D3DFMT_INTZ, D3DFMT_D24S8}, true, D3DFMT_A8R8G8B8, D3DFMT_INTZ},
        {{D3DFMT_A8R8G8B8}, {}, false, D3DFMT_A8R8G8B8, D3DFMT_D24S8},
        {{D3DFMT_L8}, {D3DFMT_D24S8}, false, D3DFMT_L8, D3DFMT_D24S8},
    };
    for (const Case& c : cases) {
        nullControls().profile.renderTargets = c.targets;
        nullControls().profile.depthStencils = c.depths;
        // Clears what the previous case reported, so old values cannot pass for new ones.
        caps = {};
        EXPECT_EQ(create(), c.created);
        // Checked for failed cases too: the dummy format is chosen even when creation does not
        // succeed, and the object can still be asked.
        EXPECT_EQ(rd->dummyColorFormat(), c.dummy);
        if (c.created) {
            EXPECT_EQ(caps.depthFormat, c.depth);
            EXPECT_EQ(caps.nativeDepth, c.depth == D3DFMT_INTZ);
        }
        delete rd;
        // Set to null so that the next create starts clean and TearDown does not delete the device
        // twice.
        rd = nullptr;
    }
}

TEST_F(RenderDeviceTest, SecondWindowAndRotatedChains)
{
    settings.secondWindow.width = 40;
    settings.secondWindow.height = 30;
    // Engine format code 1, which becomes A8R8G8B8 in the present parameters below.
    settings.secondWindow.format = 1;
    settings.vsync = 1;
    // Render mode 2 is what makes the main window get its rotated back buffer and rotation
    // texture.
    ASSERT_TRUE(create(64, 48, 2));
    RenderWindow* second = rd->window(1);
    ASSERT_NE(second, nullptr);
    // The second window is presented through a swap chain of its own on the same device.
    ASSERT_NE(second->swapChain, nullptr);
    EXPECT_EQ(second->presentParams.BackBufferFormat, D3DFMT_A8R8G8B8);
    EXPECT_EQ(second->presentParams.PresentationInterval, D3DPRESENT_INTERVAL_ONE);
    RenderWindow* main = rd->window(0);
    // Both sides are 64, the larger of 64 and 48, so the picture fits in either orientation.
    EXPECT_EQ(main->rotatedPresentParams.BackBufferWidth, 64u);
    EXPECT_EQ(main->rotatedPresentParams.BackBufferHeight, 64u);
    ASSERT_NE(main->rotatedBackBuffer, nullptr);
    ASSERT_NE(main->rotationTexture, nullptr);
}

TEST_F(RenderDeviceTest, CullModeMapsSwapsWhenMirroredAndIsCached)
{
    ASSERT_TRUE(create());
    // Modes 0 and 1 swap their winding when mirrored is set, and 2 turns culling off. Modes 256
    // and 257 name the same windings as 0 and 1 but ignore mirrored. An unlisted mode such as 5
    // behaves like 1 here.
    struct Case {
        int32_t mode;
        uint8_t mirrored;
        DWORD cull;
    } cases[] = {
        {0, 0, D3DCULL_CW},  {0, 1, D3DCULL_CCW}, {1, 0, D3DCULL_CCW},  {1, 1, D3DCULL_CW},
        {2, 1, D3DCULL_NONE}, {256, 1, D3DCULL_CW}, {257, 1, D3DCULL_CCW}, {5, 0, D3DCULL_CCW},
    };
    for (const Case& c : cases) {
        // Set before the call, because setCullMode reads it at that moment; changing it later does
        // not update the device by itself.
        rd->mirrored = c.mirrored;
        rd->setCullMode(c.mode);
        EXPECT_EQ(state(D3DRS_CULLMODE), c.cull) << c.mode << " " << int(c.mirrored);
    }
    // Direct use of the device is not seen by the cache until it is invalidated.
    rd->device()->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    // The last case left counter-clockwise in the cache, and 257 maps to the same value, so
    // nothing is sent and the direct change stays in force.
    rd->setCullMode(257);
    EXPECT_EQ(state(D3DRS_CULLMODE), DWORD(D3DCULL_NONE));
    // Needed after any direct use of the device; only then does the same mode reach it again.
    rd->invalidateState();
    rd->setCullMode(257);
    EXPECT_EQ(state(D3DRS_CULLMODE), DWORD(D3DCULL_CCW));
}

TEST_F(RenderDeviceTest, BindCacheSkipsRedundantBindsAndCountsTheRest)
{
    ASSERT_TRUE(create());
    RenderStats& s = renderStats();
    const char text[] = "//!d3dsh vs 1\n";
    IDirect3DVertexShader9* d3dShader = nullptr;
    // This reference belongs to the test and is released at the end. The length leaves out the
    // terminating zero.
    rd->device()->CreateVertexShader(text, sizeof text - 1, &d3dShader);
    CompiledShader shader{0, d3dShader};
    VertexBuffer vb;
    rd->device()->CreateVertexBuffer(64, D3DUSAGE_WRITEONLY, 0, D3DPOOL_MANAGED, &vb.buffer, nullptr);
    IndexBuffer ib;
    rd->device()->CreateIndexBuffer(12, 0, D3DFMT_INDEX16, D3DPOOL_MANAGED, &ib.buffer, nullptr);

    // The counters are shared and keep their values between tests, so only differences from here
    // are compared.
    int32_t vs = counter(s.vsSet), vbs = counter(s.vbSet), ibs = counter(s.ibSet), ps = counter(s.psSet);
    // Three equal rounds: the first binds, the other two must be skipped, so each counter rises by
    // 1 and not by 3.
    for (int i = 0; i < 3; ++i) {
        rd->setVertexShader(&shader);
        rd->setStreamSource(1, &vb, 0, 16);
        rd->setIndexBuffer(&ib);
        rd->setPixelShader(nullptr);
    }
    EXPECT_EQ(counter(s.vsSet) - vs, 1);
    EXPECT_EQ(counter(s.vbSet) - vbs, 1);
    EXPECT_EQ(counter(s.ibSet) - ibs, 1);
    EXPECT_EQ(counter(s.psSet) - ps, 1);  // null differs from the invalid mark
    DrawRecord d = drawOnce();
    EXPECT_EQ(d.vertexShader, d3dShader);
    // Stream 1 is used because a user-pointer draw overwrites the settings of stream 0.
    EXPECT_EQ(d.streams[1].buffer, vb.buffer);
    EXPECT_EQ(d.streams[1].stride, 16u);
    EXPECT_EQ(d.indices, ib.buffer);

    rd->invalidateState();
    rd->setVertexShader(&shader);
    // After invalidation the same shader is bound once more, although nothing has changed: 1 + 1 =
    // 2.
    EXPECT_EQ(counter(s.vsSet) - vs, 2);
    // The shader and the buffers end with this test while the device lives on until TearDown, so
    // they are unbound first.
    rd->resetState();
    d3dShader->Release();
}

// Direct3D 9 needs a colour target in slot 0 even for depth-only drawing. The wrapper supplies one
// of the depth surface's size, keeps one surface for each size and uses it again.
TEST_F(RenderDeviceTest, NullTargetZeroBindsTheDummyOfTheDepthSize)
{
    ASSERT_TRUE(create());
    IDirect3DTexture9* depthTexture = nullptr;
    rd->device()->CreateTexture(32, 16, 1, D3DUSAGE_DEPTHSTENCIL, D3DFMT_D24S8, D3DPOOL_DEFAULT, &depthTexture, nullptr);
    IDirect3DSurface9* depth = nullptr;
    depthTexture->GetSurfaceLevel(0, &depth);
    // The surface keeps its texture alive, so the texture's own reference can go now.
    depthTexture->Release();

    // The depth surface is the first argument and the colour targets follow; 0 means none.
    rd->setRenderTargets(tagHandle(depth, false), 0);
    DrawRecord first = drawOnce();
    // Asking for the same size gives back the kept surface, which makes it possible to compare by
    // pointer.
    IDirect3DSurface9* dummy = rd->dummyColorSurface(32, 16);
    EXPECT_EQ(first.targets[0], dummy);
    EXPECT_EQ(first.depth, depth);
    // The viewport follows the newly bound size and does not keep the window's 64.
    EXPECT_EQ(first.viewport.Width, 32u);
    rd->setRenderTargets(tagHandle(depth, false), 0);
    EXPECT_EQ(drawOnce().targets[0], dummy);
    EXPECT_NE(rd->dummyColorSurface(16, 16), dummy);
    // Released for a reset, the dummies are made again on the next use.
    rd->resetState();
    rd->releaseDummyColorSurfaces();
    rd->setRenderTargets(tagHandle(depth, false), 0);
    const IDirect3DSurface9* remade = drawOnce().targets[0];
    EXPECT_EQ(remade, rd->dummyColorSurface(32, 16));

    // Neither a target 0 nor a depth surface: nothing to size a dummy by, no crash.
    rd->setRenderTargets(0, 0);
    DrawRecord none = drawOnce();
    // Slot 0 cannot be emptied in Direct3D 9, so the earlier dummy stays bound while the depth
    // surface is really removed.
    EXPECT_EQ(none.targets[0], remade);
    EXPECT_EQ(none.depth, nullptr);
    rd->resetState();
    depth->Release();
}

TEST_F(RenderDeviceTest, TargetsCarrySrgbAndMoveDownFromHigherSlots)
{
    ASSERT_TRUE(create());
    IDirect3DSurface9* surfaces[2];
    for (auto& s : surfaces) {
        IDirect3DTexture9* t = nullptr;
        rd->device()->CreateTexture(16, 16, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &t, nullptr);
        t->GetSurfaceLevel(0, &s);
        t->Release();
    }
    // The flag in the handle asks for sRGB writing. There is one such state for all targets, and
    // the first target's flag decides it here although the second has none.
    rd->setRenderTargets(0, tagHandle(surfaces[0], true), tagHandle(surfaces[1], false));
    EXPECT_EQ(state(D3DRS_SRGBWRITEENABLE), 1u);
    DrawRecord d = drawOnce();
    EXPECT_EQ(d.targets[0], surfaces[0]);
    EXPECT_EQ(d.targets[1], surfaces[1]);
    // The second surface moves from slot 1 to slot 0, so slot 1 must be emptied as well and not
    // keep a stale binding.
    rd->setRenderTargets(0, tagHandle(surfaces[1], false));
    EXPECT_EQ(state(D3DRS_SRGBWRITEENABLE), 0u);
    d = drawOnce();
    EXPECT_EQ(d.targets[0], surfaces[1]);
    EXPECT_EQ(d.targets[1], nullptr);
    // Unbinds the surfaces before the test gives up its references to them.
    rd->resetState();
    for (auto* s : surfaces) s->Release();
}

// A stream is described by pairs of slot and type, ended by slot 255. Declarations are looked up
// by the contents of these lists, so equal lists in different arrays give the same object.
TEST_F(RenderDeviceTest, EqualStreamFormatsShareOneDeclaration)
{
    ASSERT_TRUE(create());
    const VertexStreamFormat position[] = {{0, D3DDECLTYPE_FLOAT3}, {255, 0}};
    const VertexStreamFormat rest[] = {{2, D3DDECLTYPE_FLOAT3}, {8, D3DDECLTYPE_FLOAT16_2}, {3, D3DDECLTYPE_UBYTE4N},
                                       {255, 0}};
    const VertexStreamFormat restCopy[] = {{2, D3DDECLTYPE_FLOAT3}, {8, D3DDECLTYPE_FLOAT16_2},
                                           {3, D3DDECLTYPE_UBYTE4N}, {255, 0}};
    VertexDeclaration* a = rd->findVertexDeclaration(position, rest);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(rd->findVertexDeclaration(position, restCopy), a);
    // Which list belongs to which stream is part of the key, so swapping them gives another
    // declaration.
    EXPECT_NE(rd->findVertexDeclaration(rest, position), a);
    // FLOAT3 takes 12 bytes, FLOAT16_2 takes 4 and UBYTE4N takes 4.
    EXPECT_EQ(vertexStreamSize(rest), 20u);
    // Slot order within the stream, offsets from the pair order, sorted by stream.
    ASSERT_EQ(a->d3dElements.size(), 5u);
    EXPECT_EQ(a->d3dElements[0].Usage, D3DDECLUSAGE_POSITION);
    EXPECT_EQ(a->d3dElements[1].Usage, D3DDECLUSAGE_NORMAL);
    EXPECT_EQ(a->d3dElements[2].Usage, D3DDECLUSAGE_COLOR);
    // The pairs are listed as slots 2, 8, 3, which puts slot 3 at 12 + 4 = 16. The elements are
    // sorted by slot, so it comes before slot 8 at offset 12.
    EXPECT_EQ(a->d3dElements[2].Offset, 16u);
    EXPECT_EQ(a->d3dElements[3].Usage, D3DDECLUSAGE_TEXCOORD);
    EXPECT_EQ(a->d3dElements[3].Offset, 12u);
    // The end mark is stored with the elements, which is why four real ones give a size of five.
    EXPECT_EQ(a->d3dElements[4].Stream, 0xFF);

    // A slot past the known ones yields null instead of a partial declaration, so callers must
    // check the result.
    const VertexStreamFormat pastSlots[] = {{20, D3DDECLTYPE_FLOAT3}, {255, 0}};
    EXPECT_EQ(rd->findVertexDeclaration(pastSlots), nullptr);
    nullControls().profile.unsupportedDeclTypes = {D3DDECLTYPE_DEC3N};
    EXPECT_FALSE(rd->isVertexTypeSupported(D3DDECLTYPE_DEC3N));
    EXPECT_TRUE(rd->isVertexTypeSupported(D3DDECLTYPE_FLOAT16_4));
    // Bound only to show that the draw helper's FVF takes its place.
    rd->setVertexDeclaration(a);
    EXPECT_EQ(drawOnce().declaration, nullptr);  // a user-pointer draw with an FVF replaced it
}

TEST_F(RenderDeviceTest, StencilDepthAlphaAndBlendStates)
{
    ASSERT_TRUE(create());
    rd->setStencil(1, D3DCMP_EQUAL, 7, 0xF0, D3DSTENCILOP_ZERO, D3DSTENCILOP_INCR, D3DSTENCILOP_REPLACE, 0x0F);
    // With the test switched off, the function, reference and read mask are not sent, but the
    // three operations and the write mask are.
    rd->setStencil(0, D3DCMP_NEVER, 9, 0x01, D3DSTENCILOP_KEEP, D3DSTENCILOP_DECR, D3DSTENCILOP_INVERT, 0x33);
    EXPECT_EQ(state(D3DRS_STENCILENABLE), 0u);
    EXPECT_EQ(state(D3DRS_STENCILFUNC), DWORD(D3DCMP_EQUAL));  // kept from the enabled call
    EXPECT_EQ(state(D3DRS_STENCILREF), 7u);
    EXPECT_EQ(state(D3DRS_STENCILMASK), 0xF0u);
    EXPECT_EQ(state(D3DRS_STENCILFAIL), DWORD(D3DSTENCILOP_KEEP));
    EXPECT_EQ(state(D3DRS_STENCILZFAIL), DWORD(D3DSTENCILOP_DECR));
    EXPECT_EQ(state(D3DRS_STENCILPASS), DWORD(D3DSTENCILOP_INVERT));
    EXPECT_EQ(state(D3DRS_STENCILWRITEMASK), 0x33u);

    // The reference is limited to 0 to 1, multiplied by 255 and cut off: 0.5 gives 127.5 and so
    // 127, while 1.5 gives 255.
    struct { float reference; DWORD expected; } alphas[] = {{1.5f, 255}, {0.5f, 127}, {-0.5f, 0}, {1.0f, 255}};
    for (auto a : alphas) {
        rd->setAlphaTest({1, a.reference, D3DCMP_GREATER});
        EXPECT_EQ(state(D3DRS_ALPHAREF), a.expected) << a.reference;
    }
    EXPECT_EQ(state(D3DRS_ALPHAFUNC), DWORD(D3DCMP_GREATER));

    // These are engine codes, not Direct3D values: factor 4 becomes SRCALPHA, which is 5 there,
    // and 9 becomes INVDESTALPHA, which is 8. The one operation code, 2, serves both colour and
    // alpha.
    rd->setBlend({1, 2, 4, 5, 1, 9});
    EXPECT_EQ(state(D3DRS_ALPHABLENDENABLE), 1u);
    EXPECT_EQ(state(D3DRS_SEPARATEALPHABLENDENABLE), 1u);
    EXPECT_EQ(state(D3DRS_BLENDOP), DWORD(D3DBLENDOP_REVSUBTRACT));
    EXPECT_EQ(state(D3DRS_BLENDOPALPHA), DWORD(D3DBLENDOP_REVSUBTRACT));
    EXPECT_EQ(state(D3DRS_SRCBLEND), DWORD(D3DBLEND_SRCALPHA));
    EXPECT_EQ(state(D3DRS_DESTBLEND), DWORD(D3DBLEND_INVSRCALPHA));
    EXPECT_EQ(state(D3DRS_SRCBLENDALPHA), DWORD(D3DBLEND_ONE));
    EXPECT_EQ(state(D3DRS_DESTBLENDALPHA), DWORD(D3DBLEND_INVDESTALPHA));

    // The 99 here and in the next call leaves the checked states unaffected.
    rd->setDepthTest(1, 99, D3DCMP_LESS);
    rd->setDepthWrite(0, 99);
    rd->setColorWriteMask(7);
    float bias = -0.5f;
    uint32_t bits;
    // The device takes the bias as the bits of a float. Copying them keeps -0.5 as 0xBF000000,
    // where a cast would convert the number.
    std::memcpy(&bits, &bias, 4);
    rd->setDepthBias(bits, 0);
    EXPECT_EQ(state(D3DRS_ZENABLE), 1u);
    EXPECT_EQ(state(D3DRS_ZFUNC), DWORD(D3DCMP_LESS));
    EXPECT_EQ(state(D3DRS_ZWRITEENABLE), 0u);
    EXPECT_EQ(state(D3DRS_COLORWRITEENABLE), 7u);
    EXPECT_EQ(state(D3DRS_DEPTHBIAS), bits);
}

TEST_F(RenderDeviceTest, EmptyViewportKeepsThePreviousOneAndLogsOnce)
{
    ASSERT_TRUE(create());
    // The rectangle is left, top, right, bottom, so 4 to 20 gives a width of 16 and 2 to 12 a
    // height of 10.
    rd->setViewport({4, 2, 20, 12}, 0.0f, 1.0f);
    testing::internal::CaptureStdout();
    rd->setViewport({10, 10, 10, 20}, 0.0f, 1.0f);
    // The right edge lies left of the left edge here. It is ignored like the zero width before it,
    // but must not add a second message.
    rd->setViewport({10, 10, 5, 20}, 0.0f, 1.0f);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, "setViewport: empty rectangle (10, 10, 10, 20) ignored\n");
    D3DVIEWPORT9 v;
    rd->device()->GetViewport(&v);
    EXPECT_EQ(v.X, 4u);
    EXPECT_EQ(v.Width, 16u);
    EXPECT_EQ(v.Height, 10u);
}

TEST_F(RenderDeviceTest, DrawUpOpensItsOwnSceneAndCounts)
{
    ASSERT_TRUE(create());
    RenderStats& s = renderStats();
    int32_t dip = counter(s.dip), tris = counter(s.triTotal);
    // Six vertices of three floats, enough for the two triangles of the first draw.
    const float v[18] = {};
    rd->device()->SetFVF(D3DFVF_XYZ);
    rd->drawUP(D3DPT_TRIANGLELIST, 2, v, 12);
    // Beginning a scene fails while another is open, so success shows that drawUP ended the one it
    // began. This scene is left open for the next draw.
    EXPECT_EQ(rd->device()->BeginScene(), D3D_OK);  // the wrapper closed its scene
    // Tells drawUP that the caller has a scene open, so it neither begins nor ends one.
    rd->insideScene = 1;
    rd->drawUP(D3DPT_TRIANGLELIST, 1, v, 12);
    // Succeeds only if the draw left the caller's scene open.
    EXPECT_EQ(rd->device()->EndScene(), D3D_OK);
    rd->insideScene = 0;
    EXPECT_EQ(nullDrawLog(rd->device()).size(), 2u);
    EXPECT_EQ(counter(s.dip) - dip, 2);
    // Two triangles from the first draw and one from the second.
    EXPECT_EQ(counter(s.triTotal) - tris, 3);
}

TEST_F(RenderDeviceTest, ClearAndCopySurfaceToTexture)
{
    ASSERT_TRUE(create(16, 16));
    IDirect3DTexture9* texture = nullptr;
    // Same size and pixel layout as the back buffer, so the colour must come through the copy
    // unchanged.
    rd->device()->CreateTexture(16, 16, 1, D3DUSAGE_RENDERTARGET, D3DFMT_X8R8G8B8, D3DPOOL_DEFAULT, &texture, nullptr);
    rd->clear(1, 1, 1, 0xFF336699u, 1.0f, 0);
    rd->copySurfaceToTexture(nullptr, tagHandle(rd->window(0)->backBuffer, true), tagHandle(texture, true));
    IDirect3DSurface9* level0 = nullptr;
    texture->GetSurfaceLevel(0, &level0);
    EXPECT_EQ(nullSurfacePixel(level0, 7, 9), 0xFF336699u);
    // GetSurfaceLevel added a reference; keeping it would show up in the leak report.
    level0->Release();
    texture->Release();
}

TEST(RenderDeviceTables, CountersFormatsSizesAndRandomRange)
{
    // Called for its effect: the counters have to be in the table before it is searched.
    renderStats();
    auto& table = Ozra::StatCounterTable::instance();
    // Other counters may stand before this group, so its start is searched for; from there the
    // entries must follow in the order below.
    int first = -1;
    for (int i = 0; i < Ozra::StatCounterTable::kEntries && first < 0; ++i)
        if (table.entry(i)->name && std::string(table.entry(i)->name) == "r3.vs_set#") first = i;
    ASSERT_GE(first, 0);
    const char* names[] = {"r3.vs_set#", "r3.ps_set#", "r3.material_change#", "r3.material_set#", "r3.vdecl_set#",
                           "r3.dip", "r3.tri_total", "r3.tri_final", "r3.vb_set#", "r3.ib_set#",
                           "r3.shaders_compiled", "r3.shaders_loaded", "r3.shader_locks#", "r3.sun_lights",
                           "r3.spot_lights", "r3.omni_lights", "r3.particles"};
    for (int i = 0; i < 17; ++i) {
        ASSERT_NE(table.entry(first + i)->name, nullptr);
        EXPECT_STREQ(table.entry(first + i)->name, names[i]);
        // The three shader counters at positions 10 to 12 have kind 0, the others kind 1.
        EXPECT_EQ(table.entry(first + i)->kind, (i >= 10 && i <= 12) ? 0 : 1) << names[i];
    }

    // Each listed code must survive the way to a Direct3D format and back, so no two of them may
    // share a format.
    for (uint32_t code : {1u, 2u, 5u, 8u, 15u, 16u, 17u, 18u, 19u, 20u, 21u, 22u, 23u, 24u})
        EXPECT_EQ(formatCodeOf(d3dFormatOf(code)), code);
    EXPECT_EQ(d3dFormatOf(3), D3DFMT_UNKNOWN);
    // A format without an engine code gives 0, and a code without a format, such as 3 above, gives
    // UNKNOWN.
    EXPECT_EQ(formatCodeOf(D3DFMT_L8), 0u);
    EXPECT_EQ(d3dFormatOf(15), D3DFMT_X8R8G8B8);

    EXPECT_EQ(vertexElementSize(kPackedElementType), 4u);
    EXPECT_EQ(vertexElementSize(D3DDECLTYPE_FLOAT16_4), 8u);
    // A type the table does not hold has size 0, so its size cannot be used as a stride unchecked.
    EXPECT_EQ(vertexElementSize(D3DDECLTYPE_SHORT2), 0u);
    EXPECT_EQ(textureLevelBytes(D3DFMT_DXT1, 5, 3), 16u);  // 2 blocks of 16 pixels at half a byte
    // A single 4 x 4 block at one byte a pixel, twice the rate of DXT1.
    EXPECT_EQ(textureLevelBytes(D3DFMT_DXT5, 4, 4), 16u);
    // Four pixels of four 16-bit channels: 4 * 8 = 32 bytes.
    EXPECT_EQ(textureLevelBytes(D3DFMT_A16B16G16R16F, 2, 2), 32u);
    EXPECT_EQ(RenderDevice::textureMemoryBytes(nullptr), 0u);

    // The 15-bit generator: from seed 1 the first value is 41.
    plat::os::crtSrand(1);
    // With a range as wide as the generator's largest value, 32767, the scaling cancels out and
    // the raw number shows.
    EXPECT_FLOAT_EQ(randomRange(0.0f, 32767.0f), 41.0f);
    // Both ends are allowed results, so callers must not treat the upper bound as exclusive.
    for (int i = 0; i < 100; ++i) {
        float r = randomRange(-1.0f, 1.0f);
        EXPECT_GE(r, -1.0f);
        EXPECT_LE(r, 1.0f);
    }
}

}  // namespace
