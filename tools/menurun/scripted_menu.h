// The whole menu of a folder with its scripts, stepped with input read from a file (the "splash"
// is told "LoadingFinished" first, as the game tells it once loaded):
// per step the events scripts ran and the signals they sent, in order, then the focused
// components; at the end every visible screen's tree.
#pragma once

#include <string>

namespace menurun {

// Input file: a recorded input file (engine/core/input/recorded_input.h): one line per step, key
// names, "press", "release" and "move X Y" (pointer at layout pixels of 1280 x 720); "#" starts
// a comment; unknown words are said on standard error and left out. Each step's input reaches the window as the system's events (a key listed on consecutive
// lines is held; the left button is down from press to release), goes through the window
// thread and the input pump, and the bridge asks the input sub-module for it.
// png, when not empty, receives the last frame (width x height). firstScreen, when not empty, is
// shown before the first step. Each step also runs the highscore sub-module, whose results reach
// the "hall_of_fame" as in the program. Returns the exit code.
int runScriptedMenu(const std::string& menuFolder, int steps, const std::string& inputFile, const std::string& png,
                    int width, int height, const std::string& firstScreen = "");

}  // namespace menurun
