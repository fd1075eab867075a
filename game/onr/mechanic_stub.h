// What a mechanic or mini-game of the level does before its own behaviour is built: nothing at
// every call. The game's mechanics derive from these until they fill their calls in.
#pragma once

#include <string>

#include "game/onr/external_mechanic.h"

class LevelMechanicStub : public ExternalMechanic {
public:
    void update() override {}
    void draw() override {}
    void restore(StateStore*) override {}
    void save(StateStore&) override {}
    void onLevelLoaded() override {}
    void clearLevelData() override {}
    void registerCommands(OnRSystem&) override {}
};

// Finishes at its first update.
class MiniGameStub : public MiniGame {
public:
    bool update() override { return false; }
    void draw() override {}
    void reset(StateStore*, bool) override {}
    void save(StateStore&) override {}
    void onLevelLoaded() override {}
    void registerCommands(OnRSystem&) override {}
};
