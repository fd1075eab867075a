/*
 * Runs the window thread against the null window backend and checks what it does to the window,
 * the render window, the cursor and the input queue. Most tests start the thread, inject messages,
 * call sync() so that the thread has handled them, then read the backend's state; stop() ends the
 * thread and hands back its exit code. The sizing, caption and close tests call windowProc
 * directly on the test's own thread instead. The render start is replaced by a stub that records
 * its settings in globals, which SetUp prepares before each test.
 */
#include "engine/core/input/low_entry.h"

#include <chrono>
#include <cstdio>
#include <thread>

#include "engine/core/startup/upper_layers.h"
#include "tests/support/input_fixture.h"

using namespace Ozra;
namespace pw = plat::win;

namespace {

// Atomic because the window thread increments it while the test thread reads it. startRender fills
// g_firstWindow before the increment, so a test that has seen the count rise can read the
// description.
std::atomic<int> g_renderStarts{0};
Ozra_render::RenderWindowDesc g_firstWindow;
OzraTest::FakeRenderWindow* g_renderWindow = nullptr;

void startRender(const RenderStartSettings& s)
{
    g_firstWindow = s.firstWindow;
    ++g_renderStarts;
    screenView(0).setRenderWindow(g_renderWindow);
}

// The window thread's render start, as the renderer layer would be wired.
struct RenderStartLayers : UpperLayers {
    void startRenderSystem(const RenderStartSettings& s) override { startRender(s); }
};

class LowEntryTest : public OzraTest::HeadlessInputTest {
protected:
    void SetUp() override
    {
        HeadlessInputTest::SetUp();
        setRenderFlags(0x102);
        g_renderStarts = 0;
        g_renderWindow = &renderWindow;
        // View 0 gets its render window back only when startRender runs, so g_renderWindow has to
        // be set before a test calls start().
        screenView(0).setRenderWindow(nullptr);
        setUpperLayers(&layers_);
    }

    void TearDown() override
    {
        // Some tests leave a run going, such as the second one in FullScreenStyleIsAPopup. The
        // thread has to end before the fixture's members go, since it uses layers_ and
        // renderWindow.
        if (lowEntry().isRunning()) stop();
        HeadlessInputTest::TearDown();
    }

    // Starts the window thread and waits until it is ready or has ended.
    void start()
    {
        ASSERT_TRUE(lowEntry().start());
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        // hasEnded() covers a start that fails, where ready stays unset. The loop also ends at the
        // deadline, so returning from here does not prove the window is ready and tests check that
        // themselves.
        while (!lowEntry().ready && !lowEntry().hasEnded() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }

    int stop()
    {
        // Cleared before the message is posted: the message gives a waiting loop something to wake
        // for, and the flag must already be 0 when it looks.
        lowEntry().keepRunning = 0;
        pw::postMessage(mainWindow(), pw::WM_COMMAND, 0, -1);
        int code = lowEntry().join();
        lowEntry().closeWindow();
        return code;
    }

    RenderStartLayers layers_;

    // Returns once the window thread has handled everything sent to it before,
    // and what that posted in turn (a second round behind the first).
    void sync()
    {
        for (int round = 0; round < 2; ++round) {
            plat::os::Event done;
            // The lambda captures nothing so that it converts to a plain function pointer; the
            // event travels as the argument.
            pw::null::injectCall([](void* e) { static_cast<plat::os::Event*>(e)->set(); }, &done);
            ASSERT_EQ(done.wait(10000), plat::os::WaitResult::Signaled);
        }
    }

    // Runs a call through the window thread's call queue and waits for it.
    void runQueuedCall()
    {
        plat::os::Event done;
        auto calls = windowThreadCalls();
        ASSERT_NE(calls, nullptr);
        ASSERT_TRUE(calls->queue([](uintptr_t e) { reinterpret_cast<plat::os::Event*>(e)->set(); },
                                 reinterpret_cast<uintptr_t>(&done)));
        ASSERT_EQ(done.wait(10000), plat::os::WaitResult::Signaled);
    }

    void sendToWindow(uint32_t message, uintptr_t wParam, intptr_t lParam)
    {
        pw::null::injectMessage(mainWindow(), message, wParam, lParam, true);
    }
};

}  // namespace

// The window (1280 x 720 inside an 8 x 31 frame) is centred on its screen, at the
// corner of a screen it fills or overflows, and at (50, 50) on an unknown screen.
TEST_F(LowEntryTest, WindowIsCentredOnItsScreen)
{
    struct Case {
        int screenW, screenH, x, y;
    };
    // The outer size is 1288 x 751. On 1920 x 1080 that gives (1920 - 1288) / 2 = 316 and (1080 -
    // 751) / 2 = 164.5, cut to 164. On 1280 x 720 the halves would be negative and are held at 0.
    const Case cases[] = {
        {1920, 1080, 316, 164}, {1288, 751, 0, 0}, {1280, 720, 0, 0}, {0, 0, 50, 50},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.screenW) + " x " + std::to_string(c.screenH));
        // Set anew in every round, before start(), because the window is placed when it is made
        // and the reset at the end of the round clears the backend.
        pw::null::setFrame(8, 31);
        pw::null::setScreen(c.screenW, c.screenH);
        lowEntry().resetForRun();
        start();
        ASSERT_TRUE(lowEntry().ready);
        pw::null::State st = pw::null::state();
        EXPECT_EQ(st.x, c.x);
        EXPECT_EQ(st.y, c.y);
        EXPECT_EQ(stop(), 0);
        pw::null::reset();
    }
}

