// The program's report on the menu the start-up built: which controller sits in each slot and
// what the menu asked that a slot answered, with the step it asked at.
#pragma once

#include "game/menu/screens/menu_input.h"
#include "game/player/new_input_sub_module.h"

namespace Tharrow {

// The menu's input queries on the input sub-module (which must outlive them), recording each
// action a slot answered for reportMenuBringUp.
MenuInputQueries reportedMenuQueries(NewInputSubModule& input);
// At the end of each step of the run (stepsDone steps run): the actions the menu asks for next
// are said with the next step; pad 1's A (the pad in slot 1) asks the input sub-module to vibrate
// slot 1 at 0.6 for 0.25 s.
void stepMenuBringUp(int stepsDone);
// Prints each controller slot (type name, device slot, cursor) and the menu's actions so far.
void reportMenuBringUp();
// Forgets the recorded actions and starts the steps again at 1.
void resetMenuBringUp();

}  // namespace Tharrow
