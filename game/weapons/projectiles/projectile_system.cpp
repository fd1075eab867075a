#include "game/weapons/projectiles/projectile_system.h"

ProjectileSystem::ProjectileSystem(const std::string& folder, OnRSystem* system, OnRCamera* camera)
    : folder_(folder), system_(system), camera_(camera)
{
}

ProjectileSystem::~ProjectileSystem() = default;

void ProjectileSystem::update() {}
void ProjectileSystem::draw() {}
void ProjectileSystem::restore(StateStore*) {}
void ProjectileSystem::onLevelLoaded() {}
void ProjectileSystem::objectRemoved(PhysicalObjInstance*) {}

void ProjectileSystem::launch(const std::string&, const Ozra::float3x4&, float, int, int, const Ozra::float3&,
                              const Ozra::ScriptParams*)
{
}

float ProjectileSystem::launchSpeed(const std::string&, float) const { return -1.0f; }
float ProjectileSystem::gravityOf(const std::string&) const { return -1.0f; }
void ProjectileSystem::addTimedObject(PhysicalObjInstance*, float) {}
void ProjectileSystem::lockProjectilePosition(PhysicalObjInstance*) {}

int ProjectileSystem::launchedCount() const { return 0; }
int ProjectileSystem::stuckCount() const { return 0; }
int ProjectileSystem::pinnedCount() const { return 0; }
int ProjectileSystem::nonContactPasses() const { return 0; }
int ProjectileSystem::timedAddedCount() const { return 0; }
int ProjectileSystem::timedOutCount() const { return 0; }
int ProjectileSystem::flyingNow() const { return 0; }
int ProjectileSystem::stuckNow() const { return 0; }
int ProjectileSystem::timedNow() const { return 0; }
