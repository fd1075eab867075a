// Score and health: each player's score, experience and score multiplier, the players' shared
// health, damage with the pad's rumble and the red hit look, the players' death and the death
// popup, the level's end signal, and the HUD's score, multiplier and health displays. Object
// scripts reach it through eight Lua functions, the timeline through six commands and the menu's
// scripts through three menu functions. Found as "BasicMech".
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/core/maths/maths.h"
#include "game/menu/screens/menu_manager.h"
#include "game/onr/external_mechanic.h"
#include "game/onr/timeline/command_obj.h"
#include "game/weapons/combat_links.h"

class AvatarMechanic;
class BasicMech;
class CoverManager;
class MicroMoveManager;
class OnRSystem;
class RageMechanic;
class ScenePropsManager;
class Skills;

// A score that rises over the level where it was made, sent to the HUD a step or two later.
struct ScorePopup {
    std::string text;
    std::string secondText;
    float amount = 0;
    float x = 0, y = 0;
    int32_t player = 0;
};

// One player's record. Only player 0's health counts: the players share it.
class BasicMechPlayerData {
public:
    BasicMechPlayerData(BasicMech* owner, int32_t index);

    float health() const { return health_; }
    float maxHealth() const { return maxHealth_; }
    int32_t index() const { return index_; }
    int32_t score() const { return score_; }
    int32_t experience() const { return experience_; }
    float multiplier() const { return multiplier_; }
    float damageFactor() const { return damageFactor_; }
    float receivedDamageMultiplier() const { return receivedDamage_; }
    float activeTimer() const { return activeTimer_; }
    float decreaseTimer() const { return decreaseTimer_; }
    const std::vector<ScorePopup>& popups() const { return popups_; }

    // A popup for the HUD's next steps (the mechanic queues them as points are made).
    void queuePopup(const ScorePopup& popup) { popups_.push_back(popup); }
    // Experience += points; score += points, or multiplier x points with apply; neither below 0.
    void addPoints(int points, bool applyMultiplier);
    // The shared health loses damage x the factors; true when it fell below 0 (then it is 0).
    bool takeDamage(float damage);
    // The multiplier's timers (while the HUD is wanted and the multiplier runs) and at most two
    // popups to the HUD (sent only while "hud" is visible).
    void update(bool hudWanted, bool hudVisible);

private:
    friend class BasicMech;
    std::vector<ScorePopup> popups_;
    float health_ = 100.0f;
    float maxHealth_ = 100.0f;
    int32_t index_ = 0;
    int32_t score_ = 0;
    int32_t experience_ = 0;
    float multiplier_ = 1.0f;
    float damageFactor_ = 1.0f;
    float receivedDamage_ = 1.0f;
    bool hitEffect_ = true;
    float activeTimer_ = -1.0f;
    float decreaseTimer_ = -1.0f;
    BasicMech* owner_;
};

// Makes the players' records (stateless).
class PlayerDataFactory {
public:
    virtual ~PlayerDataFactory() = default;
    virtual std::unique_ptr<BasicMechPlayerData> create(BasicMech* owner, int32_t index) const;
};

class BasicMech : public ExternalMechanic, public PlayerHits {
public:
    static constexpr const char* kName = "BasicMech";
    static constexpr const char* kConfig = "data/mechanics/basic_mech/config.lua";
    // The achievements of data/achievements.lua.
    static constexpr int kAchievementCount = 27;

    // Registers the Lua functions (acting on the mechanic made last) and becomes the menu's
    // score mechanic; one record per player.
    BasicMech(OnRSystem* system, int playerCount, std::unique_ptr<PlayerDataFactory> factory,
              MicroMoveManager* microMoves, AvatarMechanic* avatar, CoverManager* covers, Skills* skills);
    // The Lua functions and the menu functions forget it.
    ~BasicMech() override;
    BasicMech(const BasicMech&) = delete;
    BasicMech& operator=(const BasicMech&) = delete;

    // The mechanic the Lua functions and the menu functions act on, or null (no level).
    static BasicMech* current();
    // What brings up the death popup (the level module's, unless a test records the calls);
    // null puts the level module's back. Returns the hook it replaced.
    using DeathPopupHook = void (*)(const std::string& reason);
    static DeathPopupHook setDeathPopupHook(DeathPopupHook hook);
    // Reads data/mechanics/basic_mech/config.lua's settings from the given file instead (tests).
    void onLevelLoadedFrom(const std::string& config);
    // The menu functions "AddScore", "ProposeAchievement", "GetAchievementThreshold".
    static const MenuGameFunctions& menuFunctions();

