/*
 * Turns the state of combat, scoring and profile objects into lines of text that begin with
 * "tharrow: ". Each function reads what it is handed and returns strings; nothing is printed here
 * and nothing is kept between calls. Where there is nothing to tell, the word "none" is written
 * out, so the functions that return lists give at least one line. Number-only lines mostly go
 * through a fixed local buffer with snprintf, which cuts a line that is too long; lines holding
 * names or paths are joined as std::string, so their length is not bounded.
 */
#include "app/bringup/combat_report.h"

#include <cstdio>

#include "game/mechanics/combat/cover_manager.h"
#include "game/mechanics/combat/demolition.h"
#include "game/mechanics/combat/rage_mechanic.h"
#include "game/mechanics/combat/sneak_breaker.h"
#include "game/mechanics/hud/warnings_mech.h"
#include "game/mechanics/media/tutorial_mechanic.h"
#include "game/player/avatar/avatar_mechanic.h"
#include "game/player/avatar/avatar_player_slot.h"
#include "game/player/leaderboard_util.h"
#include "game/player/players_data.h"
#include "game/weapons/std_weapon_reload_mechanic.h"
#include "game/weapons/std_weapon_type.h"

namespace Tharrow {

namespace {

// The reload mechanic of a player's weapon in hand, or null.
const StdWeaponReloadMechanic_Inst* reloadInHand(AvatarPlayerSlot* slot)
{
    // An empty hand and a weapon of another class end alike: dynamic_cast gives null for both.
    const auto* weapon = slot ? dynamic_cast<const StdWeaponInstance*>(slot->weaponInHand()) : nullptr;
    if (!weapon) return nullptr;
    // The first mechanic of the right class wins; an empty pointer in the list fails the cast and
    // is passed over.
    for (const auto& mechanic : weapon->mechanics())
        if (const auto* reload = dynamic_cast<const StdWeaponReloadMechanic_Inst*>(mechanic.get())) return reload;
    return nullptr;
}

}  // namespace

std::vector<std::string> reloadReportLines(AvatarMechanic* avatar)
{
    if (!avatar || avatar->playerCount() == 0) return {"tharrow: reload: none"};
    std::vector<std::string> lines;
    char line[160];
    for (int p = 0; p < avatar->playerCount(); ++p) {
        const StdWeaponReloadMechanic_Inst* reload = reloadInHand(avatar->slot(p));
        // The clip belongs to the mechanic's instance, the capacity to its type, so both must be
        // found before a line can be filled in.
        const auto* type = reload ? dynamic_cast<const StdWeaponReloadMechanic_Type*>(reload->type()) : nullptr;
        if (!type) {
            // This line carries no player number. One line is added per player, so its place in
            // the list tells whose it is: with three players, lines[1] is player 1.
            lines.emplace_back("tharrow: reload: none");
            continue;
        }
        // Players count from 0 here, while resultsReportLines counts them from 1.
        std::snprintf(line, sizeof line, "tharrow: reload: player %d clip %d of %d, reloading %s", p, reload->clip,
                      type->capacity, reload->reloading ? "yes" : "no");
        lines.emplace_back(line);
    }
    return lines;
}

std::string coverReportLine(const CoverManager* covers)
{
    if (!covers) return "tharrow: cover: none";
    char line[160];
    std::snprintf(line, sizeof line, "tharrow: cover: covers %zu, taken %d, sounds %zu, speed %.3f",
                  covers->coverCount(), covers->coversTaken(), covers->soundCount(), double(covers->coverSpeed()));
    return line;
}

std::string rageReportLine(const RageMechanic* rage)
{
    if (!rage) return "tharrow: rage: none";
    const RageMechanicPlayerData& meter = rage->meter();
    char line[192];
    // The level is cast because %d reads an int from the variable arguments, whatever type the
    // field has.
    std::snprintf(line, sizeof line, "tharrow: rage: bars %d, rage %.1f of %.1f, level %d, starts %d, mode %s",
                  rage->barCount(), double(meter.rage), double(meter.maximum), int(meter.level), rage->rageStarts(),
                  rage->rageModeActive() ? "on" : "off");
    return line;
}

std::string sneakReportLine(const SneakBreaker* sneak, const WarningsMech* warnings)
{
    // Each mechanic is tested on its own: two fails without a warnings mechanic read "fails 2,
    // marks left none".
    return "tharrow: sneak: fails " + (sneak ? std::to_string(sneak->fails()) : std::string("none")) +
           ", marks left " + (warnings ? std::to_string(warnings->marksLeft()) : std::string("none"));
}

std::vector<std::string> objectivesReportLines(const Demolition* demolition, bool bonus)
{
    // An idle mechanic still counts as started once it has results, so objectives that have ended
    // stay in the report.
    const bool started = demolition && (!demolition->results().empty() || demolition->state() != Demolition::kIdle);
    if (!started) return {"tharrow: objectives: none"};
    std::vector<std::string> lines;
    char line[192];
    for (const DemolitionResult& result : demolition->results()) {
        std::snprintf(line, sizeof line, "tharrow: objectives: objective %d %s", int(result.objectiveId),
                      result.success ? "success" : "failed");
        lines.emplace_back(line);
    }
    // The counter is read only while an objective is counting; when idle, the results above are
    // the whole story.
    if (demolition->state() != Demolition::kIdle) {
        const DemolitionCounter& counter = demolition->counter();
        // Idle is ruled out above, so each state but kRunning prints "overtime"; a new state would
        // need its own word here.
        std::snprintf(line, sizeof line, "tharrow: objectives: objective %d %s, damage %.1f of %.1f",
                      int(counter.objectiveId), demolition->state() == Demolition::kRunning ? "running" : "overtime",
                      double(counter.damage), double(counter.target));
        lines.emplace_back(line);
    }
    lines.push_back(std::string("tharrow: objectives: bonus ") + (bonus ? "yes" : "no"));
    return lines;
}

namespace {

// Two names "a" and "b" give "(a, b)"; the parentheses keep the list's commas apart from those of
// the line around it.
std::string namesOrNone(const std::vector<std::string>& names)
{
    if (names.empty()) return "none";
    std::string joined;
    for (const std::string& name : names) joined += (joined.empty() ? "" : ", ") + name;
    return "(" + joined + ")";
}

}  // namespace

std::string tutorialsReportLine(const TutorialMechanic* tutorials)
{
    if (!tutorials) return "tharrow: tutorials: none";
    return "tharrow: tutorials: offered " + namesOrNone(tutorials->counters().offered) + ", opened " +
           namesOrNone(tutorials->counters().opened);
}

std::string leaderboardsReportLine(const ILeaderboardUtil& util)
{
    std::string line;
    // A kind other than kLoad is written as "save". A load with result 0 followed by a save with
    // result 1 reads "load 0, save 1".
    for (const LeaderboardDelivery& d : util.delivered())
        line += (line.empty() ? "" : ", ") + std::string(d.kind == LeaderboardOperation::kLoad ? "load " : "save ") +
                std::to_string(d.result);
    return "tharrow: leaderboards: " + (line.empty() ? std::string("none") : line);
}

std::vector<std::string> resultsReportLines(const std::vector<LevelStats>& results)
{
    if (results.empty()) return {"tharrow: results: none"};
    std::vector<std::string> lines;
    char line[224];
    for (size_t j = 0; j < results.size(); ++j) {
        const LevelStats& s = results[j];
        std::snprintf(line, sizeof line,
                      "tharrow: results: player %zu score %d, deaths %d, kills %d, headshots %d, accuracy %d of %d, "
                      "time %d",
                      j + 1, int(s.score), int(s.deaths), int(s.kills), int(s.headshots), int(s.accuracyHits),
                      int(s.accuracyShots), int(s.time));
        lines.emplace_back(line);
    }
    return lines;
}

std::string profileReportLine(bool loaded, PlayersData& profile, const std::string& levelPath)
{
    // The profile is searched whether or not it was loaded; the flag only picks the word in the
    // line. A level that is found but not done still shows its stored score.
    const auto found = profile.findLevel(levelPath);
    const LevelProgressEntry* entry = found ? found->first : nullptr;
    return "tharrow: profile: " + std::string(loaded ? "loaded" : "defaults") + ", level " + levelPath + " " +
           (entry && entry->done ? "done" : "not done") + ", best score " +
           std::to_string(entry ? entry->onePlayerScore : 0);
}

}  // namespace Tharrow
