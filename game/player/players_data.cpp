/*
 * Builds the player's profile from three Lua scripts and a saved text, keeps it in memory during
 * play and writes it back. A load takes two steps: loadProfile resets to the defaults and leaves
 * the save's bytes in readBuffer_, then a poll that sees the read finished has parseProfile turn
 * them into a SavedProfile, which takeSaved lays over the defaults. The order matters, because
 * saved levels and challenges only land on entries the scripts have listed. A damaged save goes
 * through recoverDamaged to its backup or its readable part, and damagedInPlace_ and
 * loadWriteFailed_ carry the outcome to the poll.
 */
#include "game/player/players_data.h"

#include <lua.hpp>

#include <algorithm>
#include <cstdio>
#include <limits>

#include "engine/core/files/archive_manager.h"
#include "engine/core/scripting/script_runner.h"
#include "game/player/achievement_util.h"
#include "game/player/info_notifier.h"
#include "game/player/menu_sink.h"
#include "game/player/profile_text.h"
#include "game/player/skill_names.h"

namespace {

constexpr const char* kConfigFile = "data/config.lua";
constexpr const char* kLevelListFile = "data/t_menu/select_level.lua";
constexpr const char* kChallengesFile = "data/t_menu/gorrick.lua";

// Holds a 64-bit value at the nearer int32 bound, so 2147483650 becomes 2147483647 instead of
// wrapping to a negative number.
int32_t saturate(int64_t value)
{
    return int32_t(std::clamp<int64_t>(value, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

// Statistics grow by sums that a long-kept profile could carry past the int32 range: they stop
// at its bounds.
void grow(int32_t& total, int64_t by) { total = saturate(int64_t(total) + by); }

// DATA_SCRIPTTESTER.create_save_with_all_unlocked as a boolean.
int readAllUnlocked(lua_State* L)
{
    bool* on = static_cast<bool*>(lua_touserdata(L, 1));
    lua_getglobal(L, "DATA_SCRIPTTESTER");
    // Without the table the caller's flag is left as it was, so the caller has to initialise it.
    if (lua_istable(L, -1)) {
        lua_getfield(L, -1, "create_save_with_all_unlocked");
        *on = lua_toboolean(L, -1) != 0;
    }
    // A C function that returns 0 results has its remaining stack values dropped by Lua, so the
    // table and the field need no pop.
    return 0;
}

// The names of select_level.levels[1..n]; a list that is not there or an entry without a name
// text fails the file.
int readLevelNames(lua_State* L)
{
    // An error part way through leaves the names read so far in the vector. The caller must ignore
    // them when the read fails.
    auto* names = static_cast<std::vector<std::string>*>(lua_touserdata(L, 1));
    lua_getglobal(L, "select_level");
    if (!lua_istable(L, -1)) return luaL_error(L, "select_level is not a table");
    lua_getfield(L, -1, "levels");
    if (!lua_istable(L, -1)) return luaL_error(L, "select_level.levels is not a table");
    for (int i = 1;; ++i) {
        lua_rawgeti(L, -1, i);
        if (lua_isnil(L, -1)) break;
        if (!lua_istable(L, -1)) return luaL_error(L, "select_level.levels[%d] is not a table", i);
        lua_getfield(L, -1, "name");
        // The exact type is tested because lua_isstring would also accept a number.
        if (lua_type(L, -1) != LUA_TSTRING) return luaL_error(L, "select_level.levels[%d].name is not a text", i);
        size_t length = 0;
        const char* name = lua_tolstring(L, -1, &length);
        names->emplace_back(name, length);
        // Takes off the name and the level entry, so that the levels table is on top again for the
        // next lua_rawgeti at -1.
        lua_pop(L, 2);
    }
    return 0;
}

// The entry count of each category gorrick.challenges[1..n], each counted 1..m.
int readChallengeCounts(lua_State* L)
{
    auto* counts = static_cast<std::vector<int32_t>*>(lua_touserdata(L, 1));
    lua_getglobal(L, "gorrick");
    if (!lua_istable(L, -1)) return luaL_error(L, "gorrick is not a table");
    lua_getfield(L, -1, "challenges");
    if (!lua_istable(L, -1)) return luaL_error(L, "gorrick.challenges is not a table");
    for (int c = 1;; ++c) {
        lua_rawgeti(L, -1, c);
        if (lua_isnil(L, -1)) break;
        if (!lua_istable(L, -1)) return luaL_error(L, "gorrick.challenges[%d] is not a table", c);
        int32_t count = 0;
        // Counting ends at the first nil: a category with entries 1, 2 and 4 counts as 2.
        for (;; ++count) {
            lua_rawgeti(L, -1, count + 1);
            const bool end = lua_isnil(L, -1);
            // The probed entry is popped before the loop can end, so the category is on top in
            // either case and the pop after the loop removes exactly that.
            lua_pop(L, 1);
            if (end) break;
        }
        counts->push_back(count);
        lua_pop(L, 1);
    }
    return 0;
}

// Runs a list file; false, with one line naming the file, when it is missing or fails.
bool readListFile(const char* path, lua_CFunction read, void* data, const char* what)
{
    std::string error;
    const int result = Ozra::readConfigFileProtected(path, read, data, &error);
    if (result == Ozra::kLuaFileRan) return true;
    if (result == Ozra::kLuaFileMissing) std::fprintf(stderr, "%s: not found; %s stays empty\n", path, what);
    else std::fprintf(stderr, "%s: %s stays empty: %s\n", path, what, error.c_str());
    std::fflush(stderr);
    return false;
}

}  // namespace

PlayersData& PlayersData::instance()
{
    // Constructed on the first call and bound to the PCSaveUtil instance from then on.
    static PlayersData profile(PCSaveUtil::instance());
    return profile;
}

PlayersData::PlayersData(ISaveUtil& saveUtil) : saveUtil_(saveUtil)
{
    resetValues();
    resetControllerSettings();
    resetSettings();
}

int32_t PlayersData::skillLevel(int id) const
{
    // An id outside the array reads as level 0 instead of reaching past its end, so callers may
    // pass an index they have not checked.
    return id >= 0 && id < kSkillCount ? skills[size_t(id)] : 0;
}

int32_t PlayersData::perkLevel(int id) const
{
    return id >= 0 && id < kPerkCount ? perks[size_t(id)] : 0;
}

int PlayersData::saveProfile(bool notice)
{
    if (notice && saveUtil_.status(0) == 4 && saveNoticesShown_) {
        InfoNotifier::instance().show("saving", "ico3", false, 3.0f);
        // Remembered so that setSaveNoticesShown knows there is something to take down.
        saveNoticeUp_ = true;
    }
    // The whole profile is turned into text before the write starts. The returned status is the
    // save utility's own, and the load code in this class takes 0 as success.
    std::string text;
    writeProfileText(*this, text);
    return saveUtil_.write(text.data(), text.size(), notice);
}

void PlayersData::setSaveNoticesShown(bool shown)
{
    saveNoticesShown_ = shown;
    if (shown || !saveNoticeUp_) return;
    saveNoticeUp_ = false;
    // Both are hidden because onSaveUtilPoll may already have changed "saving" into "saved", and
    // the flag does not tell which one is up.
    InfoNotifier::instance().hide("saving");
    InfoNotifier::instance().hide("saved");
}

int PlayersData::loadProfile()
{
    // The defaults must be in place first: a save only overlays them, and its levels and
    // challenges need the lists to match against.
    resetToDefaults();
    // These flags describe one load only. Left over from an earlier load, they would mislead the
    // poll that follows this one.
    damagedInPlace_ = false;
    loadWriteFailed_ = false;
    profileTaken_ = false;
    readBuffer_.clear();
    const int status = saveUtil_.read(readBuffer_, false);
    // With any status but 2 the bytes stay in readBuffer_ and the profile holds the defaults until
    // the poll calls parseProfile.
    if (status != 2) return status;
    readBuffer_.clear();
    // The read itself found the damage, so there is no parsed part to hand over and only the
    // backup can help.
    if (saveUtil_.lastReadFailure() == ISaveUtil::ReadFailure::Damaged) {
        recoverDamaged(saveUtil_.lastReadReason(), nullptr);
    } else if (saveProfile(false) == 0) {
        std::printf("profile: %s: no save, defaults written\n", saveUtil_.path().c_str());
        std::fflush(stdout);
    } else {
        loadWriteFailed_ = true;
    }
    return status;
}

void PlayersData::parseProfile()
{
    // Besides a read that brought nothing, this covers a repeated call: the buffer is cleared
    // after parsing, so a second call changes nothing.
    if (readBuffer_.empty()) return;
    // The read ends the text with a zero byte, which is no part of the chunk.
    size_t length = readBuffer_.size();
    // At most one zero is dropped: 101 bytes ending in zero give a chunk of 100.
    if (readBuffer_[length - 1] == 0) --length;
    const ProfileTextRead read =
        readProfileText(reinterpret_cast<const char*>(readBuffer_.data()), length, levels.size());
    readBuffer_.clear();
    if (read.clean) {
        takeSaved(read.values, true);
        profileTaken_ = true;
        std::printf("profile: loaded %s\n", saveUtil_.path().c_str());
        std::fflush(stdout);
        return;
    }
    // What the text assigned before it failed goes along as the fallback for a backup that cannot
    // be used.
    recoverDamaged(read.error, &read.values);
}

void PlayersData::recoverDamaged(const std::string& reason, const SavedProfile* partial)
{
    // This has to come before the write at the end, which would otherwise replace the damaged save
    // before it was kept.
    const bool keptAside = saveUtil_.keepDamagedAside(reason);
    damagedInPlace_ = !keptAside;
    std::vector<uint8_t> backup;
    bool tookBackup = false;
    if (saveUtil_.readBackup(backup) == 0) {
        size_t length = backup.size();
        // An empty backup is possible here, and without the length test the index length - 1 would
        // wrap around.
        if (length > 0 && backup[length - 1] == 0) --length;
        const ProfileTextRead read = readProfileText(reinterpret_cast<const char*>(backup.data()), length, levels.size());
        if (read.clean) {
            takeSaved(read.values, true);
            tookBackup = true;
            profileTaken_ = true;
            std::printf("profile: loaded backup %s\n", saveUtil_.backupPath().c_str());
            std::fflush(stdout);
        }
    }
    // Taken as not clean, so that integers missing from the partial values keep their defaults
    // instead of turning 0.
    if (!tookBackup && partial) takeSaved(*partial, false);
    // When neither the backup nor a partial read gave anything, the defaults are what is written.
    // If the damaged save could not be moved aside, this write is skipped and the save stays as it
    // is.
    if (keptAside && saveProfile(false) != 0) loadWriteFailed_ = true;
}

void PlayersData::takeSaved(const SavedProfile& saved, bool clean)
{
    // An absent value means different things in the two cases. If rank is missing, a clean save
    // sets it to 0, while a damaged one leaves the default of 1.
    const auto take = [clean](const std::optional<int32_t>& value, int32_t& field) {
        if (value) field = *value;
        else if (clean) field = 0;
    };
    take(saved.freeSkillPoints, freeSkillPoints);
    take(saved.campaignProgress, campaignProgress);
    // This one does not go through take, because even a clean save without it must not set it to
    // 0.
    if (saved.dlcCampaignProgress) dlcCampaignProgress = *saved.dlcCampaignProgress;
    take(saved.rank, rank);
    take(saved.experience, experience);

    // Both sizes limit the loop, so a saved list longer or shorter than the array is taken as far
    // as the two overlap. Slots the save left out keep their present value.
    for (size_t i = 0; i < saved.skills.size() && i < skills.size(); ++i)
        if (saved.skills[i]) skills[i] = *saved.skills[i];
    for (size_t i = 0; i < saved.perks.size() && i < perks.size(); ++i)
        if (saved.perks[i]) perks[i] = *saved.perks[i];
    // Position decides: the saved entry replaces the listed level whole, name included.
    for (size_t i = 0; i < saved.levels.size() && i < levels.size(); ++i) {
        if (!saved.levels[i]) continue;
        const SavedLevel& s = *saved.levels[i];
        // An entry saved without a name keeps the listed one. It has to be moved out first, since
        // the next assignment overwrites all of levels[i].
        std::string name = s.named ? s.entry.name : std::move(levels[i].name);
        levels[i] = s.entry;
        levels[i].name = std::move(name);
    }
    for (size_t i = 0; i < saved.globalStats.size() && i < globalStats.size(); ++i)
        if (saved.globalStats[i]) globalStats[i] = *saved.globalStats[i];
    // Only challenges the challenge script defines: the others are dropped.
    for (const ChallengeEntry& s : saved.challenges)
        for (ChallengeEntry& challenge : challenges)
            if (challenge.typ == s.typ && challenge.id == s.id) {
                // Category and id together pick the challenge, so the order in the save does not
                // matter. If the save repeats a pair, the later entry wins.
                challenge.unlocked = s.unlocked;
                challenge.done = s.done;
            }
    // The controller list is replaced as a whole, whereas the option settings below are merged key
    // by key: an option missing from the save keeps its default, and one the defaults lack is
    // added.
    if (saved.controllerSettings) controllerSettings = *saved.controllerSettings;
    for (const auto& [key, value] : saved.settings) settings[key] = value;
}

void PlayersData::sendLoggedOn()
{
    if (menuSink_) menuSink_->sendToComponent("splash", "LoggedOn", {});
}

void PlayersData::onSaveUtilPoll()
{
    // Index 0 asks about the write and index 1, further down, about the read.
    if (saveUtil_.status(0) == 0 && saveNoticesShown_) {
        InfoNotifier::instance().change("saving", "saved", "ico3", true, 3.0f);
        saveNoticeUp_ = true;
    }
    const int read = saveUtil_.status(1);
    if (read == 0 || read == 2) {
        // A failed read wrote the defaults (or the recovered profile) already; this write shows
        // the notice. Nothing goes over a damaged save that is still in place, and a write that
        // failed a step ago is not tried again: its failure is said once.
        if (read == 0) parseProfile();
        else if (!damagedInPlace_ && !loadWriteFailed_) saveProfile(true);
        // Sent after a failed read as well as a good one, so the splash component also hears of a
        // start with the defaults.
        sendLoggedOn();
        IAchievementUtil& achievements = achievementUtil();
        achievements.startSync();
        syncDone_ = false;
    }
    // Asked only while a sync started above is pending. syncDone_ begins as true, so nothing is
    // asked before the first load has finished.
    if (!syncDone_ && achievementUtil().isSynced()) syncDone_ = true;
}

// Used by the constructor as well as by resetToDefaults, so it leaves the level and challenge
// lists alone.
void PlayersData::resetValues()
{
    globalStats = {};
    freeSkillPoints = 0;
    campaignProgress = 0;
    dlcCampaignProgress = 0;
    rank = 1;
    experience = 0;
    skills.fill(0);
    perks.fill(0);
}

// Gives six entries, three controllers for player 1 and then the same three for player 2. "KM"
// gets a sensitivity only, while both pads share one set of four settings.
void PlayersData::resetControllerSettings()
{
    const Settings pad = {{"SENSITIVITY", 50}, {"INVERT_Y", 2}, {"SNAP", 1}, {"VIBRA", 1}};
    controllerSettings.clear();
    for (int32_t player = 1; player <= 2; ++player) {
        controllerSettings.push_back({player, "KM", {{"SENSITIVITY", 50}}, 1});
        controllerSettings.push_back({player, "X360_PAD", pad, 1});
        controllerSettings.push_back({player, "PS3_PAD", pad, 1});
    }
}

void PlayersData::resetSettings()
{
    // Assigning the whole map also removes keys that changeSetting or a save had added.
    settings = {{"SFX", 100},       {"MUSIC", 100},    {"AVATAR", 1},   {"CROSSHAIR", 1},
                {"HUD", 1},         {"SUBTITLES", 1}, {"TUTORIALS", 1}};
}

// Numbers the challenges from 1 within each category: counts of {3, 2} give the pairs 1/1, 1/2,
// 1/3, 2/1 and 2/2, all with the same two flags.
void PlayersData::buildChallenges(bool unlockedAndDone)
{
    challenges.clear();
    for (size_t c = 0; c < challengeCounts_.size(); ++c)
        for (int32_t id = 1; id <= challengeCounts_[c]; ++id)
            challenges.push_back({int32_t(c + 1), id, unlockedAndDone, unlockedAndDone});
}

void PlayersData::resetToDefaults()
{
    bool allUnlocked = false;
    std::string error;
    // Only a script that fails is reported. A missing config file passes silently and leaves the
    // switch off.
    if (Ozra::readConfigFileProtected(kConfigFile, &readAllUnlocked, &allUnlocked, &error) == Ozra::kLuaFileFailed) {
        std::fprintf(stderr, "%s: create_save_with_all_unlocked not read, the profile starts locked: %s\n", kConfigFile,
                     error.c_str());
        std::fflush(stderr);
        // The reader may have set the flag before the failure, so it is put back.
        allUnlocked = false;
    }

    levels.clear();
    // Names are collected apart from the profile, so a script that fails half way leaves levels
    // empty and not partly filled.
    std::vector<std::string> names;
    if (readListFile(kLevelListFile, &readLevelNames, &names, "the level list"))
        for (std::string& name : names) levels.push_back({std::move(name), false, false, 0, 0, 0});

    resetValues();

    challengeCounts_.clear();
    std::vector<int32_t> counts;
    if (readListFile(kChallengesFile, &readChallengeCounts, &counts, "the challenge list")) challengeCounts_ = counts;
    // Needs the counts just read; a failed read leaves them empty and so gives an empty list.
    buildChallenges(false);

    // Comes after resetValues and the first buildChallenges, which would undo it. Skills, perks
    // and statistics stay at 0 even in an unlocked profile.
    if (allUnlocked) {
        for (LevelProgressEntry& level : levels) level.done = level.accessible = true;
        freeSkillPoints = 19;
        campaignProgress = 16;
        dlcCampaignProgress = 3;
        rank = 20;
        buildChallenges(true);
    }

    resetControllerSettings();
    resetSettings();
}

// Folds a level's result into that level's record and into one row of globalStats, chosen by the
// number of stats entries: one entry goes to row 0, two go to row 1. With any other number a
// completed level is still marked done, but no statistics change.
void PlayersData::addLevelResult(const LevelResult& result)
{
    const auto found = findLevel(result.levelName);
    if (!found) {
        std::fprintf(stderr, "Level result dropped: \"%s\" is not in the level list of %s\n", result.levelName.c_str(),
                     kLevelListFile);
        std::fflush(stderr);
        return;
    }
    // A run that was not completed leaves no trace, not even in kills or deaths.
    if (!result.completed) return;
    LevelProgressEntry& level = *found->first;
    level.done = true;

    if (result.stats.size() == 1) {
        const LevelStats& s = result.stats[0];
        LevelStats& row = globalStats[0];
        // Only the improvement over the level's best is added to the total. With a best of 500, a
        // run of 700 adds 200, and a later run of 600 adds nothing. The subtraction is done in 64
        // bits so that it cannot overflow.
        if (s.score > level.onePlayerScore) {
            grow(row.score, int64_t(s.score) - level.onePlayerScore);
            level.onePlayerScore = s.score;
        }
        grow(row.time, s.time);
        grow(row.deaths, s.deaths);
        grow(row.kills, s.kills);
        grow(row.headshots, s.headshots);
        grow(row.accuracyHits, s.accuracyHits);
        grow(row.accuracyShots, s.accuracyShots);
        // A record, not a sum, so the larger of the two is kept.
        row.longestKillChain = std::max(row.longestKillChain, s.longestKillChain);
    } else if (result.stats.size() == 2) {
        const LevelStats& s0 = result.stats[0];
        const LevelStats& s1 = result.stats[1];
        LevelStats& row = globalStats[1];
        // Two players are measured by their joint score: 300 and 450 make 750, which against a
        // best of 700 adds 50 to the total.
        const int32_t pair = saturate(int64_t(s0.score) + s1.score);
        if (pair > level.twoPlayersScore) {
            grow(row.score, int64_t(pair) - level.twoPlayersScore);
            level.twoPlayersScore = pair;
        }
        grow(row.kills, int64_t(s0.kills) + s1.kills);
        grow(row.headshots, int64_t(s0.headshots) + s1.headshots);
        grow(row.accuracyHits, int64_t(s0.accuracyHits) + s1.accuracyHits);
        grow(row.accuracyShots, int64_t(s0.accuracyShots) + s1.accuracyShots);
        grow(row.time, s0.time);
        grow(row.deaths, s0.deaths);
        row.longestKillChain = std::max({row.longestKillChain, s0.longestKillChain, s1.longestKillChain});
    }
}

// The pointer reaches into levels, so it holds only until that vector is resized or rebuilt. If a
// name is listed twice, the first entry is found.
std::optional<std::pair<LevelProgressEntry*, size_t>> PlayersData::findLevel(const std::string& name)
{
    for (size_t i = 0; i < levels.size(); ++i)
        if (levels[i].name == name) return std::make_pair(&levels[i], i);
    return std::nullopt;
}

void PlayersData::setLevelStars(const std::string& name, int32_t stars)
{
    // Stars can only rise: 2 after 3 is ignored, and so is an unknown level name.
    if (const auto found = findLevel(name); found && stars > found->first->stars) found->first->stars = stars;
}

std::vector<int32_t> PlayersData::levelStars() const
{
    std::vector<int32_t> stars;
    stars.reserve(levels.size());
    for (const LevelProgressEntry& level : levels) stars.push_back(level.stars);
    return stars;
}

void PlayersData::setActivePerks(const std::vector<std::pair<int, int32_t>>& list)
{
    // The occurrences are counted in a pass of their own, so the second pass already knows the
    // repeats. For example, perk 4 at level 1, perk 7 at level 2 and perk 4 again give perk 4
    // level 3 and perk 7 level 2.
    int listed[kPerkCount] = {};
    for (const auto& [id, level] : list)
        if (id >= 0 && id < kPerkCount) ++listed[id];
    perks.fill(0);
    for (const auto& [id, level] : list)
        if (id >= 0 && id < kPerkCount) perks[size_t(id)] = listed[id] > 1 ? 3 : level;
}

// A key that is not there yet is added; neither the key nor the value is checked.
void PlayersData::changeSetting(const std::string& key, int32_t value) { settings[key] = value; }

// Without a matching entry nothing changes, unlike setControllerSettings, which appends one.
void PlayersData::setControllerLayout(int player, const std::string& controller, int32_t layout)
{
    for (ControllerSettingsEntry& entry : controllerSettings)
        if (entry.player == player && entry.controller == controller) {
            entry.layout = layout;
            return;
        }
}

int32_t PlayersData::controllerLayout(int player, const std::string& controller) const
{
    for (const ControllerSettingsEntry& entry : controllerSettings)
        if (entry.player == player && entry.controller == controller) return entry.layout;
    return -1;
}

// The pointer goes into controllerSettings, so it must not be kept across a reset, a load or an
// append to that list.
const PlayersData::Settings* PlayersData::findControllerSettings(int player, const std::string& controller) const
{
    for (const ControllerSettingsEntry& entry : controllerSettings)
        if (entry.player == player && entry.controller == controller) return &entry.settings;
    return nullptr;
}

void PlayersData::setControllerSettings(int player, const std::string& controller, const Settings& values)
{
    for (ControllerSettingsEntry& entry : controllerSettings)
        if (entry.player == player && entry.controller == controller) {
            entry.settings = values;
            return;
        }
    controllerSettings.push_back({player, controller, values, 1});
}

std::vector<std::string> PlayersData::listDlcFolders() const
{
    std::vector<Ozra::DirEntry> entries;
    Ozra::listDirectory("data/dlc", entries);
    std::vector<std::string> names;
    // The leading dot rules out "." and ".." along with hidden entries.
    for (const Ozra::DirEntry& entry : entries)
        if (!entry.name.empty() && entry.name[0] != '.') names.push_back(entry.name);
    return names;
}

void PlayersData::buildLeaderboardEntries(std::array<LeaderboardEntry, 2>& rows) const
{
    // Added up unsigned, so extreme values wrap around instead of overflowing a signed integer.
    // The total is the same for both rows.
    uint32_t stars = 0;
    for (const LevelProgressEntry& level : levels) stars += uint32_t(level.stars);
    for (size_t i = 0; i < 2; ++i) {
        const LevelStats& s = globalStats[i];
        LeaderboardEntry& row = rows[i];
        row.score = s.score;
        row.totalTime = s.time;
        row.killedEnemies = s.kills;
        row.headshots = s.headshots;
        row.longestKillChain = s.longestKillChain;
        // Time is in seconds, so the factor 60 gives a rate per minute: 30 kills in 600 seconds
        // make 3.0. With no time recorded, the two rates keep whatever the caller's row held.
        if (s.time != 0) {
            row.killsPerMinute = float(double(s.kills) * 60.0 / s.time);
            row.bulletsPerMinute = float(double(s.accuracyShots) * 60.0 / s.time);
        }
        // A percentage outside 0..255 (statistics a damaged save set) is held at the bounds.
        if (s.accuracyShots != 0)
            row.accuracy = uint8_t(std::clamp(double(s.accuracyHits) / s.accuracyShots * 100.0, 0.0, 255.0));
        // Rank and stars are cut to their lowest byte, so a total of 260 stars is stored as 4.
        row.playerLevel = uint8_t(uint32_t(rank) & 0xffu);
        row.starsEarned = uint8_t(stars & 0xffu);
    }
}
