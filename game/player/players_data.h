// The player's profile: skill points, campaign progress, level records, skills and perks,
// statistics, challenges, rank, per-controller settings and option settings.
#pragma once

#include <cstdint>
#include <map>
#include <string>

class PlayersData {
public:
    using Settings = std::map<std::string, int32_t>;
    // The process-wide profile, made on first use.
    static PlayersData& instance();

    // The settings stored for the player (1 or 2) and controller name, or null.
    const Settings* findControllerSettings(int player, const std::string& controller) const;
};
