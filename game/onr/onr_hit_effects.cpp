// Hit effects: particles, sounds and marks where shots, splashes, contacts and steps meet a
// surface, driven by the surface's physical material.
#include "game/onr/onr_system.h"

void OnRSystem::emitHitEffects(const PhysicalMaterial&, const PhysicsScene::CollisionResult&, const Ozra::float3&,
                               const Ozra::float3&, float)
{
}

void OnRSystem::playRandomSound(const PhysicalMaterial&, const PhysicsScene::CollisionResult&) {}

void OnRSystem::sprayDecals(const PhysicalMaterial&, const PhysicsScene::CollisionResult&, const Ozra::float3&, float)
{
}

void OnRSystem::placeBodyDecal(const PhysicsScene::CollisionResult&, const std::string&, float, float) {}

void OnRSystem::emitCollisionEffects(const PhysicalMaterial&, const Ozra::float3&) {}

void OnRSystem::playStepSound(const Ozra::float3&, float) {}
