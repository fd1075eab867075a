/*
 * Turns a shape's name into its penetration resistance and a pointer to its published physical
 * material, leaving the defaults for an empty name.
 */
#include "game/scene/physics/physics_shape_tag.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "game/scene/level_runtime_links.h"
#include "game/scene/physics/physics_names.h"

PhysicsShapeTag::PhysicsShapeTag(const std::string& shapeName)
{
    if (shapeName.empty()) return;
    const std::vector<std::string> pieces = splitPhysicsName(shapeName);
    if (pieces.size() < 2) {
        resistance = 1;
        return;
    }
    // Resistance on the scale 0..255; a value outside 0..1 is clamped.
    const double scaled = std::atof(pieces[0].c_str()) * 255.0;
    // A first piece of "0.5" gives 127.5, truncated to 127; text that is no number gives 0.
    resistance = scaled >= 255.0 ? 255 : scaled > 0.0 ? int32_t(scaled) : 0;
    if (pieces.size() == 3) materialName = pieces[2];
    if (materialName.empty()) return;
    if (const PhysicalMaterialMap* map = publishedPhysicalMaterials()) {
        auto it = map->find(materialName);
        // Points into the published map, so the entry must outlive the tag.
        if (it != map->end()) material = &it->second;
    }
}
