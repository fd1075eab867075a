// The exit report's lines on the level's physical materials, its projectiles and its kill cams.
#pragma once

#include <string>

#include "game/scene/level_runtime_links.h"

class ProjectileSystem;

namespace Tharrow {

// "tharrow: materials: <n> (<names in name order, comma-separated>)"; "tharrow: materials: none"
// without a map.
std::string materialsReportLine(const PhysicalMaterialMap* materials);
// "tharrow: projectiles: launched <n>, stuck <n>, pinned <n>, non-contact passes <n>, grenades
// thrown <n>, timed out <n>": totals of the level's projectile system (the grenades thrown are the
// objects handed over as timed objects); "tharrow: projectiles: none" without one.
std::string projectileReportLine(const ProjectileSystem* projectiles);
// "tharrow: kill cams: started <n>, watched to the end <n>, cut short <n>": how the level's kill
// cams ended (cut short: the arrow lost, no node to follow, a restore or the level's end);
// "tharrow: kill cams: none" without a projectile system.
std::string killCamReportLine(const ProjectileSystem* projectiles);

}  // namespace Tharrow
