// The render scene that also owns the level's rigid-body physics: a dynamics world whose narrow
// phase and island solving run on the "collisions" workers, stepped once per game step, and the queries gameplay
// asks of it (the shot ray, all hits along a segment, the box query of splash damage, and the
// contacts of the last step). Every query reports bodies by their RigidBodyInstance.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <btBulletDynamicsCommon.h>

#include "engine/core/maths/maths.h"
#include "engine/renderscene/scene.h"
#include "game/scene/physics/perf_graph.h"

class CollisionWorkers;
class btSimpleMTDispatcher;
class btGhostPairCallback;
class RigidBodyInstance;
class PhysicalMaterialSource;
struct PhysicsShapeTag;

class PhysicsScene : public Ozra::RenderScene::Scene {
public:
    struct CollisionResult {
        RigidBodyInstance* body = nullptr;
        Ozra::float3 point = {0, 0, 0};
        Ozra::float3 normal = {0, 0, 0};
        Ozra::float3 direction = {0, 0, 0};
        float fraction = 0.0f;
        bool passedThrough = false;
        std::string material;
        float force = 0.0f;
        int resistance = 0;
    };

    struct ContactResult {
        RigidBodyInstance* bodyA = nullptr;
        RigidBodyInstance* bodyB = nullptr;
        Ozra::float3 position = {0, 0, 0};
        std::string materialA;
        std::string materialB;
        float impulse = 0.0f;
    };

    // Draws the world's debug lines through the render system.
    class DebugDrawer : public btIDebugDraw {
    public:
        void drawLine(const btVector3& from, const btVector3& to, const btVector3& fromColour, const btVector3& toColour) override;
        void drawLine(const btVector3& from, const btVector3& to, const btVector3& colour) override;
        void drawContactPoint(const btVector3&, const btVector3&, btScalar, int, const btVector3&) override {}
        void reportErrorWarning(const char*) override {}
        void draw3dText(const btVector3&, const char*) override {}
        void setDebugMode(int) override {}
        int getDebugMode() const override { return 6147; }
    };

    // levelInfo is not read here. workerCount 0 asks the system for the processor count.
    explicit PhysicsScene(const void* levelInfo = nullptr, Ozra::RenderScene::FramePoster poster = &Ozra::queueFrameTask,
                          int workerCount = 0);
    ~PhysicsScene() override;

    void step();
    void debugDraw();
    void ray(const Ozra::float3& from, const Ozra::float3& to, std::vector<CollisionResult>& results,
             const PhysicalMaterialSource* materials, float force, int penetration);
    void rayAllHits(const Ozra::float3& from, const Ozra::float3& to, std::vector<CollisionResult>& results);
    void ghostAABB(const Ozra::float3& centre, float halfSize, std::vector<CollisionResult>& results, float force, bool flag);
    void collectContacts(std::vector<ContactResult>& contacts);
    // The shape's tag; for a compound the tag of child childIndex (a shared default tag for an
    // index outside its children). Null for a shape without a tag.
    static const PhysicsShapeTag* shapeTagOf(const btCollisionShape* shape, int childIndex);

    btDiscreteDynamicsWorld* world() { return world_.get(); }
    PerfGraph& physicsGraph() { return graph_; }
    int workerCount() const;

private:
    PerfGraph graph_;
    std::unique_ptr<btDefaultCollisionConfiguration> configuration_;
    std::unique_ptr<CollisionWorkers> threads_;
    std::unique_ptr<btSimpleMTDispatcher> dispatcher_;
    std::unique_ptr<btDbvtBroadphase> broadphase_;
    std::unique_ptr<btSequentialImpulseConstraintSolver> solver_;
    std::unique_ptr<btGhostPairCallback> ghostPairs_;
    std::unique_ptr<btDiscreteDynamicsWorld> world_;
    DebugDrawer drawer_;
};