TEST_F(LowEntryTest, OpensTheWindowAtTheViewSizeAndRunsQueuedCalls)
{
    pw::null::setFrame(8, 31);
    setWindowTitle(u"Tharrow The Video Game");
    start();
    ASSERT_TRUE(lowEntry().ready);
    pw::null::State st = pw::null::state();
    EXPECT_EQ(st.clientWidth, 1280);
    EXPECT_EQ(st.clientHeight, 720);
    EXPECT_EQ(st.style, 0x90CA0000u);
    EXPECT_EQ(st.x, 50);
    EXPECT_EQ(st.y, 50);
    EXPECT_TRUE(st.shown);
    EXPECT_EQ(st.title, "Tharrow The Video Game");
    EXPECT_EQ(g_renderStarts, 1);
    EXPECT_EQ(g_firstWindow.window, mainWindow());
    EXPECT_EQ(g_firstWindow.width, 1280);
    EXPECT_EQ(g_firstWindow.height, 720);

    // A queued call runs on the window thread once it is woken.
    static std::atomic<uint64_t> ranOn{0};
    windowThreadCalls()->queue([](uintptr_t) { ranOn = plat::os::currentThreadId(); }, 0);
    // This second call is queued behind the first, so once it has signalled, the first has run
    // too. That relies on calls running in the order they were queued.
    runQueuedCall();
    // 0 is the starting value, so this shows that the call ran at all; the next check shows that
    // it ran on another thread.
    EXPECT_NE(ranOn, 0u);
    EXPECT_NE(ranOn, plat::os::currentThreadId());

    // The title goes from UTF-16 to UTF-8: U+017B becomes C5 BB, and the surrogate pair of U+1F600
    // becomes the four bytes F0 9F 98 80.
    setWindowTitle(u"\u017b\u00f3\u0142w \U0001F600");
    EXPECT_EQ(pw::null::state().title, "\xC5\xBB\xC3\xB3\xC5\x82w \xF0\x9F\x98\x80");
    EXPECT_EQ(stop(), 0);
}

TEST_F(LowEntryTest, FullScreenStyleIsAPopup)
{
    setRenderFlags(0x10A);
    start();
    EXPECT_EQ(pw::null::state().style, 0x90000000u);
    // The style is chosen when the window is made, so the new flags show only after a stop, a
    // reset of the window layer and a second start.
    setRenderFlags(0x112);
    stop();
    resetWindowLayerForTests();
    start();
    // Differs from the fixed window's 0x90CA0000 by the bit 0x00040000, just as the flags 0x112
    // differ from 0x102 by the resizable bit 0x10.
    EXPECT_EQ(pw::null::state().style, 0x90CE0000u);
}

TEST_F(LowEntryTest, FailingToMakeTheWindowEndsTheThreadWithOne)
{
    for (bool failClass : {true, false}) {
        // Exactly one of the two failures is armed per round: first registering the class, then
        // creating the window.
        pw::null::failNextWindow(failClass, !failClass);
        resetWindowLayerForTests();
        start();
        EXPECT_FALSE(lowEntry().ready);
        EXPECT_EQ(lowEntry().join(), 1);
        // The render start comes after the window exists, so neither failure may reach it.
        EXPECT_EQ(g_renderStarts, 0);
    }
}

TEST_F(LowEntryTest, QuitMessageDoesNotEndTheLoop)
{
    start();
    // A usual message loop ends on WM_QUIT; this one ends only through keepRunning, as stop() does
    // it.
    pw::null::injectMessage(mainWindow(), pw::WM_QUIT, 0, 0);
    sync();
    EXPECT_TRUE(lowEntry().isRunning());
    EXPECT_EQ(stop(), 0);
}

