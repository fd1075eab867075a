// Linked into every test executable: the environment the tests run in, set
// here so that ctest and a direct run of a test binary behave alike.
#include <cstdlib>

extern "C" {
// Sanitizer settings are read before main: they come from these hooks.
const char* __ubsan_default_options() { return "print_stacktrace=1:halt_on_error=1"; }
const char* __lsan_default_options() { return "suppressions=" OZRA_TESTS_DIR "/lsan.supp:print_suppressions=0"; }
}

namespace {

// Headless video and audio unless the caller chose otherwise.
struct TestEnvironment {
    TestEnvironment()
    {
        setenv("SDL_VIDEODRIVER", "offscreen", 0);
        setenv("SDL_AUDIODRIVER", "dummy", 0);
        setenv("OZRA_SOURCE_DIR", OZRA_SOURCE_DIR_PATH, 0);
    }
} environment;

}  // namespace
