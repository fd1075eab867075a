#include "app/menu_input_queries.h"

#include "engine/core/input/low_entry.h"

namespace Tharrow {

static_assert(int(MenuInputQueries::kDown) == int(NewInputSubModule::kMenuDown) &&
              int(MenuInputQueries::kLeft) == int(NewInputSubModule::kMenuLeft) &&
              int(MenuInputQueries::kAction3) == int(NewInputSubModule::kAction3));

MenuInputQueries menuInputQueries(NewInputSubModule& input)
{
    MenuInputQueries q;
    q.player = [&input](MenuInputQueries::Action a) {
        return input.pressed(NewInputSubModule::Action(a));  // the two lists share their order
    };
    q.pointerClick = [&input](int& player, float& x, float& y) { return input.pointerClick(player, x, y); };
    q.anyPointerReleased = [&input] { return input.anyPointerReleased(); };
    q.pointerPosition = [&input](float& x, float& y) { input.pointerPosition(x, y); };
    q.forEachPlayerCursor = [&input](const std::function<void(float, float, int)>& visit) {
        input.forEachPlayerCursor(visit);
    };
    q.windowActive = [] { return Ozra::isWindowActive(); };
    return q;
}

}  // namespace Tharrow
