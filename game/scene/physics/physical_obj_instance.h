// One placed copy of a physical object type: a render instance of the model, one rigid body per
// template body (its motion state drives the body's nodes) and one constraint per template
// constraint. Bodies switch between following the animation (kinematic), standing still
// (static) and being simulated (dynamic); they hide with their layers, take hit impulses, damp
// their joints with fading motors, and save and restore themselves at checkpoints.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <btBulletDynamicsCommon.h>

#include "engine/core/maths/aligned_alloc.h"
#include "engine/core/maths/maths.h"
#include "engine/renderscene/object_loader.h"

class PhysicalObjLoader;
class PhysicsScene;
class PhysicalObjInstance;
class ConstraintInstance;
class ExternalCleaner;
class RBParticleEmitter;
class StateStore;
struct RigidBodyDesc;
struct ConstraintDesc;
struct NodeBinding;

class RigidBodyInstance;

// One mark on a body: its projection box in the frame of the body's primary node (the box maps
// the cube -1..1 onto the mark's volume), the world hit point it was made at, its width, the
// manager updates it has lived and its render instance (owned).
struct BodyDecal {
    Ozra::float3x4 transform = Ozra::float3x4::identity();
    Ozra::float3 position = {0, 0, 0};
    float size = 0.0f;
    int32_t age = 0;
    Ozra::RenderScene::MeshInstance* instance = nullptr;
};

// What keeps a list of the bodies that carry marks (the level's decal manager). A body that goes
// leaves the list through it; the body releases its own marks.
class BodyDecalHolder {
public:
    virtual void bodyRemoved(RigidBodyInstance* body) = 0;

protected:
    ~BodyDecalHolder() = default;
};

struct NodeLink {
    Ozra::RenderScene::ObjectLoader::NodeI* node = nullptr;
    const NodeBinding* binding = nullptr;
};

// The body state a checkpoint puts back.
struct BodySnapshot {
    btVector3 linearVelocity, angularVelocity, linearFactor, angularFactor, gravity, inverseInertia;
    btTransform worldTransform, interpolationTransform;
    btScalar linearDamping = 0, angularDamping = 0, linearSleeping = 0, angularSleeping = 0, inverseMass = 0;
    btScalar friction = 0, restitution = 0;
    int collisionFlags = 0, activationState = 0;
};

class RigidBodyInstance : public btMotionState, public Ozra::AlignedObject {
    friend class PhysicalObjInstance;

public:
    enum MotionType { kDynamic = 0, kKinematic = 1, kStatic = 2 };

    RigidBodyInstance(const RigidBodyDesc* desc, PhysicalObjInstance* owner, std::vector<NodeLink> nodes, float scale);
    ~RigidBodyInstance() override;

    int getMotionType() const;
    void setMotionType(int type);
    void setEnabled(bool enable, bool force);
    void setShown(bool shown);
    void applyLayerMask(const std::string& mask);
    Ozra::float3x4 getNodeMatrix() const;
    void getWorldTransform(btTransform& out) const override;
    void setWorldTransform(const btTransform& in) override;
    void resetToNodes();
    void syncFromNodes(int mode, bool rescale);
    void setContinuousCollision(bool on);
    void applyHitImpulse(bool makeObjectDynamic);
    void save(StateStore& store);
    void restore(StateStore& store);

    PhysicalObjInstance* owner;
    const RigidBodyDesc* desc;
    btRigidBody* body = nullptr;
    std::vector<ConstraintInstance*> constraints;
    std::vector<NodeLink> nodes;
    Ozra::float4 pendingImpulse = {0, 0, 0, 0};
    Ozra::float4 pendingHitPoint = {0, 0, 0, 0};
    bool disabled = false;
    bool forcedOff = false;
    std::vector<RBParticleEmitter*> emitters;  // not owned; each loses its body with this one
    std::vector<BodyDecal> decals;     // its marks, in order of making
    BodyDecalHolder* holder = nullptr;  // the manager listing it; null until its first mark
    bool materialOverride = false;
    std::string overrideMaterialName;

private:
    bool concave() const;
    void leaveWorld();
    void enterWorld();
    void settleInWorld();
    // restore without clearing the body's cached contacts: true when the body stayed in the world
    // and they are left for the caller to clear.
    bool restoreInPlace(StateStore& store);
    static bool bothEnabled(const ConstraintInstance* c);
};

