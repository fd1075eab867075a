/*
 * Steps a Bullet dynamics world and answers ray, box and contact queries about it. The constructor
 * links the Bullet parts by raw pointer, so the destructor takes them down in a fixed order.
 * Queries report only rigid bodies whose motion state is a RigidBodyInstance, with material names
 * read from the tag behind the shape's user pointer. Besides filling the caller's vector, ray,
 * ghostAABB and collectContacts leave an impulse and a hit point on the bodies.
 */
#include "game/scene/physics/physics_scene.h"

#include <BulletCollision/CollisionDispatch/btGhostObject.h>

#include <algorithm>
#include <cmath>

#include "engine/render/render_system.h"
#include "engineslowlevel/corelib/common/timer.h"
#include "game/scene/physics/collision_workers.h"
#include "game/scene/level_runtime_links.h"
#include "game/scene/physics/mt_dispatcher.h"
#include "game/scene/physics/physical_obj_instance.h"
#include "game/scene/physics/physics_shape_tag.h"
#include "game/scene/physics/threaded_island_world.h"
#include "platform/os/os.h"

using Ozra::float3;

namespace {

// Reciprocal square root with one Newton step: for x = 4, r is 0.5 and the step gives 0.5 * (1.5 -
// 0.5) = 0.5. x must be above zero, as zero ends in NaN.
float rsqrtRefined(float x)
{
    float r = 1.0f / std::sqrt(x);
    return r * (1.5f - 0.5f * x * r * r);
}

// The unit vector, or zero for a zero or non-finite vector.
float3 unitOrZero(const float3& v)
{
    const float x = v.x * v.x + v.y * v.y + v.z * v.z;
    // The negated comparison catches NaN along with zero. The finite test catches overflow: a
    // component of 1e20 squares to infinity and gives a zero vector.
    if (!(x > 0.0f) || !std::isfinite(x)) return {0, 0, 0};
    return v * rsqrtRefined(x);
}

float3 toFloat3(const btVector3& v) { return {v.x(), v.y(), v.z()}; }
btVector3 toBt(const float3& v) { return {v.x, v.y, v.z}; }

// The body instance of a collision object: rigid bodies with a motion state only.
RigidBodyInstance* instanceOf(const btCollisionObject* object)
{
    // Null for ghost objects and other non-rigid ones; the cast below also gives null when the
    // motion state is absent or of another type. Callers skip such objects.
    const btRigidBody* body = btRigidBody::upcast(object);
    if (!body) return nullptr;
    return dynamic_cast<RigidBodyInstance*>(const_cast<btRigidBody*>(body)->getMotionState());
}

const std::string& tagName(const PhysicsShapeTag* tag)
{
    static const std::string empty;
    return tag ? tag->materialName : empty;
}

}  // namespace

void PhysicsScene::DebugDrawer::drawLine(const btVector3& from, const btVector3& to, const btVector3& fromColour,
                                         const btVector3& toColour)
{
    Ozra::renderSystem().drawDebugLine(toFloat3(from), toFloat3(to), {fromColour.x(), fromColour.y(), fromColour.z(), 1.0f},
                                       {toColour.x(), toColour.y(), toColour.z(), 1.0f}, true);
}

void PhysicsScene::DebugDrawer::drawLine(const btVector3& from, const btVector3& to, const btVector3& colour)
{
    drawLine(from, to, colour, colour);
}

PhysicsScene::PhysicsScene(const void*, Ozra::RenderScene::FramePoster poster, int workerCount)
    : Scene(nullptr, poster), graph_(200, 10.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f)
{
    btDefaultCollisionConstructionInfo info;
    info.m_defaultMaxPersistentManifoldPoolSize = 4096;
    info.m_defaultMaxCollisionAlgorithmPoolSize = 4096;
    configuration_ = std::make_unique<btDefaultCollisionConfiguration>(info);
    // At least one worker, whatever the system answers.
    const int n = std::max(workerCount > 0 ? workerCount : plat::os::processorCount(), 1);
    threads_ = std::make_unique<CollisionWorkers>(n);
    dispatcher_ = std::make_unique<btSimpleMTDispatcher>(configuration_.get(), threads_.get(), n);
    broadphase_ = std::make_unique<btDbvtBroadphase>();
    solver_ = std::make_unique<btSequentialImpulseConstraintSolver>();
    ghostPairs_ = std::make_unique<btGhostPairCallback>();
    // The narrow phase and the islands' solving both run on the "collisions" workers.
    world_ = std::make_unique<ThreadedIslandWorld>(dispatcher_.get(), broadphase_.get(), solver_.get(), configuration_.get(),
                                                   threads_.get());
    world_->getDispatchInfo().m_useContinuous = false;
    broadphase_->getOverlappingPairCache()->setInternalGhostPairCallback(ghostPairs_.get());
    world_->setDebugDrawer(&drawer_);
    world_->setGravity(btVector3(0, 0, -9.81f));
    // Boxes are refreshed for active bodies only, so a sleeping or static body moved by hand needs
    // its box updated explicitly.
    world_->setForceUpdateAllAabbs(false);
    world_->getSolverInfo().m_numIterations = 20;
    world_->getSolverInfo().m_splitImpulse = 1;
    world_->setSynchronizeAllMotionStates(false);
}

