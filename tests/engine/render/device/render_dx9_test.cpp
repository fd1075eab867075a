/*
 * Drives the Direct3D 9 renderer through creation, drawing, shader preloading, device loss and
 * reset, and checks the results through device state, surface pixels, captured output and recorded
 * sleeps. The RendererTest cases run on the headless platform's null device, whose controls let a
 * test fail creation, lose the device or allow a reset. A renderer is made through createRender,
 * read through the process-wide accessors such as renderDevice(), and shut down and deleted before
 * the next one is made. The last test runs on the OpenGL back end with a real window and reads the
 * drawn frame back.
 */
#include "engine/render/device/render_dx9.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "engine/render/pipeline/frame_renderer.h"
#include "engine/render/queue/light_lists.h"
#include "engine/render/device/render_device.h"
#include "engine/render/queue/render_queue.h"
#include "engine/render/device/render_resource.h"
#include "engine/render/shaders/shader_database.h"
#include "platform/d3d/d3d_null.h"
#include "platform/os/os.h"
#include "platform/platform.h"
#include "tests/support/file_fixtures.h"
#include "tests/support/frame_programs.h"
#include "tests/support/game_window.h"
#include "tools/writers/shader_db_builder.h"
#include "tools/writers/shader_db_writer.h"

using namespace Ozra_render;
namespace d3d = plat::d3d;

namespace {

// Milliseconds passed to the replaced sleep function, in call order. It lives at file scope so
// that the lambda installed in SetUp needs no capture.
std::vector<uint32_t> g_sleeps;

// Holds at most one renderer at a time. The null controls and the time source are process-wide, so
// they are put back on both sides of a test.
class RendererTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        plat::startPlatform(plat::Backends::Headless);
        d3d::resetNullControls();
        g_sleeps.clear();
        plat::os::setTimeSourceForTests(nullptr, [](uint32_t ms) { g_sleeps.push_back(ms); });
    }
    void TearDown() override
    {
        // The renderer goes down first, while the recording sleep is still installed. It does
        // nothing if the test already destroyed the renderer or creation failed.
        destroy();
        d3d::resetNullControls();
        plat::os::setTimeSourceForTests(nullptr, nullptr);
    }

    // Builds a renderer from plain numbers and keeps it in render for TearDown. A failed creation
    // gives null, since a dynamic_cast of null stays null. The member is overwritten without
    // freeing, so call destroy() before a second make() in the same test. The default 0 by 0
    // second size gives no second window.
    Render_DX9* make(int32_t mode = 0, int32_t w = 64, int32_t h = 36, int32_t w2 = 0, int32_t h2 = 0)
    {
        RenderSettings settings;
        settings.firstWindow.width = w;
        settings.firstWindow.height = h;
        settings.secondWindow.width = w2;
        settings.secondWindow.height = h2;
        settings.renderMode = mode;
        render = dynamic_cast<Render_DX9*>(createRender(settings));
        return render;
    }
    void destroy()
    {
        // Makes a repeated call harmless, because tests call this themselves and TearDown calls it
        // again.
        if (!render) return;
        render->shutdown();
        delete render;
        // The process-wide pointer still names the deleted object at this point, so it is cleared
        // before anything can read it.
        setRender(nullptr);
        render = nullptr;
    }
    // Needs a live renderer: after a failed creation renderDevice() is null.
    RenderWindow* mainWindow() { return renderDevice()->window(0); }
    d3d::IDirect3DDevice9* device() { return renderDevice()->device(); }

    Render_DX9* render = nullptr;
};

// The kind is read from two casts. Mode 4 passes both, modes 2, 3 and 5 pass just the IRender_Emu
// one, and modes 0 and 1 pass neither.
TEST_F(RendererTest, RenderModePicksTheRendererKind)
{
    struct Case {
        int32_t mode;
        bool emu;
        bool is3ds;
    };
    for (Case c : {Case{0, false, false}, Case{1, false, false}, Case{2, true, false}, Case{3, true, false},
                   Case{4, true, true}, Case{5, true, false}}) {
        SCOPED_TRACE(c.mode);
        ASSERT_NE(make(c.mode), nullptr);
        EXPECT_EQ(getRender(), render);
        EXPECT_EQ(dynamic_cast<IRender_Emu*>(render) != nullptr, c.emu);
        EXPECT_EQ(dynamic_cast<Render_3DSEmu*>(render) != nullptr, c.is3ds);
        EXPECT_EQ(render->windowThreadId(), plat::os::currentThreadId());
        EXPECT_EQ(render->outputWidth(), 64.0f);
        destroy();
    }
}

