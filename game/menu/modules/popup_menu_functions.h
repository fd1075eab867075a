// The in-game popups' four game functions: "ChooseOption", "ChooseOptionAfterDeath",
// "FinishCalibration", "FinishTutorial"; and the two ways the popups reach the menu and the
// players' input.
#pragma once

#include <string>

#include "game/menu/screens/menu_manager.h"

MenuGameFunctions popupMenuFunctions();

// Sends a function to a screen of the menu; nothing without a menu or that screen.
void popupSend(const std::string& screen, const std::string& function, const MenuArgs& args = {});
// The screen of that name, or null (also without a menu).
T_Menu::ScreenComponent* popupScreen(const std::string& name);
// On: the players act through their in-game mapping; off: the input serves the menus.
void popupGameInput(bool on);
