// The LS commands that reach spawn points: SPAWN (and the stage's conditional forms through the
// same parser) and SEND_MESSAGE.
#pragma once

#include <string>
#include <vector>

#include "engine/core/scripting/script_value.h"
#include "game/onr/spawn/spawn_point.h"
#include "game/onr/timeline/command_obj.h"

class OnRSystem;

// SPAWN(point[, lifetime[, delay[, kill-cam exclusion]]][, AI(type[/variant], ai[, {k=v;...}])]).
// mode 2: SPAWN (request kind 0); 1 and 0: spawn if the watched points are alive (kind 1) or
// dead (kind 2), the fourth piece listing them separated by ";".
class SpawnCO : public CommandObj {
public:
    SpawnCO(OnRSystem* runtime, int mode = 2, DeathInfoInterface* deathInfo = nullptr)
        : runtime(runtime), mode(mode), deathInfo(deathInfo)
    {
    }
    CommandObjInstance* parse(const std::string& text) override;

    OnRSystem* runtime;
    int mode;
    DeathInfoInterface* deathInfo;
};

class SpawnCOI : public CommandObjInstance {
public:
    void execute() override;

    SpawnPoint* spawnPoint = nullptr;
    float lifetime = -0.1f;
    float delay = 0;
    std::vector<SpawnPoint*> watched;
    int kind = 0;
    DeathInfoInterface* deathInfo = nullptr;
    Ozra::ScriptParams params;
    bool excludeFromKillCam = false;
};

// SEND_MESSAGE(point, message[, delay]): the point is found when the line runs.
class SendMessageCO : public CommandObj {
public:
    explicit SendMessageCO(OnRSystem* runtime) : runtime(runtime) {}
    CommandObjInstance* parse(const std::string& text) override;
    OnRSystem* runtime;
};

class SendMessageCOI : public CommandObjInstance {
public:
    SendMessageCOI(OnRSystem* runtime, std::string point, std::string message, float delay)
        : runtime(runtime), point(std::move(point)), message(std::move(message)), delay(delay)
    {
    }
    void execute() override;
    OnRSystem* runtime;
    std::string point;
    std::string message;
    float delay;
};

// A value of a SPAWN parameter table: true/false, a quoted text, else a number.
Ozra::ScriptValue parseScriptValue(const std::string& text);
