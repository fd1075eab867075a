/*
 * Ties the render nodes of a placed model to Bullet bodies and constraints copied from the
 * templates of its loader. Each body wrapper is also the body's motion state: Bullet reads the
 * node matrices through getWorldTransform and writes simulated poses back through
 * setWorldTransform. Moves and animation from the game go the other way, nodes first and bodies
 * after them. The object owns its render instance, bodies and constraints and builds them in that
 * order, because each stage reads the one before. Save and restore walk the bodies and then the
 * constraints in the same order.
 */
#include "game/scene/physics/physical_obj_instance.h"

#include <bit>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <span>

#include "engine/core/maths/physics_convert.h"
#include "engine/core/scripting/state_store.h"
#include "game/scene/objects/game_emitters.h"
#include "game/scene/level_runtime_links.h"
#include "game/scene/physics/physical_obj_loader.h"
#include "game/scene/physics/physics_scene.h"
#include "game/scene/physics/physics_settings.h"
#include "game/scene/physics/physics_shape_tag.h"

using Ozra::float3x4;
using NodeI = Ozra::RenderScene::ObjectLoader::NodeI;

namespace {

// Length of the first column of the 3x3 part. It stands for the scale of the whole matrix, so
// transforms are taken to be scaled evenly on all axes.
float columnLength(const float3x4& m) { return std::sqrt(m.m[0] * m.m[0] + m.m[4] * m.m[4] + m.m[8] * m.m[8]); }

float3x4 product(const float3x4& a, const float3x4& b)
{
    float3x4 out;
    float3x4::multiply(out, a, b);
    return out;
}

float3x4 inverseOf(float3x4 m)
{
    float3x4::inverse(m);
    return m;
}

// Bodies with such shapes are kept from becoming dynamic: setMotionType refuses them and
// setInteractive passes over them.
bool isConcave(const btCollisionShape* shape)
{
    const int type = shape->getShapeType();
    return type >= 21 && type <= 29;
}

// The one bit vector every applyLayerMask call reuses.
std::vector<bool>& visibilityScratch()
{
    // Shared state: applyLayerMask must run on one thread at a time and must not be entered again
    // before it is done with the bits.
    static std::vector<bool> bits;
    return bits;
}

// With the mask "101" layers 0 and 2 show. A negative layer, or one past the end of the mask,
// counts as hidden.
bool layerShown(const std::string& mask, int layer) { return layer >= 0 && size_t(layer) < mask.size() && mask[size_t(layer)] == '1'; }

// Time given to the hinge's setMotorTarget, about 0.043. Bullet divides the angle still to go by
// it to get the motor's velocity, so a larger value brings the hinge to its target more gently.
constexpr float kMotorStep = (1.0f / 30.0f) * 1.3f;

}  // namespace

// ---------------------------------------------------------------- rigid bodies

RigidBodyInstance::RigidBodyInstance(const RigidBodyDesc* desc, PhysicalObjInstance* owner, std::vector<NodeLink> links, float scale)
    : owner(owner), desc(desc), nodes(std::move(links))
{
    // The body gets a shape of its own, since the scale is set on it, and the destructor deletes
    // it. The owner's constructor has already made a trial copy, which is why the result is not
    // tested here.
    btCollisionShape* shape = Ozra::cloneScaledShape(desc->body->getCollisionShape(), 1.0f);
    shape->setLocalScaling(btVector3(scale, scale, scale));
    const btScalar inverseMass = desc->body->getInvMass();
    // Bullet keeps the inverse mass, so the mass is worked back from it and cut to a whole number:
    // an inverse of 0.4 gives 2.5, then 2. An inverse of zero stays mass 0, a body that forces do
    // not move.
    const btScalar mass = inverseMass > 0 ? btScalar(std::trunc(1.0f / inverseMass)) : 0;
    btVector3 inertia(0, 0, 0);
    if (mass > 0) shape->calculateLocalInertia(mass, inertia);
    const PhysicsSettings& s = physicsSettings();
    // With this as the motion state, the btRigidBody constructor calls getWorldTransform. The node
    // links must be set and the owner's nodes placed by then, or the body starts at the wrong
    // pose.
    btRigidBody::btRigidBodyConstructionInfo info(mass, this, shape, inertia);
    info.m_linearDamping = s.linearDamping;
    info.m_angularDamping = s.angularDamping;
    info.m_linearSleepingThreshold = s.linearSleepingTreshold;
    info.m_angularSleepingThreshold = s.angularSleepingTreshold;
    info.m_additionalDampingFactor = s.additionalDampingFactor;
    info.m_additionalLinearDampingThresholdSqr = s.additionalLinearDampingTreshold;
    info.m_additionalAngularDampingThresholdSqr = s.additionalAngularDampingTreshold;
    info.m_friction = desc->body->getFriction();
    info.m_restitution = 0;
    info.m_additionalDamping = owner->wantsAdditionalDamping(desc);
    body = new btRigidBody(info);
    body->setFlags(0);
    int flags = desc->body->getCollisionFlags();
    // A template marked both kinematic and static counts as kinematic, in line with getMotionType,
    // which looks at the kinematic flag first.
    if (flags & btCollisionObject::CF_KINEMATIC_OBJECT) flags &= ~btCollisionObject::CF_STATIC_OBJECT;
    body->setCollisionFlags(flags);
    if (flags & btCollisionObject::CF_KINEMATIC_OBJECT) body->forceActivationState(DISABLE_DEACTIVATION);
    body->setLinearVelocity(desc->body->getLinearVelocity());
    body->setAngularVelocity(desc->body->getAngularVelocity());
    // A material without contact response still yields contacts, but they no longer push the
    // bodies apart.
    if (const auto* tag = static_cast<const PhysicsShapeTag*>(shape->getUserPointer()))
        if (tag->material && !tag->material->contactResponse)
            body->setCollisionFlags(body->getCollisionFlags() | btCollisionObject::CF_NO_CONTACT_RESPONSE);
    // The flags have to be final here: addRigidBody picks the collision group and mask, and
    // whether to give the body gravity, from its being static, kinematic or dynamic.
    owner->scene->world()->addRigidBody(body);
}

RigidBodyInstance::~RigidBodyInstance()
{
    // A disabled body has already been taken out of the world by setEnabled.
    if (!disabled) owner->scene->world()->removeRigidBody(body);
    btCollisionShape* shape = body->getCollisionShape();
    delete body;
    Ozra::deleteCollisionShape(shape);
    // The emitters are not owned by the body; they only lose their pointer to it.
    for (RBParticleEmitter* emitter : emitters) emitter->body = nullptr;
    // The marks go with the body (their count stays as the manager kept it).
    if (holder) holder->bodyRemoved(this);
    for (BodyDecal& mark : decals)
        if (mark.instance) mark.instance->destroy();
    decals.clear();
}