PhysicsScene::~PhysicsScene()
{
    // The world goes first, because its destructor still uses the broadphase and dispatcher to
    // remove the proxies of objects left in it. The workers outlast the dispatcher, and the ghost
    // callback outlasts the pair cache that points to it; default member destruction would free
    // that callback earlier.
    world_.reset();
    solver_.reset();
    broadphase_.reset();
    dispatcher_.reset();
    threads_.reset();
    configuration_.reset();
    ghostPairs_.reset();
}

int PhysicsScene::workerCount() const { return threads_->count(); }

void PhysicsScene::step()
{
    const int64_t start = Ozra::clockMicroseconds();
    // Bullet advances in whole substeps of 1/30 s and carries the remainder over: 0.05 s runs one
    // substep and keeps about 0.017 s. At most 20 run per call, so time beyond about 0.67 s is
    // dropped.
    world_->stepSimulation(gameFrameTime, 20, 0.033333335f);
    graph_.push(float(Ozra::clockMicroseconds() - start) / 1000.0f);
}

void PhysicsScene::debugDraw() { world_->debugDrawWorld(); }

// childIndex counts only for a compound; with three children, 3 or -1 gives the default tag. Only
// one level is opened, so a child that is itself a compound answers with its own user pointer.
const PhysicsShapeTag* PhysicsScene::shapeTagOf(const btCollisionShape* shape, int childIndex)
{
    if (!shape) return nullptr;
    if (shape->getShapeType() == COMPOUND_SHAPE_PROXYTYPE) {
        auto* compound = static_cast<const btCompoundShape*>(shape);
        if (childIndex < 0 || childIndex >= compound->getNumChildShapes()) {
            static const PhysicsShapeTag outside;
            return &outside;
        }
        shape = compound->getChildShape(childIndex);
    }
    return static_cast<const PhysicsShapeTag*>(shape->getUserPointer());
}

namespace {

// Every hit along the ray, not only the nearest.
struct RayCallback : btCollisionWorld::RayResultCallback {
    RayCallback(const float3& from, const float3& to, float force, std::vector<PhysicsScene::CollisionResult>& results)
        : from(from), to(to), force(force), results(results)
    {
        m_closestHitFraction = 1.0f;
        m_collisionFilterGroup = 1;
        m_collisionFilterMask = -1;
        m_flags = 0;
    }

    // Returning 1 keeps the search open to the ray's full length; returning the hit fraction would
    // cut off farther bodies that ray() needs for penetration. Hits do not arrive by distance, so
    // ray() sorts them.
    btScalar addSingleResult(btCollisionWorld::LocalRayResult& hit, bool normalInWorldSpace) override
    {
        RigidBodyInstance* body = instanceOf(hit.m_collisionObject);
        if (!body) return 1.0f;
        PhysicsScene::CollisionResult r;
        r.body = body;
        const float f = hit.m_hitFraction;
        r.point = from * (1.0f - f) + to * f;
        const btVector3 normal = normalInWorldSpace ? hit.m_hitNormalLocal
                                                    : hit.m_collisionObject->getWorldTransform().getBasis() * hit.m_hitNormalLocal;
        r.normal = toFloat3(normal);
        r.direction = unitOrZero(from - to);
        r.fraction = f;
        r.force = force;
        // For a compound, Bullet puts the child's index in m_triangleIndex.
        const int child = hit.m_localShapeInfo ? hit.m_localShapeInfo->m_triangleIndex : -1;
        const PhysicsShapeTag* tag = PhysicsScene::shapeTagOf(hit.m_collisionObject->getCollisionShape(), child);
        r.material = tagName(tag);
        // A part without a tag reads as a plain one of full resistance.
        r.resistance = tag ? tag->resistance : 255;
        // ray() looks materials up by this name, so the override also affects how far the shot
        // goes.
        if (body->materialOverride) r.material = body->overrideMaterialName;
        results.push_back(std::move(r));
        return 1.0f;
    }

    float3 from, to;
    float force;
    std::vector<PhysicsScene::CollisionResult>& results;
};

// Replaces what was pending rather than adding to it, so of several hits on one body the last one
// written counts.
void setPending(RigidBodyInstance* body, const float3& impulse, const float3& point)
{
    body->pendingImpulse = {impulse.x, impulse.y, impulse.z, 0.0f};
    body->pendingHitPoint = {point.x, point.y, point.z, 0.0f};
}

}  // namespace

