// The level's marks: made, aged, moved with their bodies and cleared.
#include "game/onr/decals_manager.h"

Ozra::float3x4 makeDecalProjector(const Ozra::float3&, const Ozra::float3&, float, float)
{
    return Ozra::float3x4::identity();
}

Ozra::RenderScene::Mesh* decalCubeMesh() { return nullptr; }

Ozra::RenderScene::MeshInstance* DecalsManager::addDecal(RigidBodyInstance*, const Ozra::float3x4&,
                                                         const Ozra::float3&, float)
{
    return nullptr;
}