// A developer's shadow map size from the environment: a power of two from 64 to 4096 sets both
// maps; anything else is said and leaves the device's 1024.
TEST_F(RendererTest, ShadowMapSizeSettingTakesPowersOfTwoInRangeAndSaysAnythingElse)
{
    struct Case {
        // Null means the variable is unset, which is a different case from set but empty; both
        // keep 1024 silently.
        const char* text;
        int32_t size;
        bool said;
    };
    // The rejected values fail for different reasons: 32 and 8192 are powers of two outside the
    // range, 300 is in range but no power of two, "256px" has trailing text, and the last one is
    // too large for a 64-bit integer.
    for (Case c : {Case{nullptr, 1024, false}, Case{"", 1024, false}, Case{"256", 256, false}, Case{"64", 64, false},
                   Case{"4096", 4096, false}, Case{"32", 1024, true}, Case{"8192", 1024, true},
                   Case{"300", 1024, true}, Case{"256px", 1024, true}, Case{"-256", 1024, true},
                   Case{"99999999999999999999", 1024, true}}) {
        SCOPED_TRACE(c.text ? c.text : "(unset)");
        if (c.text) setenv("OZRA_SHADOW_MAP_SIZE", c.text, 1);
        else unsetenv("OZRA_SHADOW_MAP_SIZE");
        // Capture has to start before make(), because the setting is read and complained about
        // during creation.
        testing::internal::CaptureStderr();
        ASSERT_NE(make(), nullptr);
        const std::string said = testing::internal::GetCapturedStderr();
        EXPECT_EQ(render->deviceSettings.shadowMapSize[0], c.size);
        EXPECT_EQ(render->deviceSettings.shadowMapSize[1], c.size);
        EXPECT_EQ(said.find("OZRA_SHADOW_MAP_SIZE") != std::string::npos, c.said) << said;
        destroy();
    }
    // The environment belongs to the process, so the last case's value must not reach later tests.
    unsetenv("OZRA_SHADOW_MAP_SIZE");
}

// Creation must undo itself fully: besides the null result, the renderer, device and frame
// renderer globals are all null afterwards. TearDown then has nothing to destroy.
TEST_F(RendererTest, FailedInitLeavesNoRendererBehindAndSaysWhy)
{
    d3d::nullControls().failDeviceCreation = true;
    testing::internal::CaptureStderr();
    EXPECT_EQ(make(), nullptr);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("could not create its Direct3D device"), std::string::npos) << err;
    EXPECT_EQ(getRender(), nullptr);
    EXPECT_EQ(renderDevice(), nullptr);
    EXPECT_EQ(frameRenderer(), nullptr);
}

TEST_F(RendererTest, RenderWindowsByIndexAndDefaultFlags)
{
    ASSERT_NE(make(), nullptr);
    EXPECT_NE(render->renderWindow(0), nullptr);
    EXPECT_EQ(render->renderWindow(1), nullptr);
    EXPECT_EQ(render->renderWindow(2), nullptr);
    // Indexes outside the range, negative ones included, answer null just like a window that was
    // not configured.
    EXPECT_EQ(render->renderWindow(-1), nullptr);
    const uint8_t* flags = render->defaultFlags();
    EXPECT_EQ(std::vector<uint8_t>(flags, flags + 5), (std::vector<uint8_t>{1, 0, 1, 1, 1}));
    destroy();

    // The same calls with a 32 by 32 second window: index 1 now exists, while index 2 stays null.
    ASSERT_NE(make(0, 64, 36, 32, 32), nullptr);
    ASSERT_NE(render->renderWindow(1), nullptr);
    EXPECT_EQ(render->renderWindow(1)->description()->width, 32);
    EXPECT_EQ(render->renderWindow(2), nullptr);
}

