// The process-wide slow-motion factor: the menu screens that follow the game's time
// step by the main-loop step times this factor. 1 until the level runtime sets it.
#pragma once

namespace Ozra {

float slowMotionFactor();
void setSlowMotionFactor(float factor);

}  // namespace Ozra
