// The platform's achievements: the profile starts a sync after each load and the score mechanic
// proposes achievements as their thresholds are reached.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

class IAchievementUtil {
public:
    // One achievement as the service names it.
    struct Record {
        std::string id;
        std::string name;
    };

    virtual void startSync() = 0;
    virtual bool isSynced() = 0;
    const std::vector<Record>& achievements() const { return achievements_; }
    // The index's bit in the unlocked list (false beyond it).
    bool isUnlocked(int index) const
    {
        return index >= 0 && size_t(index) < unlocked_.size() && unlocked_[size_t(index)];
    }
    virtual void proposeAchievement(int index) = 0;
    virtual ~IAchievementUtil() = default;

protected:
    std::vector<Record> achievements_;
    std::vector<bool> unlocked_;
};

// This platform stores no achievements: both lists stay empty, a sync is done at once and
// proposals are dropped.
class PCAchievementUtil : public IAchievementUtil {
public:
    // The process-wide utility, made on first use.
    static PCAchievementUtil& instance();

    void startSync() override {}
    bool isSynced() override { return true; }
    void proposeAchievement(int) override {}
};

// The utility the game proposes to and syncs with: PCAchievementUtil's unless another was put in
// its place (null puts it back).
IAchievementUtil& achievementUtil();
void setAchievementUtil(IAchievementUtil* util);

inline constexpr int kAchievementCount = 27;
using AchievementThresholds = std::array<int16_t, kAchievementCount>;
inline constexpr const char* kAchievementsFile = "data/achievements.lua";

// The thresholds of the file's ACHIEVEMENTS.thresholds, values 1 to 27 in index order: a number
// loses its fraction and is held at the 16-bit bounds, NaN and anything but a number read 0. A
// missing file, one that fails, or no thresholds table leaves all 27 at 0, said in one line
// naming the file.
void loadAchievementThresholds(AchievementThresholds& thresholds, const std::string& path = kAchievementsFile);
