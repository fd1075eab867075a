// The OpenGL renderer the frame benchmarks share: the window thread with the real render system
// at 1280 x 720 (offscreen without a display), started once for the process.
#pragma once

namespace ozra_bench {

// Starts it on first use; false when it cannot be started.
bool renderSystemUp();

}  // namespace ozra_bench