bool RigidBodyInstance::concave() const { return isConcave(body->getCollisionShape()); }

// The kind is worked out from the Bullet body and not stored. An inverse mass above zero means
// dynamic whatever the flags say; without mass the kinematic flag decides.
int RigidBodyInstance::getMotionType() const
{
    if (body->getInvMass() > 0) return kDynamic;
    return (body->getCollisionFlags() & btCollisionObject::CF_KINEMATIC_OBJECT) ? kKinematic : kStatic;
}

void RigidBodyInstance::leaveWorld() { owner->scene->world()->removeRigidBody(body); }

void RigidBodyInstance::enterWorld()
{
    owner->scene->world()->addRigidBody(body);
    // Bullet keeps the inertia in world axes as a derived value, so it is worked out again for a
    // mass or orientation set while the body was outside.
    body->updateInertiaTensor();
}

void RigidBodyInstance::settleInWorld()
{
    // What entering the world does to a body, for one that is in it already (restore has given a
    // dynamic body the world's gravity): a static body asleep, the bounding box in the broadphase.
    btDiscreteDynamicsWorld* world = owner->scene->world();
    if (body->isStaticObject()) body->setActivationState(ISLAND_SLEEPING);
    world->updateSingleAabb(body);
    body->updateInertiaTensor();
}

// A null b means the constraint is tied to the owner's anchor, which has no disabled state.
bool RigidBodyInstance::bothEnabled(const ConstraintInstance* c) { return !c->a->disabled && (!c->b || !c->b->disabled); }

void RigidBodyInstance::setMotionType(int type)
{
    const int current = getMotionType();
    if (type == current) return;
    // A dynamic body needs a positive template mass and a shape that is not concave; otherwise the
    // request is ignored and the body keeps its kind.
    if (type == kDynamic && (desc->mass <= 0 || concave())) return;
    // The body is out of the world while its flags and mass change, because its collision group
    // and mask are chosen on entry.
    if (!disabled) leaveWorld();
    int flags = body->getCollisionFlags();
    if (current == kStatic) flags &= ~btCollisionObject::CF_STATIC_OBJECT;
    if (current == kKinematic) flags &= ~btCollisionObject::CF_KINEMATIC_OBJECT;
    body->setCollisionFlags(flags);
    if (current == kDynamic)
        for (ConstraintInstance* c : constraints) {
            RigidBodyInstance* other = c->a == this ? c->b : c->a;
            // With the anchor or a body that is not dynamic at the other end, the constraint would
            // now join two things that cannot move, so it is switched off. With a dynamic partner
            // it stays on.
            if (!other || other->getMotionType() != kDynamic) c->setEnabled(false);
        }
    if (type == kKinematic || type == kStatic) {
        // Zero mass gives a zero inverse mass, which is what getMotionType takes as not dynamic.
        body->setMassProps(0, btVector3(0, 0, 0));
        if (type == kStatic) {
            body->setCollisionFlags(body->getCollisionFlags() | btCollisionObject::CF_STATIC_OBJECT);
            body->forceActivationState(ISLAND_SLEEPING);
            body->setInterpolationWorldTransform(body->getWorldTransform());
        } else {
            body->setCollisionFlags(body->getCollisionFlags() | btCollisionObject::CF_KINEMATIC_OBJECT);
            body->forceActivationState(DISABLE_DEACTIVATION);
        }
    } else {
        btVector3 inertia(0, 0, 0);
        body->getCollisionShape()->calculateLocalInertia(desc->mass, inertia);
        body->setMassProps(desc->mass, inertia);
        body->forceActivationState(ACTIVE_TAG);
        // Constraints switched off when the body stopped being dynamic come back, and their
        // damping starts anew from the present pose.
        for (ConstraintInstance* c : constraints)
            if (bothEnabled(c)) {
                c->setEnabled(true);
                c->startDamping();
            }
    }
    // A disabled body takes on its new kind but stays outside; setEnabled puts it into the world
    // later.
    if (disabled)
        body->forceActivationState(DISABLE_SIMULATION);
    else
        enterWorld();
}

void RigidBodyInstance::setEnabled(bool enable, bool force)
{
    // forcedOff records a switch-off made by setShown. An enable without force, such as one from a
    // new layer mask, cannot undo it; only a forced one can.
    if (enable && !force && forcedOff) return;
    forcedOff = !enable && force;
    if (!enable) {
        // The constraints go before the body, so that the world holds none that refers to a body
        // outside it.
        for (ConstraintInstance* c : constraints) c->setEnabled(false);
        body->forceActivationState(DISABLE_SIMULATION);
        if (!disabled) leaveWorld();
        disabled = true;
        return;
    }
    const bool wasDisabled = disabled;
    // Cleared before the loop because bothEnabled reads it. A constraint whose other body is still
    // disabled stays off until that body is enabled in turn.
    disabled = false;
    for (ConstraintInstance* c : constraints) {
        const bool anyDynamic = !c->b || c->a->getMotionType() == kDynamic || c->b->getMotionType() == kDynamic;
        if (bothEnabled(c) && anyDynamic) c->setEnabled(true);
    }
    const int type = getMotionType();
    // Force is needed here: plain setActivationState leaves a body in DISABLE_SIMULATION as it is.
    // Kinematic bodies are kept from sleeping because Bullet stops reading the motion state of a
    // sleeping one.
    body->forceActivationState(type == kDynamic ? ACTIVE_TAG : type == kKinematic ? DISABLE_DEACTIVATION : ISLAND_SLEEPING);
    if (wasDisabled) enterWorld();
}

// Shows or hides the body by force. Showing it does not override the layers: a node on a hidden
// layer stays hidden. Hiding it sets forcedOff, so a later layer mask does not bring it back.
void RigidBodyInstance::setShown(bool shown)
{
    setEnabled(shown, true);
    for (NodeLink& link : nodes) {
        const bool visible = shown && layerShown(owner->layerMask, link.node->node->layer);
        link.node->visible = visible ? 1 : 0;
        link.node->setVisible(visible ? 1 : 0);
    }
}

