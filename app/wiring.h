// The one place where the layers above the core are plugged into it.
#pragma once

namespace Tharrow {

// Fills the core's UpperLayers with the renderer, the frame scheduling and
// the game start-up sequence. Call once, before runApplication.
void wireLayers();
// The program's exit status after the game's run: 1 when the level did not load, else 0.
int exitStatus();

}  // namespace Tharrow
