/*
 * Hides the HUD, hands the calibration screen the joining player's two numbers, then turns game
 * input off.
 */
#include "game/menu/modules/calibration_module.h"

#include "game/menu/modules/popup_menu_functions.h"

void CalibrationModule::onStart()
{
    popupSend("hud", "ShowHud", MenuArgs().addBool(false));
    popupSend("calibration", "InGameStart", MenuArgs().addInt(joinPlayer_).addInt(joinIndex_));
    popupGameInput(false);
}