TEST_F(RendererTest, FrameClearsTheViewportToTheQueueColourAndPresentCarriesItsNumber)
{
    // A device without HDR targets: the background is cleared into the output
    // itself (an HDR target reaches the output through a program this test has
    // no database for).
    d3d::nullControls().profile = d3d::nullHdrProfile(0, false);
    ASSERT_NE(make(), nullptr);
    std::unique_ptr<IRenderQueue> queue(render->createRenderQueue());
    int32_t rect[4] = {8, 4, 56, 32};
    queue->setViewport(rect);
    Ozra::float4 red{1, 0, 0, 1};
    queue->setClearColor(&red);
    // The second argument is the frame number; it comes back as the device's frameNumber after
    // present() below.
    queue->setTime(1.0f, 80007, 0.02f);
    render->setOutputWindow(render->renderWindow(0));
    render->renderFrame(queue.get());
    // Pixel (10, 10) lies inside the viewport, which starts at (8, 4), so it is red; (2, 2) lies
    // outside and stays black. The mask drops the top byte, leaving the colour alone.
    EXPECT_EQ(d3d::nullSurfacePixel(mainWindow()->backBuffer, 10, 10) & 0xFFFFFF, 0xFF0000u);
    EXPECT_EQ(d3d::nullSurfacePixel(mainWindow()->backBuffer, 2, 2) & 0xFFFFFF, 0u);
    EXPECT_TRUE(render->present());
    EXPECT_EQ(renderDevice()->frameNumber, 80007);
    // A healthy device presents without the slowing sleep that a lost one gets.
    EXPECT_TRUE(g_sleeps.empty());
}

// Counts calls of the precompiler hook; at file scope so that the hook lambda needs no capture.
int g_lightShaderPreloads = 0;

// With preloading on, the first queue requests and collects the device's
// built-in programs and pass-cache variants and the light shaders, once.
TEST_F(RendererTest, TheFirstQueueWithPreloadingCollectsTheBuiltinProgramsOnce)
{
    ozra_test::TempFolder folder;
    g_lightShaderPreloads = 0;
    setLightShaderPrecompiler([] { ++g_lightShaderPreloads; });
    // Preloading happens once and that fact outlives a renderer, so it is cleared here to make
    // this test's first queue count as the first.
    resetShaderPreloadForTests();
    RenderSettings settings;
    settings.firstWindow.width = 16;
    settings.firstWindow.height = 16;
    settings.preloadShaders = 1;
    // Settings are built by hand because make() has no preloading argument. Storing the result in
    // render still lets TearDown free it.
    render = dynamic_cast<Render_DX9*>(createRender(settings));
    ASSERT_NE(render, nullptr);

    // A database with the fill effect, depth/normal variant 5 and 3D-quad variant 8 (its depth-pass entries).
    BuiltinEffects& fx = renderDevice()->builtinEffects;
    Ozra::ShaderDbWriter writer;
    // Writes one database entry under the key the renderer will look up. The request's defines are
    // combined with the live device settings, so the renderer must exist first; a key built from
    // other settings would not be found. The key is repeated in both program texts, which keeps
    // the entries' texts distinct.
    auto add = [&](const ShaderRequest& r, const ShaderParamEntry* chain) {
        std::string key;
        buildShaderKey(key, r.file, r.vertexEntry, r.pixelEntry, programDefines(r.defines, render->deviceSettings),
                       chain);
        writer.add(key, "//!d3dsh vs 1\n" + key, "//!d3dsh ps 1\n" + key, {});
    };
    // The fill effect has no variant number, so its request is put together by hand with no extra
    // defines, while the pass caches below build theirs from the variant index.
    add({fx.fill.file(), fx.fill.vertexEntry(), fx.fill.pixelEntry(), {}}, fx.fill.parameters().head());
    add(fx.zpass.variantRequest(5), fx.zpass.parameters().head());
    add(fx.quad3d.variantRequest(8), fx.quad3d.parameters().head());
    ozra_test::writeBytes(folder.file("shaders.cache"), writer.build());
    // The base name leaves out the ".cache" ending of the file just written. It must be set before
    // the first queue is created, as that is when the programs are collected.
    shaderDatabase().setBaseName(folder.file("shaders"));

    std::unique_ptr<IRenderQueue> first(render->createRenderQueue());
    EXPECT_EQ(g_lightShaderPreloads, 1);
    ASSERT_NE(fx.fill.programPointer(), nullptr);
    EXPECT_TRUE(fx.fill.programPointer()->isReady());
    ASSERT_NE(fx.zpass.ready(5), nullptr);
    EXPECT_TRUE(fx.zpass.ready(5)->isReady());
    ASSERT_NE(fx.quad3d.ready(8), nullptr);
    EXPECT_TRUE(fx.quad3d.ready(8)->isReady());
    // What the database lacks is not marked ready: its first use asks again.
    EXPECT_EQ(fx.zpass.ready(4), nullptr);
    EXPECT_EQ(fx.copy.programPointer(), nullptr);

    std::unique_ptr<IRenderQueue> second(render->createRenderQueue());
    EXPECT_EQ(g_lightShaderPreloads, 1);
    // Both queues go before the hook and the database name are restored. Those two are
    // process-wide, and later tests must not look in this test's folder.
    first.reset();
    second.reset();
    setLightShaderPrecompiler(nullptr);
    shaderDatabase().setBaseName("shaders");
}

