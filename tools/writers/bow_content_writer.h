// The demo's bow: its weapon file with the plain and the explosive arrow, its model (the bow on
// its layer, the node the arrows leave from, the lowered and cover poses) and the two arrows, stab
// projectiles whose models carry the tip and the box the flight drives. levelgen writes the models
// and the arrows' object types into the game folder; the weapon and projectile files and the
// arrows' scripts are written by hand under data/.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace ozra_writers {

struct BowLayout {
    static constexpr const char* kName = "bow";  // bow.gun, data/models/weapons/bow
    static constexpr const char* kObjectPath = "data/models/weapons/bow/bow.3dn";
    static constexpr const char* kLayer = "bow";
    static constexpr const char* kLaunchNode = "arrow_launch";
    static constexpr const char* kArrow = "arrow";                     // arrow.prj, data/assets/arrow
    static constexpr const char* kExplosiveArrow = "arrow_explosive";  // arrow_explosive.prj
    static constexpr const char* kTipNode = "tip";
    static constexpr const char* kBoxNode = "arrow_box";
};

// The generated files by their path from the game folder: the bow's model with its events file,
// library and texture, and each arrow's object type under data/assets (less its script).
std::vector<std::pair<std::string, std::vector<uint8_t>>> bowContentFiles();

}  // namespace ozra_writers