// The body is simulated while at least one of its nodes is on a shown layer. With nodes on layers
// 0 and 2, the mask "010" disables it, while "100" keeps it enabled and shows the first node
// alone.
void RigidBodyInstance::applyLayerMask(const std::string& mask)
{
    std::vector<bool>& visible = visibilityScratch();
    visible.assign(nodes.size(), false);
    bool allHidden = true;
    for (size_t i = 0; i < nodes.size(); ++i) {
        visible[i] = layerShown(mask, nodes[i].node->node->layer);
        allHidden = allHidden && !visible[i];
    }
    if (allHidden != disabled) setEnabled(!allHidden, false);
    for (size_t i = 0; i < nodes.size(); ++i) {
        // Nodes of a body hidden through setShown stay hidden whatever the mask says.
        const bool shown = visible[i] && !forcedOff;
        nodes[i].node->visible = shown ? 1 : 0;
        nodes[i].node->setVisible(shown ? 1 : 0);
    }
}

// Takes the body's pose from its first visible node and applies the fixed offset between the two.
// Visible nodes come first because place() skips hidden ones, whose matrices may be out of date.
// At least one link is required; the owner makes no body without one.
float3x4 RigidBodyInstance::getNodeMatrix() const
{
    const NodeLink* chosen = &nodes.front();
    for (const NodeLink& link : nodes)
        if (link.node->visible) {
            chosen = &link;
            break;
        }
    return product(chosen->node->nodeMatrix, chosen->binding->nodeToBody);
}

// Bullet expects a rotation without scale, so the node's scale is divided out here. It lives in
// the shape's local scaling instead.
void RigidBodyInstance::getWorldTransform(btTransform& out) const
{
    float3x4 m = getNodeMatrix();
    const float squared = m.m[0] * m.m[0] + m.m[4] * m.m[4] + m.m[8] * m.m[8];
    // A squared length within 0.001 of one is taken as unscaled, and a zero length is left alone,
    // as it would mean dividing by zero.
    if ((squared < 0.999f || squared > 1.001f) && squared > 0.0f) {
        float r = 1.0f / std::sqrt(squared);
        // One Newton step that sharpens r as an inverse square root. For a squared length of 4, r
        // is 0.5 and the factor is 1.5 - 0.5 * 4 * 0.25 = 1, so an exact value stays unchanged.
        r = r * (1.5f - 0.5f * squared * r * r);
        for (int row = 0; row < 3; ++row)
            for (int col = 0; col < 3; ++col) m.m[row * 4 + col] *= r;
    }
    out.setIdentity();
    Ozra::float3x4ToBtTransform(m, out);
}

// Bullet hands the simulated pose over here. The owner's scale goes back into the rotation part,
// but not into the translation, and each node then gets the pose times bodyToNode, the way back
// from getNodeMatrix.
void RigidBodyInstance::setWorldTransform(const btTransform& in)
{
    float3x4 t;
    Ozra::float3x4FromBtTransform(in, t);
    for (int row = 0; row < 3; ++row)
        for (int col = 0; col < 3; ++col) t.m[row * 4 + col] *= owner->scale;
    // A pose with an all-zero axis, a value that is not finite or one of a million or more in size
    // is dropped, and the nodes keep their last good matrices.
    for (int col = 0; col < 3; ++col)
        if (t.m[col] == 0.0f && t.m[4 + col] == 0.0f && t.m[8 + col] == 0.0f) return;
    for (float v : t.m)
        if (!std::isfinite(v) || v <= -1000000.0f || v >= 1000000.0f) return;
    const Ozra::float3 position = owner->getTransform().translation();
    for (NodeLink& link : nodes)
        Ozra::RenderScene::setNodeMatrix(link.node, product(t, link.binding->bodyToNode), &position, owner->animationTime);
}

// Puts the body at rest where its nodes are. The nodes must have been placed before, as the
// owner's reset() does.
void RigidBodyInstance::resetToNodes()
{
    btTransform t;
    getWorldTransform(t);
    body->setWorldTransform(t);
    body->setLinearVelocity(btVector3(0, 0, 0));
    body->setAngularVelocity(btVector3(0, 0, 0));
    body->clearForces();
    body->activate(false);
}

// Mode 0 moves kinematic bodies only, mode 1 static ones too, and mode 2 dynamic ones as well. The
// test must agree with the one in setTransform, which has moved the nodes of just these bodies.
void RigidBodyInstance::syncFromNodes(int mode, bool rescale)
{
    const int type = getMotionType();
    if (disabled || (mode == 0 && type != kKinematic) || (mode == 1 && type == kDynamic)) return;
    btTransform t;
    getWorldTransform(t);
    if (rescale) body->getCollisionShape()->setLocalScaling(btVector3(owner->scale, owner->scale, owner->scale));
    body->setCenterOfMassTransform(t);
    // A kinematic body keeps its former pose as the interpolation transform, because Bullet takes
    // its velocity from the difference between the two.
    if (type != kKinematic) body->setInterpolationWorldTransform(t);
    const int state = body->getActivationState();
    // Bullet's step can pass over the bounding boxes of inactive bodies, so a moved one is
    // refreshed here. Without a broadphase handle there is no box to refresh.
    if ((state == ISLAND_SLEEPING || state == DISABLE_SIMULATION) && body->getBroadphaseHandle())
        owner->scene->world()->updateSingleAabb(body);
}

void RigidBodyInstance::setContinuousCollision(bool on)
{
    btCollisionShape* shape = body->getCollisionShape();
    // Only spheres get swept collision; switching it on for another shape does nothing. The radius
    // includes the scale, so 0.5 at scale 2 gives 1, and the sweep starts once a step moves the
    // body further than that radius. A threshold of zero turns it off.
    if (on && shape->getShapeType() == SPHERE_SHAPE_PROXYTYPE) {
        const float r = static_cast<btSphereShape*>(shape)->getImplicitShapeDimensions().x() * shape->getLocalScaling().x();
        body->setCcdSweptSphereRadius(r);
        body->setCcdMotionThreshold(r);
    } else if (!on) {
        body->setCcdSweptSphereRadius(0);
        body->setCcdMotionThreshold(0);
    }
}

