// The demo's weapon content: the pistol's model with its events file and material library, which
// levelgen writes into the game folder, beside the pistol's weapon file and the weapons' and the
// avatar's shared configurations written by hand under data/mechanics.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "tools/writers/model3dn_writer.h"

namespace ozra_writers {

// What the pistol's files name, for the model levelgen writes and for the tests. The names must
// match data/mechanics/weapons/pistol.gun: kObjectPath its object_path (line 3), kLayer its layers
// (line 7), the poses and animations its hide_box, cover_box, idle_anim, shooting_anim and the
// reload animations (lines 8 to 10, 15, 25, 27 and 29); LevelContent.ThePistolsWeaponFileAndModel-
// NameOneAnother checks that the file names the model and what the model holds.
struct PistolLayout {
    // The model as the weapon file names it (opened from the game folder) and its folder there.
    static constexpr const char* kObjectPath = "data/models/weapons/pistol/pistol.3dn";
    static constexpr const char* kModelFolder = "data/models/weapons/pistol";
    // The model's one layer, its nodes and its animations (in the events file's order).
    static constexpr const char* kLayer = "pistol";
    static constexpr const char* kCameraNode = "camera";
    static constexpr const char* kHideBox = "hide_box";
    static constexpr const char* kCoverBox = "cover_box";
    static constexpr const char* kMuzzle = "Muzzle_Helper";
    static constexpr const char* kIdle = "idle";
    static constexpr const char* kShoot = "shoot";
    static constexpr const char* kNormalReload = "normal_reload";
    static constexpr const char* kFastReload = "fast_reload";
    static constexpr const char* kJammedReload = "jammed_reload";
    static constexpr int kFrames = 109;  // 30 a second
};

// The sounds the weapon content names, from the sound folder data/sounds/ (soundgen makes them).
struct WeaponSoundNames {
    static constexpr const char* kPistolShot = "weapons/pistol_shot.wav";
    static constexpr const char* kEmptyMagazine = "weapons/empty_magazine.wav";
    static constexpr const char* kReloadFail = "weapons/reload_fail.wav";
    static constexpr const char* kReloadOk = "weapons/reload_ok.wav";
    static constexpr const char* kReloadPerfect = "weapons/reload_perfect.wav";
    static constexpr const char* kDeath = "avatar/death.wav";
};

// The pistol's model: a camera node at the origin looking along +y, the pistol before it below
// and to the right (frame, slide and magazine on the layer "pistol"), the poses "hide_box" and
// "cover_box", the muzzle node "Muzzle_Helper"; the slide and the magazine move over the shot
// and the reloads.
ozra_test::Writer3DN pistolModel3DN();
// "pistol.3dnss": the five animations and the shot's sound at the muzzle when "shoot" starts.
std::string pistolEventsText();

// The generated files by their path from the game folder: the model with its events file, library
// and texture in PistolLayout::kModelFolder.
std::vector<std::pair<std::string, std::vector<uint8_t>>> weaponGeneratedFiles();
// Those and the files written by hand beside them (data/mechanics/weapons/pistol.gun and
// config.lua, data/mechanics/avatar/config.lua, read from the source tree), for the tests.
std::vector<std::pair<std::string, std::vector<uint8_t>>> weaponContentFiles();

}  // namespace ozra_writers
