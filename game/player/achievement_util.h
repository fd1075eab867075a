// The platform's achievements: the profile starts a sync after each load and the score mechanic
// proposes achievements as their thresholds are reached.
#pragma once

class IAchievementUtil {
public:
    virtual void startSync() = 0;
    virtual bool isSynced() = 0;
    virtual void proposeAchievement(int index) = 0;
    virtual ~IAchievementUtil() = default;
};

// This platform stores no achievements: a sync is done at once and proposals are dropped.
class PCAchievementUtil : public IAchievementUtil {
public:
    // The process-wide utility, made on first use.
    static PCAchievementUtil& instance();

    void startSync() override {}
    bool isSynced() override { return true; }
    void proposeAchievement(int) override {}
};
