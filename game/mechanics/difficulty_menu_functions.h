// The game's difficulty: one process-wide level (1 at start) that the menu sets and reads
// through "SetDifficultyLevel" and "GetDifficultyLevel", and that every level loaded takes.
#pragma once

#include <cstdint>

#include "game/menu/screens/menu_manager.h"

int32_t difficultyLevel();
void setDifficultyLevel(int32_t level);

// "SetDifficultyLevel" (component, level): with exactly two arguments, the second a number,
// stores it truncated toward zero (held at the int32 bounds); in every case the stored level
// then goes to the current game system, if any (which holds it to 1..4). Returns nothing.
// "GetDifficultyLevel" (): the current game system's difficulty as a number, or the stored
// level when no game system exists.
const MenuGameFunctions& difficultyMenuFunctions();
