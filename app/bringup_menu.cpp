/*
 * Starts and stops the demo menu when the startup settings ask for it. Starting creates the
 * localisation and the input module, hands both to the SubModule2d bridge, loads the menu while
 * frames are presented, and then registers the two modules with the loop. The bridge reads input
 * through a set of functions that convert pointer positions to menu units. Since it refers to both
 * objects held here, they must stay alive while it uses them.
 */
#include "app/bringup_menu.h"

#include <cstdio>
#include <memory>

#include "engine/core/input/low_entry.h"
#include "engine/core/loop/loading_frames.h"
#include "engine/core/loop/module.h"
#include "engine/core/startup/application.h"
#include "engine/core/startup/startup_config.h"
#include "game/menu/localisation_manager.h"
#include "game/menu/sub_module_2d.h"
#include "game/player/new_input_sub_module.h"

namespace Tharrow {

namespace {

// The menu's layout is 16:9: x runs over +-16/9, y over +-1, top to bottom.
constexpr float kMenuAspect = 16.0f / 9.0f;

// Maps 0 to 1 onto the menu's ranges, in place: (0, 0) becomes (-16/9, -1), (0.5, 0.5) becomes (0,
// 0) and (1, 1) becomes (16/9, 1).
void toMenuUnits(float& x, float& y)
{
    x = (x * 2.0f - 1.0f) * kMenuAspect;
    y = y * 2.0f - 1.0f;
}

// The cast between the two action lists relies on equal values. Only these three entries are
// compared, so a change elsewhere in either list must be matched by hand.
static_assert(int(MenuInputQueries::kDown) == int(NewInputSubModule::kMenuDown) &&
              int(MenuInputQueries::kLeft) == int(NewInputSubModule::kMenuLeft) &&
              int(MenuInputQueries::kAction3) == int(NewInputSubModule::kAction3));

std::unique_ptr<LocalisationManager> g_localisation;
std::unique_ptr<NewInputSubModule> g_input;

// The functions hold a reference to input, so it must outlive every copy of the result.
MenuInputQueries queriesOf(NewInputSubModule& input)
{
    MenuInputQueries q;
    q.player = [&input](MenuInputQueries::Action a) {
        return input.pressed(NewInputSubModule::Action(a));  // the two lists share their order
    };
    q.pointerClick = [&input](int& player, float& x, float& y) {
        // Without a click the function returns before the conversion, so the coordinates are not
        // converted.
        if (!input.pointerClick(player, x, y)) return false;
        toMenuUnits(x, y);
        return true;
    };
    q.anyPointerReleased = [&input] { return input.anyPointerReleased(); };
    q.pointerPosition = [&input](float& x, float& y) {
        input.pointerPosition(x, y);
        toMenuUnits(x, y);
    };
    q.forEachPlayerCursor = [&input](const std::function<void(float, float, int)>& visit) {
        input.forEachPlayerCursor([&](float x, float y, int player) {
            toMenuUnits(x, y);
            visit(x, y, player);
        });
    };
    q.windowActive = [] { return Ozra::isWindowActive(); };
    return q;
}

}  // namespace

void startMenuBringUp()
{
    if (!Ozra::startupConfig().bringUpMenu) return;
    g_localisation = std::make_unique<LocalisationManager>();
    g_localisation->init("data/localisation");
    g_input = std::make_unique<NewInputSubModule>();
    SubModule2d* bridge = SubModule2d::instance();
    bridge->setLocalisation(g_localisation.get());
    bridge->setInputQueries(queriesOf(*g_input));
    // The load runs inside the call, which returns how many frames were presented meanwhile. Both
    // modules are registered only after it.
    const int frames = Ozra::presentFramesWhile([bridge] { bridge->loadNow(); });
    Ozra::registerSubModule(g_input.get());
    Ozra::registerSubModule(bridge);
    std::printf("tharrow: demo menu loaded\ntharrow: %d frames presented while the menu loaded\n", frames);
}

void stopMenuBringUp()
{
    // g_input doubles as the sign that the menu was started, so a stop without a start, or a
    // second stop, does nothing.
    if (!g_input) return;
    // This comes before the resets because the bridge was given a raw pointer to the localisation
    // and functions that refer to the input.
    SubModule2d::instance(true);
    g_input.reset();
    g_localisation.reset();
}

}  // namespace Tharrow
