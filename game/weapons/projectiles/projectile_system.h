// The level's projectiles: arrows, shells of projectile weapons and thrown objects that fly as
// physical objects. The system reads its projectile types from its folder ("*.prj"), flies and
// hits the projectiles every level update, keeps the stuck ones on the bodies they ended in,
// updates and ends the timed objects, and holds the kill cam's configuration and state.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "engine/core/maths/maths.h"
#include "engine/core/scripting/script_value.h"
#include "game/onr/external_mechanic.h"
#include "game/scene/level_runtime_links.h"

class OnRCamera;
class OnRSystem;
class PhysicalObjInstance;

// The kill cam's settings (read at level load with the bow's kill cam); idle values until then.
struct KillCamConfig {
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

    // What the level saw, for the exit report: totals since construction and the lists' sizes now.
    int launchedCount() const;
    int stuckCount() const;
    int pinnedCount() const;
    int nonContactPasses() const;
    int timedAddedCount() const;
    int timedOutCount() const;
    int flyingNow() const;
    int stuckNow() const;
    int timedNow() const;

    const std::string& folder() const { return folder_; }
    OnRSystem* system() const { return system_; }
    OnRCamera* camera() const { return camera_; }

private:
    std::string folder_;
    OnRSystem* system_;
    OnRCamera* camera_;
};
