#include "game/menu/modules/menu_modul.h"

// Filled in with the front end's start.
MenuModul* MenuModul::instance()
{
    static MenuModul* module = new MenuModul();
    return module;
}

MenuModul::MenuModul() : Ozra::Module("MenuModul") {}

void MenuModul::load() {}
void MenuModul::onStart() {}
void MenuModul::update() {}
