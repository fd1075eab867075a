// The recorded input the program's tests of aiming and shooting play: the bundled playthrough's
// opening, four clicks at the enemy of the spawn point e1 while the rail carries the view past it
// (the fourth fells it), through the shot of its points on the HUD. Lines are main-loop steps;
// the pointer's positions are layout pixels of 1280 x 720.
#pragma once

#include <string>

#include "tests/support/level_files.h"

namespace enemy_aim {

inline std::string recordedInput()
{
    return ozra_test::inputThrough(ozra_test::demoLevelFile("playthrough_level.input"), "shot playthrough_hit.png");
}

}  // namespace enemy_aim
