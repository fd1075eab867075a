// A recorded input for the bundled level's score and health story: the four clicks that fell the
// first enemy (enemy_aim_input.h), then, after the attackers have killed the players and the level
// has gone back to its checkpoint, one click on the second wave's attacker at the spawn point e3
// (seen by the overview camera, before its first strike).
#pragma once

#include <string>

#include "tests/app/enemy_aim_input.h"

namespace score_hud {

// The players die near step 367 and, once Enter has chosen the popup's "Checkpoint", the level is
// back at its checkpoint; the attacker
// of e3 spawns again a few steps later and strikes first about 63 steps after that.
inline constexpr enemy_aim::Click kAfterReturn = {388, 426, 520};
// Lines in all: past the click's release, before the attacker's first strike.
inline constexpr int kSteps = 400;

// From a few steps before the death the lines wait for the death popup's "Checkpoint"; Enter on it.
inline constexpr int kDeathWaitStep = 360;

inline std::string recordedInput()
{
    const std::string clicks = enemy_aim::recordedInput(kSteps, {kAfterReturn});
    std::string text;
    int line = 0;
    for (size_t at = 0; at < clicks.size(); ++line) {
        const size_t end = clicks.find('\n', at);
        const std::string words = clicks.substr(at, end - at);
        text += (line == kDeathWaitStep       ? "wait shown death_popup/T_BUTTON checkpoint"
                 : line == kDeathWaitStep + 1 ? "enter"
                                              : words) +
                "\n";
        at = end + 1;
    }
    return text;
}

}  // namespace score_hud
