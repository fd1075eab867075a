// The demo's physical materials, filled in code until the game reads its material file; the game
// system takes them through its material loader's stand-in on the level path.
#pragma once

#include "game/scene/level_runtime_links.h"

namespace Tharrow {

// "crate" (sparks, a thud and marks when shot; sparks and a thud on a hard knock), "walker" (an
// enemy that sparks), its head zone "walker_zone" (no contact response), "ground" (steps and marks)
// and the metal of the physics samples.
class DemoPhysicalMaterials : public PhysicalMaterialLoader {
public:
    void fill(PhysicalMaterialMap& materials) override;
};

}  // namespace Tharrow
