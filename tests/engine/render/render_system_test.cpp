/*
 * Runs the render system's frame cycle against a fake renderer that draws nothing and counts what
 * it is asked to do. A test attaches the fake, then brackets each frame with beginFrame, which
 * takes a free render queue, and endFrame, which has the frame drawn and, depending on its flags,
 * presented. With the runners in use that work happens on other threads, so tests wait for both
 * runners before reading the counters. The render system, the screen view and the clock are
 * global, so the fixture resets the system around each test. The last test starts a real renderer
 * on the headless back end instead.
 */
#include "engine/render/render_system.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "engine/render/device/render_device.h"
#include "engine/render/device/render_dx9.h"
#include "platform/d3d/d3d_null.h"
#include "platform/os/os.h"
#include "platform/platform.h"
#include "tests/support/fake_render_window.h"

using namespace Ozra;
using Ozra_render::IRenderQueue;
using Ozra_render::RenderQueue;

namespace {

// Counts what the frame cycle asks of the renderer; drawing can be held back.
struct RendererLog {
    // The counters are atomic because runner threads change them while the test thread may be
    // reading.
    std::atomic<int> frames{0};
    std::atomic<int> presents{0};
    std::atomic<int> resets{0};
    std::atomic<int> lostAnswers{0};  // isDeviceLost answers true this many more times
    std::atomic<bool> holdDraws{false};
    // One set() has to let every later wait through: holdDraws stays true, and the tests set the
    // event once for two or three held frames.
    plat::os::Event drawRelease{true, false};
    // -1 means that the renderer has not been deleted yet; its destructor copies the counters
    // here.
    int presentsAtDelete = -1;
    int framesAtDelete = -1;
    std::atomic<bool> closedDuringReset{false};
};

class FakeRenderer : public Ozra_render::IRender {
public:
    explicit FakeRenderer(RendererLog* log) : log_(log) {}
    ~FakeRenderer() override
    {
        // Freezes the counts at the moment of deletion, which shows whether queued frames were
        // finished first. The log must outlive the renderer.
        log_->presentsAtDelete = log_->presents;
        log_->framesAtDelete = log_->frames;
    }
    Ozra_render::RenderSettings* settings() override { return &settings_; }
    void shutdown() override {}
    void setOutputWindow(Ozra_render::IRenderWindow* w) override { output = w; }
    void setOutputTexture(Ozra_render::IRenderTexture*, int32_t) override {}
    void renderFrame(IRenderQueue*) override
    {
        // Waits before counting, so frames counts finished draws and a held one is not included.
        if (log_->holdDraws) log_->drawRelease.wait(plat::os::kInfinite);
        ++log_->frames;
    }
    bool present() override
    {
        ++log_->presents;
        return true;
    }
    Ozra_render::IRenderWindow* renderWindow(int32_t index) override { return index == 0 ? &window : nullptr; }
    Ozra_render::Material* createMaterial(const Ozra_render::MaterialDesc&) override { return nullptr; }
    Ozra_render::IRenderTexture* loadTexture(IFile*, uint32_t, uint32_t) override { return nullptr; }
    Ozra_render::IRenderTexture* createDynamicTexture(const Ozra_render::DynamicTextureDesc&) override { return nullptr; }
    Ozra_render::IRenderMesh* createMesh(const MeshCreateInfo&) override { return nullptr; }
    IRenderQueue* createRenderQueue() override { return new RenderQueue; }
    const uint8_t* defaultFlags() override { return nullptr; }
    bool isDeviceLost() override
    {
        // With lostAnswers at 2 the calls answer true, true, then false.
        if (log_->lostAnswers <= 0) return false;
        --log_->lostAnswers;
        return true;
    }
    bool resetDevice() override
    {
        RenderSystem& rs = renderSystem();
        auto* a = static_cast<RenderQueue*>(rs.renderQueueA);
        auto* b = static_cast<RenderQueue*>(rs.renderQueueB);
        // Never cleared again, so a single reset that finds both queues present and closed is
        // enough to set it.
        if (a && b && !a->isOpen() && !b->isOpen()) log_->closedDuringReset = true;
        ++log_->resets;
        return true;
    }

