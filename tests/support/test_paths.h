// Where a test binary's build keeps what its tests read: the game folder, the tests' and the
// project's sources, the build folder. Every test source sees these through the macros
// OZRA_GAME_DIR, OZRA_TESTS_DIR, OZRA_SOURCE_DIR_PATH, OZRA_BUILD_DIR and OZRA_BUNDLED_DATA_DIR;
// the build writes their values into one small source of each test binary, so that no other
// source's compile line names a folder of this checkout (a compiler cache then serves any clone).
#pragma once

namespace ozra_test_paths {

// Constant-initialised, so a test source's own static values may read them.
extern const char* const gameDir;
extern const char* const testsDir;
extern const char* const sourceDir;
extern const char* const buildDir;
extern const char* const bundledDataDir;

}  // namespace ozra_test_paths