void RigidBodyInstance::applyHitImpulse(bool makeObjectDynamic)
{
    const btVector3 impulse(pendingImpulse.x, pendingImpulse.y, pendingImpulse.z);
    if (!std::isfinite(impulse.x()) || !std::isfinite(impulse.y()) || !std::isfinite(impulse.z())) {
        // A broken impulse must not reach the simulation.
        pendingImpulse = {0, 0, 0, 0};
        return;
    }
    if (impulse.length2() == 0) return;
    // This must come before the impulse, since Bullet ignores an impulse on a body without mass.
    if (makeObjectDynamic) owner->setInteractive(kDynamic);
    body->activate(false);
    body->clearForces();
    // Works out to 5.
    const float factor = 30.0f * 10.0f / 60.0f;
    // The hit point as the library wants it: the world-oriented offset from the centre of mass.
    const btVector3 offset = btVector3(pendingHitPoint.x, pendingHitPoint.y, pendingHitPoint.z) - body->getCenterOfMassPosition();
    body->applyImpulse(impulse * factor, offset);
    // An impulse longer than 200 (200 squared is 40000) passes half of itself to each joined body,
    // unless that one already has 10 or more of its own. Halving ends the spread: 800 gives 400,
    // then 200, which goes no further. This body's pendingImpulse stays set until the end, so a
    // neighbour does not hand the push back.
    if (impulse.length2() > 40000.0f) {
        std::vector<RigidBodyInstance*> joined;
        for (ConstraintInstance* c : constraints) {
            if (&c->constraint->getRigidBodyA() == body && c->b && &c->constraint->getRigidBodyB() == c->b->body)
                joined.push_back(c->b);
            else if (&c->constraint->getRigidBodyB() == body && &c->constraint->getRigidBodyA() == c->a->body && c->a != this)
                joined.push_back(c->a);
        }
        for (RigidBodyInstance* other : joined) {
            const btVector3 own(other->pendingImpulse.x, other->pendingImpulse.y, other->pendingImpulse.z);
            if (own.length2() >= 100.0f) continue;
            other->pendingImpulse = {pendingImpulse.x * 0.5f, pendingImpulse.y * 0.5f, pendingImpulse.z * 0.5f, 0.0f};
            other->pendingHitPoint = {0, 0, 0, 0};
            other->applyHitImpulse(false);
        }
    }
    pendingImpulse = {0, 0, 0, 0};
}

void RigidBodyInstance::save(StateStore& store)
{
    const uintptr_t key = uintptr_t(this);
    store.setLink(key, key);
    store.pushObject(this, "RigidBodyInstance");
    // restoreInPlace reads these values by position: kind, disabled, forcedOff, then the snapshot.
    // A new value in between would shift the rest.
    store.putInt(key, getMotionType());
    store.putBool(key, disabled ? 1 : 0);
    store.putBool(key, forcedOff ? 1 : 0);
    // The fields restore puts back, kept in the body's own entry.
    BodySnapshot s;
    s.linearVelocity = body->getLinearVelocity();
    s.angularVelocity = body->getAngularVelocity();
    s.linearFactor = body->getLinearFactor();
    s.angularFactor = body->getAngularFactor();
    s.gravity = body->getGravity();
    s.inverseInertia = body->getInvInertiaDiagLocal();
    s.worldTransform = body->getWorldTransform();
    s.interpolationTransform = body->getInterpolationWorldTransform();
    s.linearDamping = body->getLinearDamping();
    s.angularDamping = body->getAngularDamping();
    s.linearSleeping = body->getLinearSleepingThreshold();
    s.angularSleeping = body->getAngularSleepingThreshold();
    s.inverseMass = body->getInvMass();
    s.friction = body->getFriction();
    s.restitution = body->getRestitution();
    s.collisionFlags = body->getCollisionFlags();
    s.activationState = body->getActivationState();
    // The snapshot is stored as raw bytes, so it must hold plain values and no pointers. On
    // reading, only its size is compared, which does not reveal fields that have changed places.
    store.putText(key, std::string_view(reinterpret_cast<const char*>(&s), sizeof s));
    store.resetCursor(key);
}

void RigidBodyInstance::restore(StateStore& store)
{
    // Contacts cached before the jump to the restored pose would still act on a body that kept its
    // place in the world. The owner's restore calls restoreInPlace itself and clears them for all
    // its bodies in one pass.
    if (restoreInPlace(store)) owner->scene->world()->getBroadphase()->getOverlappingPairCache()->cleanProxyFromPairs(body->getBroadphaseHandle(), owner->scene->world()->getDispatcher());
}

// Returns true when the body stayed in the world throughout, which obliges the caller to clear its
// cached contacts.
bool RigidBodyInstance::restoreInPlace(StateStore& store)
{
    // The key is taken even if no entry turns out to exist, so the next object still gets its own.
    const uintptr_t key = store.nextObject();
    if (uintptr_t& linked = store.link(key); !linked) linked = uintptr_t(this);
    if (!store.hasEntry(key)) return false;
    const int k = store.getCursor(key);
    const std::span<const uint8_t> record = store.readBlob(key, k + 3);
    bool inPlace = false;
    // A record of another size is passed over; the kind and the hidden state below are restored
    // all the same.
    if (record.size() == sizeof(BodySnapshot)) {
        BodySnapshot s;
        std::memcpy(static_cast<void*>(&s), record.data(), sizeof s);
        // A body that stays static, kinematic or dynamic keeps its place in the world: only the
        // world's share of entering it is done again below. Another kind leaves and re-enters.
        const int kinds = btCollisionObject::CF_STATIC_OBJECT | btCollisionObject::CF_KINEMATIC_OBJECT;
        inPlace = !disabled && body->getBroadphaseHandle() && (body->getCollisionFlags() & kinds) == (s.collisionFlags & kinds);
        if (!disabled && !inPlace) leaveWorld();
        body->setLinearVelocity(s.linearVelocity);
        body->setAngularVelocity(s.angularVelocity);
        body->setLinearFactor(s.linearFactor);
        body->setAngularFactor(s.angularFactor);
        body->setDamping(s.linearDamping, s.angularDamping);
        body->setSleepingThresholds(s.linearSleeping, s.angularSleeping);
        // The snapshot holds inverse values while setMassProps takes plain ones: 0.25 becomes 4. A
        // zero inverse, meaning no response on that axis, is passed as zero, which Bullet turns
        // back into a zero inverse.
        btVector3 inertia(s.inverseInertia.x() != 0 ? 1 / s.inverseInertia.x() : 0, s.inverseInertia.y() != 0 ? 1 / s.inverseInertia.y() : 0,
                          s.inverseInertia.z() != 0 ? 1 / s.inverseInertia.z() : 0);
        body->setMassProps(s.inverseMass > 0 ? 1 / s.inverseMass : 0, inertia);
        // Entering the world gives a dynamic body the world's gravity: a body that stays in it
        // takes that at once.
        const bool worldGravity = inPlace && !(s.collisionFlags & kinds) && !(body->getFlags() & BT_DISABLE_WORLD_GRAVITY);
        // The mass must be set by now, because Bullet turns this acceleration into a force with
        // it.
        body->setGravity(worldGravity ? owner->scene->world()->getGravity() : s.gravity);
        body->setWorldTransform(s.worldTransform);
        body->setInterpolationWorldTransform(s.interpolationTransform);
        body->setFriction(s.friction);
        body->setRestitution(s.restitution);
        // Comes after setMassProps, which itself changes the static flag.
        body->setCollisionFlags(s.collisionFlags);
        body->forceActivationState(s.activationState);
        if (disabled)
            body->forceActivationState(DISABLE_SIMULATION);
        else if (inPlace)
            settleInWorld();
        else
            enterWorld();
    }
    // After a snapshot the kind normally agrees already. Without one, this call makes the change.
    setMotionType(store.readInt(key, k));
    // Only a body that was hidden by force is handled here. One disabled by its layers alone is
    // left to the layer mask the owner applies at the end of its restore.
    if (store.readBool(key, k + 2)) setShown(!store.readBool(key, k + 1));
    pendingImpulse = {0, 0, 0, 0};
    pendingHitPoint = {0, 0, 0, 0};
    // Brings the nodes to the restored pose at once, without waiting for a simulation step.
    setWorldTransform(body->getWorldTransform());
    store.setCursor(key, k + 4);
    // Asked again because setMotionType or setShown may have taken the body out of the world since
    // inPlace was set.
    return inPlace && !disabled && body->getBroadphaseHandle();
}

