// The profile's save text: a Lua chunk of global assignments. It is written with every string
// escaped, so any name or key reads back as it was, and read in a limited Lua state without
// libraries, so a damaged or hostile save can only assign values.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "game/player/players_data.h"

// Appends the save text of the profile to out.
void writeProfileText(const PlayersData& profile, std::string& out);

// One LEVEL_DATA entry; without a name text (named false) the listed name stays.
struct SavedLevel {
    LevelProgressEntry entry;
    bool named = false;
};

// What a save assigned. Numbers are finite and held in the int32 range (truncated toward zero);
// a value that is missing or no such number is absent. Lists are read from 1 to their first
// nil; an entry of the wrong kind is absent in its place.
struct SavedProfile {
    std::optional<int32_t> freeSkillPoints, campaignProgress, dlcCampaignProgress, rank, experience;
    std::vector<std::optional<int32_t>> skills;  // at most kSkillCount
    std::vector<std::optional<int32_t>> perks;   // at most kPerkCount
    std::vector<std::optional<SavedLevel>> levels;
    std::vector<std::optional<LevelStats>> globalStats;  // at most two rows
    std::vector<ChallengeEntry> challenges;               // entries with a typ and an id
    // Present when CONTROLLER_SETTINGS is a table: the entries with a controller name.
    std::optional<std::vector<ControllerSettingsEntry>> controllerSettings;
    std::map<std::string, int32_t> settings;  // text keys with number values
};

struct ProfileTextRead {
    bool clean = false;  // the chunk loaded and ran to its end within the limits
    std::string error;   // why it did not
    SavedProfile values; // what it assigned, also when it failed on the way
};

// The limits a save runs under.
constexpr int kSaveInstructionLimit = 1'000'000;
constexpr size_t kSaveMemoryLimit = size_t(16) << 20;

// Runs text as a source chunk (a binary chunk is refused) and reads the profile's globals,
// at most levelCount LEVEL_DATA entries.
ProfileTextRead readProfileText(const char* text, size_t length, size_t levelCount);
