/*
 * Replaces the play view with the death screen, a cursor and menu input; a logoff finishes this
 * module first and only then goes on to the parent.
 */
#include "game/menu/modules/death_popup_module.h"

#include "game/menu/modules/popup_menu_functions.h"

void DeathPopupModule::onStart()
{
    popupSend("hud", "ShowHud", MenuArgs().addBool(false));
    popupSend("system", "ShowCursor", MenuArgs().addBool(true));
    popupSend("subtitles", "ShowSub", MenuArgs().addBool(false));
    popupGameInput(false);
    popupSend("death_popup", "Start");
}

void DeathPopupModule::logoff()
{
    finish("logoff");
    popupSend("death_popup", "HideScreen");
    if (Module* up = parent()) up->logoff();
}