// ---------------------------------------------------------------- constraints

ConstraintInstance::ConstraintInstance(const ConstraintDesc* desc, PhysicalObjInstance* owner, RigidBodyInstance* a, RigidBodyInstance* b)
    : owner(owner), desc(desc), a(a), b(b)
{
    btRigidBody& bodyA = *a->body;
    btRigidBody& bodyB = b ? *b->body : *owner->anchor;
    btTypedConstraint* t = desc->constraint;
    // The template's constraint belongs to the template's bodies, so one of the same type is built
    // on the live bodies with its frames and limits copied. The cases must match isMade, which the
    // owner asks first: setEnabled and save use the constraint without a null test.
    switch (t->getConstraintType()) {
    case HINGE_CONSTRAINT_TYPE: {
        auto* h = static_cast<btHingeConstraint*>(t);
        auto* c = new btHingeConstraint(bodyA, bodyB, h->getAFrame(), h->getBFrame(), false);
        c->setLimit(h->getLowerLimit(), h->getUpperLimit(), 0.9f, 0.01f, 0.9f);
        constraint = c;
        break;
    }
    case CONETWIST_CONSTRAINT_TYPE: {
        auto* ct = static_cast<btConeTwistConstraint*>(t);
        auto* c = new btConeTwistConstraint(bodyA, bodyB, ct->getAFrame(), ct->getBFrame());
        c->setLimit(ct->getSwingSpan1(), ct->getSwingSpan2(), ct->getTwistSpan(), 0.9f, 0.01f, 0.9f);
        c->setDamping(0.2f);
        constraint = c;
        break;
    }
    case D6_CONSTRAINT_TYPE: {
        auto* d = static_cast<btGeneric6DofConstraint*>(t);
        // Without b the two frames change places: the live body is A here, while Bullet's one-body
        // form of this constraint has its body as B.
        auto* c = b ? new btGeneric6DofConstraint(bodyA, bodyB, d->getFrameOffsetA(), d->getFrameOffsetB(), false)
                    : new btGeneric6DofConstraint(bodyA, bodyB, d->getFrameOffsetB(), d->getFrameOffsetA(), false);
        btVector3 lower, upper;
        d->getAngularLowerLimit(lower);
        d->getAngularUpperLimit(upper);
        for (int i = 0; i < 3; ++i) {
            // Brings the limits into the range from -pi to pi, so 270 degrees becomes -90.
            lower[i] = btNormalizeAngle(lower[i]);
            upper[i] = btNormalizeAngle(upper[i]);
        }
        c->setAngularLowerLimit(lower);
        c->setAngularUpperLimit(upper);
        d->getLinearLowerLimit(lower);
        d->getLinearUpperLimit(upper);
        c->setLinearLowerLimit(lower);
        c->setLinearUpperLimit(upper);
        constraint = c;
        break;
    }
    default:
        return;
    }
    constraint->setDbgDrawSize(0.1f);
    // The second argument keeps the two joined bodies from colliding with each other.
    owner->scene->world()->addConstraint(constraint, true);
}

ConstraintInstance::~ConstraintInstance()
{
    btDiscreteDynamicsWorld* world = owner->scene->world();
    // The action goes first, because its updateAction uses the constraint.
    if (dampingAction) {
        world->removeAction(dampingAction);
        delete dampingAction;
    }
    if (constraint) {
        world->removeConstraint(constraint);
        delete constraint;
    }
}

bool ConstraintInstance::isMade(const ConstraintDesc* desc)
{
    const int type = desc->constraint->getConstraintType();
    return type == HINGE_CONSTRAINT_TYPE || type == CONETWIST_CONSTRAINT_TYPE || type == D6_CONSTRAINT_TYPE;
}

void ConstraintInstance::setEnabled(bool enable)
{
    // The world's list changes only together with the enabled flag, so a repeated call does not
    // add the constraint twice.
    if (constraint->isEnabled() != enable) {
        if (enable)
            owner->scene->world()->addConstraint(constraint, true);
        else
            owner->scene->world()->removeConstraint(constraint);
    }
    constraint->setEnabled(enable);
}

// Arms a motor that holds the joint at its present angle; the action then lets its strength fade.
// It does nothing for constraints that are not damped or are neither hinge nor cone twist.
void ConstraintInstance::startDamping()
{
    if (!desc->damped) return;
    float angle = 0.0f;
    if (constraint->getConstraintType() == HINGE_CONSTRAINT_TYPE) {
        auto* h = static_cast<btHingeConstraint*>(constraint);
        angle = h->getHingeAngle();
        h->enableAngularMotor(true, 0.0f, desc->dampingImpulse);
        h->setMotorTarget(angle, kMotorStep);
    } else if (constraint->getConstraintType() == CONETWIST_CONSTRAINT_TYPE) {
        auto* c = static_cast<btConeTwistConstraint*>(constraint);
        // The motor's target is the rotation of body A as seen from body B, so the present pose
        // becomes the one to hold.
        const btMatrix3x3 relative = c->getRigidBodyB().getWorldTransform().getBasis().inverse() *
                                     c->getRigidBodyA().getWorldTransform().getBasis();
        btQuaternion q;
        relative.getRotation(q);
        c->setMotorTarget(q);
        c->enableMotor(true);
        c->setMaxMotorImpulse(desc->dampingImpulse);
    } else {
        return;
    }
    // One action per constraint, made on first use and kept. Later calls only set its impulse, and
    // for a hinge its angle, back to the start of the fade.
    if (!dampingAction) {
        dampingAction = new UpdateDampingAction(this);
        owner->scene->world()->addAction(dampingAction);
    }
    dampingAction->impulse = desc->dampingImpulse;
    if (constraint->getConstraintType() == HINGE_CONSTRAINT_TYPE) dampingAction->targetAngle = angle;
}

