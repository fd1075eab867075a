// The level's "CHECKPOINT" command: the runtime saves a checkpoint and the "system" screen shows
// the checkpoint notice.
#pragma once

#include <string>

#include "game/onr/mechanic_stub.h"
#include "game/onr/timeline/command_obj.h"

class OnRSystem;

// Keeps no state of its own; it only enters its command.
class CheckpointMechanic : public LevelMechanicStub {
public:
    explicit CheckpointMechanic(OnRSystem* system) : system_(system) {}
    ~CheckpointMechanic() override = default;
    OnRSystem* system() const { return system_; }
    // "CHECKPOINT" on the runtime that asks.
    void registerCommands(OnRSystem& runtime) override;

private:
    OnRSystem* system_;
};

// CHECKPOINT: whatever stands between the brackets, the line is taken.
class CheckPointCO : public CommandObj {
public:
    explicit CheckPointCO(OnRSystem* runtime) : runtime(runtime) {}
    CommandObjInstance* parse(const std::string& text) override;
    OnRSystem* runtime;
};

class CheckPointCOI : public CommandObjInstance {
public:
    explicit CheckPointCOI(OnRSystem* runtime) : runtime(runtime) {}
    // The runtime's checkpoint replaces the last one, then the notice "CHECKPOINT" shows for two
    // seconds.
    void execute() override;
    OnRSystem* runtime;
};
