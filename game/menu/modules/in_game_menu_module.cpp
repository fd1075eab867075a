/*
 * Opens the pause screen with a flag saying whether a lost controller caused the pause; a logoff
 * hides the screens, finishes the module and then climbs to the parent.
 */
#include "game/menu/modules/in_game_menu_module.h"

#include "game/menu/modules/popup_menu_functions.h"
#include "game/menu/screens/sub_module_2d.h"

namespace {

bool g_pausedByControllerLoss = false;  // main thread only

}  // namespace

bool pausedByControllerLoss() { return g_pausedByControllerLoss; }

// The flag keeps its value until the next call here; onStart() only reads it.
void setPausedByControllerLoss(bool paused) { g_pausedByControllerLoss = paused; }

void InGameMenuModule::onStart() { popupSend("in_game_menu", "Start", MenuArgs().addBool(pausedByControllerLoss())); }

void InGameMenuModule::logoff()
{
    if (SubModule2d* menu = SubModule2d::existing())
        menu->manager().hideScreens({"in_game_menu", "audio_options", "confirm_popup", "controllers_options", "credits",
                                     "display_options", "options", "controllers_help", "select_controller"});
    finish("RESUME");
    if (Module* up = parent()) up->logoff();
}
