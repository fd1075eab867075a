#include "app/bringup/bringup_menu.h"

#include <cstdio>
#include <memory>

#include "app/bridge_menu_sink.h"
#include "app/menu_input_queries.h"
#include "engine/core/loop/loading_frames.h"
#include "engine/core/loop/module.h"
#include "engine/core/startup/application.h"
#include "engine/core/startup/startup_config.h"
#include "game/menu/text/localisation_manager.h"
#include "game/menu/screens/sub_module_2d.h"
#include "game/player/input_menu_functions.h"
#include "game/player/keyboard_and_mouse_controller.h"
#include "game/player/new_input_sub_module.h"
#include "game/player/players_data.h"
#include "game/player/players_data_menu_functions.h"

namespace Tharrow {

namespace {

std::unique_ptr<LocalisationManager> g_localisation;
std::unique_ptr<BridgeMenuSink> g_menuSink;

}  // namespace

void startMenuBringUp()
{
    if (!Ozra::startupConfig().bringUpMenu) return;
    g_localisation = std::make_unique<LocalisationManager>();
    g_localisation->init("data/localisation");
    NewInputSubModule* input = NewInputSubModule::instance();
    // In a window the keyboard and mouse's cursor is the mouse pointer itself.
    if (auto* km = dynamic_cast<KeyboardAndMouseInstance*>(input->slotController(0));
        km && !Ozra::startupConfig().fullscreen)
        km->enableAbsoluteCursor();
    SubModule2d* bridge = SubModule2d::instance();
    bridge->setLocalisation(g_localisation.get());
    bridge->setInputQueries(menuInputQueries(*input));
    g_menuSink = std::make_unique<BridgeMenuSink>(bridge->manager());
    input->setMenuSink(g_menuSink.get());
    // The profile the menu scripts read and change, as the front end starts it.
    PlayersData::instance().resetToDefaults();
    bridge->manager().addGameFunctions(playersDataMenuFunctions());
    bridge->manager().addGameFunctions(inputMenuFunctions());
    const int frames = Ozra::presentFramesWhile([bridge] { bridge->loadNow(); });
    input->invokeUpdate();  // the pads already plugged in take their slots before the first step
    Ozra::registerSubModule(input);
    Ozra::registerSubModule(&PlayersData::instance());
    Ozra::registerSubModule(bridge);
    std::printf("tharrow: demo menu loaded\ntharrow: %d frames presented while the menu loaded\n", frames);
}

void stopMenuBringUp()
{
    if (!g_menuSink) return;
    // The sub-module outlives the menu: it stops talking to it first.
    NewInputSubModule::instance()->setMenuSink(nullptr);
    SubModule2d::instance(true);
    g_menuSink.reset();
    g_localisation.reset();
}

}  // namespace Tharrow
