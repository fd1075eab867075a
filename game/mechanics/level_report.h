// What a level's end reports: filled by the game system when the players finish the level.
#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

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
