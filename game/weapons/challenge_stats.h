// The level's challenge record: what the shooting, rage, demolition and quick-time-event
// mechanics note during a run, reported at the level's end.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

struct ChallengeStats {
    bool allPerfectQte = true;
    int32_t justiceShots = 0;
    int32_t redBarrels = 0;
    bool noCivilianKilled = true;
    int32_t health = 0;
    bool noWrath = true;
    bool noPolicemanKilled = true;
    bool demolitionBonus = false;
    std::vector<std::string> weaponNames;  // in the order the weapons first fired

    // A restart from the level's start: every flag and count back, the health kept.
    void reset()
    {
        const int32_t kept = health;
        *this = ChallengeStats{};
        health = kept;
    }
    // Adds the name once.
    void addWeaponName(const std::string& name)
    {
        if (std::find(weaponNames.begin(), weaponNames.end(), name) == weaponNames.end()) weaponNames.push_back(name);
    }
};
