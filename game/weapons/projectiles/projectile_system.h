// The level's projectiles (bullets in flight, arrows, grenades): made by the shooting
// mechanics, flown and hit every level update. Until the flight is built the system holds none.
#pragma once

#include <string>

#include "game/onr/mechanic_stub.h"
#include "game/scene/level_runtime_links.h"

class OnRCamera;

class ProjectileSystem : public LevelMechanicStub, public ExternalCleaner {
public:
    // folder: where the projectile types are ("data/mechanics/projectiles/").
    ProjectileSystem(const std::string& folder, OnRSystem* system, OnRCamera* camera)
        : folder_(folder), system_(system), camera_(camera)
    {
    }

    void objectRemoved(PhysicalObjInstance*) override {}

    const std::string& folder() const { return folder_; }
    OnRSystem* system() const { return system_; }
    OnRCamera* camera() const { return camera_; }

private:
    std::string folder_;
    OnRSystem* system_;
    OnRCamera* camera_;
};