// isDeviceLost() really answers whether a reset should be done now, while deviceLostFlag()
// remembers the loss itself. A lost device that cannot be reset yet therefore gives false and
// true.
TEST_F(RendererTest, LostDeviceSlowsPresentUntilItCanBeResetAndIsReset)
{
    ASSERT_NE(make(), nullptr);
    d3d::nullControls().deviceLost = true;
    EXPECT_FALSE(render->present());
    EXPECT_FALSE(render->present());
    // One 100 ms sleep per failed present, so two calls leave two entries.
    EXPECT_EQ(g_sleeps, (std::vector<uint32_t>{100, 100}));
    // Still lost and not resettable: no reset is asked for.
    EXPECT_FALSE(render->isDeviceLost());
    EXPECT_TRUE(render->deviceLostFlag());
    d3d::nullControls().resetAllowed = true;
    EXPECT_TRUE(render->isDeviceLost());
    testing::internal::CaptureStdout();
    EXPECT_TRUE(render->resetDevice());
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("Reinitializing dx9 context"), std::string::npos);
    EXPECT_NE(out.find("D3D reset succeded"), std::string::npos);
    EXPECT_FALSE(render->isDeviceLost());
    // Drops the two earlier entries so that the empty check below speaks for the present after the
    // reset alone.
    g_sleeps.clear();
    EXPECT_TRUE(render->present());
    EXPECT_TRUE(g_sleeps.empty());
    EXPECT_NE(mainWindow()->backBuffer, nullptr);
    EXPECT_NE(mainWindow()->depthSurface, nullptr);
}

TEST_F(RendererTest, DeviceThatAnswersOkClearsTheLostFlagWithoutAReset)
{
    ASSERT_NE(make(), nullptr);
    d3d::nullControls().deviceLost = true;
    render->present();
    d3d::nullControls().deviceLost = false;
    // The order matters: this query finds the device answering again and clears the flag that the
    // failed present set, which the next line then reads.
    EXPECT_FALSE(render->isDeviceLost());
    EXPECT_FALSE(render->deviceLostFlag());
}

// A default-pool render target on the device's resource list that logs its releases and creations,
// so tests can see the order in which a reset visits the list.
class Tracked : public UnmanagedResource {
public:
    Tracked(std::vector<std::string>* log, std::string name) : UnmanagedResource(kListed), log_(log), name_(name)
    {
        // Creates the texture at once, so construction already logs a "create" entry. Inside this
        // constructor the virtual call reaches this class's own version.
        recreateDeviceObjects();
    }
    // Must release here: by the time the base destructor runs, this override can no longer be
    // reached.
    ~Tracked() override { releaseDeviceObjects(); }
    void releaseDeviceObjects() override
    {
        // An already released texture is neither released nor logged again, which matters when one
        // failed reset follows another.
        if (!texture) return;
        texture->Release();
        texture = nullptr;
        log_->push_back("release " + name_);
    }
    void recreateDeviceObjects() override
    {
        // Direct3D 9 refuses a Reset while default-pool resources are alive, which is why this
        // pool is used. On failure the pointer stays null and nothing is logged.
        if (d3d::FAILED(renderDevice()->device()->CreateTexture(8, 8, 1, d3d::D3DUSAGE_RENDERTARGET, d3d::D3DFMT_A8R8G8B8,
                                                           d3d::D3DPOOL_DEFAULT, &texture, nullptr)))
            texture = nullptr;
        else
            log_->push_back("create " + name_);
    }
    d3d::IDirect3DTexture9* texture = nullptr;

private:
    // Borrowed, and written to by the destructor, so the log must be declared before the objects
    // that use it.
    std::vector<std::string>* log_;
    std::string name_;
};

