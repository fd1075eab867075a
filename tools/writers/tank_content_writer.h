// The demo's tank: its weapon file, its model (the turret with its barrel, and the hull's machine
// gun on the layer "0") and the shell it fires, an arcing projectile with an object type of its
// own. levelgen writes the models into the game folder; the weapon and projectile files and the
// shell's script are written by hand under data/.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/maths/maths.h"

namespace ozra_writers {

struct TankLayout {
    static constexpr const char* kName = "tank";  // tank.gun, data/models/weapons/tank
    static constexpr const char* kObjectPath = "data/models/weapons/tank/tank.3dn";
    static constexpr const char* kTurretLayer = "turret";
    static constexpr const char* kSecondGunLayer = "0";
    static constexpr const char* kLaunchNode = "barrel_end";
    static constexpr const char* kShell = "tank_shell";  // tank_shell.prj and data/assets/tank_shell
    static constexpr const char* kIdle = "idle";
    static constexpr const char* kFire = "fire";
    static constexpr const char* kSecondGunShot = "MG_SHOT";
    // Where the barrel's end sits in the model (the camera at the origin looking along +y).
    static constexpr Ozra::float3 kBarrelEnd{0.0f, 2.45f, -0.45f};
};

// The generated files by their path from the game folder: the tank's model with its events file,
// library and texture, and the shell's object type under data/assets (less its script).
std::vector<std::pair<std::string, std::vector<uint8_t>>> tankContentFiles();

}  // namespace ozra_writers
