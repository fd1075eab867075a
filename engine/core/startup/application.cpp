#include "engine/core/startup/application.h"

#include <cstdio>

#include "engine/core/loop/extreme_bg_loader.h"
#include "engine/core/input/low_entry.h"
#include "engine/core/input/screen_view.h"
#include "engine/core/startup/startup_config.h"
#include "platform/audio/audio.h"
#include "platform/os/os.h"
#include "platform/win/win.h"

namespace Ozra {

namespace {

// Ends the window thread's message loop and joins it.
void stopWindowThread()
{
    LowEntry& entry = lowEntry();
    entry.keepRunning = 0;
    if (plat::win::Window* window = mainWindow()) plat::win::postMessage(window, plat::win::WM_COMMAND, 0, -1);
    entry.join();
}

// The level-only path's shut-down, in order, once the window thread has ended.
// Static destructors then only free memory.
void shutDown(const ApplicationParts& parts)
{
    if (parts.stopRendering) parts.stopRendering();
    lowEntry().closeWindow();
    plat::win::shutdown();
    ExtremeBgLoader::instance().stop();
    plat::audio::shutdownXAudio2();
}

}  // namespace

int runApplication(const char* const* argv, const ApplicationParts& parts)
{
    setCommandLine(argv);
    screenView(0).setVirtualSize(1280, 720);

    StartupConfig config;
    if (!readStartupConfig(config)) return 1;
    if (parts.setRenderFlags) parts.setRenderFlags(config.renderFlags);
    setCursorShown(!config.fullscreen && config.showCursor);

    LowEntry& entry = lowEntry();
    if (!entry.start()) return 1;
    while (!entry.ready) {
        if (entry.hasEnded()) break;
        plat::os::sleepMs(1);
    }
    if (!entry.ready) {
        int code = entry.join();
        plat::win::shutdown();
        return code;
    }

    // Without a renderer nothing can be drawn: stop before any game code.
    if (parts.rendererReady && !parts.rendererReady()) {
        std::fprintf(stderr, "No renderer: the program stops\n");
        stopWindowThread();
        shutDown(parts);
        return 1;
    }

    plat::audio::initXAudio2();
    if (parts.gameMain) parts.gameMain();

    stopWindowThread();
    shutDown(parts);
    return 0;
}

}  // namespace Ozra
