// The menu's input queries answered by the input sub-module (the program and menurun
// wire the bridge with the same ones).
#pragma once

#include "game/menu/screens/menu_input.h"
#include "game/player/new_input_sub_module.h"

namespace Tharrow {

// Queries reading the input sub-module, which must outlive them. Pointer positions are the
// main view's normalised coordinates, the menu's units (y -1 at the top to +1 at the bottom,
// x over the picture's width-to-height ratio either side of the centre).
MenuInputQueries menuInputQueries(NewInputSubModule& input);

}  // namespace Tharrow