    OzraTest::FakeRenderWindow window{1280, 720};
    Ozra_render::IRenderWindow* output = nullptr;

private:
    RendererLog* log_;
    Ozra_render::RenderSettings settings_;
};

class RenderSystemTest : public ::testing::Test {
protected:
    // Static because the time source is a lambda without captures and cannot reach the fixture
    // object. The unit is microseconds: 100000 is a tenth of a second.
    static inline std::atomic<int64_t> now{0};

    void SetUp() override
    {
        now = 0;
        plat::os::setTimeSourceForTests([] { return now.load(); }, [](uint32_t) {});
        resetRenderSystemForTests();
        screenView(0).setVirtualSize(1280, 720);
        screenView(0).setAspectRange(16.0f / 9.0f, 16.0f / 9.0f);
    }
    void TearDown() override
    {
        // A test that ends early can leave renderFrame waiting without limit, so draws are
        // released before the reset shuts the renderer down.
        log.drawRelease.set();
        resetRenderSystemForTests();
        plat::os::setTimeSourceForTests(nullptr, nullptr);
    }

    // Bit 0x100 decides whether the runners are used: 0x102 draws through them, 0x002 on the
    // calling thread. The flags are set before the renderer is attached.
    FakeRenderer* attach(uint32_t flags = 0x102)
    {
        renderSystem().setFlags(flags);
        auto* fake = new FakeRenderer(&log);  // deleted by the shut-down
        attachRenderer(fake);
        return fake;
    }
    static int32_t freeQueues()
    {
        // The count may still change through work pending on the device runner, so it is read only
        // once that runner is idle.
        deviceRunner().waitIdle();
        return renderSystem().freeRenderQueues;
    }
    static void idle()
    {
        // Scene first: if scene work hands something on to the device runner, the second wait
        // still covers it, while the opposite order could miss it.
        sceneRunner().waitIdle();
        deviceRunner().waitIdle();
    }
    // The default 14 is 8 + 4 + 2; it contains the 4 that makes endFrame present.
    static void frame(uint32_t flags = 14)
    {
        beginFrame(&screenView(0), 1);
        endFrame(flags);
    }