void ConstraintInstance::UpdateDampingAction::updateAction(btCollisionWorld*, btScalar)
{
    btTypedConstraint* c = constraint->constraint;
    // While the constraint is disabled the fade stands still.
    if (!c->isEnabled()) return;
    const ConstraintDesc* d = constraint->desc;
    // A time that is not a positive finite number has no fade to run: the motor is released at
    // the first step, as is an impulse that is spent or not a number.
    const bool timed = std::isfinite(d->dampingTime) && d->dampingTime > 0.0f;
    // The time counts at 30 calls a second: an impulse of 6 over 2 seconds loses 6 / 60 = 0.1 per
    // call and is spent after about 60.
    if (timed) impulse = float(double(impulse) - double(d->dampingImpulse) / (double(d->dampingTime) * 30.0));
    const bool off = !timed || !(impulse > 0.0f);
    if (c->getConstraintType() == HINGE_CONSTRAINT_TYPE) {
        auto* h = static_cast<btHingeConstraint*>(c);
        if (off) {
            h->enableMotor(false);
        } else {
            h->setMaxMotorImpulse(impulse);
            // The hinge turns its target into a velocity from the present angle, so it must be set
            // anew each step. The cone twist motor keeps its target and needs only the impulse.
            h->setMotorTarget(targetAngle, kMotorStep);
        }
    } else if (c->getConstraintType() == CONETWIST_CONSTRAINT_TYPE) {
        auto* ct = static_cast<btConeTwistConstraint*>(c);
        if (off)
            ct->enableMotor(false);
        else
            ct->setMaxMotorImpulse(impulse);
    }
}

void ConstraintInstance::save(StateStore& store)
{
    const uintptr_t key = uintptr_t(this);
    store.setLink(key, key);
    store.pushObject(this, "ContraintInstance");
    store.putBool(key, constraint->isEnabled() ? 1 : 0);
}

void ConstraintInstance::restore(StateStore& store)
{
    const uintptr_t key = store.nextObject();
    if (!store.isLinked(key)) store.setLink(key, uintptr_t(this));
    if (!store.hasEntry(key)) return;
    setEnabled(store.readBool(key, store.getCursor(key)) != 0);
}

// ---------------------------------------------------------------- object instances

PhysicalObjInstance::PhysicalObjInstance(PhysicalObjLoader* type, PhysicsScene* scene, const float3x4& transform,
                                         const std::vector<ExternalCleaner*>& listeners, const std::string& layerSelection)
    : scene(scene), deathListeners(listeners), type_(type)
{
    layerMask.assign(type->layers.size(), '1');
    // The anchor is a static body in no collision group that stands in as the second body of
    // one-body constraints. It has to exist before the constraints are made.
    if (!type->constraints.empty()) {
        auto* sphere = new btSphereShape(0.01f);
        sphere->setMargin(0.01f);
        anchorShape_ = sphere;
        anchor = new btRigidBody(0, nullptr, sphere, btVector3(0, 0, 0));
        anchor->setCollisionFlags(btCollisionObject::CF_STATIC_OBJECT | btCollisionObject::CF_NO_CONTACT_RESPONSE);
        btTransform at;
        at.setIdentity();
        Ozra::float3x4ToBtTransform(transform, at);
        anchor->setCenterOfMassTransform(at);
        scene->world()->addRigidBody(anchor, 0, 0);
    }
    render = type->createInstance(scene, layerSelection.empty() ? nullptr : layerSelection.c_str());
    // The nodes are placed and the scale is set before the bodies are made, since each body reads
    // its starting pose from its nodes and is given the scale.
    place(transform, 0.0f);
    inverseTransform = inverseOf(transform);
    scale = columnLength(transform);

    // Which template bodies get the library's additional damping: both bodies of every
    // two-body constraint of a type with nine or more.
    additionalDamping_.assign(type->bodies.size(), false);
    if (type->constraints.size() >= 9 && physicsSettings().ragdollsAdditionalDamping)
        for (const ConstraintDesc* c : type->constraints)
            if (c->otherIndex >= 0) {
                additionalDamping_[size_t(c->bodyIndex)] = true;
                additionalDamping_[size_t(c->otherIndex)] = true;
            }

    // nodeBody gives, for each render instance, the index of the body it belongs to, or -1. made
    // maps template bodies to live ones, whose indices differ once a body is left out: with the
    // second of three skipped it holds 0, -1, 1.
    nodeBody.assign(render->instances.size(), -1);
    std::vector<int32_t> made(type->bodies.size(), -1);
    for (size_t j = 0; j < type->bodies.size(); ++j) {
        const RigidBodyDesc* desc = type->bodies[j];
        std::vector<NodeLink> links;
        std::vector<int32_t> linked;
        for (const NodeBinding& binding : desc->nodes) {
            // The cast turns a negative node index into a huge one, so a single test covers both
            // ends.
            const int32_t index = size_t(binding.nodeIndex) < render->nodeToInstance.size() ? render->nodeToInstance[size_t(binding.nodeIndex)] : -1;
            if (index < 0 || !render->instances[size_t(index)]) continue;
            links.push_back({render->instances[size_t(index)], &binding});
            linked.push_back(index);
        }
        // A body without nodes would have no pose to start from; getNodeMatrix relies on at least
        // one.
        if (links.empty()) continue;
        // A shape the copy cannot be made of leaves the body out.
        btCollisionShape* probe = Ozra::cloneScaledShape(desc->body->getCollisionShape(), 1.0f);
        if (!probe) {
            std::printf("%s: a body of shape type %d is left out: its shape cannot be copied\n", type->modelPath.c_str(),
                        desc->body->getCollisionShape()->getShapeType());
            continue;
        }
        Ozra::deleteCollisionShape(probe);
        for (int32_t index : linked) nodeBody[size_t(index)] = int32_t(bodies.size());
        made[j] = int32_t(bodies.size());
        bodies.push_back(new RigidBodyInstance(desc, this, std::move(links), scale));
    }

    for (const ConstraintDesc* desc : type->constraints) {
        // A constraint is dropped when an end was left out or its type is not built.
        const int32_t a = made[size_t(desc->bodyIndex)];
        if (a < 0 || !ConstraintInstance::isMade(desc)) continue;
        if (desc->otherIndex >= 0) {
            const int32_t b = made[size_t(desc->otherIndex)];
            if (b < 0) continue;
            auto* c = new ConstraintInstance(desc, this, bodies[size_t(a)], bodies[size_t(b)]);
            // Both bodies list the constraint so that either can switch it, but the object alone
            // deletes it.
            bodies[size_t(a)]->constraints.push_back(c);
            bodies[size_t(b)]->constraints.push_back(c);
            constraints.push_back(c);
        } else {
            auto* c = new ConstraintInstance(desc, this, bodies[size_t(a)], nullptr);
            bodies[size_t(a)]->constraints.push_back(c);
            constraints.push_back(c);
        }
    }
}

