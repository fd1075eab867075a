// The exit report's lines on the players' shots: how many each player fired and the runtime cast,
// each logged shot as the runtime's hit was given it, the "OnHit" messages by target type, and the
// camera actions and micro-move set of the level's camera moves.
#pragma once

#include <string>
#include <vector>

class MicroMoveManager;
class OnRSystem;

namespace Tharrow {

// "tharrow: shots: fired <p0> and <p1>, hit calls <n>, logged <m>"
// "tharrow: shot <i>: camera (x, y, z), origin (x, y, z), ray (x, y, z), damage <d>, shooter <s>,
//  accuracy id <a>" for each logged shot, 1 first, coordinates "%.2f";
// "tharrow: hits by target: <type> <n>, ..." in name order, or "none".
std::vector<std::string> shotReportLines(const OnRSystem& system);
// "tharrow: camera moves: actions started <n>, actions enabled <b>, micro-move set <name or none>";
// "tharrow: camera moves: none" without a manager.
std::string cameraMovesReportLine(const MicroMoveManager* microMoves);

}  // namespace Tharrow