// Sorts the hits by distance, then walks from the nearest and spends the penetration budget until
// a hit stops the shot. Entries already in results are left as they are.
void PhysicsScene::ray(const float3& from, const float3& to, std::vector<CollisionResult>& results,
                       const PhysicalMaterialSource* materials, float force, int penetration)
{
    const size_t first = results.size();
    RayCallback callback(from, to, force, results);
    world_->rayTest(toBt(from), toBt(to), callback);
    std::stable_sort(results.begin() + std::ptrdiff_t(first), results.end(),
                     [](const CollisionResult& a, const CollisionResult& b) { return a.fraction < b.fraction; });

    int budget = penetration;
    for (size_t i = first; i < results.size(); ++i) {
        CollisionResult& r = results[i];
        int cost = r.resistance;
        bool consumes = true;
        if (!r.material.empty() && materials) {
            if (const PhysicalMaterial* m = materials->findPhysicalMaterial(r.material)) {
                // A negative value leaves the tag's resistance in force. A material without
                // contact response neither stops the shot nor uses budget.
                if (m->penetrationResistance >= 0) cost = m->penetrationResistance;
                consumes = m->contactResponse;
            }
        }
        const float half = float(cost) * 0.5f;
        // A hit costs half its resistance. With a budget of 120, a resistance of 101 costs 50.5
        // and leaves 69 after truncation; a following 140 costs 70 and stops the shot. Equality
        // stops too, so a budget of 0 ends at the first consuming hit.
        if (half >= float(budget)) {
            if (consumes) {
                r.passedThrough = false;
                // The stopping hit stays as the last entry. Cutting before the loop below spares
                // the bodies behind it the impulse.
                results.erase(results.begin() + std::ptrdiff_t(i) + 1, results.end());
                break;
            }
            r.passedThrough = true;
        } else {
            if (consumes) budget = int(float(budget) - half);
            r.passedThrough = true;
        }
    }
    for (size_t i = first; i < results.size(); ++i) {
        const CollisionResult& r = results[i];
        // direction points back towards the ray's start, so the minus sign turns the impulse along
        // the ray.
        setPending(r.body, r.direction * -r.force, r.point);
    }
}

// Unlike ray(), this clears results, spends no penetration and leaves the bodies' pending values
// alone; force and passedThrough keep their defaults.
void PhysicsScene::rayAllHits(const float3& from, const float3& to, std::vector<CollisionResult>& results)
{
    results.clear();
    btCollisionWorld::AllHitsRayResultCallback callback(toBt(from), toBt(to));
    world_->rayTest(toBt(from), toBt(to), callback);
    results.reserve(size_t(callback.m_collisionObjects.size()));
    const float3 back = from - to;
    const float length = std::sqrt(back.x * back.x + back.y * back.y + back.z * back.z);
    const float3 direction = length > 0.000001f ? back * (1.0f / length) : back;
    for (int i = 0; i < callback.m_collisionObjects.size(); ++i) {
        const btCollisionObject* object = callback.m_collisionObjects[i];
        RigidBodyInstance* body = instanceOf(object);
        if (!body) continue;
        CollisionResult r;
        r.body = body;
        r.point = toFloat3(callback.m_hitPointWorld[i]);
        r.normal = toFloat3(callback.m_hitNormalWorld[i]);
        r.direction = direction;
        r.fraction = callback.m_hitFractions[i];
        const PhysicsShapeTag* tag = static_cast<const PhysicsShapeTag*>(object->getCollisionShape()->getUserPointer());
        r.material = tagName(tag);
        r.resistance = tag ? tag->resistance : 255;
        if (body->materialOverride) r.material = body->overrideMaterialName;
        results.push_back(std::move(r));
    }
    std::stable_sort(results.begin(), results.end(),
                     [](const CollisionResult& a, const CollisionResult& b) { return a.fraction < b.fraction; });
}

namespace {

// Measures from the centre to the nearest point of the proxy's axis-aligned bounds, not of the
// real shape, and weakens the push with that distance.
struct BoxCallback : btBroadphaseAabbCallback {
    BoxCallback(std::vector<PhysicsScene::CollisionResult>& results, const float3& centre, float halfSize, float force)
        : results(results), centre(centre), halfSize(halfSize), force(force)
    {
    }

