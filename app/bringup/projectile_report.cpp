/*
 * Builds three one-line texts for the exit report, each from a single object passed by pointer. A
 * null pointer gives the "none" form, so each function returns a line either way.
 */
#include "app/bringup/projectile_report.h"

#include <cstdio>

#include "game/weapons/projectiles/projectile_system.h"

namespace Tharrow {

std::string materialsReportLine(const PhysicalMaterialMap* materials)
{
    if (!materials) return "tharrow: materials: none";
    std::string names;
    // The comma goes in front of a name only once something has been written, so none trails after
    // the last.
    for (const auto& [name, material] : *materials) names += (names.empty() ? "" : ", ") + name;
    return "tharrow: materials: " + std::to_string(materials->size()) + " (" + names + ")";
}

std::string projectileReportLine(const ProjectileSystem* projectiles)
{
    if (!projectiles) return "tharrow: projectiles: none";
    // The fixed text is 99 characters and six 32-bit ints of up to 11 characters add 66, so the
    // line fits with its terminator.
    char line[224];
    std::snprintf(line, sizeof line,
                  "tharrow: projectiles: launched %d, stuck %d, pinned %d, non-contact passes %d, grenades thrown %d, "
                  "timed out %d",
                  projectiles->launchedCount(), projectiles->stuckCount(), projectiles->pinnedCount(),
                  projectiles->nonContactPasses(), projectiles->timedAddedCount(), projectiles->timedOutCount());
    return line;
}

std::string killCamReportLine(const ProjectileSystem* projectiles)
{
    if (!projectiles) return "tharrow: kill cams: none";
    char line[128];
    std::snprintf(line, sizeof line, "tharrow: kill cams: started %d, watched to the end %d, cut short %d",
                  projectiles->killCamsStarted(), projectiles->killCamsWatched(), projectiles->killCamsCut());
    return line;
}

}  // namespace Tharrow
