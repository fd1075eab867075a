// The input sub-module's functions in the menu's Lua state ("StartCalibration" ...
// "IsMainPlayer"). Each acts on NewInputSubModule::instance, checks its arguments' types (slot
// numbers finite, truncated toward zero and held at the int32 bounds) and, on a wrong call, does
// nothing; the getters then answer as for a free slot ({x = 0, y = 0}, false). None raises a
// script error.
#pragma once

#include "game/player/players_data_menu_functions.h"

// The 8 functions by name, for the program to hand to the menu.
const PlayerMenuFunctions& inputMenuFunctions();