    bool process(const btBroadphaseProxy* proxy) override
    {
        auto* object = static_cast<const btCollisionObject*>(proxy->m_clientObject);
        RigidBodyInstance* body = instanceOf(object);
        if (!body) return true;
        float c[3];
        const float centreXyz[3] = {centre.x, centre.y, centre.z};
        for (int a = 0; a < 3; ++a) {
            const float lo = std::min(proxy->m_aabbMin[a], proxy->m_aabbMax[a]);
            const float hi = std::max(proxy->m_aabbMin[a], proxy->m_aabbMax[a]);
            c[a] = std::clamp(centreXyz[a], lo, hi);
        }
        const float3 d = float3{c[0], c[1], c[2]} - centre;
        const float squared = d.x * d.x + d.y * d.y + d.z * d.z;
        const float dist = squared > 0.0f ? squared * rsqrtRefined(squared) : 0.0f;
        PhysicsScene::CollisionResult r;
        r.body = body;
        // With halfSize 4, force 100 and bounds 1 away, fraction is 0.25 and force 75. Bounds near
        // a corner of the query box can lie farther than halfSize; clamped to 1, they are reported
        // without force.
        r.fraction = std::min(dist / halfSize, 1.0f);
        // A centre inside the box has no direction: no push.
        const float3 away = unitOrZero(d);
        // direction and normal point at the centre, while the pending impulse uses away and pushes
        // outwards.
        r.direction = r.normal = -away;
        r.force = (1.0f - r.fraction) * force;
        const btVector3& origin = object->getWorldTransform().getOrigin();
        r.point = toFloat3(origin);
        r.material = tagName(PhysicsScene::shapeTagOf(object->getCollisionShape(), 0));
        if (body->materialOverride) r.material = body->overrideMaterialName;
        setPending(body, away * r.force, r.point);
        results.push_back(std::move(r));
        return true;
    }

    std::vector<PhysicsScene::CollisionResult>& results;
    float3 centre;
    float halfSize;
    float force;
};

}  // namespace

void PhysicsScene::ghostAABB(const float3& centre, float halfSize, std::vector<CollisionResult>& results, float force, bool)
{
    // A box without size finds nothing (and would divide by zero).
    if (!(halfSize > 0.0f)) return;
    BoxCallback callback(results, centre, halfSize, force);
    const btVector3 h(halfSize, halfSize, halfSize);
    // Hits are appended in the broadphase's order; results is neither cleared nor sorted.
    broadphase_->aabbTest(toBt(centre) - h, toBt(centre) + h, callback);
}

// Merges the manifolds left by the last step into one averaged record each. A body in several
// manifolds keeps the pending values of the last one visited.
void PhysicsScene::collectContacts(std::vector<ContactResult>& contacts)
{
    contacts.clear();
    btDispatcher* dispatcher = world_->getDispatcher();
    for (int i = 0; i < dispatcher->getNumManifolds(); ++i) {
        btPersistentManifold* manifold = dispatcher->getManifoldByIndexInternal(i);
        RigidBodyInstance* a = instanceOf(manifold->getBody0());
        RigidBodyInstance* b = instanceOf(manifold->getBody1());
        if (!a || !b || manifold->getNumContacts() == 0) continue;
        ContactResult record;
        record.bodyA = a;
        record.bodyB = b;
        float3 normal = {0, 0, 0};
        int n = 0;
        for (int p = 0; p < manifold->getNumContacts(); ++p) {
            const btManifoldPoint& point = manifold->getContactPoint(p);
            // Bullet also keeps points of bodies that are near but not touching; only overlap, a
            // negative distance, is counted.
            if (!(point.getDistance() < 0.0f)) continue;
            record.position = record.position + toFloat3(point.getPositionWorldOnA()) + toFloat3(point.getPositionWorldOnB());
            record.impulse += point.getAppliedImpulse();
            normal = normal + toFloat3(point.m_normalWorldOnB);
            // Overwritten by each counted point, so the names come from the last one.
            record.materialA = tagName(shapeTagOf(manifold->getBody0()->getCollisionShape(), point.m_index0));
            record.materialB = tagName(shapeTagOf(manifold->getBody1()->getCollisionShape(), point.m_index1));
            ++n;
        }
        if (n == 0) continue;
        // Each point added two positions, one per body: two points sum four positions and scale by
        // 1/4.
        record.position = record.position * (1.0f / float(2 * n));
        record.impulse /= float(n);
        normal = normal * (1.0f / float(n));
        b->pendingHitPoint = {record.position.x, record.position.y, record.position.z, 0.0f};
        a->pendingHitPoint = b->pendingHitPoint;
        // The normal points from B towards A, so A is pushed along it and B the opposite way.
        const float3 ia = normal * record.impulse, ib = normal * -record.impulse;
        a->pendingImpulse = {ia.x, ia.y, ia.z, 0.0f};
        b->pendingImpulse = {ib.x, ib.y, ib.z, 0.0f};
        contacts.push_back(std::move(record));
    }
}
