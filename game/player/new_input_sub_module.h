// The players' input as the game asks for it. So far slot 0 only: the keyboard and
// the mouse. An action is "pressed" when its key is down this step and was up the
// step before (no repeat while held).
#pragma once

#include <functional>

#include "engine/core/loop/module.h"

class NewInputSubModule : public Ozra::SubModule {
public:
    enum Action { kMenuDown, kMenuUp, kMenuRight, kMenuLeft, kAccept, kBack, kAction1, kAction2, kAction3 };

    void update() override {}
    void draw() override {}

    // The first player slot that pressed the action this step, or -1.
    int pressed(Action action) const;
    // A left-button press of a pointer this step: its slot and position in its view's
    // normalised coordinates (y -1 at the top to +1 at the bottom, x scaled alike from the
    // centre).
    bool pointerClick(int& player, float& x, float& y) const;
    bool anyPointerReleased() const;
    // Pointer 0's normalised position.
    void pointerPosition(float& x, float& y) const;
    // Every active player's cursor: slot 0's is pointer 0.
    void forEachPlayerCursor(const std::function<void(float, float, int)>& visit) const;
};
