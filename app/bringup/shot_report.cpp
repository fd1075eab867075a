/*
 * Formats the shot counters, the shot log and the camera-move state for the exit report. Shots and
 * hits are read straight from the OnRSystem's public fields, while the camera line comes from a
 * manager that may be null.
 */
#include "app/bringup/shot_report.h"

#include <cstdio>

#include "game/mechanics/camera/micro_move_manager.h"
#include "game/onr/onr_system.h"

namespace Tharrow {

namespace {

// Gives a point as "(1.00, 2.50, -3.00)". Text beyond 127 characters would be cut by snprintf, not
// written past the buffer.
std::string point(const Ozra::float3& p)
{
    char text[128];
    std::snprintf(text, sizeof text, "(%.2f, %.2f, %.2f)", double(p.x), double(p.y), double(p.z));
    return text;
}

}  // namespace

std::vector<std::string> shotReportLines(const OnRSystem& system)
{
    std::vector<std::string> lines;
    char line[512];
    // The logged number is the size of the log, so it equals the number of shot lines that follow;
    // the other three are separate counters.
    std::snprintf(line, sizeof line, "tharrow: shots: fired %d and %d, hit calls %d, logged %zu", system.shotsFired[0],
                  system.shotsFired[1], system.hitCalls, system.shotLog.size());
    lines.push_back(line);
    int index = 1;
    for (const OnRSystem::ShotRecord& shot : system.shotLog) {
        // The strings made by point() last until the end of this whole statement, so their c_str()
        // pointers stay valid while snprintf reads them.
        std::snprintf(line, sizeof line,
                      "tharrow: shot %d: camera %s, origin %s, ray %s, damage %.2f, shooter %d, accuracy id %d", index++,
                      point(shot.camera).c_str(), point(shot.origin).c_str(), point(shot.ray).c_str(),
                      double(shot.damage), shot.shooter, shot.accuracyId);
        lines.push_back(line);
    }
    std::string targets;
    for (const auto& [name, count] : system.onHitByTarget)
        targets += (targets.empty() ? "" : ", ") + name + " " + std::to_string(count);
    lines.push_back("tharrow: hits by target: " + (targets.empty() ? std::string("none") : targets));
    return lines;
}

std::string cameraMovesReportLine(const MicroMoveManager* microMoves)
{
    if (!microMoves) return "tharrow: camera moves: none";
    // The set's name has no length limit here; a line longer than 255 characters is cut short.
    char line[256];
    std::snprintf(line, sizeof line, "tharrow: camera moves: actions started %d, actions enabled %s, micro-move set %s",
                  microMoves->actionsStarted(), microMoves->actionsEnabled() ? "true" : "false",
                  microMoves->currentSet().empty() ? "none" : microMoves->currentSet().c_str());
    return line;
}

}  // namespace Tharrow
