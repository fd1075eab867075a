/*
 * Polls the window on update and finishes once it is active.
 */
#include "game/mechanics/empty_module.h"

#include "engine/core/input/low_entry.h"

void EmptyModule::update()
{
    if (Ozra::isWindowActive()) finish("");
}
