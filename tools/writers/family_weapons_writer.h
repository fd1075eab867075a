// The demo's shotgun and minigun: their weapon files and models. The shotgun fires a cone of
// pellets, reloads shell by shell after the active-reload timing game and throws a spent shell
// from its port with every round (its model's layer "shell" and two shell-flight animations); the
// minigun spins its barrels up, fires rings of rays while the fire action is held and overheats.
// levelgen writes the models into the game folder; the weapon files are written by hand under data/.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace ozra_writers {

struct ShotgunLayout {
    static constexpr const char* kName = "shotgun";  // shotgun.gun, data/models/weapons/shotgun
    static constexpr const char* kObjectPath = "data/models/weapons/shotgun/shotgun.3dn";
    static constexpr const char* kLayer = "shotgun";
    static constexpr const char* kShellLayer = "shell";
    static constexpr const char* kShellNode = "shell";
    static constexpr const char* kShellAnimations[2] = {"shell_a", "shell_b"};
};

struct MinigunLayout {
    static constexpr const char* kName = "minigun";  // minigun.gun, data/models/weapons/minigun
    static constexpr const char* kObjectPath = "data/models/weapons/minigun/minigun.3dn";
    static constexpr const char* kLayer = "minigun";
    static constexpr const char* kSpinUp = "spin_up";
    static constexpr const char* kSpinDown = "spin_down";
    static constexpr const char* kFire = "fire";
};

// The generated files by their path from the game folder: each model with its events file,
// library and texture in data/models/weapons/<name>/.
std::vector<std::pair<std::string, std::vector<uint8_t>>> familyWeaponFiles();

}  // namespace ozra_writers
