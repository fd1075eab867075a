#include "engine/core/startup/application.h"

#include <cstdio>

#include "engine/core/loop/extreme_bg_loader.h"
#include "engine/core/input/low_entry.h"
#include "engine/core/input/screen_view.h"
#include "engine/core/startup/startup_config.h"
#include "engine/core/startup/upper_layers.h"
#include "platform/audio/audio.h"
#include "platform/os/os.h"
#include "platform/win/win.h"

namespace Ozra {

namespace {

// Read once by runApplication on the main thread, before the window thread starts.
StartupConfig g_config;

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
void shutDown()
{
    upperLayers().stopRendering();
    lowEntry().closeWindow();
    plat::win::shutdown();
    ExtremeBgLoader::instance().stop();
    upperLayers().joinGameWorkers();
    upperLayers().stopSoundSystem();
    plat::audio::shutdownXAudio2();
}

}  // namespace

const StartupConfig& startupConfig() { return g_config; }

int runApplication(const char* const* argv)
{
    setCommandLine(argv);
    screenView(0).setVirtualSize(1280, 720);

    g_config = StartupConfig{};
    if (!readStartupConfig(g_config)) return 1;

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
    if (!upperLayers().rendererReady()) {
        std::fprintf(stderr, "No renderer: the program stops\n");
        stopWindowThread();
        shutDown();
        return 1;
    }

    // The start-up sequence makes the sound system and decides the cursor.
    plat::audio::initXAudio2();
    upperLayers().gameMain();

    stopWindowThread();
    shutDown();
    return 0;
}

}  // namespace Ozra
