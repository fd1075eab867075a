// The players' rage: a slowed, stronger spell of shooting bought with kills.
#pragma once

#include <string>

#include "game/onr/mechanic_stub.h"
#include "game/player/avatar/weapon_type.h"
#include "game/scene/level_runtime_links.h"

class OnRSystem;
class RageInputInterface;
class BasicMechVisualizer;
class AvatarMechanic;
class Skills;

class RageMechanic : public LevelMechanicStub, public ExternalCleaner, public RageSwitch {
public:
    static constexpr const char* kName = "RAGE_MECHANIC";
    RageMechanic(int playerCount, RageInputInterface* input, BasicMechVisualizer* scoreAndHealth, OnRSystem* system,
                 AvatarMechanic* avatar, Skills* skills)
        : playerCount_(playerCount),
          input_(input),
          scoreAndHealth_(scoreAndHealth),
          system_(system),
          avatar_(avatar),
          skills_(skills)
    {
    }

    std::string name() const override { return kName; }
    // Switched off when the players die; the rage itself comes later, so it does nothing yet.
    void setEnabled(bool) override {}
    // Damage taken fills the meter; rage mode never runs yet.
    void addRage(float) {}
    bool rageModeActive() const { return false; }
    void objectRemoved(PhysicalObjInstance*) override {}
    int playerCount() const { return playerCount_; }
    RageInputInterface* input() const { return input_; }
    BasicMechVisualizer* scoreAndHealth() const { return scoreAndHealth_; }
    OnRSystem* system() const { return system_; }
    AvatarMechanic* avatar() const { return avatar_; }
    Skills* skills() const { return skills_; }

private:
    int playerCount_;
    RageInputInterface* input_;
    BasicMechVisualizer* scoreAndHealth_;
    OnRSystem* system_;
    AvatarMechanic* avatar_;
    Skills* skills_;
};
