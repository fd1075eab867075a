/*
 * Turns the input sub-module's per-slot questions into the set of closures the menu calls. No
 * answer is cached here: a closure asks the input layer anew whenever it is called. Player actions
 * pass through one switch that yields a slot or -1, while the pointer position and window state
 * come from the engine's free functions instead of the sub-module.
 */
#include "app/menu_input_queries.h"

#include <vector>

#include "engine/core/input/low_entry.h"
#include "engine/core/input/screen_view.h"

namespace Tharrow {

namespace {

// The first slot whose controller reports the action (held directions repeat), or -1.
int firstSlot(NewInputSubModule& input, MenuInputQueries::Action action)
{
    using Q = MenuInputQueries;
    int slot = -1;
    bool found = false;
    switch (action) {
    case Q::kDown: found = input.menuDownSlot(slot); break;
    case Q::kUp: found = input.menuUpSlot(slot); break;
    case Q::kRight: found = input.menuRightSlot(slot); break;
    case Q::kLeft: found = input.menuLeftSlot(slot); break;
    case Q::kAccept: found = input.menuAcceptSlot(slot); break;
    case Q::kBack: found = input.menuBackSlot(slot); break;
    case Q::kAction1: found = input.menuAction1Slot(slot); break;
    case Q::kAction2: found = input.menuAction2Slot(slot); break;
    case Q::kAction3: found = input.menuAction3Slot(slot); break;
    case Q::kActionCount: break;
    }
    // The flag decides, not the slot's value, so whatever a query that said no left in slot is
    // dropped. kActionCount asks nothing and ends as -1.
    return found ? slot : -1;
}

}  // namespace

MenuInputQueries menuInputQueries(NewInputSubModule& input)
{
    MenuInputQueries q;
    q.player = [&input](MenuInputQueries::Action a) { return firstSlot(input, a); };
    q.pointerClick = [&input](int& player, float& x, float& y) { return input.menuPointerClickSlot(player, x, y); };
    q.anyPointerReleased = [&input] { return input.anyPointerReleased(); };
    q.pointerPosition = [](float& x, float& y) {
        x = Ozra::pointerX(0);
        y = Ozra::pointerY(0);
    };
    q.forEachPlayerCursor = [&input](const std::function<void(float, float, int)>& visit) {
        // Filled completely before the first visit, so the callback runs after the sub-module's
        // own call has returned.
        std::vector<NewInputSubModule::CursorRecord> cursors;
        input.forEachPlayerCursor(cursors);
        for (const auto& c : cursors) visit(c.x, c.y, c.index);
    };
    q.windowActive = [] { return Ozra::isWindowActive(); };
    return q;
}

}  // namespace Tharrow
