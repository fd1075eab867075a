// What the menu asks of the players' input each step. The menu does not know the
// input sub-module (a sibling layer): the program fills these queries from it.
#pragma once

#include <functional>

struct MenuInputQueries {
    // The first player slot that reports the action this step, or -1.
    enum Action { kDown, kUp, kRight, kLeft, kAccept, kBack, kAction1, kAction2, kAction3, kActionCount };
    std::function<int(Action)> player;
    // A pointer pressed this step: its player and position in menu units; false when none.
    std::function<bool(int& player, float& x, float& y)> pointerClick;
    std::function<bool()> anyPointerReleased;
    // Pointer 0's position in menu units.
    std::function<void(float& x, float& y)> pointerPosition;
    // Every active player's cursor (x, y in menu units, player), in slot order.
    std::function<void(const std::function<void(float, float, int)>&)> forEachPlayerCursor;
    std::function<bool()> windowActive;
};
