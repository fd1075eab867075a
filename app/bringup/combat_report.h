// The exit report's lines on the combat loop and the level's end: each player's clip, the covers,
// the rage meter, the finished level's results; and the start-up line on the saved profile.
#pragma once

#include <string>
#include <vector>

class AvatarMechanic;
class CoverManager;
class Demolition;
class ILeaderboardUtil;
class TutorialMechanic;
class RageMechanic;
class SneakBreaker;
class WarningsMech;
class PlayersData;
struct LevelStats;

namespace Tharrow {

// Per player: "tharrow: reload: player <p> clip <c> of <capacity>, reloading <yes|no>" for the
// reload mechanic of the weapon in hand, "tharrow: reload: none" when that weapon has none (or
// there is no such player); "tharrow: reload: none" without an avatar or players.
std::vector<std::string> reloadReportLines(AvatarMechanic* avatar);
// "tharrow: cover: covers <n>, taken <t>, sounds <s>, speed <v, %.3f>"; "tharrow: cover: none".
std::string coverReportLine(const CoverManager* covers);
// "tharrow: rage: bars <b>, rage <r, %.1f> of <max, %.1f>, level <l>, starts <n>, mode <on|off>";
// "tharrow: rage: none".
std::string rageReportLine(const RageMechanic* rage);
// "tharrow: sneak: fails <n>, marks left <m>": the "SneakFail" messages the sneak breakers sent and
// the marks the scripts left; "none" for a mechanic that is missing.
std::string sneakReportLine(const SneakBreaker* sneak, const WarningsMech* warnings);
// Per ended objective, in order: "tharrow: objectives: objective <id> <success|failed>"; then, for
// one still counting, "tharrow: objectives: objective <id> <running|overtime>, damage <d, %.1f> of
// <target, %.1f>"; last "tharrow: objectives: bonus <yes|no>" (the challenge record's demolition
// bonus). "tharrow: objectives: none" without the mechanic or any objective started.
std::vector<std::string> objectivesReportLines(const Demolition* demolition, bool bonus);
// "tharrow: tutorials: offered <names|none>, opened <names|none>": the names in order, joined by
// ", " in parentheses; "tharrow: tutorials: none" without the mechanic.
std::string tutorialsReportLine(const TutorialMechanic* tutorials);
// "tharrow: leaderboards: <save|load> <result>, ..." for every operation delivered so far, in
// order; "tharrow: leaderboards: none" when there was none.
std::string leaderboardsReportLine(const ILeaderboardUtil& util);
// Per entry, j from 1: "tharrow: results: player <j> score <s>, deaths <d>, kills <k>, headshots
// <h>, accuracy <hits> of <shots>, time <t>"; "tharrow: results: none" without entries.
std::vector<std::string> resultsReportLines(const std::vector<LevelStats>& results);
// "tharrow: profile: <loaded|defaults>, level <levelPath> <done|not done>, best score <n>": the
// profile's entry of that level (its one-player score); a level not in the list reads not done, 0.
std::string profileReportLine(bool loaded, PlayersData& profile, const std::string& levelPath);

}  // namespace Tharrow