TEST_F(RendererTest, ResetReleasesTargetsNewestFirstAndRebuildsOldestFirst)
{
    ASSERT_NE(make(), nullptr);
    std::vector<std::string> log;
    {
        // Declaration order is the list order: a is the oldest, c the newest. The inner scope ends
        // them while the device and the log still exist.
        Tracked a(&log, "a"), b(&log, "b"), c(&log, "c");
        // A dummy colour surface (default pool) is released too, or the reset would fail.
        ASSERT_NE(renderDevice()->dummyColorSurface(16, 16), nullptr);
        // Removes the "create" entries from the three constructors, leaving just what the reset
        // itself does.
        log.clear();
        testing::internal::CaptureStdout();
        EXPECT_TRUE(renderDevice()->reset());
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(log, (std::vector<std::string>{"release c", "release b", "release a", "create a", "create b",
                                                 "create c"}));
        EXPECT_NE(a.texture, nullptr);
    }
}

TEST_F(RendererTest, LeakedDefaultPoolTextureFailsTheResetAndARetrySucceedsOnceItIsFreed)
{
    ASSERT_NE(make(), nullptr);
    std::vector<std::string> log;
    Tracked target(&log, "t");
    // Created straight on the device and so on no resource list: the reset cannot release it, and
    // the device refuses while it lives.
    d3d::IDirect3DTexture9* leaked = nullptr;
    ASSERT_EQ(device()->CreateTexture(4, 4, 1, d3d::D3DUSAGE_RENDERTARGET, d3d::D3DFMT_A8R8G8B8, d3d::D3DPOOL_DEFAULT,
                                      &leaked, nullptr),
              d3d::D3D_OK);
    testing::internal::CaptureStdout();
    EXPECT_FALSE(renderDevice()->reset());
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("D3D reset failed: 8876086c"), std::string::npos) << out;
    // Releasing happens before the device is asked to reset, and rebuilding waits for success, so
    // a failed reset leaves both the window's surfaces and the listed resource empty.
    EXPECT_EQ(mainWindow()->backBuffer, nullptr);
    EXPECT_EQ(target.texture, nullptr);

    // A second failure releases nothing twice.
    testing::internal::CaptureStdout();
    EXPECT_FALSE(renderDevice()->reset());
    testing::internal::GetCapturedStdout();

    leaked->Release();
    testing::internal::CaptureStdout();
    EXPECT_TRUE(renderDevice()->reset());
    testing::internal::GetCapturedStdout();
    EXPECT_NE(mainWindow()->backBuffer, nullptr);
    EXPECT_NE(mainWindow()->depthTexture, nullptr);
    EXPECT_NE(target.texture, nullptr);
}

TEST_F(RendererTest, NewWindowSizeAsksForAResetWithTheNewBackBuffer)
{
    ASSERT_NE(make(0, 1280, 720), nullptr);
    IRenderWindow* window = render->renderWindow(0);
    // Setting the size the window already has must not ask for a reset.
    window->setSize(1280, 720);
    EXPECT_FALSE(render->isDeviceLost());

    // The frame renderer keeps buffers for a window it drew to; a size change drops them.
    std::unique_ptr<IRenderQueue> queue(render->createRenderQueue());
    render->setOutputWindow(window);
    render->renderFrame(queue.get());
    EXPECT_EQ(pipelineFrameRenderer()->targetSets().size(), 1u);

    window->setSize(1024, 600);
    // The device is not lost here. A changed size is reported through the same query, so the
    // caller's usual loss handling also performs the resize.
    EXPECT_TRUE(render->isDeviceLost());
    testing::internal::CaptureStdout();
    EXPECT_TRUE(render->resetDevice());
    testing::internal::GetCapturedStdout();
    EXPECT_FALSE(render->isDeviceLost());
    d3d::D3DSURFACE_DESC desc{};
    mainWindow()->backBuffer->GetDesc(&desc);
    EXPECT_EQ(desc.Width, 1024u);
    EXPECT_EQ(desc.Height, 600u);
    mainWindow()->depthSurface->GetDesc(&desc);
    EXPECT_EQ(desc.Width, 1024u);
    EXPECT_TRUE(pipelineFrameRenderer()->targetSets().empty());
}

}  // namespace

