// Linked into every test executable: the environment the tests run in, set
// here so that ctest and a direct run of a test binary behave alike.
#include <dlfcn.h>

#include <cstdlib>

#include "engine/render/pipeline/frame_renderer.h"

extern "C" {
// Sanitizer settings are read before main: they come from these hooks.
const char* __ubsan_default_options() { return "print_stacktrace=1:halt_on_error=1"; }
#ifdef OZRA_FULL_MALLOC_STACKS
// Binaries that mix sound through FAudio on SDL's audio thread: SDL is built
// without frame pointers, so only the full unwinder reaches the FAudio frames
// the leak suppressions name.
const char* __asan_default_options() { return "fast_unwind_on_malloc=0"; }
#endif
}

namespace {

// Headless video and audio unless the caller chose otherwise; the frame pipeline wired in.
struct TestEnvironment {
    TestEnvironment()
    {
        setenv("SDL_VIDEODRIVER", "offscreen", 0);
        setenv("SDL_AUDIODRIVER", "dummy", 0);
        setenv("OZRA_SOURCE_DIR", OZRA_SOURCE_DIR_PATH, 0);
        // The player's save and settings copy go to a folder of this run, never the user's own.
        char userData[] = "/tmp/ozra-test-user-data-XXXXXX";
        if (mkdtemp(userData)) setenv("XDG_DATA_HOME", userData, 1);
        // Renderers made by the tests draw their frames through the pipeline, as the program's do.
        Ozra_render::registerFramePipeline();
        // Mesa unloads its software driver with the last display, before the leak check at exit:
        // what the driver keeps for the whole process would then show as a leak of an unknown
        // module, which no suppression can name. Kept loaded, it is reported under its own name,
        // which lsan.supp suppresses.
        for (const char* driver : {"/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so", "/usr/lib/dri/swrast_dri.so"})
            if (dlopen(driver, RTLD_LAZY | RTLD_LOCAL | RTLD_NODELETE)) break;
    }
} environment;

}  // namespace
