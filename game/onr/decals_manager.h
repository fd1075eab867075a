// The level's decal manager: the first mechanic of every level runtime, made with it and deleted
// after its scene (the scene's bodies keep their marks in it). Its marks come later; until then
// every slot does nothing.
#pragma once

#include <string>

#include "engine/core/maths/maths.h"
#include "game/onr/external_mechanic.h"

class MyGameplayScene;
class RigidBodyInstance;
namespace Ozra::RenderScene {
class Mesh;
class MeshInstance;
}  // namespace Ozra::RenderScene

// The projection box of a mark at position, facing along direction, size wide and depth deep,
// turned by a random angle about the direction.
Ozra::float3x4 makeDecalProjector(const Ozra::float3& position, const Ozra::float3& direction, float size,
                                  float depth);
// The cube every mark draws (made on first use, never released).
Ozra::RenderScene::Mesh* decalCubeMesh();

class DecalsManager : public ExternalMechanic {
public:
    explicit DecalsManager(OnRSystem* runtime) : runtime_(runtime) {}

    std::string name() const override { return "DecalsManager"; }
    void update() override {}
    void draw() override {}
    void restore(StateStore*) override {}
    void save(StateStore&) override {}
    void onLevelLoaded() override {}
    void clearLevelData() override {}
    void registerCommands(OnRSystem&) override {}

    // The new mark's render instance, or null when the body holds a mark too near.
    Ozra::RenderScene::MeshInstance* addDecal(RigidBodyInstance* body, const Ozra::float3x4& box,
                                              const Ozra::float3& position, float size);

    // Marks made since the manager was made, and marks alive now.
    int marksMade() const { return marksMade_; }
    int marksAlive() const { return marksAlive_; }

    // The scene the marks are made in (createScene gives it).
    void setScene(MyGameplayScene* scene) { scene_ = scene; }
    MyGameplayScene* scene() const { return scene_; }
    OnRSystem* runtime() const { return runtime_; }

private:
    OnRSystem* runtime_;
    MyGameplayScene* scene_ = nullptr;
    int marksMade_ = 0;
    int marksAlive_ = 0;
};
