// Program entry: checks the game folder it runs in, starts the platform's back
// ends, wires the layers above the core and runs the program's life.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include <pthread.h>

#include "app/game_folder.h"
#include "app/program_end.h"
#include "app/wiring.h"
#include "engine/core/startup/application.h"
#include "engineslowlevel/corelib/common/log.h"
#include "engine/core/startup/upper_layers.h"
#include "platform/os/os.h"
#include "platform/platform.h"

namespace {

// SIGTERM and SIGINT end the program as its window's close does, on every back end: the run's
// end is said, a save being written is finished first, and the process exits with status 0.
// Both are blocked here, before any thread starts (threads inherit the mask), and one thread
// waits for them, where the ending may take locks and print.
void endOnTerminationSignals()
{
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGINT);
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    std::thread([set] {
        int signal = 0;
        while (sigwait(&set, &signal) != 0) {
        }
        Ozra::upperLayers().windowClosed();
        plat::os::exitProcess(0);
    }).detach();
}

}  // namespace

int main(int, char** argv)
{
    endOnTerminationSignals();
    // The engine's messages (files refused, settings replaced) go to standard error with the
    // program's other failures; standard output keeps what the program reports.
    Ozra::setDebugOutput(stderr);
    // Real back ends (SDL window, OpenGL device) unless OZRA_PLATFORM says "headless".
    plat::Backends backends = plat::Backends::Real;
    if (const char* env = std::getenv("OZRA_PLATFORM")) {
        std::string message;
        if (!plat::parseBackends(env, &backends, &message)) {
            std::fprintf(stderr, "tharrow: OZRA_PLATFORM: %s\n", message.c_str());
            return 1;
        }
    }
    // Run from anywhere but the game folder, the program would start and find nothing to draw with.
    if (!Tharrow::checkGameFolder()) return 1;
    if (!plat::startPlatform(backends)) return 1;
    Tharrow::wireLayers();
    int code = Ozra::runApplication(argv);
    if (code == 0) code = Tharrow::exitStatus();
    // The level-only path's end (the menu path and a closed window end the process inside).
    Tharrow::sayProgramEnd();
    plat::stopPlatform();
    return code;
}
