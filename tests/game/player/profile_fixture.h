// Fixtures of the profile's tests: a game folder with the profile's list scripts, a text of
// every field, and a save utility in memory that plays a missing, damaged or unwritable save.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "game/player/players_data.h"
#include "tests/support/file_fixtures.h"
#include "tests/support/scoped_state.h"

namespace ozra_test_player {

inline std::string levelName(int i)
{
    char name[32];
    std::snprintf(name, sizeof name, "data/levels/level%02d", i);
    return name;
}

// select_level.lua listing count levels.
inline std::string levelList(int count)
{
    std::string text = "select_level = { levels = {\n";
    for (int i = 1; i <= count; ++i) text += "  { name = \"" + levelName(i) + "\" },\n";
    return text + "} }\n";
}

// A game folder with the profile's list scripts (and data/config.lua when given), the working
// folder while it lives.
struct ProfileFolder {
    ozra_test::TempFolder folder;
    std::unique_ptr<test_support::ScopedCurrentPath> here;

    explicit ProfileFolder(const std::string& levels = levelList(18),
                           const std::string& challenges = "gorrick = { challenges = { {'a', 'b'}, {'c'} } }\n",
                           const std::string& config = "")
    {
        std::filesystem::create_directories(folder.file("data/t_menu"));
        if (!levels.empty()) write("data/t_menu/select_level.lua", levels);
        if (!challenges.empty()) write("data/t_menu/gorrick.lua", challenges);
        if (!config.empty()) write("data/config.lua", config);
        here = std::make_unique<test_support::ScopedCurrentPath>(folder.path());
    }
    void write(const std::string& name, const std::string& text)
    {
        ozra_test::writeBytes(folder.file(name), std::vector<uint8_t>(text.begin(), text.end()));
    }
};

// The process-wide profile reset from the folder; what the reset said on standard error.
inline std::string resetProfile()
{
    testing::internal::CaptureStderr();
    PlayersData::instance().resetToDefaults();
    return testing::internal::GetCapturedStderr();
}

// Every field of a profile as text, to see that a call changed nothing.
inline std::string snapshot(const PlayersData& p)
{
    std::ostringstream s;
    s << p.freeSkillPoints << ' ' << p.campaignProgress << ' ' << p.dlcCampaignProgress << ' ' << p.rank << ' '
      << p.experience << "\nlevels";
    for (const LevelProgressEntry& l : p.levels)
        s << ' ' << l.name << ':' << l.done << l.accessible << ':' << l.onePlayerScore << ':' << l.twoPlayersScore << ':'
          << l.stars;
    s << "\nskills";
    for (size_t id = 0; id < p.skills.size(); ++id) s << ' ' << id << '=' << p.skills[id];
    s << "\nperks";
    for (size_t id = 0; id < p.perks.size(); ++id) s << ' ' << id << '=' << p.perks[id];
    s << "\nstats";
    for (const LevelStats& r : p.globalStats)
        s << ' ' << r.score << ',' << r.time << ',' << r.deaths << ',' << r.kills << ',' << r.headshots << ','
          << r.accuracyHits << ',' << r.accuracyShots << ',' << r.longestKillChain;
    s << "\nchallenges";
    for (const ChallengeEntry& c : p.challenges) s << ' ' << c.typ << '.' << c.id << ':' << c.unlocked << c.done;
    s << "\ncontrollers";
    for (const ControllerSettingsEntry& c : p.controllerSettings) {
        s << ' ' << c.player << c.controller << '/' << c.layout << '{';
        for (const auto& [k, v] : c.settings) s << k << '=' << v << ',';
        s << '}';
    }
    s << "\nsettings";
    for (const auto& [k, v] : p.settings) s << ' ' << k << '=' << v;
    return s.str();
}

// "0" and "0.bak" in memory, written and read as the PC utility does: a write keeps a "0" that
// last read well as the backup, a damaged "0" moved aside is gone from "0", and while one could
// not be moved every write fails.
class MemorySaveUtil : public ISaveUtil {
public:
    std::optional<std::string> file;    // "0"; none: missing
    std::optional<std::string> backup;  // "0.bak"
    std::string unreadable;             // when set, a "0" that is there fails to read, with this reason
    bool failWrites = false;
    bool canKeepAside = true;

    size_t writeCalls = 0;                // also those that failed
    std::vector<std::string> written;     // every text written, in order
    std::vector<std::string> keptAside;   // the reasons given, in order
    std::vector<std::string> damaged;     // the texts moved aside

    int write(const char* text, size_t length, bool) override
    {
        ++writeCalls;
        if (failWrites || damagedInPlace_) return writeStatus_ = 2;
        if (file && lastReadGood_) backup = file;
        file = std::string(text, length);
        written.push_back(*file);
        lastReadGood_ = true;
        return writeStatus_ = 0;
    }
    int read(std::vector<uint8_t>& bytes, bool) override
    {
        failure_ = ReadFailure::None;
        if (!file) failure_ = ReadFailure::Missing;
        else if (file->empty()) failure_ = ReadFailure::Damaged, reason_ = "empty";
        else if (!unreadable.empty()) failure_ = ReadFailure::Damaged, reason_ = unreadable;
        if (failure_ != ReadFailure::None) return readStatus_ = 2;
        bytes.assign(file->begin(), file->end());
        bytes.push_back(0);
        lastReadGood_ = true;
        return readStatus_ = 0;
    }
    int status(int which) override
    {
        int& status = which == 0 ? writeStatus_ : readStatus_;
        const int reported = status;
        status = 4;
        return reported;
    }
    ReadFailure lastReadFailure() const override { return failure_; }
    std::string lastReadReason() const override { return reason_; }
    std::string path() const override { return "/saves/0"; }
    std::string backupPath() const override { return "/saves/0.bak"; }
    bool keepDamagedAside(const std::string& reason) override
    {
        keptAside.push_back(reason);
        damagedInPlace_ = !canKeepAside;
        if (!canKeepAside) return false;
        damaged.push_back(file.value_or(""));
        file.reset();
        lastReadGood_ = false;
        return true;
    }
    int readBackup(std::vector<uint8_t>& bytes) override
    {
        if (!backup || backup->empty()) return 2;
        bytes.assign(backup->begin(), backup->end());
        return 0;
    }

private:
    int writeStatus_ = 4;
    int readStatus_ = 4;
    ReadFailure failure_ = ReadFailure::None;
    std::string reason_;
    bool lastReadGood_ = false;
    bool damagedInPlace_ = false;
};

}  // namespace ozra_test_player
