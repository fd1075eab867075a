// The player's profile: skill points, campaign progress, level records, skills and perks,
// statistics, challenges, rank, per-controller settings and option settings.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/loop/module.h"
#include "game/player/leaderboard_entry.h"
#include "game/player/save_util.h"
#include "game/player/skill_names.h"

class MenuSink;
struct SavedProfile;

// What the profile asks of the skills and perks it stores.
class SkillsInterface {
public:
    virtual int32_t skillLevel(int id) const = 0;
    virtual int32_t perkLevel(int id) const = 0;
    virtual ~SkillsInterface() = default;
};

// One player's result of one level, and one row of the lifetime statistics.
struct LevelStats {
    int32_t score = 0;
    int32_t time = 0;  // seconds
    int32_t deaths = 0;
    int32_t kills = 0;
    int32_t headshots = 0;
    int32_t accuracyHits = 0;
    int32_t accuracyShots = 0;
    int32_t longestKillChain = 0;
};

struct LevelProgressEntry {
    std::string name;
    bool done = false;
    bool accessible = false;
    int32_t onePlayerScore = 0;
    int32_t twoPlayersScore = 0;
    int32_t stars = 0;
};

struct ChallengeEntry {
    int32_t typ = 0;  // the category, from 1
    int32_t id = 0;   // from 1 within the category
    bool unlocked = false;
    bool done = false;
};

struct ControllerSettingsEntry {
    int32_t player = 0;      // 1 or 2
    std::string controller;  // "KM", "X360_PAD" or "PS3_PAD"
    std::map<std::string, int32_t> settings;
    int32_t layout = 1;
};

// What the level module hands over when a level ends: one stats entry per player.
struct LevelResult {
    std::string levelName;
    std::vector<LevelStats> stats;
    bool completed = false;
};

class PlayersData : public SkillsInterface, public Ozra::SubModule {
public:
    using Settings = std::map<std::string, int32_t>;
    // The process-wide profile, made on first use (resetToDefaults not yet run).
    static PlayersData& instance();

    // Every field holds its built-in default at once; the level and challenge lists are empty
    // until resetToDefaults reads them.
    explicit PlayersData(ISaveUtil& saveUtil);
    PlayersData(const PlayersData&) = delete;
    PlayersData& operator=(const PlayersData&) = delete;

    int32_t skillLevel(int id) const override;
    int32_t perkLevel(int id) const override;

    // The sub-module's load reads the save; each main-loop step polls the save utility.
    void load() override { loadProfile(); }
    void update() override { onSaveUtilPoll(); }
    void draw() override {}
    // Where "LoggedOn" goes once a load was taken in; none (null) drops it.
    void setMenuSink(MenuSink* sink) { menuSink_ = sink; }

    // Writes the profile through the save utility, with the "saving" notice when asked; its status.
    int saveProfile(bool notice);
    // Whether saves show their notices (true at the start). A level plays without them: switching
    // them off also takes a notice still up off the screen.
    void setSaveNoticesShown(bool shown);
    // The defaults, then the save read into the read buffer for the next poll to take in. No save
    // writes the defaults at once; a damaged one is kept aside and its backup read in its place.
    // The read status.
    int loadProfile();
    // Whether the last load took a save in whole (the save or its backup); false while it has
    // not been parsed, and for the defaults or a damaged save's remains.
    bool profileTaken() const { return profileTaken_; }
    // Takes the read buffer in. A save that fails to load or run (or passes a limit) is kept
    // aside; its backup is taken when it reads cleanly, else what the save assigned before it
    // failed.
    void parseProfile();
    // Reports a finished write ("saved") and takes a finished read in.
    void onSaveUtilPoll();

    // The defaults: the all-unlocked switch of data/config.lua, the level list of
    // data/t_menu/select_level.lua, the challenges of data/t_menu/gorrick.lua, then the
    // built-in values. A list script that fails leaves its list empty and is said in one line;
    // the other steps still run.
    void resetToDefaults();
    // A finished level's result; a level not in the list changes nothing and is said.
    void addLevelResult(const LevelResult& result);

    // The level of exactly that name and its position in the list.
    std::optional<std::pair<LevelProgressEntry*, size_t>> findLevel(const std::string& name);
    void setLevelStars(const std::string& name, int32_t stars);
    std::vector<int32_t> levelStars() const;
    // Every perk to 0, then each listed perk (ids 0..24) to its level, or 3 when listed twice.
    void setActivePerks(const std::vector<std::pair<int, int32_t>>& perks);
    void changeSetting(const std::string& key, int32_t value);

    void setControllerLayout(int player, const std::string& controller, int32_t layout);
    // -1 when the player has no entry for the controller.
    int32_t controllerLayout(int player, const std::string& controller) const;
    // The settings stored for the player (1 or 2) and controller name, or null.
    const Settings* findControllerSettings(int player, const std::string& controller) const;
    // Replaces the entry's settings (layout kept), or appends a new entry with layout 1.
    void setControllerSettings(int player, const std::string& controller, const Settings& settings);

    // The entries of data/dlc that do not begin with ".", in listing order.
    std::vector<std::string> listDlcFolders() const;
    // Row i from the statistics row i.
    void buildLeaderboardEntries(std::array<LeaderboardEntry, 2>& rows) const;

    // The fields, read by the menu functions and other mechanics; the menu functions set them.
    int32_t freeSkillPoints = 0;
    int32_t campaignProgress = 0;
    int32_t dlcCampaignProgress = 0;
    std::vector<LevelProgressEntry> levels;
    // Levels by id: every skill and perk has its place from the start, so a query is an index.
    std::array<int32_t, kSkillCount> skills{};
    std::array<LevelStats, 2> globalStats{};  // row 0 one player, row 1 two players
    std::array<int32_t, kPerkCount> perks{};  // 0 inactive
    std::vector<ChallengeEntry> challenges;
    int32_t rank = 1;
    int32_t experience = 0;
    std::vector<ControllerSettingsEntry> controllerSettings;
    Settings settings;

private:
    // Steps of resetToDefaults that read no file.
    void resetValues();
    void resetControllerSettings();
    void resetSettings();
    // The challenge list from the category counts.
    void buildChallenges(bool unlockedAndDone);

    // A save's values into the profile. A clean save's missing integers read 0 (its DLC progress
    // stays); a damaged save's missing ones keep the profile's values.
    void takeSaved(const SavedProfile& saved, bool clean);
    // A damaged save: kept aside, its backup taken when that reads cleanly, else partial (when
    // given); the profile written at once when the damaged save is out of the way.
    void recoverDamaged(const std::string& reason, const SavedProfile* partial);
    void sendLoggedOn();

    ISaveUtil& saveUtil_;
    MenuSink* menuSink_ = nullptr;
    std::vector<uint8_t> readBuffer_;
    bool syncDone_ = true;
    // A damaged save that could not be kept aside stands in place: nothing is written over it.
    bool damagedInPlace_ = false;
    // The last load's own write failed (and said why): the poll after it does not try again.
    bool loadWriteFailed_ = false;
    // The last load took a save in whole: the save itself or, it being damaged, its backup.
    bool profileTaken_ = false;
    // Saves show their notices; a notice was sent since they were last switched off.
    bool saveNoticesShown_ = true;
    bool saveNoticeUp_ = false;
    // Entries of each challenge category of gorrick.lua, in list order.
    std::vector<int32_t> challengeCounts_;
};