class ConstraintInstance {
public:
    class UpdateDampingAction : public btActionInterface {
    public:
        explicit UpdateDampingAction(ConstraintInstance* constraint) : constraint(constraint) {}
        void updateAction(btCollisionWorld* world, btScalar timeStep) override;
        void debugDraw(btIDebugDraw*) override {}

        ConstraintInstance* constraint;
        float targetAngle = 0.0f;
        float impulse = 0.0f;
    };

    ConstraintInstance(const ConstraintDesc* desc, PhysicalObjInstance* owner, RigidBodyInstance* a, RigidBodyInstance* b);
    ~ConstraintInstance();
    void setEnabled(bool enable);
    void startDamping();
    void save(StateStore& store);
    void restore(StateStore& store);
    // Hinge, cone-twist and 6-DOF templates are made; other types are left out.
    static bool isMade(const ConstraintDesc* desc);

    PhysicalObjInstance* owner;
    const ConstraintDesc* desc;
    btTypedConstraint* constraint = nullptr;
    UpdateDampingAction* dampingAction = nullptr;
    RigidBodyInstance* a;
    RigidBodyInstance* b;  // null: the owner's anchor
};

class PhysicalObjInstance : public Ozra::AlignedObject {
public:
    PhysicalObjInstance(PhysicalObjLoader* type, PhysicsScene* scene, const Ozra::float3x4& transform,
                        const std::vector<ExternalCleaner*>& deathListeners, const std::string& layerSelection);
    virtual ~PhysicalObjInstance();
    PhysicalObjInstance(const PhysicalObjInstance&) = delete;
    PhysicalObjInstance& operator=(const PhysicalObjInstance&) = delete;

    virtual int getType() const { return 0; }
    virtual void setAnimationTime(float frames);
    virtual float getAnimationTime() const { return animationTime; }
    virtual void setTransform(const Ozra::float3x4& m, int mode);
    virtual void setLayerMask(const std::string& mask);
    virtual std::string getLayerMask() const { return layerMask; }
    virtual void restore(StateStore& store, uintptr_t key);
    virtual void save(StateStore& store);

    PhysicalObjLoader* getLoader() const { return type_; }
    const Ozra::float3x4& getTransform() const;
    void reset();
    void applyAnimationPose();
    RigidBodyInstance* findRigidBodyByNode(const std::string& nodeName) const;
    void setInteractive(int motionType);
    void breakBreakableConstraints();
    void breakConstraint(const std::string& name);
    // Whether a template body gets the library's additional damping (decided before it is made).
    bool wantsAdditionalDamping(const RigidBodyDesc* desc) const;

    PhysicsScene* scene;
    std::vector<RigidBodyInstance*> bodies;
    std::vector<ConstraintInstance*> constraints;
    std::vector<ExternalCleaner*> deathListeners;
    std::vector<int32_t> nodeBody;
    bool animated = true;
    Ozra::float3x4 inverseTransform = Ozra::float3x4::identity();
    float scale = 1.0f;
    btRigidBody* anchor = nullptr;
    Ozra::RenderScene::ObjectLoaderInstance* render = nullptr;
    float animationTime = 0.0f;
    std::string layerMask;
    bool layerMaskLocked = false;

private:
    void placeNode(Ozra::RenderScene::ObjectLoader::NodeI* node, const Ozra::float3x4& transform, float time);
    void place(const Ozra::float3x4& transform, float time);

    PhysicalObjLoader* type_;
    Ozra::float3x4 transform_ = Ozra::float3x4::identity();
    btCollisionShape* anchorShape_ = nullptr;
    std::vector<bool> additionalDamping_;  // per template body
};
