// The demo's physical materials, data/physical_materials.conf: what a shot, a knock or a step on
// each surface of the demo level gives. Sounds are named under data/sounds/ (soundgen's), decals
// from the level's decal set "decals.3dn" (bullet_hole, blood, scorch), particles from the level's
// particle folder (sparks).
#pragma once

#include <string>

namespace ozra_writers {

// Penetration resistance is a share of 255: the crate stops little (77), the ground most (230),
// metal everything (255).
inline std::string physicalMaterialsText()
{
    return R"(-- Per physical material: sounds, marks, splats, particles, penetration resistance,
-- contact response and the enemy flag.
MATERIALS = {
    default = {
        SOUND = "preload/Thud.wav",
        STEP_SOUND = "step.wav",
        DECAL = "bullet_hole",
    },
    crate = {
        SOUND = { FILE = "preload/Thud.wav", RANGE_NEAR = 2.0, RANGE_FAR = 40.0 },
        COLLISION_SOUND = { FILE = { "preload/Thud.wav" }, RANGE_NEAR = 2.0, RANGE_FAR = 40.0 },
        COLLISION_MIN_IMPULSE = 2.0,
        DECAL = { MATERIAL = "bullet_hole", SIZE = 0.4 },
        PENETRATION_RESISTANCE = 0.302,
        SPLAT = { SPLAT_COUNT = 3, MATERIAL = { "blood", "scorch" }, SIZE = 0.3, DISTANCE = 1.0, ANGLE = 180.0 },
        PARTICLE = { { NAME = "sparks" } },
        COLLISION_PARTICLE = { { NAME = "sparks" } },
    },
    walker = {
        IS_ENEMY = true,
        PARTICLE = { { NAME = "sparks" } },
    },
    -- The walker's head zone: shots pass it and name it, contacts ignore it.
    walker_zone = {
        DISABLE_CONTACT_RESPONSE = 1,
    },
    ground = {
        STEP_SOUND = "step.wav",
        DECAL = "scorch",
        PENETRATION_RESISTANCE = 0.902,
    },
    metal = {
        SOUND = "clang.wav",
        DECAL = { MATERIAL = "scorch", SIZE = 0.3 },
        PENETRATION_RESISTANCE = 1.0,
        PARTICLE = { { NAME = "sparks" } },
    },
    -- Foliage: shots and harpoons go through, nothing bounces off it.
    leaves = {
        DISABLE_CONTACT_RESPONSE = 1,
    },
}
)";
}

}  // namespace ozra_writers
