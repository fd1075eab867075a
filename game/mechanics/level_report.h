// What a level's end reports: filled by the game system when the players finish the level.
#pragma once

#include <cstdint>
#include <vector>

#include "game/player/players_data.h"

struct LevelReport {
    std::vector<LevelStats> players;  // one per player
    int32_t oneStars = 0, twoStars = 0, threeStars = 0;
    int32_t experience = 0;  // the players' experience earned in the level, summed
};
