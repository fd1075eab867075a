// What a level's end reports: filled by the game system when the players finish the level.
#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

#include "game/menu/values/menu_value.h"
#include "game/player/players_data.h"

struct LevelReport {
    std::vector<LevelStats> players;  // one per player
    int32_t oneStars = 0, twoStars = 0, threeStars = 0;
    int32_t experience = 0;  // the players' experience earned in the level, summed
};

// A result number as a 32-bit count: truncated toward zero, held at the type's ends, NaN 0.
inline int32_t saturatedInt32(double value)
{
    if (std::isnan(value)) return 0;
    if (value >= 2147483647.0) return INT32_MAX;
    if (value <= -2147483648.0) return INT32_MIN;
    return int32_t(value);
}

// The summary screen's three answers applied to each player: a score factor r0, the deaths r1 and
// the points per death r2 give deaths := r1 and score := trunc(trunc((r1 x r2 + score) x r0) x
// max(kills per minute / 10, 1)), in double precision, saturated. An answer missing or not a
// number (numbers come from the menu's scripts as floats; NaN counts as none) takes its neutral
// value: 1, 0, 0.
void applySummaryAnswers(std::vector<LevelStats>& players, const std::vector<float>& killsPerMinute,
                         const MenuArgs& answers);