TEST_F(LowEntryTest, SizeBeforeTheFirstDragResizesNothingButReachesInput)
{
    setRenderFlags(0x112);  // resizable
    start();
    sendToWindow(pw::WM_ACTIVATE, pw::WA_ACTIVE, 0);  // activation asks for a hidden cursor
    sync();
    ASSERT_TRUE(isWindowActive());
    ASSERT_EQ(cursorState().captured, 1);
    sendToWindow(pw::WM_SIZE, pw::SIZE_MINIMIZED, 0);
    sync();
    EXPECT_TRUE(isWindowMinimized());
    EXPECT_EQ(cursorState().captured, 0);  // the input layer saw it
    sendToWindow(pw::WM_SIZE, pw::SIZE_RESTORED, pw::makeLParam(1000, 1000));
    sync();
    EXPECT_FALSE(isWindowMinimized());
    // Captured again with no new request: the wish for a hidden cursor outlives the minimizing.
    EXPECT_EQ(cursorState().captured, 1);
    EXPECT_EQ(pw::null::state().setSizeCalls, 0);
    EXPECT_TRUE(renderWindow.sizes.empty());
    // The in-drag state holds from the start until the first WM_EXITSIZEMOVE, which is why the
    // 1000 x 1000 size above resized nothing.
    EXPECT_TRUE(isWindowInDrag());
}

TEST_F(LowEntryTest, DragOfAResizableWindowKeepsTheAspect)
{
    setRenderFlags(0x112);
    start();
    sendToWindow(pw::WM_ENTERSIZEMOVE, 0, 0);
    sync();
    EXPECT_EQ(lowEntry().resizing, 1);
    sendToWindow(pw::WM_SIZE, pw::SIZE_MINIMIZED, 0);
    sync();
    EXPECT_EQ(lowEntry().resizing, 1);  // minimizing does not end the resize
    sendToWindow(pw::WM_EXITSIZEMOVE, 0, 0);
    sync();
    EXPECT_EQ(lowEntry().resizing, 0);
    EXPECT_FALSE(isWindowInDrag());
    // Ending the drag reports the current client size once, even though no size changed during it.
    ASSERT_EQ(renderWindow.sizes.size(), 1u);
    EXPECT_EQ(renderWindow.sizes[0], std::make_pair(1280, 720));

    // Out of range: the window is resized to the constrained size, whose WM_SIZE reaches the render window.
    sendToWindow(pw::WM_SIZE, pw::SIZE_RESTORED, pw::makeLParam(1000, 1000));
    sync();
    EXPECT_EQ(pw::null::state().setSizeCalls, 1);
    ASSERT_EQ(renderWindow.sizes.size(), 2u);
    // The width is kept and the height follows at 16:9: 1000 * 9 / 16 = 562.5, rounded to 563. The
    // WM_SIZE that this causes already fits, so setSizeCalls stays at 1.
    EXPECT_EQ(renderWindow.sizes[1], std::make_pair(1000, 563));
}

TEST_F(LowEntryTest, DragOfAFixedWindowOnlyPausesTheGame)
{
    start();
    sendToWindow(pw::WM_ENTERSIZEMOVE, 0, 0);
    sync();
    EXPECT_EQ(lowEntry().resizing, 1);
    sendToWindow(pw::WM_EXITSIZEMOVE, 0, 0);
    sync();
    EXPECT_EQ(lowEntry().resizing, 0);
    // The same message that resizes the resizable window in the test above does nothing with the
    // flags 0x102 from SetUp.
    sendToWindow(pw::WM_SIZE, pw::SIZE_RESTORED, pw::makeLParam(1000, 1000));
    sync();
    EXPECT_EQ(pw::null::state().setSizeCalls, 0);
    EXPECT_TRUE(renderWindow.sizes.empty());
}

TEST_F(LowEntryTest, SizingConstrainsTheDraggedEdges)
{
    setRenderFlags(0x112);
    ASSERT_TRUE(pw::registerClass("render", &windowProc));
    pw::Window* w = pw::createWindow("render", "", 0, 0, 0, 1280, 720);
    // Dragging the bottom keeps the height, so the width becomes 1000 * 16 / 9 = 1778. The other
    // edges here keep the width and give a height of 563; with the top-left corner the bottom
    // stays put, so the top moves to 1000 - 563 = 437.
    struct Case {
        uintptr_t edge;
        pw::Rect expected;
    } cases[] = {
        {pw::WMSZ_BOTTOM, {0, 0, 1778, 1000}},
        {pw::WMSZ_LEFT, {0, 0, 1000, 563}},
        {pw::WMSZ_TOPLEFT, {0, 437, 1000, 1000}},
        {pw::WMSZ_BOTTOMRIGHT, {0, 0, 1000, 563}},
    };
    for (const Case& c : cases) {
        pw::Rect r{0, 0, 1000, 1000};
        // WM_SIZING carries a pointer to the proposed rectangle in lParam, and the procedure
        // corrects it in place.
        windowProc(w, pw::WM_SIZING, c.edge, reinterpret_cast<intptr_t>(&r));
        EXPECT_EQ(r.left, c.expected.left) << c.edge;
        EXPECT_EQ(r.top, c.expected.top) << c.edge;
        EXPECT_EQ(r.right, c.expected.right) << c.edge;
        EXPECT_EQ(r.bottom, c.expected.bottom) << c.edge;
    }
    setRenderFlags(0x102);
    pw::Rect r{0, 0, 1000, 1000};
    windowProc(w, pw::WM_SIZING, pw::WMSZ_BOTTOM, reinterpret_cast<intptr_t>(&r));
    // Without the resizable bit the rectangle is left alone; constrained, it would have been 1778.
    EXPECT_EQ(r.right, 1000);
}

