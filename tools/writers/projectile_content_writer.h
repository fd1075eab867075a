// The demo's projectile weapons and what they meet: the harpoon gun and its harpoon, the hand
// grenade, and the harpoon range left of the crates - a metal barrel one metre in front of a
// wall and a bush of leaves in the line of fire from the view's ride. levelgen writes the models,
// libraries, textures and physics into the game folder; the weapon and projectile files, the
// objects' scripts and the level's map that places the range are written by hand under data/.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/maths/maths.h"

namespace ozra_writers {

// The harpoon range's boxes by their half sizes (metres, about their centres); the level's map
// places them ("range_wall", "range_barrel" and "range_bush" in level01.hf3map).
struct HarpoonRangeLayout {
    // The wall faces the view (-y); low enough that the sign board behind it shows over it from
    // the view's ride.
    static constexpr Ozra::float3 kWallHalf{1.2f, 0.2f, 0.8f};
    // The barrel, which the map stands one metre in front of the wall's face.
    static constexpr Ozra::float3 kBarrelHalf{0.45f, 0.45f, 0.6f};
    // The bush, which the map stands two metres before the barrel, a little to its right: from
    // the view's ride it hides the barrel's right third, through which the harpoon is shot.
    static constexpr Ozra::float3 kBushHalf{0.4f, 0.4f, 0.8f};
    // Colours (0xRRGGBB): a green barrel nothing else in the level shows, a pale grey wall, a dull
    // dark green bush.
    static constexpr uint32_t kBarrelRgb = 0x10F010, kWallRgb = 0xB8BCC4, kBushRgb = 0x3A5A30;
};

// What the weapons' files name.
struct ProjectileWeaponNames {
    static constexpr const char* kHarpoonGun = "harpoon";  // harpoon.gun
    static constexpr const char* kGrenadeGun = "grenade";  // grenade.gun
    static constexpr const char* kHarpoonType = "harpoon";  // harpoon.prj and data/assets/harpoon
    static constexpr const char* kGrenadeType = "grenade";  // data/assets/grenade
    // The preloaded sound the grenade's burst plays (data/sounds/preload/, soundgen makes it).
    static constexpr const char* kBoom = "boom.wav";
};

// The generated files by their path from the game folder: the weapons' models with their events
// files, libraries and textures, and the object types of the harpoon, the grenade, the barrel, the
// bush and the wall under data/assets (their scripts, the projectile type and the two weapon
// files are written by hand under data/).
std::vector<std::pair<std::string, std::vector<uint8_t>>> projectileContentFiles();

}  // namespace ozra_writers
