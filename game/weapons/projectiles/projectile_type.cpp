// A projectile type's file, and the flight of its projectiles: the rays of each step, the hits
// that stop them, the messages, pinning a hit body with a hinge and sticking into a body.
#include "game/weapons/projectiles/projectile_type.h"

#include <BulletDynamics/ConstraintSolver/btHingeConstraint.h>
#include <BulletDynamics/Dynamics/btDiscreteDynamicsWorld.h>
#include <BulletDynamics/Dynamics/btRigidBody.h>
#include <lua.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>

#include "engine/core/maths/physics_convert.h"
#include "engine/core/scripting/limited_state.h"
#include "engine/core/scripting/lua_utils.h"
#include "engine/core/scripting/print_tags.h"
#include "engine/core/scripting/script_runner.h"
#include "game/onr/onr_system.h"
#include "game/scene/objects/ai_script.h"
#include "game/scene/objects/object_messages.h"
#include "game/scene/objects/scripted_obj.h"
#include "game/scene/physics/physical_obj_instance.h"
#include "game/weapons/projectiles/projectile_system.h"

using Ozra::float3;
using Ozra::float3x4;
using Ozra::ScriptParam;
using Ozra::ScriptParams;
using Ozra::ScriptValue;
using Result = PhysicsScene::CollisionResult;

