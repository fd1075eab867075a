// The program's life: configuration, the window thread, sound, the first
// module, and the ordered shut-down of the level-only path.
#pragma once

namespace Tharrow {

// Returns the window thread's exit code when it ended before it was ready,
// 1 when the configuration or the renderer is unusable, else 0.
int runApplication(const char* const* argv);

}  // namespace Tharrow
