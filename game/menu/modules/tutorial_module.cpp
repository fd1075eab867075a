/*
 * Gives the screen to the tutorial page on start, with the HUD disabled and input serving the
 * menus; the page's "FinishTutorial" undoes this, while logoff ends the module itself and then
 * tells its parent.
 */
#include "game/menu/modules/tutorial_module.h"

#include "game/menu/modules/popup_menu_functions.h"
#include "game/menu/screens/lua_component.h"

void TutorialModule::onStart()
{
    T_Menu::ScreenComponent* tutorials = popupScreen("t_tutorials");
    if (tutorials) tutorials->setVisible(true);
    if (T_Menu::ScreenComponent* hud = popupScreen("hud")) hud->setEnabled(false);
    if (tutorials) tutorials->setEnabled(true);
    popupSend("system", "ShowCursor", MenuArgs().addBool(true));
    popupGameInput(false);
}

void TutorialModule::logoff()
{
    finish("logoff");
    popupSend("t_tutorials", "HideScreen");
    if (Module* up = parent()) up->logoff();
}
