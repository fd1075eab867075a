/*
 * Formats score, health and HUD state as lines of the exit report, reading the objects without
 * changing them. The health and HUD lines share joinedOrNone for their lists, so an empty list
 * reads "none" in both.
 */
#include "app/bringup/score_report.h"

#include <cstdio>

#include "game/mechanics/hud/basic_mech.h"
#include "game/mechanics/hud/hud_display.h"

namespace Tharrow {

std::string joinedOrNone(const std::vector<std::string>& items)
{
    std::string text;
    // Whether a separator is needed is judged by the text so far, not by the index, so empty items
    // at the front leave no comma: "" and "a" give "a".
    for (const std::string& item : items) text += (text.empty() ? "" : ", ") + item;
    return text.empty() ? "none" : text;
}

std::vector<std::string> scoreReportLines(const BasicMech* score)
{
    if (!score || score->players().empty()) return {"tharrow: score: none"};
    std::vector<std::string> lines;
    char line[192];
    for (const auto& player : score->players()) {
        // The casts give the variable arguments the exact types that %d and %.2f read.
        std::snprintf(line, sizeof line, "tharrow: score: player %d score %d, experience %d, multiplier %.2f",
                      int(player->index()), int(player->score()), int(player->experience()),
                      double(player->multiplier()));
        lines.push_back(line);
    }
    return lines;
}

std::string healthReportLine(const BasicMech* score, const std::vector<std::string>& popupResults)
{
    const BasicMechPlayerData* health = score ? score->healthRecord() : nullptr;
    char line[160];
    // The defeats come from the mechanic and not from the health record, so they are still
    // reported when there is a mechanic without a record.
    if (health)
        std::snprintf(line, sizeof line, "%.1f of %.1f, defeats %d", double(health->health()),
                      double(health->maxHealth()), score->defeats());
    else
        std::snprintf(line, sizeof line, "none, defeats %d", score ? score->defeats() : 0);
    return "tharrow: health: " + std::string(line) + ", popup results " + joinedOrNone(popupResults);
}

std::string hudReportLine(const HudDisplay* hud)
{
    if (!hud) return "tharrow: hud: none";
    std::vector<std::string> hints;
    for (const HudHint& hint : hud->hints()) hints.push_back(hint.id + "=" + hint.key);
    // Each object has its own list of bars, so the lists' sizes are added up: two objects with 2
    // and 1 bars give 3.
    size_t bars = 0;
    for (const auto& [object, list] : hud->hpBars()) bars += list.size();
    return "tharrow: hud: hints " + joinedOrNone(hints) + ", hp bars " + std::to_string(bars) + ", indicators " +
           std::to_string(hud->indicators().size()) + ", rain drops " + std::to_string(hud->rainDrops().size());
}

}  // namespace Tharrow
