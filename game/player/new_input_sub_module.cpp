#include "game/player/new_input_sub_module.h"

#include <initializer_list>

#include "engine/core/input/input.h"
#include "engine/core/input/screen_view.h"

namespace {

bool keyPressed(std::initializer_list<int> codes)
{
    for (int code : codes)
        if (Ozra::keyDown(code) && !Ozra::keyDownBefore(code)) return true;
    return false;
}

}  // namespace

int NewInputSubModule::pressed(Action action) const
{
    bool down = false;
    switch (action) {
    // The key table holds the arrows under their own codes.
    case kMenuDown: down = keyPressed({Ozra::kKeyDownArrow, 'S'}); break;
    case kMenuUp: down = keyPressed({Ozra::kKeyUpArrow, 'W'}); break;
    case kMenuRight: down = keyPressed({Ozra::kKeyRightArrow, 'D'}); break;
    case kMenuLeft: down = keyPressed({Ozra::kKeyLeftArrow, 'A'}); break;
    case kAccept:
    case kAction1: down = keyPressed({plat::win::VK_RETURN}); break;
    case kBack: down = keyPressed({plat::win::VK_BACK}); break;
    case kAction2:
    case kAction3: break;
    }
    return down ? 0 : -1;
}

bool NewInputSubModule::pointerClick(int& player, float& x, float& y) const
{
    if (!(Ozra::pointerButtons(0) & 1) || (Ozra::pointerButtonsBefore(0) & 1)) return false;
    player = 0;
    pointerPosition(x, y);
    return true;
}

bool NewInputSubModule::anyPointerReleased() const
{
    return !(Ozra::pointerButtons(0) & 1) && (Ozra::pointerButtonsBefore(0) & 1);
}

void NewInputSubModule::pointerPosition(float& x, float& y) const
{
    x = Ozra::pointerX(0);
    y = Ozra::pointerY(0);
}

void NewInputSubModule::forEachPlayerCursor(const std::function<void(float, float, int)>& visit) const
{
    visit(Ozra::pointerX(0), Ozra::pointerY(0), 0);
}
