// The exit report's lines on the level's quick-time events and its small mini-games.
#pragma once

#include <string>
#include <vector>

class OnRSystem;

namespace Tharrow {

// "tharrow: qte prompts: shown <n>, succeeded <n>, failed <n>, hidden <n>": the input listener's
// prompts (gestures and input registrations);
// "tharrow: qte events: <event>, ...": each event the listener ended, in order: "gesture <path>",
// "asura player <n> band <band> <path> <points> points[ bonus]" for a press, "asura timeout band
// <band> <path>", "tapping success|failed <points> points";
// "tharrow: qte messages: OnInput <n>, FinishMiniGame <n> (last success true|false)";
// "none" after the colon of each without a listener.
std::vector<std::string> qteReportLines(const OnRSystem* system);
// "tharrow: mini-game results: blocker <n> made, <n> wrong presses; path chooser <n> chosen, last
// <path>; wait for accept <n> shown, <n> accepted (<names>)", each part "<name> none" without that
// mini-game.
std::string miniGameResultsLine(const OnRSystem* system);

}  // namespace Tharrow
