#include "app/application.h"

#include <cstdio>

#include "app/bringup_module.h"
#include "engine/core/extreme_bg_loader.h"
#include "engine/core/input.h"
#include "engine/core/low_entry.h"
#include "engine/core/main_loop_hooks.h"
#include "engine/core/render_hooks.h"
#include "engine/core/screen_view.h"
#include "engine/core/startup_config.h"
#include "engine/render/render_system.h"
#include "platform/audio/audio.h"
#include "platform/os/os.h"
#include "platform/win/win.h"

namespace Tharrow {

namespace {

// The main loop's input pump and frame begin and end.
class FrameHooks : public Ozra::MainLoopHooks {
public:
    void pumpInput() override { Ozra::pumpInput(); }
    void beginFrame(int view, int mode) override { Ozra::beginFrame(&Ozra::screenView(view), mode); }
    void endFrame(int flags) override { Ozra::endFrame(uint32_t(flags)); }
};

uint32_t renderFlags() { return Ozra::renderSystem().flags; }

// Ends the window thread's message loop and joins it; its exit code.
int stopWindowThread()
{
    Ozra::LowEntry& entry = Ozra::lowEntry();
    entry.keepRunning = 0;
    if (plat::win::Window* window = Ozra::mainWindow())
        plat::win::postMessage(window, plat::win::WM_COMMAND, 0, -1);
    return entry.join();
}

// The level-only path's shut-down, in order: runners idle and stopped, render
// resources released, renderer deleted, window closed, background loader
// stopped, sound released. Static destructors then only free memory.
void shutDown()
{
    Ozra::stopRenderSystem();
    Ozra::lowEntry().closeWindow();
    plat::win::shutdown();
    Ozra::ExtremeBgLoader::instance().stop();
    plat::audio::shutdownXAudio2();
    Ozra::setMainLoopHooks(nullptr);
}

}  // namespace

int runApplication(const char* const* argv)
{
    Ozra::setCommandLine(argv);
    Ozra::screenView(0).setVirtualSize(1280, 720);

    Ozra::StartupConfig config;
    if (!Ozra::readStartupConfig(config)) return 1;
    Ozra::renderSystem().setFlags(config.renderFlags);
    Ozra::setCursorShown(!config.fullscreen && config.showCursor);
    Ozra::setRenderSystemHooks({&Ozra::startRenderSystem, &renderFlags});

    Ozra::LowEntry& entry = Ozra::lowEntry();
    if (!entry.start()) return 1;
    while (!entry.ready) {
        if (entry.hasEnded()) break;
        plat::os::sleepMs(1);
    }
    if (!entry.ready) return entry.join();

    // Without a renderer nothing can be drawn: stop before any game code.
    if (!Ozra_render::getRender()) {
        std::fprintf(stderr, "No renderer: the program stops\n");
        stopWindowThread();
        shutDown();
        return 1;
    }

    plat::audio::initXAudio2();

    // Stands in for the game start-up sequence: the level-only path on the bring-up module.
    Ozra::ExtremeBgLoader::instance().ensureStarted();
    Ozra::setWindowTitle(u"Tharrow The Video Game");
    FrameHooks hooks;
    Ozra::setMainLoopHooks(&hooks);
    {
        BringUpModule module(readBringUpSteps());
        module.loadNow();
        std::string result = module.run(false, false);
        std::printf("tharrow: bring-up module ran %d steps and drew %d frames (%s)\n", module.steps(),
                    module.frames(), result.c_str());
        module.unloadNow();
    }

    stopWindowThread();
    shutDown();
    return 0;
}

}  // namespace Tharrow
