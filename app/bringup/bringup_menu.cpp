/*
 * Records which controller slot answered the menu's questions and prints that record with the
 * state of the slots. The wrapped queries append to a list shared by the whole file, stamped with
 * a step number that stepMenuBringUp moves on at the end of each step. The list grows until
 * resetMenuBringUp empties it, so a new run needs that call to start clean.
 */
#include "app/bringup/bringup_menu.h"

#include <cstdio>
#include <string>
#include <vector>

#include "app/menu_input_queries.h"
#include "game/player/controller_instance.h"

namespace Tharrow {

namespace {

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
    // The names stand in the order of the enum's values, which index them.
    static const char* const kNames[MenuInputQueries::kActionCount] = {
        "down", "up", "right", "left", "accept", "back", "action1", "action2", "action3"};
    return action >= 0 && action < MenuInputQueries::kActionCount ? kNames[action] : "?";
}

}  // namespace

MenuInputQueries reportedMenuQueries(NewInputSubModule& input)
{
    MenuInputQueries queries = menuInputQueries(input);
    // The capture takes the original query before the assignment replaces it, so the wrapper calls
    // that one and not itself. A negative slot means no answer: it is passed on but not recorded.
    queries.player = [ask = queries.player](MenuInputQueries::Action action) {
        const int slot = ask(action);
        if (slot >= 0) g_menuActions.push_back({g_menuStep, action, slot});
        return slot;
    };
    return queries;
}

void stepMenuBringUp(int stepsDone)
{
    // The count of finished steps becomes the next step's number: after step 44, answers are
    // stamped 45.
    g_menuStep = stepsDone + 1;
    // Pad 1 (the first pad plugged in, slot 1): its A asks for a short vibration.
    NewInputSubModule* input = NewInputSubModule::instance();
    ControllerInstance* pad = input->slotController(1);
    if (pad && pad->typeId == 1 && pad->acceptPressed()) input->vibrate(1, 0.6f, 0.25f);
}

void reportMenuBringUp()
{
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

void resetMenuBringUp()
{
    g_menuActions.clear();
    g_menuStep = 1;
}

}  // namespace Tharrow