    RendererLog log;
};

TEST_F(RenderSystemTest, StartValuesAndNoFrameTasksBeforeTheFirstFrame)
{
    RenderSystem& rs = renderSystem();
    EXPECT_EQ(rs.frameCounter, 80000);
    EXPECT_FLOAT_EQ(rs.frameDelta, 1.0f / 60.0f);
    // Has to be read before attach, which overwrites the flags word.
    EXPECT_EQ(rs.flags(), 0x206u);
    attach();
    EXPECT_FALSE(queueFrameTask([](void*) {}, nullptr, "early"));
    EXPECT_EQ(screenView(0).renderWindow(), rs.renderer->renderWindow(0));
}

TEST_F(RenderSystemTest, FirstFrameCreatesQueueBOpensBothAndTakesOne)
{
    attach();
    RenderSystem& rs = renderSystem();
    // Kept because beginFrame swaps A and B; afterwards this queue is the current one and is found
    // under renderQueueB.
    IRenderQueue* firstA = rs.renderQueueA;
    EXPECT_EQ(rs.freeRenderQueues, 1);
    EXPECT_FALSE(beginFrame(&screenView(0), 1));
    EXPECT_NE(rs.renderQueueB, nullptr);
    EXPECT_EQ(rs.currentRenderQueue, firstA);
    EXPECT_EQ(rs.renderQueueB, firstA);  // A and B swapped: the next frame starts from the other
    EXPECT_TRUE(static_cast<RenderQueue*>(rs.renderQueueA)->isOpen());
    EXPECT_TRUE(static_cast<RenderQueue*>(rs.renderQueueB)->isOpen());
    EXPECT_EQ(freeQueues(), 1);  // 2 once B was open, then 1 for this frame
    EXPECT_TRUE(multithreadedRenderingActive());
    int ran = 0;
    EXPECT_TRUE(queueFrameTask([](void* n) { ++*static_cast<int*>(n); }, &ran, "scene work"));
    endFrame(14);
    idle();
    EXPECT_EQ(ran, 1);
    EXPECT_EQ(log.frames, 1);
    EXPECT_EQ(log.presents, 1);
    // Once the frame is drawn its queue is returned, so both are free again.
    EXPECT_EQ(freeQueues(), 2);
}

TEST_F(RenderSystemTest, WithoutTheRunnersTheGameThreadDrawsAndPresentsItself)
{
    attach(0x002);
    frame();
    EXPECT_FALSE(multithreadedRenderingActive());
    EXPECT_FALSE(queueFrameTask([](void*) {}, nullptr, "scene work"));
    // Read without waiting for a runner: the frame is already drawn and presented when endFrame
    // returns.
    EXPECT_EQ(log.frames, 1);
    EXPECT_EQ(log.presents, 1);
    EXPECT_EQ(renderSystem().frameCounter, 80001);
    EXPECT_EQ(sceneRunner().pendingCount(), 0);
}

TEST_F(RenderSystemTest, ThirdBeginFrameWaitsUntilTheFirstFrameIsDrawn)
{
    attach();
    log.holdDraws = true;
    frame();
    frame();
    std::atomic<bool> began{false};
    // There are two queues and the held frames own both, so this beginFrame can only return after
    // a draw finishes and gives one back.
    std::thread third([&] {
        beginFrame(&screenView(0), 1);
        began = true;
    });
    // Gives the third thread time to get through if nothing were blocking it; without the pause
    // the check could pass merely because the thread had not started.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_FALSE(began);
    log.drawRelease.set();
    third.join();
    EXPECT_TRUE(began);
    endFrame(14);
    idle();
    EXPECT_EQ(log.frames, 3);
    EXPECT_EQ(log.presents, 3);
}

TEST_F(RenderSystemTest, EndFramePresentsWhenBitTwoIsSetAndKeepsTheStickyFlagUntilThen)
{
    attach();
    RenderSystem& rs = renderSystem();
    struct Case {
        uint32_t flags;
        int presents;
        uint8_t sticky;
    };
    int expected = 0;
    // Flags 1 set the sticky flag without presenting, and 0 leaves it set. Then 4 presents and
    // clears it. The last case, 5, has both bits, and presenting wins: the flag ends at 0.
    for (Case c : {Case{1, 0, 1}, Case{0, 0, 1}, Case{4, 1, 0}, Case{14, 1, 0}, Case{5, 1, 0}}) {
        SCOPED_TRACE(c.flags);
        int32_t counter = rs.frameCounter;
        frame(c.flags);
        idle();
        expected += c.presents;
        EXPECT_EQ(log.presents, expected);
        EXPECT_EQ(rs.frameFlags[1], c.sticky);
        EXPECT_EQ(rs.frameCounter, counter + c.presents);
    }
    // All five frames are drawn, though only three are presented.
    EXPECT_EQ(log.frames, 5);
}

TEST_F(RenderSystemTest, EndFrameWithoutAViewOrAFramePresentsNothingAndKeepsTime)
{
    attach();
    RenderSystem& rs = renderSystem();
    endFrame(4);  // no frame begun: no queue, no view
    beginFrame(nullptr, 1);
    endFrame(14);
    idle();
    EXPECT_EQ(log.presents, 0);
    EXPECT_EQ(rs.frameCounter, 80000);
    EXPECT_FLOAT_EQ(rs.accumulatedTime, 0.0f);
    // The viewless frame handed its queue back: two more frames do not block.
    frame();
    frame();
    idle();
    EXPECT_EQ(log.presents, 2);
}

TEST_F(RenderSystemTest, TimeScaleScalesTheFrameDelta)
{
    attach();
    RenderSystem& rs = renderSystem();
    frame();  // remembers the clock
    now += 100000;
    rs.timeScale = 0.5f;
    frame();
    // 100000 microseconds are 0.1 s, and the scale of 0.5 makes that 0.05. The next step is 40000
    // at scale 1, hence 0.04.
    EXPECT_FLOAT_EQ(rs.frameDelta, 0.05f);
    now += 40000;
    rs.timeScale = 1.0f;
    frame();
    EXPECT_FLOAT_EQ(rs.frameDelta, 0.04f);
    EXPECT_EQ(rs.frameCounter, 80003);
    // The first frame had no earlier clock reading and counts with the starting delta of 1/60.
    EXPECT_NEAR(rs.accumulatedTime, 1.0f / 60.0f + 0.05f + 0.04f, 1e-6f);
    idle();
}

TEST_F(RenderSystemTest, LostDeviceIsResetWithBothQueuesClosedAndThenReopened)
{
    attach();
    // One ordinary frame first, because queue B is only created by the first beginFrame and the
    // reset check needs both queues.
    frame();
    idle();
    log.lostAnswers = 2;  // lost, and still lost after the first reset
    frame();
    idle();
    // The device is asked again after each reset: lost, reset, still lost, reset, then fine. The
    // frame is still presented afterwards.
    EXPECT_EQ(log.resets, 2);
    EXPECT_TRUE(log.closedDuringReset);
    RenderSystem& rs = renderSystem();
    EXPECT_TRUE(static_cast<RenderQueue*>(rs.renderQueueA)->isOpen());
    EXPECT_TRUE(static_cast<RenderQueue*>(rs.renderQueueB)->isOpen());
    EXPECT_EQ(log.presents, 2);
}

TEST_F(RenderSystemTest, ShutDownDrainsQueuedFramesBeforeDeletingTheRenderer)
{
    attach();
    log.holdDraws = true;
    frame();
    frame();
    // stopRenderSystem blocks until the held frames are drawn, so the release has to come from
    // another thread.
    std::thread releaser([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        log.drawRelease.set();
    });
    stopRenderSystem();
    releaser.join();
    EXPECT_EQ(log.framesAtDelete, 2);
    EXPECT_EQ(log.presentsAtDelete, 2);
    EXPECT_EQ(renderSystem().renderer, nullptr);
    // The window belonged to the deleted renderer, so the view must not keep pointing at it.
    EXPECT_EQ(screenView(0).renderWindow(), nullptr);
}

TEST_F(RenderSystemTest, StartFillsTheRenderSettingsFromTheFlagsWord)
{
    plat::startPlatform(plat::Backends::Headless);
    plat::d3d::resetNullControls();
    struct Case {
        uint32_t flags;
        uint8_t vsync, bit1, bit2, windowed, preload;
    };
    // 0x103 has bits 0, 1 and 8 set; 0x30E has bits 1, 2, 3, 8 and 9. Between them every setting
    // except flagBit1 is seen both as 0 and as 1.
    for (Case c : {Case{0x103, 1, 1, 0, 1, 0}, Case{0x30E, 0, 1, 1, 0, 1}}) {
        SCOPED_TRACE(c.flags);
        renderSystem().setFlags(c.flags);
        RenderStartSettings start;
        start.firstWindow.width = 64;
        start.firstWindow.height = 36;
        start.renderMode = 0;
        startRenderSystem(start);
        ASSERT_NE(renderSystem().renderer, nullptr);
        const Ozra_render::RenderSettings& s = renderSettings();
        EXPECT_EQ(s.vsync, c.vsync);
        EXPECT_EQ(s.flagBit1, c.bit1);
        EXPECT_EQ(s.flagBit2, c.bit2);
        EXPECT_EQ(s.firstWindow.windowed, c.windowed);
        EXPECT_EQ(s.preloadShaders, c.preload);
        EXPECT_EQ(renderSystem().screenOrientation, 1);
        EXPECT_EQ(screenView(0).renderWindow(), renderSystem().renderer->renderWindow(0));
        // Only queue A exists until the first beginFrame.
        EXPECT_EQ(renderSystem().freeRenderQueues, 1);
        // Shuts this renderer down so that the next case starts without one.
        resetRenderSystemForTests();
    }
}

}  // namespace
