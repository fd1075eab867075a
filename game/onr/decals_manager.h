// The level's decal manager: the first mechanic of every level runtime, made with it and deleted
// after its scene (the scene's bodies take themselves out of its list as they go). It makes the
// marks shots leave on bodies, ages them out after 100 updates, moves them with their bodies at
// every draw and clears them all at every restore; "decals.count" follows their number.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "engine/core/maths/maths.h"
#include "game/onr/external_mechanic.h"
#include "game/scene/physics/physical_obj_instance.h"

class MyGameplayScene;
namespace Ozra {
struct StatCounter;
}
namespace Ozra::RenderScene {
class Material;
class Mesh;
class MeshInstance;
class Scene;
}  // namespace Ozra::RenderScene

// The projection box of a mark at position, facing along direction, size wide and depth deep,
// turned by a random angle about the direction.
Ozra::float3x4 makeDecalProjector(const Ozra::float3& position, const Ozra::float3& direction, float size,
                                  float depth);
// The cube from -1 to 1 the marks draw: six faces of four corners with the face's outward
// normal, two triangles per face.
struct DecalCubeGeometry {
    Ozra::float3 positions[24];
    Ozra::float3 normals[24];
    uint32_t indices[36];
};
const DecalCubeGeometry& decalCubeGeometry();
// The cube every mark draws (made on first use, kept while its renderer lives).
Ozra::RenderScene::Mesh* decalCubeMesh();
// The cube goes with the renderer it was made on and is made again on the next: the program
// releases it before its renderer stops, drawing tests with each renderer they delete.
void releaseDecalCubeMesh();

class DecalsManager : public ExternalMechanic, public BodyDecalHolder {
public:
    explicit DecalsManager(OnRSystem* runtime);
    ~DecalsManager() override;
    DecalsManager(const DecalsManager&) = delete;
    DecalsManager& operator=(const DecalsManager&) = delete;

    std::string name() const override { return "DecalsManager"; }
    // Ages every mark by one; a mark 100 updates old goes.
    void update() override;
    // Places every mark where its body's primary node now is.
    void draw() override;
    // Every mark goes, with or without a checkpoint (marks are not saved).
    void restore(StateStore*) override;
    void save(StateStore&) override {}
    void onLevelLoaded() override {}
    void clearLevelData() override {}
    void registerCommands(OnRSystem&) override {}

    // The new mark's render instance, or null when the body holds a mark too near.
    Ozra::RenderScene::MeshInstance* addDecal(RigidBodyInstance* body, const Ozra::float3x4& box,
                                              const Ozra::float3& position, float size);
    // The scene material a mark of this name draws with: a material of the level's decal set
    // ("decals.3dn") by name, else the material of its decal of that name; null, with one
    // message per name, when the set has neither (the mark is then not drawn), and null
    // without a scene.
    Ozra::RenderScene::Material* findDecalMaterial(const std::string& name);

    void bodyRemoved(RigidBodyInstance* body) override;

    // Marks made since the manager was made, and marks alive now.
    int marksMade() const { return marksMade_; }
    int marksAlive() const { return marksAlive_; }
    const std::vector<RigidBodyInstance*>& bodies() const { return bodies_; }
    // The statistics counter "decals.count" (null when the table was full).
    const Ozra::StatCounter* counter() const { return counter_; }

    // The scene the marks are made in (createScene gives it). Without one, a mark is made in the
    // scene of its body.
    void setScene(MyGameplayScene* scene) { scene_ = scene; }
    MyGameplayScene* scene() const { return scene_; }
    OnRSystem* runtime() const { return runtime_; }

private:
    void changeCounter(int by);

    Ozra::StatCounter* counter_ = nullptr;
    std::vector<RigidBodyInstance*> bodies_;  // every body with at least one mark; order not kept
    OnRSystem* runtime_;
    MyGameplayScene* scene_ = nullptr;
    std::set<std::string> missingMaterials_;  // names already reported
    int marksMade_ = 0;
    int marksAlive_ = 0;
};
