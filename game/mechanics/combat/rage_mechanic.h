// The players' rage: a meter of bars that fills from damage, perfect reloads and scripts, and
// rage mode, started with the rage button on at least one full bar: it heals, strengthens the
// players' shots, slows time and blends in its look until the meter is empty or the player ends it.
#pragma once

#include <string>
#include <vector>

#include "game/onr/external_mechanic.h"
#include "game/onr/timeline/command_obj.h"
#include "game/player/avatar/weapon_type.h"
#include "game/scene/level_runtime_links.h"
#include "game/weapons/combat_links.h"

class OnRSystem;
class RageInputInterface;
class BasicMechVisualizer;
class AvatarMechanic;
class Skills;
class PhysicalObjInstance;
class ScenePropsManager;
class ScriptedObjInstance;
namespace Ozra {
class SoundSample;
}

// The meter, made when the level is loaded.
struct RageMechanicPlayerData {
    int32_t barCount = 0;
    int32_t usableBarCount = 0;
    float rage = 0;
    int32_t level = 0;  // 0 outside rage mode, else the full bars rage mode started with
    float inRageMultiplier = 1;
    float maximum = 0;  // bar count x rage per bar
};

class RageMechanic final : public ExternalMechanic, public ExternalCleaner, public RageSwitch, public RageAdder {
public:
    static constexpr const char* kName = "RAGE_MECHANIC";
    static constexpr const char* kConfig = "data/mechanics/rage/config.lua";
    // Rage levels above this do nothing.
    static constexpr int kMaxLevel = 4;
    // Registers "AddRage", "RegisterForRageInfo" and "EnableRage" and becomes the mechanic they act on.
    RageMechanic(int playerCount, RageInputInterface* input, BasicMechVisualizer* scoreAndHealth, OnRSystem* system,
                 AvatarMechanic* avatar, Skills* skills);
    // Releases the sounds and ends the functions' link to it.
    ~RageMechanic() override;
    RageMechanic(const RageMechanic&) = delete;
    RageMechanic& operator=(const RageMechanic&) = delete;

    // ExternalMechanic.
    std::string name() const override { return kName; }
    void update() override;
    void draw() override {}
    void restore(StateStore* store) override;
    void save(StateStore& store) override;
    void onLevelLoaded() override;
    void clearLevelData() override {}
    void setPaused(bool paused) override { running_ = !paused; }
    void registerCommands(OnRSystem& runtime) override;
    // ExternalCleaner.
    void objectRemoved(PhysicalObjInstance* object) override;

    // RageSwitch: false ends a running rage mode.
    void setEnabled(bool enabled) override;
    // RageAdder: does nothing while additions are disabled.
    void addRage(float amount) override;
    // Both do nothing in the wrong state (start when not enabled, end when not in rage mode).
    // The start takes the meter to that level.
    void startRage(int level);
    void endRage();
    // "SetRage" with rage / maximum; 0 while the maximum is 0 or less.
    void sendRageToHud();
    // "SetRage", then "SetNumberOfBars".
    void sendMeterToHud();
    // The listeners hear "RAGE_ON" or "RAGE_OFF".
    void notifyListeners(const char* message);
    // The object becomes a listener.
    void addListener(ScriptedObjInstance* object);
    bool rageModeActive() const { return rageModeActive_; }

    // The mechanic the Lua functions act on, or null.
    static RageMechanic* current();

