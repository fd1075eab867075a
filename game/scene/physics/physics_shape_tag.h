// The record hung on every collision shape of a physical object type (and on every child of a
// compound): the physical material of the part and its penetration resistance.
#pragma once

#include <cstdint>
#include <string>

struct PhysicalMaterial;

struct PhysicsShapeTag {
    // Built from the shape's name in the physics file (pieces split at 0x1F).
    explicit PhysicsShapeTag(const std::string& shapeName = {});

    std::string materialName;
    const PhysicalMaterial* material = nullptr;
    int32_t resistance = 255;
};
