#include "game/menu/modules/menu_modul.h"

#include "engine/sound/sound_manager.h"
#include "game/menu/screens/sub_module_2d.h"

MenuModul* MenuModul::instance()
{
    static MenuModul* module = new MenuModul();
    return module;
}

MenuModul::MenuModul() : Ozra::Module("MenuModul") {}

void MenuModul::load() { SubModule2d::instance()->loadScreenImages("splash"); }

void MenuModul::unload()
{
    if (SubModule2d* bridge = SubModule2d::existing()) bridge->releaseScreenImages("splash");
    Ozra::Module::unload();
}

void MenuModul::onStart() { loadingFinishedSent_ = false; }

void MenuModul::update()
{
    if (loadingFinishedSent_) return;
    loadingFinishedSent_ = true;
    SubModule2d::instance()->manager().sendToComponent("splash", "LoadingFinished", {});
}

void MenuModul::draw()
{
    if (SubModule2d* bridge = SubModule2d::existing())
        if (Ozra::SoundManager* sounds = bridge->soundManager()) sounds->update();
}

MenuGameFunctions mainMenuFunctions() { return {}; }
