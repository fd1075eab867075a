// The level's projectiles: arrows, shells of projectile weapons and thrown objects that fly as
// physical objects. The system reads its projectile types from its folder ("*.prj"), flies and
// hits the projectiles every level update, keeps the stuck ones on the bodies they ended in,
// updates and ends the timed objects, and holds the kill cam's configuration and state.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/maths/maths.h"
#include "engine/core/scripting/script_value.h"
#include "game/onr/camera/onr_camera.h"
#include "game/onr/external_mechanic.h"
#include "game/scene/objects/extended_obj.h"
#include "game/scene/level_runtime_links.h"
#include "game/scene/physics/physics_scene.h"

class OnRCamera;
class OnRSystem;
class PhysicalObjInstance;
class ProjectileType;
class ScriptedObjInstance;
class ExtendedObj;
class ExtendedObjInstance;
struct Projectile;
struct StuckProjectile;
struct lua_State;

// What the kill cam asks of the level module's HUD: the visibility it keeps and a change of it
// (never forced). The game hands one to the projectile system; without one the HUD is left alone.
class KillCamHud {
public:
    virtual bool hudWanted() const = 0;
    virtual void setHudVisible(bool visible) = 0;

protected:
    ~KillCamHud() = default;
};

// The kill cam's settings, read at level load. The hero model is loaded only when every required
// key was there and the level's folder passes the hero-model rule: without it no kill cam starts.
struct KillCamConfig {
    std::vector<std::string> weaponTypes, projectileTypes, objectTypes;
    std::string spawnBoxName, sideCamName;
    float firstBlendLength = 0;
    std::string heroAnimation;
    float heroAnimationLength = 0;
    std::string arrowBoxName;
    float secondBlendLength = 0, firstSlowMotion = 0, secondSlowMotion = 0, cameraStopDistance = 0,
          followTargetLength = 0;
    std::unique_ptr<ExtendedObj> heroModel;
};

// The running kill cam; idle while followTimer and heroTimer are -1 and killPlayer is -1.
struct KillCamState {
    std::string killProjectileType;
    Ozra::float3x4 killLaunch = Ozra::float3x4::identity();
    float killPower = 0;
    int killPlayer = -1;
    int killAccuracyId = -1;
    const Ozra::ScriptParams* killWeaponParams = nullptr;
    Projectile* killProjectile = nullptr;
    PhysicalObjInstance* followedObject = nullptr;
    OnRCamera::LookTarget* sideTarget = nullptr;
    OnRCamera::LookTarget* arrowTarget = nullptr;
    float firstBlendStep = 0, secondBlendStep = 0, heroAnimationStep = 0;
    Ozra::float3 eye = {0, 0, 0};
    float followTimer = -1;
    float heroTimer = -1;
    int slowMotionId = -1;
    ExtendedObjInstance* heroInstance = nullptr;
    bool hudWasVisible = false;
};

class ProjectileSystem : public ExternalMechanic, public ExternalCleaner {
public:
    // folder: where the projectile types are ("data/mechanics/projectiles/").
    ProjectileSystem(const std::string& folder, OnRSystem* system, OnRCamera* camera);
    ~ProjectileSystem() override;

    void update() override;
    void draw() override;
    void restore(StateStore* store) override;
    void save(StateStore&) override {}
    void onLevelLoaded() override;
    void clearLevelData() override {}
    void registerCommands(OnRSystem&) override {}

    void objectRemoved(PhysicalObjInstance* object) override;

    // Starts a projectile of the named type from the launch transform's origin (the model oriented
    // by the transform, the flight along direction); power in [0, 1] picks between the type's
    // minimum and maximum speed and impulse. An unknown type launches nothing (one message).
    virtual void launch(const std::string& typeName, const Ozra::float3x4& transform, float power, int shooter,
                        int accuracyId, const Ozra::float3& direction, const Ozra::ScriptParams* weaponParams);
    // The type's launch speed at power (distance per 1/60 s); -1 for an unknown type.
    float launchSpeed(const std::string& typeName, float power) const;
    // The type's gravity; -1 for an unknown type.
    float gravityOf(const std::string& typeName) const;
    // Takes object over: it is updated every step and deleted once seconds have run out.
    virtual void addTimedObject(PhysicalObjInstance* object, float seconds);
    // Stuck projectiles whose object is listed stop following their body.
    void lockProjectilePosition(PhysicalObjInstance* object);

    // The level's end: every flying and stuck projectile and every timed object deleted, each
    // hinge out of the world first. The game calls it while the level's objects all live (the
    // runtime deletes its level models before its mechanics); the destructor does it again.
    void endLevel();

    // The kill cam: the game paused by the caller, the camera turns to the side camera while the
    // hero model shoots, then follows the arrow in slow motion and watches its target. A call
    // while one runs, or without the hero model or the level's nodes, is ignored (one message) and
    // answers false: the caller then flies the arrow itself.
    bool startKillCam(const std::string& typeName, const Ozra::float3x4& transform, float power, int player,
                      int accuracyId, const Ozra::ScriptParams* weaponParams);
    // The name of the kill cam's level node for the timeline's current path: the configured name
    // followed by the path's label (the plain name at the script's root).
    std::string killCamNodeName(const std::string& configured) const;
    // One step of the running kill cam (the end of update).
    void updateKillCam();
    // Whether no kill cam runs.
    bool killCamIdle() const;
    // The level module's HUD switch the kill cam hides and shows; not owned.
    void setKillCamHud(KillCamHud* hud) { hud_ = hud; }
    // Counters since the system was made (the program's exit report): kill cams started, those
    // that watched their target to the end and those cut short (arrow gone, no arrow node,
    // restore, level end).
    int killCamsStarted() const { return killCamsStarted_; }
    int killCamsWatched() const { return killCamsWatched_; }
    int killCamsCut() const { return killCamsCut_; }

