// The players' rage: a meter of bars that fills from damage, perfect reloads and scripts, and
// rage mode, started with the rage button on at least one full bar: it heals, strengthens the
// players' shots, slows time and blends in its look until the meter is empty or the player ends it.
#pragma once

#include <string>
#include <vector>

#include "game/onr/external_mechanic.h"
#include "game/player/avatar/weapon_type.h"
#include "game/scene/level_runtime_links.h"
#include "game/weapons/combat_links.h"

class OnRSystem;
class RageInputInterface;
class BasicMechVisualizer;
class AvatarMechanic;
class Skills;
class PhysicalObjInstance;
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

class RageMechanic : public ExternalMechanic, public ExternalCleaner, public RageSwitch, public RageAdder {
public:
    static constexpr const char* kName = "RAGE_MECHANIC";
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
    void startRage(int level);
    void endRage();
    void sendRageToHud();
    bool rageModeActive() const { return rageModeActive_; }

    // The mechanic the Lua functions act on, or null.
    static RageMechanic* current();

    // For tests and the program's report.
    const RageMechanicPlayerData& meter() const { return meter_; }
    int barCount() const { return barCount_; }
    bool enabled() const { return enabled_; }
    bool additionsDisabled() const { return additionsDisabled_; }
    bool toggle() const { return toggle_; }
    int toggleOwner() const { return toggleOwner_; }
    int slowMotionRequest() const { return slowMotionRequest_; }
    int scenePropsIndex() const { return scenePropsIndex_; }
    size_t listenerCount() const { return listeners_.size(); }
    // Rage modes started since the mechanic was made.
    int rageStarts() const { return rageStarts_; }

private:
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
    std::vector<PhysicalObjInstance*> listeners_;
    bool rageModeActive_ = false;
    Ozra::SoundSample* finishSound_ = nullptr;
    Ozra::SoundSample* startSound_ = nullptr;
    int rageStarts_ = 0;
};
