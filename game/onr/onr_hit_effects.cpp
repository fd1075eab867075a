// Hit effects: particles, sounds and marks where shots, splashes, contacts and steps meet a
// surface, driven by the surface's physical material.
#include "game/onr/onr_system.h"

#include <cmath>

#include "engine/renderscene/mesh.h"
#include "engine/renderscene/object_loader.h"
#include "game/onr/decals_manager.h"
#include "game/scene/physics/physical_obj_instance.h"

void OnRSystem::emitHitEffects(const PhysicalMaterial&, const PhysicsScene::CollisionResult&, const Ozra::float3&,
                               const Ozra::float3&, float)
{
}

void OnRSystem::playRandomSound(const PhysicalMaterial&, const PhysicsScene::CollisionResult&) {}

void OnRSystem::sprayDecals(const PhysicalMaterial&, const PhysicsScene::CollisionResult&, const Ozra::float3&, float)
{
}

void OnRSystem::placeBodyDecal(const PhysicsScene::CollisionResult& result, const std::string& texture, float size,
                               float depth)
{
    RigidBodyInstance* body = result.body;
    if (!decals_ || !body || body->nodes.empty() || !(result.fraction > 0.001f)) return;
    // The hit in the frame of the body's primary node; a node scaled to nothing takes no mark.
    const Ozra::float3x4 node = body->getNodeMatrix();
    Ozra::float3x4 toNode = node;
    Ozra::float3x4::inverse(toNode);
    for (float v : toNode.m)
        if (!std::isfinite(v)) return;
    Ozra::float3 point, normal = result.normal;
    Ozra::float3x4::transformPoint(toNode, point, result.point);
    Ozra::float3x4::transformPointsBatch(toNode, &normal, 1);
    const Ozra::float3x4 box = makeDecalProjector(point, normal, size, depth);
    Ozra::RenderScene::MeshInstance* mark = decals_->addDecal(body, box, result.point, size);
    if (!mark) return;
    if (Ozra::RenderScene::Material* material = decals_->findDecalMaterial(texture)) mark->setSubMeshId(0, material);
    Ozra::float3x4 world;
    Ozra::float3x4::multiply(world, node, box);
    mark->setTransform(world, world.translation());
    // The mark draws as part of the body's first render node: it takes that node's render id.
    if (auto* object = dynamic_cast<Ozra::RenderScene::ObjectLoader::ObjectI*>(body->nodes.front().node))
        if (object->meshInstance) object->meshInstance->shareRenderId(mark);
}

void OnRSystem::emitCollisionEffects(const PhysicalMaterial&, const Ozra::float3&) {}

void OnRSystem::playStepSound(const Ozra::float3&, float) {}
