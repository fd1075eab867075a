// The program's life: configuration, the window thread and its ready wait,
// sound, the game start-up, and the ordered shut-down of the level-only path.
#pragma once

#include "engine/core/startup/startup_config.h"

namespace Ozra {

// Runs with the layers the entry wired (setUpperLayers). Returns the window
// thread's exit code when it ended before it was ready, 1 when the
// configuration or the renderer is unusable, else 0.
int runApplication(const char* const* argv);

// The start-up configuration as runApplication read it (defaults before).
const StartupConfig& startupConfig();

}  // namespace Ozra
