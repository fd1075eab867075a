// The runtime path (BRINGUP.runtime): the level module plays the level named by level_path, as
// the start-up's level-only path will, over the demo menu. Until the start-up sequence exists the
// program does its part here: the menu loaded with the front end's screens off, the cursor, the
// sub-modules, the stand-ins the game system takes (the demo's physical materials, the debug free
// camera's keyboard), then the level module's level loop. A sub-module of the program carries
// the bring-up's probes on the game system while the level module runs it, ends the run with
// "exit" after BRINGUP.steps level steps and plays BRINGUP.input a line a step.
#pragma once

namespace Tharrow {

// Plays the level; returns the program's exit status: 1 when the level did not load, else 0.
int runLevelPath();
// The bring-up module on the demo scene, with its report.
void runBringUpModule();
// The level-only path once start-up has built the front end: the level module plays the level
// named by level_path (BRINGUP.module: the bring-up module in its place), with the program's
// probes and reports; returns the exit status (1 when the level did not load).
int runLevelOnly();
// The menu path once start-up has built the front end: the main-menu module's run, with the
// developer end (BRINGUP.steps, the recorded input's end) and the report and screenshot after it.
void runMainMenuPath();
// Called once a frame's render queue is open, before the running modules draw into it: the
// bring-up's effects and the probes' part of the picture that goes before the level's.
void levelPathFrameBegun();

}  // namespace Tharrow
