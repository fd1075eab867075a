// The game window of the tests of the OpenGL device (shared with the test card tool).
#pragma once

#include "tools/testcard/game_window.h"

namespace ozra_test {

using GameWindowThread = Ozra::GameWindowThread;

}  // namespace ozra_test