bool PhysicalObjInstance::wantsAdditionalDamping(const RigidBodyDesc* desc) const
{
    // Templates are matched by address, so desc must be one of the loader's own.
    for (size_t j = 0; j < type_->bodies.size(); ++j)
        if (type_->bodies[j] == desc) return j < additionalDamping_.size() && additionalDamping_[j];
    return false;
}

PhysicalObjInstance::~PhysicalObjInstance()
{
    // The listeners are told first, while the bodies and nodes still exist, and not at all once
    // levelRuntimeAlive is false.
    if (levelRuntimeAlive)
        for (ExternalCleaner* listener : deathListeners) listener->objectRemoved(this);
    // Bullet constraints refer to their bodies, so they go before the bodies and before the
    // anchor.
    for (size_t i = constraints.size(); i-- > 0;) delete constraints[i];
    for (RigidBodyInstance* b : bodies) delete b;
    delete render;
    if (anchor) {
        scene->world()->removeRigidBody(anchor);
        delete anchor;
        delete anchorShape_;
    }
}

const float3x4& PhysicalObjInstance::getTransform() const { return transform_; }

void PhysicalObjInstance::placeNode(NodeI* node, const float3x4& transform, float time)
{
    // The node's own transform is worked out again only for a new time; the object's transform is
    // applied on each call.
    if (node->time != time) {
        node->time = time;
        node->updateWorldTransform();
    }
    const Ozra::float3 position = transform.translation();
    Ozra::RenderScene::setNodeMatrix(node, product(transform, node->world), &position, time);
}

void PhysicalObjInstance::place(const float3x4& transform, float time)
{
    // Hidden nodes are skipped and keep their old matrices.
    for (NodeI* node : render->instances)
        if (node && node->visible) placeNode(node, transform, time);
    for (auto& skin : render->skinBindings) skin.uploadPose();
    transform_ = transform;
}

void PhysicalObjInstance::reset()
{
    // The nodes go back to frame 0 first, because resetToNodes reads them.
    place(transform_, 0.0f);
    animationTime = 0.0f;
    for (RigidBodyInstance* b : bodies) b->resetToNodes();
}

void PhysicalObjInstance::applyAnimationPose()
{
    const Ozra::float3 position = transform_.translation();
    for (auto& skin : render->skinBindings) skin.animate(&position, animationTime);
}

RigidBodyInstance* PhysicalObjInstance::findRigidBodyByNode(const std::string& nodeName) const
{
    for (RigidBodyInstance* b : bodies)
        for (const NodeLink& link : b->nodes)
            if (link.node->node->name == nodeName) return b;
    return nullptr;
}

// Bodies without template mass or with concave shapes keep their kind. Going dynamic also ends the
// animation, so setAnimationTime no longer moves nodes against the simulation.
void PhysicalObjInstance::setInteractive(int motionType)
{
    if (motionType == RigidBodyInstance::kDynamic) animated = false;
    for (RigidBodyInstance* b : bodies)
        if (b->desc->mass > 0 && !isConcave(b->body->getCollisionShape())) b->setMotionType(motionType);
}

void PhysicalObjInstance::breakBreakableConstraints()
{
    for (ConstraintInstance* c : constraints)
        if (c->desc->breakable) c->setEnabled(false);
}

void PhysicalObjInstance::breakConstraint(const std::string& name)
{
    // Names need not be unique: each constraint with this name is switched off, whether marked
    // breakable or not.
    for (ConstraintInstance* c : constraints)
        if (c->desc->name == name) c->setEnabled(false);
}

void PhysicalObjInstance::setAnimationTime(float frames)
{
    // The comparison is with the last time applied, so small steps add up: with steps of 0.004 the
    // third, at 0.012, gets through.
    if (!animated || std::fabs(frames - animationTime) < 0.01f) return;
    animationTime = frames;
    render->animateMaterialColors(frames);
    for (size_t i = 0; i < render->instances.size(); ++i) {
        NodeI* node = render->instances[i];
        if (!node || node->skinned) continue;
        const int32_t b = nodeBody[i];
        // Animation moves free nodes and those of kinematic bodies; nodes of static and dynamic
        // bodies are left where they are.
        if (b >= 0 && bodies[size_t(b)]->getMotionType() != RigidBodyInstance::kKinematic) continue;
        if (node->node->isAnimated()) placeNode(node, transform_, frames);
    }
    // The kinematic bodies follow the nodes just placed, in the same way as syncFromNodes does in
    // mode 0.
    for (RigidBodyInstance* b : bodies) {
        if (b->disabled || b->getMotionType() != RigidBodyInstance::kKinematic) continue;
        btTransform t;
        b->getWorldTransform(t);
        b->body->setCenterOfMassTransform(t);
        const int state = b->body->getActivationState();
        if ((state == ISLAND_SLEEPING || state == DISABLE_SIMULATION) && b->body->getBroadphaseHandle())
            scene->world()->updateSingleAabb(b->body);
    }
}

