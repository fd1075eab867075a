// A projectile type (one "*.prj" file) and the records of what it launches: the flying
// projectile and the stuck projectile that rides on the body it ended in.
#pragma once

#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "engine/core/maths/aligned_alloc.h"
#include "engine/core/maths/maths.h"
#include "engine/core/scripting/script_value.h"
#include "game/scene/physics/physics_scene.h"

class btRigidBody;
class btTypedConstraint;
class OnRObject;
class PhysicalObjInstance;
class ProjectileSystem;
class ScriptedObjInstance;
struct Projectile;

class ProjectileType {
public:
    // Loads the object type of "object" (name, variant from the '/' on) once; may answer null.
    using ObjectTypeLoader = std::function<OnRObject*(const std::string& name, const std::string& variant)>;
    // The objects that got "OnNonContactHit" material passes during one step, in the order met.
    using NonContactRecord = std::vector<std::pair<ScriptedObjInstance*, std::set<std::string>>>;

    ProjectileType(ProjectileSystem* owner, std::string filePath) : owner(owner), filePath(std::move(filePath)) {}

    // Runs the file in a limited Lua state and reads PROJECTILE_DATA. False (and the type stays
    // unusable) when the file does not run, or lacks "object", "script_name" or, with "stab",
    // "physic_box_name"; a failure other than a missing file is said in one line naming it.
    bool load(const ObjectTypeLoader& loadObject);
    // Whether load found everything a launch needs.
    bool usable() const { return valid; }

    // A new projectile of this type at power (object made by the factory, not yet placed); null
    // when the factory makes no scripted object.
    Projectile* createProjectile(float power);
    // One step of a flying projectile; the projectile may be deleted by it.
    void updateProjectile(Projectile* p);
    void flyStep(Projectile* p, bool& stop, NonContactRecord& nonContact);
    // gone, when given, is set when the projectile stuck and its record was deleted.
    void stabFlyStep(Projectile* p, bool& stop, NonContactRecord& nonContact, bool* gone = nullptr);
    bool tryPin(ScriptedObjInstance* hitObject, Projectile* p, const PhysicsScene::CollisionResult& hit, bool& stick);
    void sendProjectileHit(ScriptedObjInstance* target, Projectile* p, const std::string& targetNode,
                           const std::string& material, const Ozra::float3& point);

    std::string objectName;
    std::string objectVariant;
    std::string scriptName;
    float penetration = 0, minImpulse = 0, maxImpulse = 0, gravity = 0, bounce = 0, minSpeed = 0, maxSpeed = 0;
    std::map<std::string, float> penetrationTable;
    bool stab = false;
    float afterStabLifetime = 0, lifetime = 0, maxDragDistance = 0;
    std::string physicBoxName;
    OnRObject* objectType = nullptr;
    ProjectileSystem* owner;
    std::string filePath;

private:
    // The model transform: columns forward, side, side x forward; translation position.
    void place(Projectile* p);
    void sendNonContactHits(const Ozra::ScriptParams* weaponParams, const NonContactRecord& nonContact);
    // The step's rays reuse one buffer.
    std::vector<PhysicsScene::CollisionResult> hits_;
    bool valid = false;
};

struct Projectile : public Ozra::AlignedObject {
    Projectile(ProjectileSystem* owner, ProjectileType* type) : owner(owner), type(type) {}
    // Leaves the owner's list, removes its constraints from the world and deletes its object.
    ~Projectile();
    Projectile(const Projectile&) = delete;
    Projectile& operator=(const Projectile&) = delete;

    ProjectileSystem* owner;
    Ozra::float3 position = {0, 0, 0};
    Ozra::float3 forward = {0, 1, 0};
    Ozra::float3 side = {1, 0, 0};
    float speed = 0;
    float impulse = 0;
    ProjectileType* type;
    ScriptedObjInstance* object = nullptr;
    float lifetime = 0;
    bool dragging = false;
    Ozra::float3 stabOffset = {0, 0, 0};
    std::vector<btTypedConstraint*> constraints;
    std::set<PhysicalObjInstance*> pinnedObjects;
    bool pinned = false;
    bool flying = true;
    int shooter = -1;
    int accuracyId = -1;
    const Ozra::ScriptParams* weaponParams = nullptr;
};

struct StuckProjectile : public Ozra::AlignedObject {
    StuckProjectile() = default;
    // Leaves the owner's list, removes its constraints from the world and deletes its object.
    ~StuckProjectile();
    StuckProjectile(const StuckProjectile&) = delete;
    StuckProjectile& operator=(const StuckProjectile&) = delete;

    // One step; the record may be deleted by it.
    void update();

    Ozra::float3x4 relative = Ozra::float3x4::identity();
    ProjectileType* type = nullptr;
    btRigidBody* body = nullptr;
    ScriptedObjInstance* object = nullptr;
    float timeLeft = 0;
    ProjectileSystem* owner = nullptr;
    std::set<PhysicalObjInstance*> pinnedObjects;
    std::vector<btTypedConstraint*> constraints;
};
