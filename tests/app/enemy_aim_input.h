// A recorded input for the bundled level: the pointer on the enemy of the spawn point e1 and four
// clicks at it while the rail carries the view past it (the enemy stands from 1 s of the level's
// clock for 7 s; it is in view from about step 30 to step 270). Lines are main-loop steps; the
// positions are layout pixels of 1280 x 720, on the enemy's chest at each click's step.
#pragma once

#include <iterator>
#include <string>
#include <vector>

#include "tools/writers/playthrough_input.h"

namespace enemy_aim {

using Click = ozra_writers::playthrough::Click;

// Four clicks, 30 steps apart (2.4 s to 5.3 s of the level's clock): the playthrough's.
inline constexpr const auto& kClicks = ozra_writers::playthrough::kEnemyClicks;
// Steps the pointer is on its place before each press.
inline constexpr int kLeadSteps = ozra_writers::playthrough::kLeadSteps;
// Lines in all: past the last release.
inline constexpr int kSteps = 200;

// The text of the file: "-" on steps without input; from kLeadSteps before each press the pointer
// moved onto its place, "press" on the click's step and "release" on the next. The four clicks at
// the enemy, then any more given.
inline std::string recordedInput(int steps = kSteps, const std::vector<Click>& more = {})
{
    std::vector<std::string> lines(size_t(steps), "-");
    std::vector<Click> clicks(std::begin(kClicks), std::end(kClicks));
    clicks.insert(clicks.end(), more.begin(), more.end());
    for (const Click& c : clicks) {
        const std::string move = "move " + std::to_string(c.x) + " " + std::to_string(c.y);
        for (int s = c.step - kLeadSteps; s <= c.step + 1; ++s) {
            if (s < 0 || s >= steps) continue;
            lines[size_t(s)] = move + (s == c.step ? " press" : s == c.step + 1 ? " release" : "");
        }
    }
    std::string text;
    for (const std::string& line : lines) text += line + "\n";
    return text;
}

}  // namespace enemy_aim