TEST_F(LowEntryTest, LeftShiftSwallowsCaptionClicks)
{
    EXPECT_EQ(windowProc(nullptr, pw::WM_NCLBUTTONDOWN, 2, 0), 0);
    pw::null::setAsyncKey(pw::VK_LSHIFT, true);
    EXPECT_EQ(windowProc(nullptr, pw::WM_NCLBUTTONDOWN, 2, 0), 1);
}

TEST_F(LowEntryTest, DoubleClickBecomesDownAndUp)
{
    start();
    pw::null::injectMessage(mainWindow(), pw::WM_LBUTTONDBLCLK, 0, pw::makeLParam(10, 20));
    sync();
    // The window thread adds to this queue, so it is read under the lock. No pump has run, so both
    // events are still there.
    ScopedLock lock(inputLock());
    ASSERT_EQ(inputQueue().size(), 2u);
    EXPECT_EQ(inputQueue()[0].pointer.buttons, 1);
    EXPECT_EQ(inputQueue()[1].pointer.buttons, 0);
    EXPECT_EQ(inputQueue()[1].pointer.x, 10);
}

TEST_F(LowEntryTest, DeviceChangeDiscoversControllersOnTheWindowThread)
{
    start();
    // Attached after the start, so the device change message is what leads the window thread to
    // it. The sync below lets that finish before the pump takes the queued events.
    plat::input::null::attachJoystick(0x00099999);
    pw::postMessage(mainWindow(), pw::WM_DEVICECHANGE, pw::DBT_DEVNODES_CHANGED, 0);
    sync();
    pumpInput();
    EXPECT_EQ(deviceId(0), 2);
}

TEST_F(LowEntryTest, ActivationHidesTheCursorUnlessItStaysShown)
{
    setCursorShown(true);
    start();
    sendToWindow(pw::WM_ACTIVATE, pw::WA_ACTIVE, 0);
    sync();
    EXPECT_TRUE(isWindowActive());
    EXPECT_EQ(cursorState().captured, 0);
    EXPECT_EQ(pw::null::state().cursorShowCount, 0);
    setCursorShown(false);
    requestCursorVisible(false);
    sync();
    EXPECT_EQ(cursorState().captured, 1);
    // The system cursor is hidden while its show count is below 0. Each hide must be matched by
    // one show, so deactivation has to bring it back to exactly 0.
    EXPECT_EQ(pw::null::state().cursorShowCount, -1);
    sendToWindow(pw::WM_ACTIVATE, pw::WA_INACTIVE, 0);
    sync();
    EXPECT_FALSE(isWindowActive());
    EXPECT_EQ(cursorState().captured, 0);
    EXPECT_EQ(pw::null::state().cursorShowCount, 0);
}

TEST(LowEntryDeathTest, CloseEndsTheProcessAtOnce)
{
    // The threadsafe style runs the test binary anew for the child process instead of only
    // forking, which matters where other threads may exist.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(windowProc(nullptr, pw::WM_CLOSE, 0, 0), ::testing::ExitedWithCode(0), "");
}

// The layers above hear of the close first (the program says its last line there).
TEST(LowEntryDeathTest, CloseTellsTheLayersAboveBeforeTheEnd)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    struct Layers : UpperLayers {
        // Written to stderr because that is the stream the death test compares with its pattern.
        void windowClosed() override { std::fputs("layers told\n", stderr); }
    };
    // The block runs in the child process, so the layers set there do not touch the parent. The
    // pattern is anchored at both ends: the line has to come once, with nothing around it.
    EXPECT_EXIT(
        {
            static Layers layers;
            setUpperLayers(&layers);
            windowProc(nullptr, pw::WM_CLOSE, 0, 0);
        },
        ::testing::ExitedWithCode(0), "^layers told\n$");
}
