/*
 * Runs the real render system on its own window thread and drives it from the test thread, to
 * check that device tests and resets are carried over to the thread that made the device. SetUp
 * clears the global state, installs the start hook, starts the thread and waits until it reports
 * ready; only then is the renderer usable. The tests then lose the device, resize the window or
 * end the thread, and look at the renderer's lost state and printed messages.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "engine/core/input/low_entry.h"
#include "engine/render/device/render_device.h"
#include "engine/render/device/render_dx9.h"
#include "engine/render/render_system.h"
#include "engine/core/startup/upper_layers.h"
#include "platform/d3d/d3d_null.h"
#include "platform/platform.h"
#include "tests/support/input_fixture.h"

using namespace Ozra;
namespace d3d = plat::d3d;
namespace pw = plat::win;

namespace {

// The window thread starts the real render system.
struct RenderLayers : UpperLayers {
    // The Ozra:: qualifier is needed: the bare name would find this member and call itself without
    // end.
    void startRenderSystem(const RenderStartSettings& settings) override { Ozra::startRenderSystem(settings); }
};
// A global, so that it stays alive for as long as the window thread may call it.
RenderLayers g_layers;

// The renderer made by the window thread on the headless window and null device.
class WindowThreadRenderTest : public OzraTest::HeadlessInputTest {
protected:
    void SetUp() override
    {
        HeadlessInputTest::SetUp();
        plat::startPlatform(plat::Backends::Headless);
        d3d::resetNullControls();
        resetRenderSystemForTests();
        renderSystem().setFlags(0x102);
        screenView(0).setRenderWindow(nullptr);
        setUpperLayers(&g_layers);
        lowEntry().resetForRun();
        ASSERT_TRUE(lowEntry().start());
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        // Leaves on success, on an early end of the thread or after ten seconds, so a failed start
        // cannot hang the run; the check below tells these apart.
        while (!lowEntry().ready && !lowEntry().hasEnded() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ASSERT_TRUE(lowEntry().ready);
        render = dynamic_cast<Ozra_render::Render_DX9*>(Ozra_render::getRender());
        ASSERT_NE(render, nullptr);
    }
    void TearDown() override
    {
        // The thread has to be gone before the render system it uses is reset.
        stopWindowThread();
        resetRenderSystemForTests();
        lowEntry().closeWindow();
        d3d::resetNullControls();
        HeadlessInputTest::TearDown();
    }
    void stopWindowThread()
    {
        // Lets a test stop the thread itself and TearDown call this again.
        if (!lowEntry().isRunning()) return;
        lowEntry().keepRunning = 0;
        // Posted after the flag is cleared, so a message loop woken by it already finds
        // keepRunning at 0.
        pw::postMessage(mainWindow(), pw::WM_COMMAND, 0, -1);
        lowEntry().join();
    }

    // Borrowed from the render system; not deleted here.
    Ozra_render::Render_DX9* render = nullptr;
};

TEST_F(WindowThreadRenderTest, ResetAskedFromAnotherThreadRunsOnTheWindowThread)
{
    EXPECT_NE(render->windowThreadId(), plat::os::currentThreadId());
    d3d::nullControls().deviceLost = true;
    d3d::nullControls().resetAllowed = true;
    // Presenting is what notices the loss; setting the control alone does not change the
    // renderer's state.
    render->present();
    // The device test and the reset only succeed on the thread that made the device.
    EXPECT_TRUE(render->isDeviceLost());
    testing::internal::CaptureStdout();
    EXPECT_TRUE(render->resetDevice());
    std::string out = testing::internal::GetCapturedStdout();
    // The spelling has to match the printed message exactly.
    EXPECT_NE(out.find("D3D reset succeded"), std::string::npos) << out;
    EXPECT_FALSE(render->isDeviceLost());
}

TEST_F(WindowThreadRenderTest, FramesRunOnTheRunnersAndAResizeResetsBetweenFrames)
{
    beginFrame(&screenView(0), 1);
    endFrame(14);
    screenView(0).renderWindow()->setSize(1024, 600);
    testing::internal::CaptureStdout();
    // The new size is taken up when the next frame begins, so the reset message must appear within
    // this call.
    beginFrame(&screenView(0), 1);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("D3D reset succeded"), std::string::npos) << out;
    endFrame(14);
    // Both runners must be idle before the back buffer is read, or queued frame work could still
    // be using the device.
    sceneRunner().waitIdle();
    deviceRunner().waitIdle();
    d3d::D3DSURFACE_DESC desc{};
    Ozra_render::renderDevice()->window(0)->backBuffer->GetDesc(&desc);
    EXPECT_EQ(desc.Width, 1024u);
    EXPECT_EQ(renderSystem().frameCounter, 80002);
}

TEST_F(WindowThreadRenderTest, CallsAreRefusedOnceTheWindowThreadHasEnded)
{
    stopWindowThread();
    d3d::nullControls().deviceLost = true;
    d3d::nullControls().resetAllowed = true;
    render->present();
    EXPECT_FALSE(render->isDeviceLost());  // the device test cannot run: not lost
    screenView(0).renderWindow()->setSize(1024, 600);
    EXPECT_TRUE(render->isDeviceLost());  // a size change still asks for a reset
    EXPECT_FALSE(render->resetDevice());  // which is refused
    EXPECT_FALSE(render->isDeviceLost());
    bool ran = false;
    // The function must not run at all, not even on the calling thread. It captures nothing, so
    // the flag reaches it through the void pointer.
    EXPECT_FALSE(Ozra_render::runOnWindowThread(render->windowThreadId(), [](void* r) { *static_cast<bool*>(r) = true; },
                                                &ran));
    EXPECT_FALSE(ran);
}

}  // namespace
