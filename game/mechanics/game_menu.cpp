/*
 * Asks for an existing sub module at each call, caching nothing.
 */
#include "game/mechanics/game_menu.h"

#include "game/menu/screens/sub_module_2d.h"

MenuManager* gameMenu()
{
    SubModule2d* menu = SubModule2d::existing();
    return menu ? &menu->manager() : nullptr;
}
