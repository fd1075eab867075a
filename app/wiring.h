// The one place where the layers above the core are plugged into it.
#pragma once

namespace Tharrow {

// Fills the core's UpperLayers with the renderer, the frame scheduling and
// the game start-up (until that exists, the bring-up module). Call once,
// before runApplication.
void wireLayers();

}  // namespace Tharrow