    // For tests and the program's report.
    const RageMechanicPlayerData& meter() const { return meter_; }
    int barCount() const { return barCount_; }
    bool enabled() const { return enabled_; }
    bool additionsDisabled() const { return additionsDisabled_; }
    void setAdditionsDisabled(bool disabled) { additionsDisabled_ = disabled; }
    bool toggle() const { return toggle_; }
    int toggleOwner() const { return toggleOwner_; }
    int slowMotionRequest() const { return slowMotionRequest_; }
    int scenePropsIndex() const { return scenePropsIndex_; }
    size_t listenerCount() const { return listeners_.size(); }
    // Rage modes started since the mechanic was made.
    int rageStarts() const { return rageStarts_; }
    float ragePerBar() const { return ragePerBar_; }
    float changeOutside() const { return changeOutside_; }
    float changeInRage() const { return changeInRage_; }
    float inRageMultiplier() const { return inRageMultiplier_; }
    int32_t infiniteAmmoStartLevel() const { return infiniteAmmoStartLevel_; }
    bool instantReload() const { return instantReload_; }
    // The entry for rage level: its list's entry level - 1 held inside the list; 1.0 for an
    // empty list. Speeds are at least 0.01.
    float slowMotionSpeed(int level) const;
    float healPerSecond(int level) const;
    float damageMultiplier(int level) const;
    float damageTakenMultiplier(int level) const;
    // The factor of the in-rage change while burning the bar the rage is in: entry
    // (rage - 1) / rage per bar held inside the list; 1.0 for an empty list.
    float burningMultiplier() const;

private:
    // rage + amount held in [0, the cap]; at 0 the level becomes 0.
    void changeRage(float amount);
    // The players' damage, damage taken and ammunition flags of a level (start) or back to
    // neutral (end).
    void applyLevelToPlayers(int level);
    void resetPlayers();
    void playSound(Ozra::SoundSample* sample);
    void releaseSounds();

    int32_t barCount_ = 0;
    float ragePerBar_ = 0;
    float changeOutside_ = 0;
    float changeInRage_ = 0;
    float inRageMultiplier_ = 1;
    std::vector<float> burningMultipliers_;
    bool slowMotionOnActivation_ = false;
    bool running_ = true;
    bool toggle_ = false;
    bool additionsDisabled_ = false;
    int32_t infiniteAmmoStartLevel_ = 0;
    bool instantReload_ = false;
    std::string scenePropsFile_ = "rage.scnprop";
    bool enabled_ = true;
    int32_t slowMotionRequest_ = -1;
    std::vector<float> slowMotionSpeeds_, healPerSecond_, damageMultipliers_, damageTakenMultipliers_;
    int32_t scenePropsIndex_ = -1;
    int playerCount_;
    RageMechanicPlayerData meter_;
    RageInputInterface* input_;
    BasicMechVisualizer* scoreAndHealth_;
    OnRSystem* system_;
    AvatarMechanic* avatar_;
    Skills* skills_;
    int toggleOwner_ = -1;
    ScenePropsManager* props_ = nullptr;
    std::vector<ScriptedObjInstance*> listeners_;
    bool rageModeActive_ = false;
    Ozra::SoundSample* finishSound_ = nullptr;
    Ozra::SoundSample* startSound_ = nullptr;
    int rageStarts_ = 0;
};

// The mechanic's LS commands; each instance finds "RAGE_MECHANIC" on its runtime when it runs.
class RageMechanicCOI : public CommandObjInstance {
public:
    explicit RageMechanicCOI(OnRSystem* runtime) : runtime(runtime) {}
    void execute() override;
    virtual void run(RageMechanic& mechanic) = 0;
    OnRSystem* runtime;
};

// ENABLE_RAGE_ADDITION(): no arguments.
class EnableRageAdditionCO : public CommandObj {
public:
    explicit EnableRageAdditionCO(OnRSystem* runtime) : runtime(runtime) {}
    CommandObjInstance* parse(const std::string& text) override;
    OnRSystem* runtime;
};
class EnableRageAdditionCOI : public RageMechanicCOI {
public:
    using RageMechanicCOI::RageMechanicCOI;
    void run(RageMechanic& mechanic) override;
};

// DISABLE_RAGE_ADDITION(): no arguments.
class DisableRageAdditionCO : public CommandObj {
public:
    explicit DisableRageAdditionCO(OnRSystem* runtime) : runtime(runtime) {}
    CommandObjInstance* parse(const std::string& text) override;
    OnRSystem* runtime;
};
class DisableRageAdditionCOI : public RageMechanicCOI {
public:
    using RageMechanicCOI::RageMechanicCOI;
    void run(RageMechanic& mechanic) override;
};

// ENABLE_RAGE(flag): exactly one argument.
class EnableRageCO : public CommandObj {
public:
    explicit EnableRageCO(OnRSystem* runtime) : runtime(runtime) {}
    CommandObjInstance* parse(const std::string& text) override;
    OnRSystem* runtime;
};
class EnableRageCOI : public RageMechanicCOI {
public:
    using RageMechanicCOI::RageMechanicCOI;
    void run(RageMechanic& mechanic) override;
    bool enabled = false;
};
