// The demo menu over the bring-up module (BRINGUP.menu) or the level module: the localisation,
// the input sub-module, the profile and the game-to-menu bridge, registered as sub-modules of the
// run.
#pragma once

namespace Tharrow {

// With BRINGUP.menu on: makes the localisation on "data/localisation", the input
// sub-module and the bridge, loads the bridge on a loader thread and registers both
// (input first). Nothing otherwise.
void startMenuBringUp();
// The same whatever BRINGUP.menu says; inLevel: the front end's screens ("splash", "background"
// and the demo's "main") switched off, so that the level's screens show over the level.
void startDemoMenu(bool inLevel);
// At the end of each step of the bring-up module (stepsDone steps run): pad 1's A (the pad in
// slot 1) asks the input sub-module to vibrate slot 1 at 0.6 for 0.25 s.
void stepMenuBringUp(int stepsDone);
// Prints each controller slot (type name, device slot, cursor) and the menu's actions so far
// (what it asked that a slot answered, with the step); nothing without BRINGUP.menu.
void reportMenuBringUp();
// Destroys what startMenuBringUp made (after the run that used it).
void stopMenuBringUp();

}  // namespace Tharrow
