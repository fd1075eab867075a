/*
 * Carries the answer a player gives on a popup screen from Lua back to the module waiting for it.
 * popupMenuFunctions hands the menu a table of names and C functions. Where a popup changed the
 * HUD, cursor or input, its function puts them back for play, and each function calls finish on
 * its module's singleton. The exported helpers look the menu or input up afresh on each call and
 * do nothing when there is none.
 */
#include "game/menu/modules/popup_menu_functions.h"

#include <lua.hpp>

#include "game/menu/modules/calibration_module.h"
#include "game/menu/modules/death_popup_module.h"
#include "game/menu/modules/front_end_links.h"
#include "game/menu/modules/in_game_menu_module.h"
#include "game/menu/modules/tutorial_module.h"
#include "game/menu/screens/lua_component.h"
#include "game/menu/screens/sub_module_2d.h"

void popupSend(const std::string& screen, const std::string& function, const MenuArgs& args)
{
    if (SubModule2d* menu = SubModule2d::existing()) menu->manager().sendToComponent(screen, function, args);
}

T_Menu::ScreenComponent* popupScreen(const std::string& name)
{
    SubModule2d* menu = SubModule2d::existing();
    return menu ? menu->manager().getScreen(name) : nullptr;
}

void popupGameInput(bool on)
{
    if (FrontEndInput* input = frontEndInput()) input->setGameInput(on);
}

namespace {

MenuArgs boolArg(bool value) { return MenuArgs().addBool(value); }

// The option text of argument 1, popped after reading; a number reads as its text, anything
// else (nothing passed, too) as the empty text.
std::string takeOption(lua_State* L)
{
    std::string option;
    if (lua_type(L, 1) == LUA_TSTRING || lua_type(L, 1) == LUA_TNUMBER) {
        size_t length = 0;
        const char* text = lua_tolstring(L, 1, &length);
        // Copied before the pop, because Lua keeps the text alive only while the value is
        // reachable. Passing the length keeps text after a zero byte.
        option.assign(text, length);
    }
    // A call without arguments leaves an empty stack, which must not be popped.
    if (lua_gettop(L) > 0) lua_pop(L, 1);
    return option;
}

int chooseOption(lua_State* L)
{
    InGameMenuModule::instance()->finish(takeOption(L));
    return 0;
}

// "MENU" leaves the view as the popup set it: the level goes back to the main menu.
int chooseOptionAfterDeath(lua_State* L)
{
    const std::string option = takeOption(L);
    // Any other text, the empty one included, means play goes on.
    if (option != "MENU") {
        popupSend("hud", "RestoreHudAfterHide");
        popupSend("system", "ShowCursor", boolArg(false));
        popupSend("subtitles", "ShowSub", boolArg(true));
        popupGameInput(true);
    }
    DeathPopupModule::instance()->finish(option);
    return 0;
}

// Reverses what TutorialModule::onStart set up. Each screen is looked up by itself, so a missing
// one does not keep the module from finishing.
int finishTutorial(lua_State*)
{
    if (T_Menu::ScreenComponent* tutorials = popupScreen("t_tutorials")) {
        tutorials->setVisible(false);
        tutorials->setEnabled(false);
    }
    if (T_Menu::ScreenComponent* hud = popupScreen("hud")) hud->setEnabled(true);
    popupSend("system", "ShowCursor", boolArg(false));
    popupGameInput(true);
    TutorialModule::instance()->finish("");
    return 0;
}

int finishCalibration(lua_State*)
{
    popupSend("hud", "RestoreHudAfterHide");
    // The module finishes before the game input is switched back on, the reverse of the order in
    // the death and tutorial functions.
    CalibrationModule::instance()->finish("");
    popupGameInput(true);
    return 0;
}

}  // namespace

MenuGameFunctions popupMenuFunctions()
{
    return {{"ChooseOption", &chooseOption},
            {"ChooseOptionAfterDeath", &chooseOptionAfterDeath},
            {"FinishCalibration", &finishCalibration},
            {"FinishTutorial", &finishTutorial}};
}