    // ExternalMechanic.
    std::string name() const override { return kName; }
    void update() override;
    void draw() override {}
    void restore(StateStore* store) override;
    void save(StateStore& store) override;
    void onLevelLoaded() override;
    void clearLevelData() override { players_.clear(); }
    void setPaused(bool paused) override { enabled_ = !paused; }
    void registerCommands(OnRSystem& runtime) override;

    void addPoints(int player, int points, float increase, const std::optional<Ozra::float3>& position,
                   const std::string& text, const std::string& secondText, bool applyMultiplier);
    // The pad's rumble for a damage: between the minimum and maximum power and time of HP as the
    // damage goes from MIN_VIB_DMG to MAX_VIB_DMG; equal limits make a step at the maximum.
    struct Rumble {
        float power, seconds;
    };
    Rumble rumbleFor(int damage) const;
    void hitPlayer(int player, int damage, const std::string& deathCamera) override;
    int hitPlayerCount() const override { return int(players_.size()); }
    // Amounts that are not finite heal nothing.
    void heal(int player, float amount);
    // SET_HP: only a value above the health raises it.
    void raiseHealth(int value);
    void defeat(const std::string& deathCamera, const std::string& reason);
    void endLevel(const std::string& reason);
    // True once when an end of level is pending.
    bool takeLevelEnd();
    void showBonus(int player, int points, const std::string& text, const std::string& secondText, int number);
    void setDamageTakenMultiplier(int player, float factor);
    // -1 when there is no player i.
    int32_t playerScore(int i) const;
    int32_t playerExperience(int i) const;

    // Hooks of the game's subclass.
    virtual void afterDamage(int /*zero*/, float /*damage*/, float /*effectTime*/) {}
    virtual void afterHeal(int /*zero*/, float /*amount*/) {}
    virtual void afterDefeat(float seconds) = 0;
    virtual bool godmodeActive() const = 0;

    // State, for the HUD's tests and the program's report.
    const std::vector<std::unique_ptr<BasicMechPlayerData>>& players() const { return players_; }
    // Player 0's record (the shared health), or null.
    const BasicMechPlayerData* healthRecord() const { return players_.empty() ? nullptr : players_[0].get(); }
    bool defeated() const { return defeated_; }
    bool enabled() const { return enabled_; }
    bool multiplierPaused() const { return multiplierPaused_; }
    // PAUSE_MULTIPLIER: the multiplier's timers stand still.
    void setMultiplierPaused(bool paused) { multiplierPaused_ = paused; }
    const std::string& deathReason() const { return deathReason_; }
    const std::string& pendingLevelEnd() const { return endLevelReason_; }
    float hitWeight() const { return hitWeight_; }
    int32_t hitSetIndex() const { return hitSet_; }
    // Times the players were defeated since the mechanic was made.
    int defeats() const { return defeats_; }
    float activeTime() const { return activeTime_; }
    float decreaseStepTime() const { return decreaseStepTime_; }
    float decreasePerStep() const { return decreasePerStep_; }
    float hitBackTime() const { return hitBackTime_; }
    bool playerHitEffect() const { return playerHitEffect_; }
    // Every in-game player's pad rumbles (VIBRATE, "Vibrations").
    static void vibrateAll(float power, float seconds);

protected:
    // The rage mechanic, looked up by name once it is there.
    RageMechanic* findRage();
    // health / maximum of the shared record; 0 when that is no number.
    float healthRatio() const;
    // The restore's place in the mechanic's entry after BasicMech's values (the subclass reads on).
    uintptr_t restoreKey_ = 0;
    int restoreIndex_ = 0;

