#include "app/bringup/bringup_menu.h"

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "app/menu_input_queries.h"
#include "engine/core/input/low_entry.h"
#include "engine/core/loop/loading_frames.h"
#include "engine/core/loop/module.h"
#include "engine/core/startup/application.h"
#include "engine/core/startup/startup_config.h"
#include "game/mechanics/bridge_menu_sink.h"
#include "game/mechanics/difficulty_menu_functions.h"
#include "game/mechanics/hud/basic_mech.h"
#include "game/menu/text/localisation_manager.h"
#include "game/menu/screens/sub_module_2d.h"
#include "game/player/avatar/avatar_mechanic.h"
#include "game/player/info_notifier.h"
#include "game/player/input_menu_functions.h"
#include "game/player/keyboard_and_mouse_controller.h"
#include "game/player/new_input_sub_module.h"
#include "game/player/players_data.h"
#include "game/player/players_data_menu_functions.h"

namespace Tharrow {

namespace {

std::unique_ptr<LocalisationManager> g_localisation;
std::unique_ptr<BridgeMenuSink> g_menuSink;

// The menu's questions that found a slot, with the step that asked, for the report at the end.
struct MenuAction {
    int step = 0;
    MenuInputQueries::Action action = MenuInputQueries::kDown;
    int slot = 0;
};
std::vector<MenuAction> g_menuActions;
int g_menuStep = 1;  // the step whose sub-modules run next

const char* actionName(MenuInputQueries::Action action)
{
    static const char* const kNames[MenuInputQueries::kActionCount] = {
        "down", "up", "right", "left", "accept", "back", "action1", "action2", "action3"};
    return action >= 0 && action < MenuInputQueries::kActionCount ? kNames[action] : "?";
}

}  // namespace

void startMenuBringUp()
{
    if (Ozra::startupConfig().bringUpMenu) startDemoMenu(false);
}

void startDemoMenu(bool inLevel)
{
    g_localisation = std::make_unique<LocalisationManager>();
    g_localisation->init("data/localisation");
    NewInputSubModule* input = NewInputSubModule::instance();
    // In a window that shows the system cursor the keyboard and mouse's cursor is the mouse
    // pointer itself; else the pointer is hidden.
    const bool cursorShown = !Ozra::startupConfig().fullscreen && Ozra::startupConfig().showCursor;
    Ozra::setCursorShown(cursorShown);
    if (auto* km = dynamic_cast<KeyboardAndMouseInstance*>(input->slotController(0)); km && cursorShown)
        km->enableAbsoluteCursor();
    if (!cursorShown) Ozra::requestCursorVisible(false);
    SubModule2d* bridge = SubModule2d::instance();
    bridge->setLocalisation(g_localisation.get());
    MenuInputQueries queries = menuInputQueries(*input);
    queries.player = [ask = queries.player](MenuInputQueries::Action action) {
        const int slot = ask(action);
        if (slot >= 0) g_menuActions.push_back({g_menuStep, action, slot});
        return slot;
    };
    bridge->setInputQueries(queries);
    g_menuSink = std::make_unique<BridgeMenuSink>(bridge->manager());
    input->setMenuSink(g_menuSink.get());
    // The checkpoint and saving notices go to the "system" screen.
    InfoNotifier::instance().setMenuSink(g_menuSink.get());
    PlayersData::instance().setMenuSink(g_menuSink.get());
    AvatarMechanic::setMenuSink(g_menuSink.get());
    // The profile the menu scripts read and change, as the front end starts it.
    PlayersData::instance().resetToDefaults();
    bridge->manager().addGameFunctions(playersDataMenuFunctions());
    bridge->manager().addGameFunctions(inputMenuFunctions());
    bridge->manager().addGameFunctions(difficultyMenuFunctions());
    // "AddScore", "ProposeAchievement" and "GetAchievementThreshold" on the level's score mechanic.
    bridge->manager().addGameFunctions(BasicMech::menuFunctions());
    const int frames = Ozra::presentFramesWhile([bridge] { bridge->loadNow(); });
    // In a level the front end's screens are off: the level's own screens show over it.
    if (inLevel) bridge->manager().hideScreens({"splash", "background", "main"});
    input->invokeUpdate();  // the pads already plugged in take their slots before the first step
    Ozra::registerSubModule(input);
    Ozra::registerSubModule(&PlayersData::instance());
    Ozra::registerSubModule(bridge);
    std::printf("tharrow: demo menu loaded\ntharrow: %d frames presented while the menu loaded\n", frames);
}

void stepMenuBringUp(int stepsDone)
{
    if (!g_menuSink) return;
    g_menuStep = stepsDone + 1;
    // Pad 1 (the first pad plugged in, slot 1): its A asks for a short vibration.
    NewInputSubModule* input = NewInputSubModule::instance();
    ControllerInstance* pad = input->slotController(1);
    if (pad && pad->typeId == 1 && pad->acceptPressed()) input->vibrate(1, 0.6f, 0.25f);
}

void reportMenuBringUp()
{
    if (!g_menuSink) return;
    const NewInputSubModule* input = NewInputSubModule::instance();
    for (int slot = 0; slot < NewInputSubModule::kSlots; ++slot) {
        const ControllerInstance* c = input->slotController(slot);
        if (!c) continue;
        std::printf("tharrow: slot %d: %s, device slot %d, cursor %.3f %.3f\n", slot,
                    input->controllerName(slot).c_str(), int(c->deviceSlot), c->cursor.x, c->cursor.y);
    }
    std::string line = "tharrow: menu actions:";
    for (std::size_t i = 0; i < g_menuActions.size(); ++i) {
        const MenuAction& a = g_menuActions[i];
        line += (i ? ", " : " ") + std::string(actionName(a.action)) + " by slot " + std::to_string(a.slot) +
                " at step " + std::to_string(a.step);
    }
    if (g_menuActions.empty()) line += " none";
    std::printf("%s\n", line.c_str());
}

void stopMenuBringUp()
{
    if (!g_menuSink) return;
    // The sub-module outlives the menu: it stops talking to it first.
    NewInputSubModule::instance()->setMenuSink(nullptr);
    InfoNotifier::instance().setMenuSink(nullptr);
    PlayersData::instance().setMenuSink(nullptr);
    AvatarMechanic::setMenuSink(nullptr);
    SubModule2d::instance(true);
    g_menuSink.reset();
    g_localisation.reset();
    g_menuActions.clear();
    g_menuStep = 1;
}

}  // namespace Tharrow