void PhysicalObjInstance::setTransform(const float3x4& m, int mode)
{
    if (std::memcmp(m.m, transform_.m, sizeof m.m) == 0) return;
    transform_ = m;
    const float s = columnLength(m);
    bool rescaled = false;
    // The scale follows only when it is off by more than 5 percent. Going from 1.0 to 1.04 keeps
    // 1.0, and the next change is again measured against 1.0, so slow growth is caught in the end.
    if (s / scale < 0.95f || s / scale > 1.05f) {
        scale = s;
        rescaled = true;
    }
    // Carries a matrix from the old placement to the new one. Nodes of bodies are moved by it and
    // not worked out afresh, so they keep the pose that simulation or animation gave them.
    const float3x4 move = product(m, inverseTransform);
    const Ozra::float3 position = m.translation();
    for (size_t i = 0; i < render->instances.size(); ++i) {
        NodeI* node = render->instances[i];
        if (!node) continue;
        const int32_t b = nodeBody[i];
        if (b < 0) {
            placeNode(node, m, animationTime);
            continue;
        }
        const int type = bodies[size_t(b)]->getMotionType();
        if (mode == 2 || type == RigidBodyInstance::kKinematic || (type == RigidBodyInstance::kStatic && mode == 1))
            Ozra::RenderScene::setNodeMatrix(node, product(move, node->nodeMatrix), &position, animationTime);
    }
    inverseTransform = inverseOf(m);
    // Comes after the loop, since the bodies take their poses from the node matrices set there.
    for (RigidBodyInstance* b : bodies) b->syncFromNodes(mode, rescaled);
    // The anchor follows, so one-body constraints keep their place relative to the object.
    if (anchor) {
        btTransform at;
        at.setIdentity();
        Ozra::float3x4ToBtTransform(m, at);
        anchor->setCenterOfMassTransform(at);
    }
}

void PhysicalObjInstance::setLayerMask(const std::string& mask)
{
    if (layerMaskLocked) return;
    layerMask = mask;
    // This loop goes by layer alone. The bodies come after it, because applyLayerMask hides the
    // nodes of forced-off bodies again.
    for (NodeI* node : render->instances) {
        if (!node) continue;
        const bool shown = layerShown(mask, node->node->layer);
        node->visible = shown ? 1 : 0;
        node->setVisible(shown ? 1 : 0);
    }
    for (RigidBodyInstance* b : bodies) b->applyLayerMask(mask);
}

namespace {

// Frees the contact algorithms (and their cached contact points) of every pair that holds one of
// the objects, in one pass over the world's pairs: body by body it would be a pass per body.
void clearCachedContacts(btDiscreteDynamicsWorld* world, const std::vector<const btCollisionObject*>& objects)
{
    if (objects.empty()) return;
    // A hash set with at least twice as many slots as objects, so a probe always meets an empty
    // slot and ends. The size is a power of two, which lets a bit mask wrap the index: 20 objects
    // get 64 slots.
    size_t capacity = 16;
    while (capacity < objects.size() * 2) capacity *= 2;
    std::vector<const void*> set(capacity, nullptr);
    auto slot = [&](const void* object) {
        // The upper half of the product is used because the low bits of aligned addresses hardly
        // differ. A taken slot sends the probe to the next, and the result is the object's slot or
        // the first empty one.
        size_t i = size_t((uint64_t(uintptr_t(object)) * 0x9E3779B97F4A7C15ull) >> 32) & (capacity - 1);
        while (set[i] && set[i] != object) i = (i + 1) & (capacity - 1);
        return i;
    };
    for (const btCollisionObject* o : objects) set[slot(o)] = o;
    auto holds = [&](const btBroadphaseProxy* proxy) { return proxy && set[slot(proxy->m_clientObject)]; };

    btOverlappingPairCache* cache = world->getBroadphase()->getOverlappingPairCache();
    btBroadphasePairArray& pairs = cache->getOverlappingPairArray();
    for (int i = 0; i < pairs.size(); ++i) {
        btBroadphasePair& pair = pairs[i];
        // The pair itself stays in the cache, so the loop's index remains valid. The dispatcher
        // finds a new algorithm for it at the next dispatch.
        if (pair.m_algorithm && (holds(pair.m_pProxy0) || holds(pair.m_pProxy1))) cache->cleanOverlappingPair(pair, world->getDispatcher());
    }
}

}  // namespace

void PhysicalObjInstance::save(StateStore& store)
{
    const uintptr_t key = uintptr_t(this);
    if (!store.hasLink(key)) {
        store.setLink(key, key);
        store.pushObject(this, "PhysicalObjInstance");
    }
    // One entry per body and constraint: room for them at once.
    store.reserve(bodies.size() + constraints.size() + 1, bodies.size() * (sizeof(BodySnapshot) + 2 * sizeof(int32_t)) + layerMask.size() + 64);
    // restore reads this entry by position: scale, time, mask, number of bodies, number of
    // constraints. The bodies and constraints write to entries of their own, so they do not shift
    // it. Both floats are stored as their bits in an integer.
    store.putInt(key, std::bit_cast<int32_t>(scale));
    float time = animationTime;
    int32_t bits;
    std::memcpy(&bits, &time, sizeof bits);
    store.putInt(key, bits);
    store.putText(key, layerMask);
    store.putInt(key, int32_t(bodies.size()));
    for (RigidBodyInstance* b : bodies) b->save(store);
    store.putInt(key, int32_t(constraints.size()));
    for (ConstraintInstance* c : constraints) c->save(store);
}

void PhysicalObjInstance::restore(StateStore& store, uintptr_t key)
{
    // A zero key means the next object in save order.
    if (!key) key = store.nextObject();
    if (!store.isLinked(key)) store.setLink(key, uintptr_t(this));
    if (!store.hasEntry(key)) return;
    const int k = store.getCursor(key);
    // Set before the bodies are restored, because their setWorldTransform puts this scale into the
    // node matrices.
    scale = store.readFloat(key, k);
    animationTime = store.readFloat(key, k + 1);
    std::string mask = store.getText(key, k + 2);
    // Every saved body and constraint has its own entry, named in save order: those past this
    // instance's own are stepped over, so no body takes another's state.
    const int savedBodies = std::max(store.readInt(key, k + 3), 0);
    std::vector<const btCollisionObject*> stayed;
    for (int i = 0; i < savedBodies; ++i) {
        if (size_t(i) >= bodies.size())
            store.nextObject();
        else if (bodies[size_t(i)]->restoreInPlace(store))
            stayed.push_back(bodies[size_t(i)]->body);
    }
    clearCachedContacts(scene->world(), stayed);
    // The constraints follow the bodies, whose setMotionType and setShown may have switched some
    // of them; the saved state must overwrite that.
    const int savedConstraints = std::max(store.readInt(key, k + 4), 0);
    for (int i = 0; i < savedConstraints; ++i) {
        if (size_t(i) < constraints.size())
            constraints[size_t(i)]->restore(store);
        else
            store.nextObject();
    }
    store.setCursor(key, k + 5);
    // A mask shorter than the layers shows none of the missing ones.
    if (mask.size() < layerMask.size()) mask.resize(layerMask.size(), '0');
    // The model-layer mask: a derived instance's own mask is over other layers.
    PhysicalObjInstance::setLayerMask(mask);
}
