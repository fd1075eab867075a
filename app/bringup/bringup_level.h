// The demo level built as the level module will build it (BRINGUP.runtime): the level runtime made
// with the level's services, its scene made with the game's mechanics (the object rotation
// mechanic alone, as the game lists it last), no mini-game and the demo's physical materials,
// the level folder loaded at the configured quality and started, then frames through the
// runtime's level frame, and the runtime destroyed at the end. The bring-up adds what the level module
// will not do: the view drawn through the runtime's camera, the reaction object, the debug free
// camera's keyboard, and the reports of the spawn points and the view.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/particles/config_manager.h"
#include "engine/render/queue/render_queue.h"
#include "engine/render/textures/texture_map.h"
#include "engine/renderscene/camera.h"
#include "engine/renderscene/object_loader.h"
#include "game/onr/camera/onr_camera.h"
#include "game/onr/onr_object.h"
#include "game/onr/onr_system.h"
#include "game/scene/level_runtime_links.h"

class FreeCameraInput;

namespace Tharrow {

// The demo's physical materials, filled in code until the game reads its material file: "crate"
// (sparks, a thud and marks when shot; sparks and a thud on a hard knock), "walker" (an enemy that
// sparks), its head zone "walker_zone" (no contact response), "ground" (steps and marks) and the
// metal of the physics samples.
class DemoPhysicalMaterials : public PhysicalMaterialLoader {
public:
    void fill(PhysicalMaterialMap& materials) override;
};

class BringUpLevel {
public:
    // The reaction object: the object type "__reactions", made as "basic" (its script basic.ai).
    static constexpr const char* kReactionModel = "/assets/__reactions/__reactions.3dn";
    static constexpr const char* kReactionScript = "/assets/__reactions/basic.ai";
    static constexpr const char* kReactionName = "basic";
    static constexpr const char* kReactionClass = "Reaction";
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

    // dataFolder is the game folder's "data" (the textures' base), levelPath the level folder
    // (without its last separator), quality 0 high, 1 medium, 2 low.
    BringUpLevel(const std::string& dataFolder, const std::string& levelPath, int quality);
    // Destroys the runtime and says so.
    ~BringUpLevel();
    BringUpLevel(const BringUpLevel&) = delete;
    BringUpLevel& operator=(const BringUpLevel&) = delete;

    // Builds the runtime and its scene, loads the level and starts it; false when the level does
    // not load (the runtime's line says what is missing). The free camera flies on input (may be
    // null); checkpoints: BRINGUP.map's save and restore of the runtime and its kill-cam check;
    // shots: BRINGUP.shots.
    bool load(FreeCameraInput* input, bool checkpoints, bool shots = false);
    bool loaded() const { return loaded_; }
    // One step: the runtime's update, a shot at its steps, the runtime's checkpoint at its steps,
    // then the kill cam's check or its view.
    void step();
    // Clears to the sky and draws the level through the runtime's draw (the LS clock with it).
    void draw(Ozra_render::IRenderQueue* queue, float aspect);
    Ozra_render::ITextureMap* textures() { return &textures_; }

    OnRSystem& runtime() { return *runtime_; }
    const OnRSystem& runtime() const { return *runtime_; }
    // "tharrow: level: <t> types, <i> objects, <s> spawn points, <p> preloaded sounds, <c> particle
    // configurations".
    std::string report() const;
    // "tharrow: spawn points: ..." with the spawns seen and how far sp1's first object walked
    // along its path; empty without spawn points. With the print tag "default", each step a spawn
    // point fills or empties is said as it happens.
    std::string spawnReport() const;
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

    // BRINGUP.shots: the first shot at the first step, then one every 3 s (steps of 1/30 s).
    static constexpr int kShotEvery = 90;
    // A shot as the shooting mechanic will fire it: 100 m long, with its damage and force.
    static constexpr float kShotRange = 100.0f, kShotDamage = 25.0f, kShotForce = 10.0f;
    // Where a shot (and the kill-cam check) at sp1's walker aims: its head, above its feet.
    static constexpr float kWalkerHeadHeight = 1.75f;

private:
    void watchSpawnPoints();
    void watchFreeCamera();
    // From the camera at sp1's walker when one is there, else at the map's scripted crate; no
    // shot without an active camera or a target.
    void fireShot();
    // Where the bring-up's shots go: sp1's walker (its object, and the point that height above its
    // feet) when it is there, else the map's scripted crate where its body is; null when neither.
    ScriptedObjInstance* aimTarget(float walkerHeight, Ozra::float3& point) const;
    void checkpointStep();
    void killCamStep();

    std::string dataFolder_, levelPath_;
    int quality_;
    Ozra_render::TextureMap textures_{0};
    Ozra::Particles::ConfigManager particles_;
    std::unique_ptr<OnRSystem> runtime_;
    std::unique_ptr<OnRObject> reactionType_;
    Ozra::RenderScene::ObjectLoader::CameraI* startView_ = nullptr;  // a camera node of the level's models
    bool checkpoints_ = false;
    size_t checkpointValues_ = 0;
    float restoredClock_ = -1.0f;  // the LS clock after the restore; negative before it
    int killCamChecks_ = 0, killCamPasses_ = 0;
    int killCamStepsLeft_ = 0;  // while the kill cam shows its target
    OnRCamera::LookTarget* killCamLook_ = nullptr;  // the camera's
    bool shots_ = false;
    int shotsFired_ = 0;
    bool loaded_ = false;
    int steps_ = 0;
    std::vector<bool> spawnPointFilled_;
    int spawnsSeen_ = 0;
    float sp1Walked_ = 0.0f;
    float lowestTimeScale_ = 1.0f;
    std::vector<std::pair<int, int>> freeSteps_;  // on at, off at (-1 while on)
};

}  // namespace Tharrow