namespace {

// The OpenGL back end has no device loss of its own: a new window size drives
// the reset for real.
TEST(RendererGl, ResizeResetsTheBackBufferAndFramesDrawAtTheNewSize)
{
    // The process keeps one Direct3D object: this test makes its own on the
    // OpenGL back end and releases it again for the null-device tests after it.
    struct OwnDirect3D {
        // Drops any Direct3D object left by earlier null-device tests, so that the next one is
        // made on the back end selected now.
        OwnDirect3D() { releaseDirect3DForTests(); }
        // Declared first, so this runs last, after the game window is gone, and also when an
        // ASSERT leaves the test early.
        ~OwnDirect3D() { releaseDirect3DForTests(); }
    } ownDirect3D;
    ozra_test::GameWindowThread game(64, 36);
    ASSERT_NE(game.window(), nullptr);
    ASSERT_EQ(d3d::selectedBackend(), d3d::BackendKind::OpenGL);
    RenderSettings settings;
    // A real window is handed over here, unlike in the fixture's make(), which sets sizes alone.
    settings.firstWindow.window = game.window();
    settings.firstWindow.width = 64;
    settings.firstWindow.height = 36;
    IRender* render = createRender(settings);
    ASSERT_NE(render, nullptr);
    IRenderWindow* window = render->renderWindow(0);
    window->setSize(96, 54);
    ASSERT_TRUE(render->isDeviceLost());
    testing::internal::CaptureStdout();
    ASSERT_TRUE(render->resetDevice());
    testing::internal::GetCapturedStdout();
    EXPECT_FALSE(render->isDeviceLost());

    // The frame's programs: the background reaches the window through the HDR target.
    ozra_test::TempFolder folder;
    // Reads the shader sources below the folder named by OZRA_SOURCE_DIR, so that variable has to
    // be set for this test.
    Ozra::ShaderDbBuilder builder(std::string(std::getenv("OZRA_SOURCE_DIR")) + "/data/shaders");
    std::string error;
    ASSERT_TRUE(test_support::addFramePrograms(builder, static_cast<Render_DX9*>(render)->deviceSettings, {}, error))
        << error;
    ozra_test::writeBytes(folder.file("shaders.cache"), builder.writer().build());
    shaderDatabase().setBaseName(folder.file("shaders"));

    std::unique_ptr<IRenderQueue> queue(render->createRenderQueue());
    int32_t rect[4] = {0, 0, 96, 54};
    queue->setViewport(rect);
    Ozra::float4 green{0, 1, 0, 1};
    queue->setClearColor(&green);
    render->setOutputWindow(window);
    render->renderFrame(queue.get());
    EXPECT_TRUE(render->present());

    RenderWindow* main = renderDevice()->window(0);
    d3d::IDirect3DDevice9* device = renderDevice()->device();
    d3d::IDirect3DSurface9* copy = nullptr;
    // GetRenderTargetData copies into a system-memory surface of the same size and format as the
    // source, so this 96 by 54 copy also depends on the resize having happened.
    ASSERT_EQ(device->CreateOffscreenPlainSurface(96, 54, d3d::D3DFMT_X8R8G8B8, d3d::D3DPOOL_SYSTEMMEM, &copy, nullptr),
              d3d::D3D_OK);
    ASSERT_EQ(device->GetRenderTargetData(main->backBuffer, copy), d3d::D3D_OK);
    d3d::D3DLOCKED_RECT locked{};
    ASSERT_EQ(copy->LockRect(&locked, nullptr, d3d::D3DLOCK_READONLY), d3d::D3D_OK);
    uint32_t corner = 0;
    // Reads the last pixel, column 95 of row 53. Rows are stepped by Pitch, which may exceed 96 *
    // 4 bytes, and 95 * 4 = 380 bytes lead to the pixel. It lies outside the old 64 by 36 area, so
    // green there shows that the frame was drawn at the new size.
    std::memcpy(&corner, static_cast<uint8_t*>(locked.pBits) + 53 * locked.Pitch + 95 * 4, 4);
    copy->UnlockRect();
    copy->Release();
    // The top byte of the X8 format carries no colour, so it is masked off before comparing with
    // green.
    EXPECT_EQ(corner & 0xFFFFFF, 0x00FF00u);

    queue.reset();  // device resources go before the device
    // The same order as the fixture's destroy(), done by hand because this test has no fixture.
    render->shutdown();
    delete render;
    setRender(nullptr);
    shaderDatabase().setBaseName("shaders");
}

}  // namespace
