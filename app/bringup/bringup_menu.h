// The demo menu over the bring-up module (BRINGUP.menu): the localisation, the least
// input sub-module and the game-to-menu bridge, registered as sub-modules of the run.
#pragma once

namespace Tharrow {

// With BRINGUP.menu on: makes the localisation on "data/localisation", the input
// sub-module and the bridge, loads the bridge on a loader thread and registers both
// (input first). Nothing otherwise.
void startMenuBringUp();
// Destroys what startMenuBringUp made (after the run that used it).
void stopMenuBringUp();

}  // namespace Tharrow
