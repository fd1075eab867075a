// The in-game popups' four game functions: "ChooseOption", "ChooseOptionAfterDeath",
// "FinishCalibration", "FinishTutorial".
#pragma once

#include "game/menu/screens/menu_manager.h"

MenuGameFunctions popupMenuFunctions();