namespace {

// 16 shifted left by 20 is 16,777,216 bytes, the memory cap that load gives its Lua state.
constexpr size_t kFileMemoryLimit = 16u << 20;

// What a .prj file gives, read inside the protected call.
struct FileRead {
    bool hasTable = false;
    // The optionals keep an absent key apart from an empty text: load refuses the first and
    // accepts the second.
    std::optional<std::string> object, scriptName, physicBoxName;
    float bounce = 0, minSpeed = 0, maxSpeed = 0, gravity = 0, minImpulse = 0, maxImpulse = 0, penetration = 0;
    bool stab = false;
    float afterStabLifetime = 0, maxDragDistance = 0, lifetime = 0;
    std::map<std::string, float> penetrationTable;
};

// Only a real Lua number counts; a text such as "5" gives 0, just like a missing key. The pop
// leaves the stack as it was, which readFile relies on for its indices.
float numberField(lua_State* L, int table, const char* key)
{
    lua_getfield(L, table, key);
    const float value = lua_type(L, -1) == LUA_TNUMBER ? Ozra::narrowToFloat(lua_tonumber(L, -1)) : 0.0f;
    lua_pop(L, 1);
    return value;
}

// The type is checked first because lua_tolstring would also convert a number. The text is copied
// with its length before the pop, since Lua may free the string once nothing refers to it.
std::optional<std::string> textField(lua_State* L, int table, const char* key)
{
    lua_getfield(L, table, key);
    std::optional<std::string> value;
    if (lua_type(L, -1) == LUA_TSTRING) {
        size_t length = 0;
        const char* text = lua_tolstring(L, -1, &length);
        value = std::string(text, length);
    }
    lua_pop(L, 1);
    return value;
}

// Runs through callProtected, so a Lua error raised while reading ends as a failed load. The
// FileRead belongs to load and arrives as the userdata at index 1; nothing is returned on the Lua
// stack.
int readFile(lua_State* L)
{
    auto* read = static_cast<FileRead*>(lua_touserdata(L, 1));
    lua_getglobal(L, "PROJECTILE_DATA");
    if (!lua_istable(L, -1)) return 0;
    const int t = lua_gettop(L);
    read->hasTable = true;
    read->object = textField(L, t, "object");
    read->scriptName = textField(L, t, "script_name");
    read->bounce = numberField(L, t, "bounce");
    read->minSpeed = numberField(L, t, "min_speed");
    read->maxSpeed = numberField(L, t, "max_speed");
    read->gravity = numberField(L, t, "gravity");
    read->minImpulse = numberField(L, t, "min_impulse");
    read->maxImpulse = numberField(L, t, "max_impulse");
    read->penetration = numberField(L, t, "penetration");
    // The presence of the table switches the stab mode on, even when the table is empty.
    lua_getfield(L, t, "stab");
    if (lua_istable(L, -1)) {
        const int s = lua_gettop(L);
        read->stab = true;
        read->afterStabLifetime = numberField(L, s, "after_stab_lifetime");
        read->maxDragDistance = numberField(L, s, "max_drag_distance");
        lua_getfield(L, s, "penetration_tab");
        if (lua_istable(L, -1)) {
            const int tab = lua_gettop(L);
            // Walks from index 1 to the first nil, so entries after a gap are not read. An entry
            // that is no table, or whose pair has the wrong types, is skipped and the walk goes
            // on.
            for (int i = 1;; ++i) {
                lua_rawgeti(L, tab, i);
                if (lua_isnil(L, -1)) {
                    lua_pop(L, 1);
                    break;
                }
                if (lua_istable(L, -1)) {
                    lua_rawgeti(L, -1, 1);
                    // The entry is at -2 here because the name has just been pushed above it.
                    lua_rawgeti(L, -2, 2);
                    if (lua_type(L, -2) == LUA_TSTRING && lua_type(L, -1) == LUA_TNUMBER) {
                        size_t length = 0;
                        const char* name = lua_tolstring(L, -2, &length);
                        // A node given twice keeps its first budget.
                        read->penetrationTable.emplace(std::string(name, length),
                                                       Ozra::narrowToFloat(lua_tonumber(L, -1)));
                    }
                    lua_pop(L, 2);
                }
                lua_pop(L, 1);
            }
        }
        lua_pop(L, 1);
        read->physicBoxName = textField(L, s, "physic_box_name");
    }
    lua_pop(L, 1);
    read->lifetime = numberField(L, t, "lifetime");
    return 0;
}

// A budget as the ray takes it: truncated, with what is not a number or out of range at the ends.
int budgetOf(float value)
{
    // The negated comparison also sends NaN to 0, which a plain value <= 0 would let through to
    // the cast.
    if (!(value > 0.0f)) return 0;
    // 2147483520 is the largest float below 2 to the power 31; from there on the answer is the int
    // maximum, so the cast below cannot overflow. For example 12.9 gives 12 and -3 gives 0.
    if (value >= 2147483520.0f) return 2147483647;
    return int(value);
}

bool finite(const float3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// The scripted object (kind 2 or more) a hit's body belongs to, else null.
ScriptedObjInstance* scriptedOwner(const Result& r)
{
    PhysicalObjInstance* owner = r.body ? r.body->owner : nullptr;
    if (!owner || owner->getType() < 2) return nullptr;
    return dynamic_cast<ScriptedObjInstance*>(owner);
}

// A scripted object whose script's name has '_' as its second character (and more than two).
bool isIgnored(const ScriptedObjInstance* object)
{
    return object && object->ai && object->ai->name.size() > 2 && object->ai->name[1] == '_';
}

// Only the first node link is asked. The answer is empty for no body, no links or a first link
// without a node, so callers need no check of their own.
std::string firstNodeName(const RigidBodyInstance* body)
{
    if (!body || body->nodes.empty() || !body->nodes.front().node) return std::string();
    return body->nodes.front().node->node->name;
}

// Each object has one entry, kept in the order the objects were first met, and the set merges
// repeated node names. That way several hits on one object in a step become one message. The body
// must not be null, which holds for callers that got the object from scriptedOwner.
void addNodeNames(ProjectileType::NonContactRecord& record, ScriptedObjInstance* object, const RigidBodyInstance* body)
{
    auto it = std::find_if(record.begin(), record.end(), [&](const auto& e) { return e.first == object; });
    if (it == record.end()) it = record.insert(record.end(), {object, {}});
    for (const NodeLink& link : body->nodes)
        if (link.node) it->second.insert(link.node->node->name);
}

ScriptValue pointTable(const float3& p)
{
    return ScriptValue::makeTable({ScriptParam::fromFloat("x", p.x), ScriptParam::fromFloat("y", p.y),
                                   ScriptParam::fromFloat("z", p.z)});
}

// Bullet works out the pose it gives to motion states from the interpolation values, so these are
// reset with the velocities; otherwise a stopped body could still be shown drifting.
void stopBody(btRigidBody* body)
{
    body->setLinearVelocity(btVector3(0, 0, 0));
    body->setAngularVelocity(btVector3(0, 0, 0));
    body->setInterpolationLinearVelocity(btVector3(0, 0, 0));
    body->setInterpolationAngularVelocity(btVector3(0, 0, 0));
    body->setInterpolationWorldTransform(body->getWorldTransform());
}

// The default side (1,0,0) and forward (0,1,0) give the third column (0,0,1). Side is not
// recomputed in flight: gravity alters forward.z alone before rescaling, so a side whose z is 0
// stays at right angles to forward.
float3x4 modelTransform(const Projectile& p)
{
    const float3 up = Ozra::cross(p.side, p.forward);
    float3x4 m = float3x4::identity();
    m(0, 0) = p.forward.x, m(1, 0) = p.forward.y, m(2, 0) = p.forward.z;
    m(0, 1) = p.side.x, m(1, 1) = p.side.y, m(2, 1) = p.side.z;
    m(0, 2) = up.x, m(1, 2) = up.y, m(2, 2) = up.z;
    m(0, 3) = p.position.x, m(1, 3) = p.position.y, m(2, 3) = p.position.z;
    return m;
}

// "OnProjectileOver" to the projectile's object, from the object that stopped it when that one
// has a script.
void sendOver(Projectile* p, ScriptedObjInstance* stopper, const std::string& material)
{
    if (!p->object || !p->object->ai) return;
    const ScriptParams params = {ScriptParam::fromText("material", material)};
    if (stopper && stopper->ai)
        stopper->sendMessage(p->object, "OnProjectileOver", params, -1);
    else
        sendObjectMessage(p->object, "OnProjectileOver", params, -1);
}

}  // namespace

bool ProjectileType::load(const ObjectTypeLoader& loadObject)
{
    // Cleared first, so each early return below leaves the type unusable. The other fields are
    // written only after all checks have passed.
    valid = false;
    Ozra::LimitedLuaState state(Ozra::LimitedLuaState::Libraries::Config, Ozra::kConfigFileInstructionLimit,
                                kFileMemoryLimit, "; a projectile file only sets PROJECTILE_DATA");
    if (!state) return false;
    int result = state.runFile(filePath);
    FileRead read;
    if (result == Ozra::kLuaFileRan) {
        // Drops whatever the file left on the stack before the protected read.
        lua_settop(state.get(), 0);
        if (state.callProtected(&readFile, &read) != LUA_OK) result = Ozra::kLuaFileFailed;
    }
    if (result == Ozra::kLuaFileMissing) {
        if (Ozra::isPrintfTagEnabled("load_errors"))
            std::fprintf(stderr, "Projectiles: %s not found; the type is not used\n", filePath.c_str());
        return false;
    }
    if (result != Ozra::kLuaFileRan) {
        std::fprintf(stderr, "Script %s failed: %s\n", filePath.c_str(), state.errorText().c_str());
        return false;
    }
    // Names the first thing lacking, in this order; physic_box_name is demanded only with stab,
    // because only pinning uses it.
    const char* missing = !read.hasTable                                ? "the table PROJECTILE_DATA"
                          : !read.object                                ? "\"object\""
                          : !read.scriptName                            ? "\"script_name\""
                          : (read.stab && !read.physicBoxName) ? "\"physic_box_name\" of \"stab\""
                                                                        : nullptr;
    if (missing) {
        std::fprintf(stderr, "Projectiles: %s lacks %s; the type is not used\n", filePath.c_str(), missing);
        return false;
    }
    // "harpoon/long" has its slash at 7 and gives the name "harpoon" and the variant "/long",
    // slash included. Without a slash, substr up to npos takes the whole text and the variant is
    // empty.
    const size_t slash = read.object->find('/');
    objectName = read.object->substr(0, slash);
    objectVariant = slash == std::string::npos ? std::string() : read.object->substr(slash);
    scriptName = *read.scriptName;
    bounce = read.bounce;
    minSpeed = read.minSpeed;
    maxSpeed = read.maxSpeed;
    gravity = read.gravity;
    minImpulse = read.minImpulse;
    maxImpulse = read.maxImpulse;
    penetration = read.penetration;
    stab = read.stab;
    afterStabLifetime = read.afterStabLifetime;
    maxDragDistance = read.maxDragDistance;
    penetrationTable = std::move(read.penetrationTable);
    physicBoxName = read.physicBoxName.value_or(std::string());
    lifetime = read.lifetime;
    // A null object type does not make the load fail; valid is set all the same.
    objectType = loadObject ? loadObject(objectName, objectVariant) : nullptr;
    valid = true;
    return true;
}

// The caller owns the result and still has to set position, forward and side, which are at their
// defaults here, along with the shooter and weapon parameters.
Projectile* ProjectileType::createProjectile(float power)
{
    OnRSystem* system = owner ? owner->system() : nullptr;
    if (!system) return nullptr;
    PhysicalObjInstance* made = system->createInstance(objectName, 0, objectVariant, scriptName, false, 0);
    auto* object = dynamic_cast<ScriptedObjInstance*>(made);
    if (!object) {
        // An instance that is not scripted is of no use here and is deleted; for a null one the
        // delete does nothing.
        delete made;
        return nullptr;
    }
    auto* p = new Projectile(owner, this);
    p->object = object;
    // Power blends linearly from minimum to maximum and is not clamped: with speeds 2 and 6, power
    // 0.5 gives 4 and power 1.5 gives 8.
    p->speed = minSpeed + (maxSpeed - minSpeed) * power;
    p->impulse = minImpulse + (maxImpulse - minImpulse) * power;
    p->lifetime = lifetime;
    return p;
}

void ProjectileType::place(Projectile* p) { p->object->setTransform(modelTransform(*p), 2); }

// Ages the projectile, updates its object, casts the step's rays, sends the pass-through messages
// and only then moves it. The rays thus start from the position the last step ended at, and a hit
// prevents the move.
void ProjectileType::updateProjectile(Projectile* p)
{
    p->lifetime -= gameFrameTime;
    // Written negated so that a NaN lifetime ends the projectile too. Nothing may touch p after
    // the delete.
    if (!(p->lifetime > 0.0f)) {
        delete p;
        return;
    }
    p->object->update();
    // A projectile stopped by flyStep still ages and has its object updated, but casts no more
    // rays and does not move.
    if (!p->flying) return;

    bool stop = false;
    NonContactRecord nonContact;
    bool gone = false;
    // Taken out before the rays, because stabFlyStep may delete p while the messages below still
    // need the parameters. Projectile only points at them and does not delete them.
    const Ozra::ScriptParams* weaponParams = p->weaponParams;
    if (stab)
        stabFlyStep(p, stop, nonContact, &gone);
    else
        flyStep(p, stop, nonContact);
    if (!nonContact.empty()) sendNonContactHits(weaponParams, nonContact);
    // With gone set, p no longer exists. With stop alone, the step has already settled where the
    // projectile is.
    if (gone || stop) return;

    // Speed is the distance covered per sixtieth of a unit of frame time: speed 2 with a frame
    // time of 0.05 moves 2 * 0.05 * 60 = 6. The rays use the same product, so each step's ray
    // begins where the previous one ended.
    p->position = p->position + p->forward * (p->speed * gameFrameTime * 60.0f);
    if (!p->pinned) {
        // Gravity bends the direction, and normalising keeps the distance per step equal to the
        // speed. A pinned projectile keeps a straight line.
        p->forward.z -= gravity;
        // Straight up against a gravity of 1 leaves no direction: it is kept as it is.
        p->forward = Ozra::normalizeSafe(p->forward);
    }
    place(p);
}

// Each recorded object gets one message, sent after the rays are done. It must not use the
// projectile, which may be gone by now.
void ProjectileType::sendNonContactHits(const Ozra::ScriptParams* weaponParams, const NonContactRecord& nonContact)
{
    for (const auto& [object, nodes] : nonContact) {
        if (!object->ai) continue;
        ScriptParams names;
        int index = 0;
        // The names come out of the set in sorted order under the keys node0, node1 and so on.
        for (const std::string& name : nodes) names.push_back(ScriptParam::fromText("node" + std::to_string(index++), name));
        ScriptParams params = {{"nodes", ScriptValue::makeTable(std::move(names))}};
        if (weaponParams && !weaponParams->empty())
            params.push_back({"weapon_params", ScriptValue::makeTable(*weaponParams)});
        // Only a message for which sendObjectMessage answers true is counted.
        if (sendObjectMessage(object, "OnNonContactHit", params, -1)) owner->countNonContactHit();
    }
}

// Walks the hits of one ray in order until something stops the flight. Materials without contact
// response are noted and passed, ignored objects are passed unnoted, and the first hit left over
// ends the flight. A hit with an empty or unknown material also stops it.
void ProjectileType::flyStep(Projectile* p, bool& stop, NonContactRecord& nonContact)
{
    OnRSystem* system = owner->system();
    if (!system || !system->scene) return;
    const float3 to = p->position + p->forward * (p->speed * 60.0f * gameFrameTime);
    // A position or end that is not finite casts no ray, and the projectile counts as unstopped
    // for this step.
    if (!finite(p->position) || !finite(to)) return;
    hits_.clear();
    system->scene->ray(p->position, to, hits_, system, p->impulse, budgetOf(penetration));
    for (size_t i = 0; i < hits_.size(); ++i) {
        // A copy, because hits_ is shared by all projectiles of this type and the messages below
        // run scripts while the hit is still needed.
        const Result hit = hits_[i];
        ScriptedObjInstance* object = scriptedOwner(hit);
        const PhysicalMaterial* material = hit.material.empty() ? nullptr : system->findPhysicalMaterial(hit.material);
        if (material && !material->contactResponse) {
            if (object) addNodeNames(nonContact, object, hit.body);
            continue;
        }
        if (isIgnored(object)) continue;
        // A hit on something without a scripted object gets no hit message and no sound, yet still
        // ends the flight.
        if (object) {
            sendProjectileHit(object, p, firstNodeName(hit.body), hit.material, hit.point);
            if (material) system->playRandomSound(*material, hit);
        }
        sendOver(p, object, hit.material);
        stop = true;
        // The object stays where the step began, since updateProjectile skips the move, until its
        // lifetime runs out.
        p->flying = false;
        break;
    }
}

// Casts one ray from each listed node of the model and keeps the hit with the smallest fraction.
// That hit either pins the object, and the projectile lives on to drag it, or turns the projectile
// into a StuckProjectile and deletes the record. Without a usable hit, stop is false and
// updateProjectile moves the projectile on.
void ProjectileType::stabFlyStep(Projectile* p, bool& stop, NonContactRecord& nonContact, bool* gone)
{
    OnRSystem* system = owner->system();
    if (!system || !system->scene || penetrationTable.empty()) return;
    float bestFraction = 1.0f;
    Result best;
    bool first = true;
    for (const auto& [nodeName, budget] : penetrationTable) {
        // The map is sorted by name, so the first entry is the alphabetically first node and not
        // the first in the file. Once pinned, only that node is tried.
        if (p->pinned && !first) break;
        const bool firstEntry = first;
        first = false;
        // A node the model lacks casts no ray.
        const int index = p->object->findNodeIndex(nodeName);
        if (index < 0) continue;
        const float3 n = p->object->getNode(index).getMatrix().translation();
        const float3 offset = n - p->position;
        // The reach is one percent longer than the step's move, so successive rays overlap: a move
        // of 2 is searched to 2.02.
        const float3 to = n + p->forward * (p->speed * 60.0f * gameFrameTime * 1.01f);
        if (!finite(n) || !finite(to)) continue;
        hits_.clear();
        system->scene->ray(n, to, hits_, system, p->impulse, budgetOf(budget));
        bool contact = false;
        // Pass-through hits are recorded from the first entry's ray alone, and that ray needs at
        // least one responding hit to count. For the other rays the answersContact check below
        // sorts the hits.
        if (firstEntry) {
            for (const Result& hit : hits_) {
                const PhysicalMaterial* material =
                    hit.material.empty() ? nullptr : system->findPhysicalMaterial(hit.material);
                if (material && !material->contactResponse) {
                    if (ScriptedObjInstance* object = scriptedOwner(hit)) addNodeNames(nonContact, object, hit.body);
                } else {
                    contact = true;
                }
            }
        } else {
            contact = true;
        }
        // An ignored object at the front discards the whole ray, including whatever lies behind
        // it.
        if (!hits_.empty() && isIgnored(scriptedOwner(hits_.front()))) hits_.clear();
        if (hits_.empty() || !contact) continue;
        // When even the last hit was passed through, nothing held this node, so an unpinned
        // projectile flies on. A pinned one still examines these hits.
        if (hits_.back().passedThrough && !p->pinned) continue;
        for (const Result& hit : hits_) {
            // Objects already pinned are skipped, or the projectile would at once stick in the
            // body it is dragging.
            if (!system->answersContact(hit) || (hit.body && p->pinnedObjects.count(hit.body->owner))) continue;
            // The test of stop lets the first candidate in whatever its fraction is. The break
            // below means each ray offers only its first acceptable hit.
            if (!stop || hit.fraction < bestFraction) {
                stop = true;
                best = hit;
                p->stabOffset = offset;
                bestFraction = hit.fraction;
            }
            break;
        }
    }
    // Sticking and pinning both need a Bullet body. Clearing stop lets updateProjectile carry on
    // with the move.
    if (!stop || !best.body || !best.body->body) {
        stop = false;
        return;
    }

    // The inverse is taken before the messages and the pin can move the body, so the relative
    // transform stored below belongs to the moment of the hit.
    btTransform inverse = best.body->body->getWorldTransform().inverse();
    float3x4 b;
    Ozra::float3x4FromBtTransform(inverse, b);
    // Sets the projectile back by the node's offset so that the node, not the model's origin,
    // meets the surface: a hit at y 10 with an offset of 0.5 puts the position at 9.5.
    p->position = best.point - p->stabOffset;
    p->forward.z -= gravity;
    p->forward = Ozra::normalizeSafe(p->forward);
    place(p);

    // Stays true unless tryPin succeeds; each true answer from it comes with stick set to false.
    bool stick = true;
    ScriptedObjInstance* object = scriptedOwner(best);
    if (object) {
        const PhysicalMaterial* material = best.material.empty() ? nullptr : system->findPhysicalMaterial(best.material);
        sendProjectileHit(object, p, firstNodeName(best.body), best.material, best.point);
        if (material) system->playRandomSound(*material, best);
        // Without a pin the body takes its hit impulse here, whereas a successful pin clears the
        // pending impulse instead.
        if (!tryPin(object, p, best, stick)) best.body->applyHitImpulse(false);
    }
    sendOver(p, object, best.material);
    // A projectile that has just pinned something keeps its record and goes on flying from the
    // next step.
    if (!stick) return;

    if (!p->pinned) {
        const float3 force = p->forward * (best.force * 5.0f);
        best.body->body->applyForce(btVector3(force.x, force.y, force.z),
                                    btVector3(best.point.x, best.point.y, best.point.z));
    }
    auto* s = new StuckProjectile;
    // The inverse of the body's transform times the model's gives the pose in the body's frame;
    // StuckProjectile::update multiplies it by the body's current transform to get the world pose
    // back.
    float3x4::multiply(s->relative, b, modelTransform(*p));
    s->type = this;
    s->body = best.body->body;
    s->object = p->object;
    s->timeLeft = afterStabLifetime;
    s->owner = owner;
    // Pinned objects, constraints and the object change hands before the delete. Anything left in
    // p would be destroyed by its destructor, taking the hinge and the visible model away from the
    // stuck record.
    s->pinnedObjects = std::move(p->pinnedObjects);
    s->constraints = std::move(p->constraints);
    p->pinnedObjects.clear();
    p->constraints.clear();
    p->object = nullptr;
    owner->addStuck(s);
    delete p;
    if (gone) *gone = true;
}

// Hinges the hit body to the projectile's own box body, provided a surface lies close enough
// behind to carry it to. A false answer leaves stick and the projectile unchanged, and the caller
// then lets the projectile stick normally.
bool ProjectileType::tryPin(ScriptedObjInstance* hitObject, Projectile* p, const Result& hit, bool& stick)
{
    // A projectile pins at most once, and only a scripted object can be pinned.
    if (!hitObject->ai || !p->dragging || p->pinned) return false;
    OnRSystem* system = owner->system();
    // Without the body to hinge (or a body hit) there is nothing to pin with.
    RigidBodyInstance* boxInstance = p->object->findRigidBodyByNode(physicBoxName);
    if (!system || !system->scene || !boxInstance || !boxInstance->body || !hit.body || !hit.body->body) return false;
    std::vector<Result> behind;
    const float3 end = p->position + p->forward * maxDragDistance;
    if (!finite(p->position) || !finite(end)) return false;
    // Looks along the flight direction up to maxDragDistance. What it finds must answer contact
    // and must not belong to the hit object, whose own other bodies would otherwise pass for a
    // wall.
    system->scene->rayAllHits(p->position, end, behind);
    bool surface = false;
    for (const Result& r : behind)
        if (r.body && r.body->owner != hitObject && system->answersContact(r)) surface = true;
    if (!surface) return false;
    if (Ozra::isPrintfTagEnabled("default")) std::printf("jest na czym goscia zawiesic\n");
    stick = false;
    if (p->pinnedObjects.count(hitObject)) return true;

    btRigidBody* box = boxInstance->body;
    const btVector3& origin = box->getWorldTransform().getOrigin();
    // Record and object are both shifted so that the box's origin comes to the hit point: an
    // origin at x 12 and a hit at x 10 take 2 off each x. The hinge's pivot in the box is (0,0,0),
    // so without this the two pivots would start apart.
    const float3 shift = float3{origin.x(), origin.y(), origin.z()} - hit.point;
    p->position = p->position - shift;
    float3x4 moved = p->object->getTransform();
    moved(0, 3) -= shift.x, moved(1, 3) -= shift.y, moved(2, 3) -= shift.z;
    p->object->setTransform(moved, 2);

    btRigidBody* hitBody = hit.body->body;
    const btTransform& a = hitBody->getWorldTransform();
    // The hinge wants its pivot and axis in each body's own frame. The point goes through the full
    // inverse transform; the direction only through the transposed rotation, which is its inverse.
    const btVector3 pivotInA = a.invXform(btVector3(hit.point.x, hit.point.y, hit.point.z));
    const btVector3 axisInA = a.getBasis().transpose() * btVector3(p->forward.x, p->forward.y, p->forward.z);
    // The axis is the flight direction in the hit body and the x axis in the box, so the body can
    // turn about the line of flight.
    auto* hinge = new btHingeConstraint(*hitBody, *box, pivotInA, btVector3(0, 0, 0), axisInA, btVector3(1, 0, 0), false);
    // Kept in the projectile's list so that its destructor, or that of the stuck record it
    // becomes, drops the hinge.
    p->constraints.push_back(hinge);

    stopBody(box);
    p->pinnedObjects.insert(hitObject);
    // Every body of the hit object is stopped, not just the one hit, so the rest does not tug at
    // the new hinge with its old motion.
    for (RigidBodyInstance* body : hitObject->bodies) {
        if (!body || !body->body) continue;
        stopBody(body->body);
        body->body->clearForces();
        // Stopped is not asleep: a body that had rested (or a sleeping one) would otherwise fall
        // asleep at the next step with its island, and a sleeping island's hinge is never solved,
        // so the body would not follow the harpoon.
        body->body->activate(false);
    }
    // Discards the push of this hit, which would otherwise work against the hinge.
    hit.body->pendingImpulse = {0, 0, 0, 0};
    // The true turns off collisions between the two joined bodies, which overlap at the hit point.
    system->scene->world()->addConstraint(hinge, true);
    // Dragging goes on at a tenth of the speed: 3 becomes 0.3.
    p->speed *= 0.1f;
    p->pinned = true;
    owner->countPinned();
    return true;
}

// Does nothing for a target without a script. weapon_params and material are added only when they
// hold something, so the receiving script must expect them to be absent.
void ProjectileType::sendProjectileHit(ScriptedObjInstance* target, Projectile* p, const std::string& targetNode,
                                       const std::string& material, const float3& point)
{
    if (!target->ai) return;
    ScriptParams params = {{"projectile", ScriptValue::makePointer(p)},
                           ScriptParam::fromInt("shooter", p->shooter),
                           ScriptParam::fromText("target", targetNode),
                           ScriptParam::fromInt("accuracyID", p->accuracyId),
                           ScriptParam::fromText("projectile_object", objectName),
                           ScriptParam::fromText("projectile_script", scriptName),
                           {"hit_point", pointTable(point)}};
    if (p->weaponParams && !p->weaponParams->empty())
        params.push_back({"weapon_params", ScriptValue::makeTable(*p->weaponParams)});
    if (!material.empty()) params.push_back(ScriptParam::fromText("material", material));
    sendObjectMessage(target, "OnProjectileHit", params, -1);
}

Projectile::~Projectile()
{
    // The owner must be set, as there is no null check here. It forgets the record first, then
    // drops the constraints while the object whose body they join still exists.
    owner->forgetProjectile(this);
    owner->dropConstraints(constraints);
    if (ScriptedObjInstance* dying = object) {
        // Cleared before the delete, so nothing reached from the object's destruction finds a
        // half-destroyed object through this record.
        object = nullptr;
        delete dying;
    }
}

StuckProjectile::~StuckProjectile()
{
    // Checked here because the default constructor leaves the owner null until stabFlyStep fills
    // it in.
    if (owner) {
        owner->forgetStuckProjectile(this);
        owner->dropConstraints(constraints);
    }
    if (ScriptedObjInstance* dying = object) {
        object = nullptr;
        delete dying;
    }
}

void StuckProjectile::update()
{
    timeLeft -= gameFrameTime;
    if (!(timeLeft > 0.0f)) {
        // The record deletes itself when its time is up, so the caller must not use it after this
        // call without knowing it still exists.
        delete this;
        return;
    }
    object->update();
    // Without a body, or while the owner reports the position locked, the object keeps its last
    // transform.
    if (!body || owner->isPositionLocked(object)) return;
    float3x4 world;
    Ozra::float3x4FromBtTransform(body->getWorldTransform(), world);
    float3x4 m;
    // World times relative, in that order: for an unrotated body at x 5 and a relative x of 1 the
    // object lands at x 6, and it turns with the body.
    float3x4::multiply(m, world, relative);
    object->setTransform(m, 2);
}
