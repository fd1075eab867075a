// The frame renderer behind the program's own window thread on the SDL back end (SDL's
// offscreen driver under ctest): the render system started by the window thread as the program
// starts it, frames handed to its runners, and the window's minimise and restore arriving as
// SDL's window events. Recorded input has no words for them, so the program itself cannot be
// driven there; this is the whole path below its main loop.
#include <SDL.h>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include "engine/core/input/low_entry.h"
#include "engine/core/input/screen_view.h"
#include "engine/core/startup/upper_layers.h"
#include "engine/render/pipeline/frame_renderer.h"
#include "engine/render/render_system.h"
#include "platform/platform.h"
#include "platform/win/win.h"
#include "tests/support/log_capture.h"

using namespace Ozra;
namespace pw = plat::win;

namespace {

// The window thread starts the frame pipeline and the render system, as the program's wiring does.
struct PipelineLayers : UpperLayers {
    void startRenderSystem(const RenderStartSettings& settings) override
    {
        Ozra_render::registerFramePipeline();
        Ozra::startRenderSystem(settings);
    }
};

// Waits up to 10 s for the condition.
bool waitFor(const std::function<bool()>& done)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// What frames said, less the notes of the programs this test has no database for.
std::string saidBesidesMissingPrograms(const std::string& said)
{
    std::string out;
    for (size_t at = 0; at < said.size();) {
        const size_t end = std::min(said.find('\n', at), said.size());
        const std::string line = said.substr(at, end - at);
        if (line.rfind("Pass binding: no program", 0) != 0 && line.rfind("shader database ", 0) != 0 &&
            line.find("shaders.cache") == std::string::npos)
            out += line + "\n";
        at = end + 1;
    }
    return out;
}

class FrameRendererWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(plat::startPlatform(plat::Backends::Real));
        resetWindowLayerForTests();
        resetRenderSystemForTests();
        renderSystem().setFlags(0x102);  // the task runners on
        screenView(0).setVirtualSize(320, 180);
        setUpperLayers(&layers_);
        lowEntry().resetForRun();
        ASSERT_TRUE(lowEntry().start());
        ASSERT_TRUE(waitFor([] { return lowEntry().ready || lowEntry().hasEnded(); }));
        ASSERT_TRUE(lowEntry().ready);
        ASSERT_NE(renderSystem().renderer, nullptr);
        window_ = static_cast<SDL_Window*>(pw::nativeWindow(mainWindow()));
        ASSERT_NE(window_, nullptr);
    }
    void TearDown() override
    {
        resetRenderSystemForTests();
        if (lowEntry().isRunning()) {
            lowEntry().keepRunning = 0;
            pw::postMessage(mainWindow(), pw::WM_COMMAND, 0, -1);
            EXPECT_EQ(lowEntry().join(), 0);
        }
        lowEntry().closeWindow();
        pw::shutdown();
        plat::stopPlatform();
        plat::startPlatform(plat::Backends::Headless);
        screenView(0).setRenderWindow(nullptr);
        setUpperLayers(nullptr);
        resetWindowLayerForTests();
    }

    // SDL's window event, as the system's window manager would send it.
    void windowEvent(uint8_t event)
    {
        SDL_Event e{};
        e.type = SDL_WINDOWEVENT;
        e.window.windowID = SDL_GetWindowID(window_);
        e.window.event = event;
        ASSERT_EQ(SDL_PushEvent(&e), 1);
    }
    // One frame of the program's loop, drawn and presented by the runners.
    std::string frame()
    {
        return test_support::logged([] {
            beginFrame(&screenView(0), 1);
            endFrame(14);
            sceneRunner().waitIdle();
            deviceRunner().waitIdle();
        });
    }

    PipelineLayers layers_;
    SDL_Window* window_ = nullptr;
};

// A minimised main window skips its frames with one message, however many frames it stays
// minimised; restored, it draws again without a word.
TEST_F(FrameRendererWindowTest, AMinimisedWindowSkipsItsFramesWithOneMessageAndDrawsOnRestore)
{
    const std::string skipped = "Frame renderer: frame skipped (the output window is minimised)";
    Ozra_render::FrameRenderer& renderer = *Ozra_render::pipelineFrameRenderer();
    frame();
    EXPECT_FALSE(renderer.frameSkipped());

    windowEvent(SDL_WINDOWEVENT_MINIMIZED);
    ASSERT_TRUE(waitFor([] { return isWindowMinimized(); }));
    std::string said;
    for (int i = 0; i < 5; ++i) said += frame();
    EXPECT_NE(said.find(skipped), std::string::npos) << said;
    EXPECT_EQ(said.find(skipped), said.rfind(skipped)) << said;
    EXPECT_TRUE(renderer.frameSkipped());

    windowEvent(SDL_WINDOWEVENT_RESTORED);
    ASSERT_TRUE(waitFor([] { return !isWindowMinimized(); }));
    said.clear();
    for (int i = 0; i < 3; ++i) said += frame();
    EXPECT_EQ(saidBesidesMissingPrograms(said), "");
    EXPECT_FALSE(renderer.frameSkipped());
}

}  // namespace