    const std::string& folder() const { return folder_; }
    OnRSystem* system() const { return system_; }
    OnRCamera* camera() const { return camera_; }
    // The type of that name, or null.
    ProjectileType* findType(const std::string& name) const;
    // The line a weapon file's "projectile_name" that no type of the folder answers gets (nothing
    // is launched by it); empty for a name that has its type.
    std::string missingTypeNote(const std::string& name) const
    {
        if (findType(name)) return {};
        return "projectile_name \"" + name + "\" has no file " + folder_ + name + ".prj; nothing is launched";
    }
    const std::vector<std::string>& typeNames() const { return typeNames_; }
    const std::map<std::string, std::unique_ptr<ProjectileType>>& types() const { return types_; }
    const std::vector<Projectile*>& flying() const { return flying_; }
    const std::vector<StuckProjectile*>& stuck() const { return stuck_; }
    const std::vector<std::pair<PhysicalObjInstance*, float>>& timedObjects() const { return timedObjects_; }
    const std::vector<PhysicalObjInstance*>& positionLocked() const { return positionLocked_; }
    bool isPositionLocked(const PhysicalObjInstance* object) const;
    // The projectile a script handle names when it is flying now; else null.
    Projectile* flyingProjectile(const void* handle) const;
    const KillCamConfig& killCamConfig() const { return killCam_; }
    const KillCamState& killCamState() const { return killState_; }

    // Counters since the system was made (the program's exit report).
    int launchedCount() const { return launched_; }
    int stuckCount() const { return stuckMade_; }
    int pinnedCount() const { return pinned_; }
    int nonContactPasses() const { return nonContactSent_; }
    int timedAddedCount() const { return timedAdded_; }
    int timedOutCount() const { return timedOut_; }
    int flyingNow() const;
    int stuckNow() const;
    int timedNow() const;

    // The records' bookkeeping (ProjectileType and the records call these).
    // Clears every flying slot holding p.
    void forgetProjectile(Projectile* p);
    // Clears the first stuck slot holding s.
    void forgetStuckProjectile(StuckProjectile* s);
    void addStuck(StuckProjectile* s);
    // Removes each constraint from the scene's world and deletes it; the list is emptied.
    void dropConstraints(std::vector<btTypedConstraint*>& constraints);
    void countPinned() { ++pinned_; }
    void countNonContactHit() { ++nonContactSent_; }
    // The system the Lua functions act on (the one made last); null when none lives.
    static ProjectileSystem* luaTarget();

private:
    void registerLuaFunctions();
    void collectTypeName(const std::string& name) { typeNames_.push_back(name); }
    // Reads the configuration file and, where the level's folder allows, the hero model.
    void loadKillCam();
    // The layer names of the hero model for this level and projectile type (the file run again).
    std::vector<std::string> heroLayers(const std::string& typeName) const;
    // The kill-cam projectile, made from the stored launch; null (said once) when none is made.
    Projectile* makeKillCamProjectile();
    // End steps: the idle state, the camera override off, the slow motion cancelled, the game
    // resumed (unless a script camera holds it), the HUD back and, when asked, the stage's last
    // enemy forgotten. Look targets, hero and a projectile that never flew go with it.
    void endKillCam(bool forgetLastEnemy);
    // The idle state; hero, look targets and an unlaunched kill-cam projectile deleted.
    void clearKillCam();
    // A new projectile placed at the transform's origin, flying along its second column, with
    // its shot's values; its object gets "RegisterAccuracy".
    void prepareProjectile(Projectile* p, const Ozra::float3x4& transform, int shooter, int accuracyId,
                           const Ozra::ScriptParams* weaponParams);
    // The watching camera at eye looking at target: columns side, up and back, translation eye.
    static Ozra::float3x4 watchTransform(const Ozra::float3& eye, const Ozra::float3& target);
    void deleteHero();
    // Every flying and stuck projectile destroyed; both lists emptied.
    void destroyProjectiles();

    std::string folder_;
    OnRSystem* system_;
    OnRCamera* camera_;
    std::vector<std::string> typeNames_;
    std::map<std::string, std::unique_ptr<ProjectileType>> types_;
    std::vector<Projectile*> flying_;
    std::vector<StuckProjectile*> stuck_;
    std::vector<std::pair<PhysicalObjInstance*, float>> timedObjects_;  // objects owned
    std::vector<PhysicalObjInstance*> positionLocked_;
    KillCamConfig killCam_;
    KillCamState killState_;
    // The kill cam's arrow left before the step that follows it (deleted or never flying).
    bool killArrowLost_ = false;
    // The running kill cam's phase (which of its targets and timers are set) and its steps in it.
    int killPhase_ = -1, killPhaseSteps_ = 0;
    std::vector<PhysicsScene::CollisionResult> killCamHits_;  // the follow ray's, reused
    KillCamHud* hud_ = nullptr;
    int killCamsStarted_ = 0, killCamsWatched_ = 0, killCamsCut_ = 0;
    int launched_ = 0, stuckMade_ = 0, pinned_ = 0, nonContactSent_ = 0, timedAdded_ = 0, timedOut_ = 0;
};

// The Lua functions "SetDragging", "ThrowSomething" and "DontUpdateProjectilePosition" (registered
// in the shared Lua state by every projectile system); exposed for the tests.
int projectileSetDragging(lua_State* state);
int projectileThrowSomething(lua_State* state);
int projectileDontUpdatePosition(lua_State* state);
