// The program's last line on standard output, said once whichever way the run ends: the level
// alone returning, the menu's "Quit" (or its developer end) or the window closed.
//   tharrow: <steps> steps, <frames> frames, <n> levels finished, profile <path>: <outcome>
// steps: the main loops' fixed steps; frames: the frames presented (the loading screen's with
// them); levels finished: those entered into the profile; outcome: "loaded", "saved" or
// "not saved: <why>", as the save utility last stood.
#pragma once

#include <cstdint>
#include <string>

namespace Tharrow {

std::string programEndLine(int64_t steps, int64_t frames, int levelsFinished, const std::string& profilePath,
                           const std::string& outcome);

// The game start-up sequence began: from here on the run's end is said (once).
void programStarted();
// One more frame presented.
void countPresentedFrame();
// Prints the line and flushes, the first time it is called after programStarted; safe from any
// thread.
void sayProgramEnd();

}  // namespace Tharrow
