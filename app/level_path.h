// The program's two ways on from the front end the start-up built. The level-only path: the
// level module plays the level named by level_path (with BRINGUP.module the bring-up module on
// the demo scene in its place), with the debug free camera's keyboard the game system takes and a
// sub-module of the program that carries the bring-up's probes on the game system. The menu
// path: the main-menu module. Both end at the player's word or at the developer end: after
// BRINGUP.steps steps (the level's steps on the level path, the main loop's on the menu path), or
// without them at the end of the recorded input (BRINGUP.input, played a line a main-loop step,
// its waits held until met and its shots written), every running module finishes with "exit"; a
// wait that gives up ends the run so too, with status 1. A BRINGUP.input that cannot be read
// (said, naming it) starts no run: status 1. A level the menu runs gets what the level-only path
// gives its level.
#pragma once

namespace Tharrow {

// The level-only path once start-up has built the front end, with the program's probes and
// reports; returns the exit status (1 when the level did not load, its recorded input could not be
// read or a wait of it gave up, else 0).
int runLevelOnly();
// The menu path once start-up has built the front end: the main-menu module's run with the
// developer end, then the report (the controller slots and the menu's actions) and, with
// BRINGUP.screenshot, the last frame written; the streams are flushed.
void runMainMenuPath();
// The menu path's exit status: 1 when its recorded input could not be read, a wait of it gave up
// or the main menu could not run (its screen or script missing, or its script failed), else 0.
int menuPathStatus();
// Called once a frame's render queue is open, before the running modules draw into it: the
// bring-up's effects and the probes' part of the picture that goes before the level's.
void levelPathFrameBegun();

}  // namespace Tharrow
