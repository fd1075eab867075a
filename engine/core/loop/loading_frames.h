// Work done on a loader thread while the game thread keeps the main loop going: input
// pumped, the registered sub-modules stepped and drawn, frames presented.
#pragma once

#include <functional>

namespace Ozra {

// Runs work on a thread of its own and main-loop steps and frames on this thread until the
// work has returned; gives the number of frames presented meanwhile.
int presentFramesWhile(const std::function<void()>& work);

}  // namespace Ozra
