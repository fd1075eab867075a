// What the bring-up watches and does on a level runtime it does not own: the shots it fires
// through the runtime's newShotId and hit, the checkpoint it saves and restores and the kill-cam
// check with its hold (BRINGUP.map), the spawn points, the debug free camera and the level frame
// it follows, and the parts of the picture the level does not draw yet: the sky's clear colour,
// the view through a camera node of the level's models until the script gives the runtime's
// camera a rig, and the demo's ambient light. The program's level path carries them on the level
// module's game system (level_path.h).
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "engine/render/queue/render_queue.h"
#include "engine/renderscene/object_loader.h"
#include "game/onr/camera/onr_camera.h"
#include "game/onr/onr_system.h"

namespace Tharrow {

class LevelProbes {
public:
    // BRINGUP.map: the runtime's checkpoint saved at this step and restored at that one.
    static constexpr int kSaveStep = 45;
    static constexpr int kRestoreStep = 120;
    // BRINGUP.map: once the LS clock reaches this, a kill-cam shot is checked as the bow will
    // check it (object types "walker", its step length and drop factor, fully drawn), from the
    // camera at sp1's walker, else at the map's scripted crate. A shot that passes holds the
    // runtime for as many steps as the kill cam shows its target.
    static constexpr float kKillCamClock = 7.5f;
    static constexpr float kKillCamStepLength = 1.0f, kKillCamDropFactor = 0.05f;
    static constexpr int kKillCamSteps = 60;
    // BRINGUP.shots: the first shot at the first step, then one every 3 s (steps of 1/30 s).
    static constexpr int kShotEvery = 90;
    // A shot as the shooting mechanic will fire it: 100 m long, with its damage and force.
    static constexpr float kShotRange = 100.0f, kShotDamage = 25.0f, kShotForce = 10.0f;
    // Where a shot (and the kill-cam check) at sp1's walker aims: its head, above its feet.
    static constexpr float kWalkerHeadHeight = 1.75f;

    // On a runtime whose level is loaded and started; it must outlive the probes. levelPath
    // names the level in the line said when a frame finds neither a rig for the runtime's camera
    // nor a camera among its models. checkpoints:
    // BRINGUP.map's save and restore and the kill-cam check; shots: BRINGUP.shots.
    LevelProbes(OnRSystem& runtime, const std::string& levelPath, bool checkpoints, bool shots);
    LevelProbes(const LevelProbes&) = delete;
    LevelProbes& operator=(const LevelProbes&) = delete;

    // After each of the runtime's frames: a shot at its steps, the watches, the checkpoint at its
    // steps, then the kill cam's check or its view.
    void afterFrame();
    int steps() const { return steps_; }

    // Before the level draws into the frame's queue: the sky's clear colour, the view's aspect
    // (width / height), and the view through the start camera while the runtime's is not active;
    // false when there is no view to draw the level through (no aspect, or neither camera).
    bool drawBefore(Ozra_render::IRenderQueue* queue, float aspect);
    // After the level drew: the demo's ambient light, until the scene's lights are drawn.
    void drawAfter(Ozra_render::IRenderQueue* queue);

    // "tharrow: level: <t> types, <i> objects, <s> spawn points, <p> preloaded sounds, <c> particle
    // configurations".
    std::string report() const;
    // "tharrow: spawn points: ..." with the spawns seen and how far sp1's first object walked
    // along its path; empty without spawn points. With the print tag "default", each step a spawn
    // point fills or empties is said as it happens.
    std::string spawnReport() const;
    // "tharrow: heads: <spawn point> <h> m, ..." in the spawn points' order: how high the node "head"
    // of each spawn point's first object stands above its feet (its place) at the last step, which
    // tells a standing figure from a fallen one; empty when no spawned object has a head.
    std::string headReport() const;
    // "tharrow: camera: rig <node>, free camera off" or "... free camera on 60-120[, ...]".
    std::string cameraReport() const;
    // "tharrow: level frame: <n> frames, lowest time scale <s>, <d> delayed and <q> queued
    // messages delivered, <k> objects deleted".
    std::string frameReport() const;
    // "tharrow: shots: <n> fired, <h> OnHit, <s> OnSplash, <c> OnCollision, <d> marks made, <a> alive".
    std::string shotReport() const;
    // BRINGUP.map: "tharrow: checkpoint: <n> values saved at step 45, restored at step 120, clock
    // <s> s" (the LS clock just after the restore; "not restored" before it) and "tharrow: kill cam:
    // <c> checks, <p> passed"; empty without checkpoints.
    std::string checkpointReport() const;
    std::string killCamReport() const;
    // The lines above that have something to say, in the order the program prints them.
    std::vector<std::string> exitLines() const;

private:
    void watchSpawnPoints();
    void watchFreeCamera();
    // From the camera at sp1's walker when one is there, else at the map's scripted crate; no
    // shot without an active camera or a target.
    void fireShot();
    // Where the shots go: sp1's walker (its object, and the point that height above its feet)
    // when it is there, else the map's scripted crate where its body is; null when neither.
    ScriptedObjInstance* aimTarget(float walkerHeight, Ozra::float3& point) const;
    void checkpointStep();
    void killCamStep();

    // The camera node of the level's models that shows the level until the script gives the
    // runtime's camera a rig; sought once, at the first frame without one.
    Ozra::RenderScene::ObjectLoader::CameraI* startView();

    OnRSystem& runtime_;
    std::string levelPath_;
    Ozra::RenderScene::ObjectLoader::CameraI* startView_ = nullptr;
    bool startViewSought_ = false;
    bool checkpoints_;
    bool shots_;
    size_t checkpointValues_ = 0;
    float restoredClock_ = -1.0f;  // the LS clock after the restore; negative before it
    int killCamChecks_ = 0, killCamPasses_ = 0;
    int killCamStepsLeft_ = 0;  // while the kill cam shows its target
    OnRCamera::LookTarget* killCamLook_ = nullptr;  // the camera's
    int shotsFired_ = 0;
    int steps_ = 0;
    std::vector<bool> spawnPointFilled_;
    int spawnsSeen_ = 0;
    float sp1Walked_ = 0.0f;
    float lowestTimeScale_ = 1.0f;
    std::vector<std::pair<int, int>> freeSteps_;  // on at, off at (-1 while on)
};

}  // namespace Tharrow
