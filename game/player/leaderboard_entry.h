// One row of a leaderboard: what the profile hands over for a save of its statistics.
#pragma once

#include <cstdint>
#include <string>

struct LeaderboardEntry {
    int32_t playerId = -1;
    int32_t rank = 0;
    int64_t score = 0;
    std::u16string name;  // UTF-16 code units as the service hands them
    int32_t killedEnemies = 0;
    float killsPerMinute = 0;
    float bulletsPerMinute = 0;
    int32_t headshots = 0;
    int32_t longestKillChain = 0;
    int32_t totalTime = 0;  // seconds
    uint8_t playerLevel = 0;
    uint8_t starsEarned = 0;
    uint8_t accuracy = 0;  // percent
};
