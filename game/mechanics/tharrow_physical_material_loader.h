// The game's physical materials: the reader of "data/physical_materials.conf" (table MATERIALS:
// per material its sounds, decals, splats, particles, penetration resistance, contact response
// and enemy flag) and the loader through which the game system hands them to the level runtime.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "game/scene/level_runtime_links.h"

class TharrowSystem;

inline constexpr const char* kPhysicalMaterialsFile = "data/physical_materials.conf";

// Runs the materials file at path in a fresh limited Lua state and makes materials hold one
// record per entry of its MATERIALS table, nothing else. A missing file gives an empty map
// silently; a file that fails to run (or to be read) gives an empty map and "Script <path>
// failed: <message>". Decal and splat names are kept as written (empty ones left out); their
// indices come with resolveMaterialDecals once the level's decal set is known.
void readPhysicalMaterialsFile(const std::string& path, PhysicalMaterialMap& materials);

// Looks every material's decal and splat names up in the level's decal set (name -> place):
// each name found gives its place, in the order of the names; names not found are dropped from
// the name lists too, silently, so that no mark asks for a decal the level lacks.
void resolveMaterialDecals(PhysicalMaterialMap& materials, const std::map<std::string, int32_t>& decalIndex);

// The level runtime's material loader for a game system: it reads the materials file through
// TharrowSystem::loadPhysicalMaterials.
class TharrowPhysicalMaterialLoader : public PhysicalMaterialLoader {
public:
    explicit TharrowPhysicalMaterialLoader(TharrowSystem* system) : system_(system) {}

    void fill(PhysicalMaterialMap& materials) override;
    TharrowSystem* system() const { return system_; }

private:
    TharrowSystem* system_;
};
