// The demolition bonus: the level's destructible objects the players bring down.
#pragma once

#include <string>

#include "game/onr/mechanic_stub.h"

class OnRSystem;

class Demolition : public LevelMechanicStub {
public:
    static constexpr const char* kName = "Demolition";
    Demolition(OnRSystem* system, int playerCount) : system_(system), playerCount_(playerCount) {}

    std::string name() const override { return kName; }
    OnRSystem* system() const { return system_; }
    int playerCount() const { return playerCount_; }

private:
    OnRSystem* system_;
    int playerCount_;
};
