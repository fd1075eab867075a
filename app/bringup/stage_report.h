// The exit report's lines on the level's stage fights.
#pragma once

#include <string>
#include <vector>

class OnRSystem;

namespace Tharrow {

// One line for each stage run, in order: "tharrow: stage <name>: deaths <n>, respawns <n>, attacks
// hit <n>, on cover <n>, stopped by invulnerability <n>, last-enemy flags <n>, ended at step <n>"
// (the stage's own update count when it finished; -1 while it still runs); "tharrow: stages: none"
// when the level has run no stage.
std::vector<std::string> stageReportLines(const OnRSystem* system);

}  // namespace Tharrow
