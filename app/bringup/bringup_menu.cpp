#include "app/bringup/bringup_menu.h"

#include <cstdio>
#include <memory>

#include "app/menu_input_queries.h"
#include "engine/core/loop/loading_frames.h"
#include "engine/core/loop/module.h"
#include "engine/core/startup/application.h"
#include "engine/core/startup/startup_config.h"
#include "game/menu/text/localisation_manager.h"
#include "game/menu/screens/sub_module_2d.h"
#include "game/player/new_input_sub_module.h"
#include "game/player/players_data.h"
#include "game/player/players_data_menu_functions.h"

namespace Tharrow {

namespace {

std::unique_ptr<LocalisationManager> g_localisation;
std::unique_ptr<NewInputSubModule> g_input;

}  // namespace

void startMenuBringUp()
{
    if (!Ozra::startupConfig().bringUpMenu) return;
    g_localisation = std::make_unique<LocalisationManager>();
    g_localisation->init("data/localisation");
    g_input = std::make_unique<NewInputSubModule>();
    SubModule2d* bridge = SubModule2d::instance();
    bridge->setLocalisation(g_localisation.get());
    bridge->setInputQueries(menuInputQueries(*g_input));
    // The profile the menu scripts read and change, as the front end starts it.
    PlayersData::instance().resetToDefaults();
    bridge->manager().addGameFunctions(playersDataMenuFunctions());
    const int frames = Ozra::presentFramesWhile([bridge] { bridge->loadNow(); });
    Ozra::registerSubModule(g_input.get());
    Ozra::registerSubModule(&PlayersData::instance());
    Ozra::registerSubModule(bridge);
    std::printf("tharrow: demo menu loaded\ntharrow: %d frames presented while the menu loaded\n", frames);
}

void stopMenuBringUp()
{
    if (!g_input) return;
    SubModule2d::instance(true);
    g_input.reset();
    g_localisation.reset();
}

}  // namespace Tharrow