    OnRSystem* system_;
    MicroMoveManager* microMoves_;
    AvatarMechanic* avatar_;
    CoverManager* covers_;
    RageMechanic* rage_ = nullptr;
    Skills* skills_;
    std::unique_ptr<PlayerDataFactory> factory_;
    std::vector<std::unique_ptr<BasicMechPlayerData>> players_;
    ScenePropsManager* props_ = nullptr;
    // The vibration settings of HP.
    float minVibPower_ = 0, maxVibPower_ = 0, minVibTime_ = 0, maxVibTime_ = 0, minVibDamage_ = 0, maxVibDamage_ = 0;
    float hitElapsed_ = 0, hitBackTime_ = 0, damageEffectTime_ = 0, hitWeight_ = -1.0f;
    int32_t hitSet_ = -1;
    std::string endLevelReason_;
    bool enabled_ = true;
    bool defeated_ = false;
    std::string deathReason_;
    bool playerHitEffect_ = true;
    float activeTime_ = 0, decreaseStepTime_ = 0, decreasePerStep_ = 0;
    bool multiplierPaused_ = false;
    int defeats_ = 0;
};

// The achievement thresholds of data/achievements.lua (loadAchievementThresholds of the
// achievement utility), read on first use. Outside 0..26: 0.
int16_t achievementThreshold(int index);
void loadAchievementThresholds();
// Reads the thresholds from another file (tests).
void loadAchievementThresholdsFrom(const std::string& path);

// The mechanic's LS commands; each instance finds "BasicMech" on its runtime when it runs.
class BasicMechCOI : public CommandObjInstance {
public:
    explicit BasicMechCOI(OnRSystem* runtime) : runtime(runtime) {}
    void execute() override;
    virtual void run(BasicMech& mechanic) = 0;
    OnRSystem* runtime;
};

// GIVE_BONUS(player from 1, points, text [, second text]): at least three arguments.
class GiveBonusCO : public CommandObj {
public:
    explicit GiveBonusCO(OnRSystem* runtime) : runtime(runtime) {}
    CommandObjInstance* parse(const std::string& text) override;
    OnRSystem* runtime;
};
class GiveBonusCOI : public BasicMechCOI {
public:
    using BasicMechCOI::BasicMechCOI;
    void run(BasicMech& mechanic) override;
    int player = 0, points = 0;
    std::string text, secondText;
};

// END_LEVEL: whatever stands between the brackets.
class EndLevelCO : public CommandObj {
public:
    explicit EndLevelCO(OnRSystem* runtime) : runtime(runtime) {}
    CommandObjInstance* parse(const std::string& text) override;
    OnRSystem* runtime;
};
class EndLevelCOI : public BasicMechCOI {
public:
    using BasicMechCOI::BasicMechCOI;
    void run(BasicMech& mechanic) override;
};

// DEFEAT(reason): exactly one argument.
class DefeatCO : public CommandObj {
public:
    explicit DefeatCO(OnRSystem* runtime) : runtime(runtime) {}
    CommandObjInstance* parse(const std::string& text) override;
    OnRSystem* runtime;
};
class DefeatCOI : public BasicMechCOI {
public:
    using BasicMechCOI::BasicMechCOI;
    void run(BasicMech& mechanic) override;
    std::string reason;
};

// VIBRATE(power, seconds): exactly two arguments; every in-game player's pad.
class VibrateCO : public CommandObj {
public:
    explicit VibrateCO(OnRSystem* runtime) : runtime(runtime) {}
    CommandObjInstance* parse(const std::string& text) override;
    OnRSystem* runtime;
};
class VibrateCOI : public BasicMechCOI {
public:
    using BasicMechCOI::BasicMechCOI;
    void run(BasicMech& mechanic) override;
    float power = 0, seconds = 0;
};

// PAUSE_MULTIPLIER(flag): exactly one argument.
class PauseMultiplierCO : public CommandObj {
public:
    explicit PauseMultiplierCO(OnRSystem* runtime) : runtime(runtime) {}
    CommandObjInstance* parse(const std::string& text) override;
    OnRSystem* runtime;
};
class PauseMultiplierCOI : public BasicMechCOI {
public:
    using BasicMechCOI::BasicMechCOI;
    void run(BasicMech& mechanic) override;
    bool paused = false;
};

// SET_HP(health): exactly one argument; only a value above the health raises it.
class SetHpCO : public CommandObj {
public:
    explicit SetHpCO(OnRSystem* runtime) : runtime(runtime) {}
    CommandObjInstance* parse(const std::string& text) override;
    OnRSystem* runtime;
};
class SetHpCOI : public BasicMechCOI {
public:
    using BasicMechCOI::BasicMechCOI;
    void run(BasicMech& mechanic) override;
    int health = 0;
};
