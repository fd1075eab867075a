/*
 * Writes one exit-report line for each record kept by the Stage mini-game, found by name in the
 * OnRSystem and checked by a dynamic_cast. The records' order is kept.
 */
#include "app/bringup/stage_report.h"

#include "game/mechanics/minigames/stage.h"
#include "game/onr/onr_system.h"

namespace Tharrow {

std::vector<std::string> stageReportLines(const OnRSystem* system)
{
    const auto* stage = system ? dynamic_cast<const Stage*>(system->findMiniGame(Stage::kName)) : nullptr;
    std::vector<std::string> lines;
    if (stage)
        for (const StageRecord& run : stage->stageRecords())
            lines.push_back("tharrow: stage " + run.name + ": deaths " + std::to_string(run.deaths) + ", respawns " +
                            std::to_string(run.respawns) + ", attacks hit " + std::to_string(run.attacksHit) +
                            ", on cover " + std::to_string(run.attacksOnCover) + ", stopped by invulnerability " +
                            std::to_string(run.attacksStoppedByInvulnerability) + ", last-enemy flags " +
                            std::to_string(run.lastEnemyFlags) + ", ended at step " + std::to_string(run.endStep));
    // Testing the lines instead of the pointer covers three cases at once: no system, no stage
    // mini-game, and a stage without records.
    if (lines.empty()) lines.push_back("tharrow: stages: none");
    return lines;
}

}  // namespace Tharrow
