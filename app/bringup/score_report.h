// The exit report's lines on score, health and the HUD: each player's score, experience and
// multiplier, the shared health with the defeats and the death popup's choices, and what the HUD
// display holds (its hints, enemies' HP bars, damage-direction indicators and rain drops).
#pragma once

#include <string>
#include <vector>

class BasicMech;
class HudDisplay;

namespace Tharrow {

// The items with ", " between them; "none" without any.
std::string joinedOrNone(const std::vector<std::string>& items);
// "tharrow: score: player <i> score <s>, experience <e>, multiplier <m, %.2f>" per player record;
// "tharrow: score: none" without a mechanic or players.
std::vector<std::string> scoreReportLines(const BasicMech* score);
// "tharrow: health: <h, %.1f> of <max, %.1f>, defeats <n>, popup results <a, b, ... or none>";
// the health reads "none" without a mechanic or players.
std::string healthReportLine(const BasicMech* score, const std::vector<std::string>& popupResults);
// "tharrow: hud: hints <id=key, ... or none>, hp bars <n>, indicators <n>, rain drops <n>";
// "tharrow: hud: none" without a HUD display.
std::string hudReportLine(const HudDisplay* hud);

}  // namespace Tharrow
