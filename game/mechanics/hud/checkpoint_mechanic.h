// The notice the HUD shows when the level saves a checkpoint.
#pragma once

#include "game/onr/mechanic_stub.h"

class OnRSystem;

class CheckpointMechanic : public LevelMechanicStub {
public:
    explicit CheckpointMechanic(OnRSystem* system) : system_(system) {}
    OnRSystem* system() const { return system_; }

private:
    OnRSystem* system_;
};
