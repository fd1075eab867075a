/*
 * Runs a level's projectiles from launch to removal and offers three Lua functions that act on the
 * system made last. Types are built from the folder at construction and loaded at level load;
 * launch makes a record, places it and puts it in the flying list, and update then advances flying
 * records, stuck records, timed objects and the kill cam, in that order. The lists hold raw
 * pointers that are deleted here or by the objects' removal notices. Code that drops a record or
 * object therefore empties its slot, and only update compacts the lists, so walks by index survive
 * deletions and additions made inside the calls they make.
 */
#include "game/weapons/projectiles/projectile_system.h"

#include <BulletDynamics/ConstraintSolver/btTypedConstraint.h>
#include <BulletDynamics/Dynamics/btDiscreteDynamicsWorld.h>
#include <BulletDynamics/Dynamics/btRigidBody.h>
#include <lua.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "engine/core/files/archive_manager.h"
#include "engine/core/files/string_utils.h"
#include "engine/core/scripting/script_runner.h"
#include "game/onr/onr_object.h"
#include "game/onr/onr_system.h"
#include "game/scene/objects/ai_script.h"
#include "game/scene/objects/script_object_functions.h"
#include "game/scene/objects/scripted_obj.h"
#include "game/scene/physics/physical_obj_instance.h"
#include "game/weapons/projectiles/projectile_type.h"

using Ozra::float3;
using Ozra::float3x4;

namespace {

// Set by each new system and cleared by the destructor only if it still points to that system, so
// destroying an older system leaves a newer one connected to Lua.
ProjectileSystem* g_luaTarget = nullptr;  // game thread only

}  // namespace

ProjectileSystem::ProjectileSystem(const std::string& folder, OnRSystem* system, OnRCamera* camera)
    : folder_(folder), system_(system), camera_(camera)
{
    // The text matched by the star becomes the map key, so "arrow.prj" is launched as "arrow". The
    // path is a plain concatenation, so the folder has to end with its separator.
    std::vector<Ozra::DirEntry> entries;
    Ozra::listDirectory(folder_, entries);
    for (const Ozra::DirEntry& entry : entries) {
        std::vector<std::string> captures;
        if (entry.kind == 1 || !Ozra::wildcardMatch(entry.name, "*.prj", captures) || captures.empty()) continue;
        types_[captures[0]] = std::make_unique<ProjectileType>(this, folder_ + entry.name);
    }
    registerLuaFunctions();
}

ProjectileSystem::~ProjectileSystem()
{
    if (g_luaTarget == this) g_luaTarget = nullptr;
    endLevel();
}

void ProjectileSystem::endLevel()
{
    // What still flies, sticks or waits goes with its constraints, before the scene and its
    // world (the runtime deletes its mechanics first); a running kill cam's hero and targets too.
    if (!killCamIdle()) ++killCamsCut_;
    // The kill cam goes first because it can hold pointers to a flying projectile and to its
    // object, which the next call deletes. A second run of this method finds it idle and the lists
    // empty, so nothing is counted or deleted twice.
    clearKillCam();
    destroyProjectiles();
    while (!timedObjects_.empty()) {
        // The entry leaves the list before its object is deleted, so code run by the deletion
        // cannot find the dying object here. A null entry is harmless to delete.
        PhysicalObjInstance* object = timedObjects_.back().first;
        timedObjects_.pop_back();
        delete object;
    }
    positionLocked_.clear();
}

ProjectileSystem* ProjectileSystem::luaTarget() { return g_luaTarget; }

ProjectileType* ProjectileSystem::findType(const std::string& name) const
{
    auto it = types_.find(name);
    return it == types_.end() ? nullptr : it->second.get();
}

void ProjectileSystem::onLevelLoaded()
{
    for (const auto& [name, type] : types_) collectTypeName(name);
    for (const std::string& name : typeNames_) {
        ProjectileType* type = findType(name);
        if (!type) continue;
        // The type gets its objects through this callback and needs no knowledge of the object
        // system. Without a system the callback answers null.
        type->load([this](const std::string& objectName, const std::string& variant) -> OnRObject* {
            return system_ ? system_->loadType(objectName, std::vector<std::string>{variant}, true, nullptr) : nullptr;
        });
    }
    loadKillCam();
}

void ProjectileSystem::update()
{
    // The size is read again on each pass and the pointer is copied out first, because an update
    // may append records and reallocate the list. A record that dies in its own update leaves a
    // null slot, which the next update removes.
    for (size_t i = 0; i < flying_.size();) {
        if (Projectile* p = flying_[i]) {
            p->type->updateProjectile(p);
            ++i;
            continue;
        }
        // The last entry fills the gap and the index stays, so the moved entry is still handled in
        // this pass. The order of the list is not kept.
        flying_[i] = flying_.back();
        flying_.pop_back();
    }
    for (size_t i = 0; i < stuck_.size();) {
        if (StuckProjectile* s = stuck_[i]) {
            s->update();
            ++i;
            continue;
        }
        stuck_[i] = stuck_.back();
        stuck_.pop_back();
    }
    for (size_t i = 0; i < timedObjects_.size();) {
        PhysicalObjInstance* object = timedObjects_[i].first;
        // The time is tested before it is reduced, so an object gets a last update at exactly
        // zero. With 1.0 seconds and a frame time of 0.5 it is updated at 1.0, 0.5 and 0.0, and
        // deleted on the fourth pass at -0.5. A negative start time means deletion without any
        // update.
        if (object && timedObjects_[i].second >= 0.0f) {
            if (auto* scripted = dynamic_cast<ScriptedObjInstance*>(object)) scripted->update();
            // The update may have added entries or taken this one's object.
            timedObjects_[i].second -= gameFrameTime;
            ++i;
            continue;
        }
        timedObjects_[i] = timedObjects_.back();
        timedObjects_.pop_back();
        if (object) {
            ++timedOut_;
            delete object;
        }
    }
    updateKillCam();
}

void ProjectileSystem::draw()
{
    // The idle timer value is -1, so the pose is applied only while the hero's animation time is
    // running.
    if (killState_.heroTimer > 0 && killState_.heroInstance) killState_.heroInstance->applyAnimationPose();
}

void ProjectileSystem::destroyProjectiles()
{
    // Each record clears its own slot as it goes; a slot may already be null.
    for (size_t i = 0; i < flying_.size(); ++i)
        if (Projectile* p = flying_[i]) delete p;
    flying_.clear();
    for (size_t i = 0; i < stuck_.size(); ++i)
        if (StuckProjectile* s = stuck_[i]) delete s;
    stuck_.clear();
}

void ProjectileSystem::restore(StateStore*)
{
    // A running kill cam ends as a finished one would, but the stage's record stays the restore's.
    if (!killCamIdle()) {
        ++killCamsCut_;
        endKillCam(false);
    }
    destroyProjectiles();
    positionLocked_.clear();
}

// Drops every reference to an object that is going away. Where a record owns that object, its
// pointer is nulled before the record is deleted, so the object is not deleted a second time.
// Records that merely pin the object, or stick to one of its bodies, are deleted together with
// their own objects.
void ProjectileSystem::objectRemoved(PhysicalObjInstance* object)
{
    if (!object) return;
    KillCamState& kill = killState_;
    if (kill.heroInstance == object) kill.heroInstance = nullptr;
    if (kill.followedObject == object) kill.followedObject = nullptr;
    // The kill cam's arrow before it flies is only in the kill cam.
    if (Projectile* p = kill.killProjectile;
        p && p->object == object && std::find(flying_.begin(), flying_.end(), p) == flying_.end()) {
        p->object = nullptr;
        delete p;
    }
    // A stuck record knows only the physics body it ended in, so ownership is found by comparing
    // that pointer with each body of the object.
    auto bodyOf = [object](const btRigidBody* body) {
        for (const RigidBodyInstance* b : object->bodies)
            if (b && b->body == body) return true;
        return false;
    };
    // Slots are cleared, never moved, so that a walk of update's or of a nested call goes on
    // safely; update takes the empty slots out.
    for (size_t i = 0; i < stuck_.size(); ++i) {
        StuckProjectile* s = stuck_[i];
        if (!s) continue;
        if (s->object == object) {
            // Its own object dies elsewhere: the record goes without deleting it again.
            stuck_[i] = nullptr;
            s->object = nullptr;
            delete s;
        } else if (s->pinnedObjects.count(object) || bodyOf(s->body)) {
            delete s;
        }
    }
    for (size_t i = 0; i < flying_.size(); ++i) {
        Projectile* p = flying_[i];
        if (!p) continue;
        if (p->object == object) {
            p->object = nullptr;
            delete p;
        } else if (p->pinnedObjects.count(object)) {
            delete p;
        }
    }
    for (auto& entry : timedObjects_)
        if (entry.first == object) entry.first = nullptr;
    // Removes every matching entry, since an object locked twice is listed twice.
    positionLocked_.erase(std::remove(positionLocked_.begin(), positionLocked_.end(), object), positionLocked_.end());
}

void ProjectileSystem::launch(const std::string& typeName, const float3x4& transform, float power, int shooter,
                              int accuracyId, const float3& direction, const Ozra::ScriptParams* weaponParams)
{
    ProjectileType* type = findType(typeName);
    if (!type || !type->usable()) {
        std::fprintf(stderr, "Projectiles: no projectile of type \"%s\" launched: %s\n", typeName.c_str(),
                     type ? "its file was not read" : "no such type");
        std::fflush(stderr);
        return;
    }
    Projectile* p = type->createProjectile(power);
    if (!p) {
        std::fprintf(stderr, "Projectiles: no projectile of type \"%s\" launched: its object \"%s\" was not made\n",
                     typeName.c_str(), type->objectName.c_str());
        std::fflush(stderr);
        return;
    }
    prepareProjectile(p, transform, shooter, accuracyId, weaponParams);
    // Replaces the forward vector that prepareProjectile took from the transform. The model keeps
    // the transform's orientation while the flight follows direction, so the two may differ. The
    // record joins the flying list only after this, fully set up.
    p->forward = Ozra::normalizeSafe(direction);
    flying_.push_back(p);
    ++launched_;
}

// Needs a record with a live object, which is used without a null test. Callers wanting another
// flight direction must set it afterwards.
void ProjectileSystem::prepareProjectile(Projectile* p, const float3x4& transform, int shooter, int accuracyId,
                                         const Ozra::ScriptParams* weaponParams)
{
    p->position = transform.translation();
    p->forward = Ozra::normalizeSafe({transform(0, 1), transform(1, 1), transform(2, 1)});
    p->side = Ozra::normalizeSafe({transform(0, 0), transform(1, 0), transform(2, 0)});
    p->shooter = shooter;
    p->accuracyId = accuracyId;
    p->weaponParams = weaponParams;
    p->object->sendMessage(p->object, "RegisterAccuracy",
                           {Ozra::ScriptParam::fromInt("player", shooter),
                            Ozra::ScriptParam::fromInt("accuracyID", accuracyId)},
                           -1);
    // The launch transform has side in its first column and forward in its second, while the
    // object's matrix takes forward first, then side, then up. An identity transform gives side
    // (1,0,0), forward (0,1,0) and up (0,0,1), so the object's columns become (0,1,0), (1,0,0),
    // (0,0,1).
    const float3 up = Ozra::cross(p->side, p->forward);
    float3x4 m = float3x4::identity();
    m(0, 0) = p->forward.x, m(1, 0) = p->forward.y, m(2, 0) = p->forward.z;
    m(0, 1) = p->side.x, m(1, 1) = p->side.y, m(2, 1) = p->side.z;
    m(0, 2) = up.x, m(1, 2) = up.y, m(2, 2) = up.z;
    m(0, 3) = p->position.x, m(1, 3) = p->position.y, m(2, 3) = p->position.z;
    p->object->setTransform(m, 2);
}

float ProjectileSystem::launchSpeed(const std::string& typeName, float power) const
{
    const ProjectileType* type = findType(typeName);
    // Linear between the two speeds and not clamped: with 10 and 30, a power of 0.25 gives 15, and
    // 1.5 would give 40.
    return type ? type->minSpeed + (type->maxSpeed - type->minSpeed) * power : -1.0f;
}

float ProjectileSystem::gravityOf(const std::string& typeName) const
{
    const ProjectileType* type = findType(typeName);
    return type ? type->gravity : -1.0f;
}

// Ownership passes to the list here, so the caller must not delete the object. Null is ignored and
// not counted.
void ProjectileSystem::addTimedObject(PhysicalObjInstance* object, float seconds)
{
    if (!object) return;
    timedObjects_.emplace_back(object, seconds);
    ++timedAdded_;
}

void ProjectileSystem::lockProjectilePosition(PhysicalObjInstance* object) { positionLocked_.push_back(object); }

bool ProjectileSystem::isPositionLocked(const PhysicalObjInstance* object) const
{
    return std::find(positionLocked_.begin(), positionLocked_.end(), object) != positionLocked_.end();
}

// Compares addresses only and never reads through the handle, so a script may pass a pointer whose
// projectile is already gone.
Projectile* ProjectileSystem::flyingProjectile(const void* handle) const
{
    if (!handle) return nullptr;
    for (Projectile* p : flying_)
        if (p && p == handle) return p;
    return nullptr;
}

// Counts live records, so it can be lower than the list's size while emptied slots wait for the
// next update.
int ProjectileSystem::flyingNow() const
{
    return int(std::count_if(flying_.begin(), flying_.end(), [](const Projectile* p) { return p; }));
}

int ProjectileSystem::stuckNow() const
{
    return int(std::count_if(stuck_.begin(), stuck_.end(), [](const StuckProjectile* s) { return s; }));
}

int ProjectileSystem::timedNow() const
{
    return int(std::count_if(timedObjects_.begin(), timedObjects_.end(), [](const auto& e) { return e.first; }));
}

// Ends every reference to a record that is going away, the kill cam's first. Slots are set to null
// rather than erased, because this can run in the middle of a walk over the list.
void ProjectileSystem::forgetProjectile(Projectile* p)
{
    KillCamState& kill = killState_;
    if (p && p == kill.killProjectile) {
        // Its object dies with it unless a stuck record took it over.
        if (p->object && p->object == kill.followedObject) kill.followedObject = nullptr;
        kill.killProjectile = nullptr;
        // Before the target is watched, the sequence has nothing left to follow.
        if (kill.followTimer == -1) killArrowLost_ = true;
    }
    for (Projectile*& slot : flying_)
        if (slot == p) slot = nullptr;
}

void ProjectileSystem::forgetStuckProjectile(StuckProjectile* s)
{
    auto it = std::find(stuck_.begin(), stuck_.end(), s);
    if (it != stuck_.end()) *it = nullptr;
}

void ProjectileSystem::addStuck(StuckProjectile* s)
{
    stuck_.push_back(s);
    ++stuckMade_;
}

// Each constraint leaves the world before it is deleted, since Bullet's world keeps raw pointers
// and would step a freed one. With no scene or world there is nothing to unhook and they are just
// deleted.
void ProjectileSystem::dropConstraints(std::vector<btTypedConstraint*>& constraints)
{
    btDiscreteDynamicsWorld* world = system_ && system_->scene ? system_->scene->world() : nullptr;
    for (btTypedConstraint* c : constraints) {
        if (world) world->removeConstraint(c);
        delete c;
    }
    constraints.clear();
}

// ------------------------------------------------------------------ Lua functions

namespace {

// Guards the physics world: a NaN or infinite impulse would spread into a body's velocity and
// position.
bool finite(const float3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

std::string textAt(lua_State* L, int i)
{
    // The explicit length keeps zero bytes inside a Lua string. A value that is neither string nor
    // number gives an empty text.
    size_t length = 0;
    const char* text = lua_tolstring(L, i, &length);
    return text ? std::string(text, length) : std::string();
}

}  // namespace

int projectileSetDragging(lua_State* L)
{
    ProjectileSystem* system = ProjectileSystem::luaTarget();
    if (!system || lua_gettop(L) != 2 || !lua_islightuserdata(L, 1) || !lua_isboolean(L, 2)) return 0;
    // Only a handle of a projectile that flies now: anything else (a stale handle, another
    // pointer) is not written through.
    if (Projectile* p = system->flyingProjectile(lua_touserdata(L, 1))) p->dragging = lua_toboolean(L, 2) != 0;
    return 0;
}

// Creates an object at a node of the calling object, pushes and spins it, and hands it to the
// timed list. The arguments are the caller's table, four strings (type, script name, launch node,
// body node) and three numbers (arc, spin, time). A failed check returns quietly, with no results
// for Lua.
int projectileThrowSomething(lua_State* L)
{
    ProjectileSystem* system = ProjectileSystem::luaTarget();
    if (!system || lua_gettop(L) != 8 || !lua_istable(L, 1)) return 0;
    // The exact type is tested because Lua's own conversions would accept a number as a string and
    // a numeric string as a number.
    for (int i = 2; i <= 5; ++i)
        if (lua_type(L, i) != LUA_TSTRING) return 0;
    for (int i = 6; i <= 8; ++i)
        if (lua_type(L, i) != LUA_TNUMBER) return 0;
    // The cast of a null pointer is null, so one test covers both an unknown table and an object
    // of another class.
    auto* caller = dynamic_cast<OnRObjectInstance*>(scriptObjectAt(L, 1));
    if (!caller || !system->system()) return 0;
    const std::string typeText = textAt(L, 2), scriptName = textAt(L, 3), nodeName = textAt(L, 4),
                      bodyNode = textAt(L, 5);
    const float arc = float(lua_tonumber(L, 6)), spin = float(lua_tonumber(L, 7)), time = float(lua_tonumber(L, 8));
    const int index = caller->findNodeIndex(nodeName);
    if (index < 0) return 0;
    const float3x4 m = caller->getNode(index).getMatrix();
    const float3 axis = {m(0, 0), m(1, 0), m(2, 0)};
    float3 impulse;
    if (arc > 0) {
        // A positive arc is the strength of a push along the node's second column. Zero or a
        // negative value selects aiming at the camera instead.
        impulse = float3{m(0, 1), m(1, 1), m(2, 1)} * arc;
    } else {
        // Without a camera the aim point is the world origin.
        const float3 c = system->camera() ? system->camera()->worldTransform().translation() : float3{0, 0, 0};
        const float3 d = c - m.translation();
        const float h = std::sqrt(d.x * d.x + d.y * d.y);
        const float across = std::sqrt(m(0, 1) * m(0, 1) + m(1, 1) * m(1, 1));
        // The rise per unit of horizontal distance of the node's second column. A node pointing
        // straight up or down has no horizontal part, and the zero avoids dividing by it.
        const float slope = across > 0 ? m(2, 1) / across : 0.0f;
        // Scales the push for small height differences: a camera 0.5 higher gives 1.5, one 0.6
        // lower gives 0.8, and a difference of zero, or of 1 or more either way, gives 1.
        const float k = (d.z > 0 && d.z < 1) ? 1 + d.z : ((d.z > -1 && d.z < 0) ? 1 + d.z / 3 : 1.0f);
        // The horizontal push equals the distance to the camera and the vertical one follows the
        // node's slope. For a node at the origin with second column (0, 0.8, 0.6) and a camera at
        // (3, 4, 0.5), h is 5, slope 0.75 and k 1.5, giving (4.5, 6, 5.625).
        impulse = float3{d.x, d.y, h * slope} * k;
    }
    if (!finite(impulse) || !finite(axis) || !std::isfinite(spin)) return 0;
    // The variant keeps its leading slash: "axe/red" becomes type "axe" and variant "/red".
    // Without a slash the whole text is the type and the variant is empty.
    const size_t slash = typeText.find('/');
    const std::string typeName = typeText.substr(0, slash);
    const std::string variant = slash == std::string::npos ? std::string() : typeText.substr(slash);
    PhysicalObjInstance* object = system->system()->createInstance(typeName, 1, variant, scriptName, false, 0);
    if (!object) return 0;
    object->setTransform(m, 2);
    // A missing body only skips the push; the object still stays where it was placed.
    if (RigidBodyInstance* body = object->findRigidBodyByNode(bodyNode); body && body->body) {
        body->body->applyCentralImpulse(btVector3(impulse.x, impulse.y, impulse.z));
        body->body->applyTorqueImpulse(btVector3(axis.x, axis.y, axis.z) * spin);
    }
    // Reached for every object created above, so each one has an owner that will delete it.
    system->addTimedObject(object, time);
    return 0;
}

int projectileDontUpdatePosition(lua_State* L)
{
    ProjectileSystem* system = ProjectileSystem::luaTarget();
    if (!system || lua_gettop(L) != 1 || !lua_istable(L, 1)) return 0;
    if (ScriptedObjInstance* object = scriptObjectAt(L, 1)) system->lockProjectilePosition(object);
    return 0;
}

void ProjectileSystem::registerLuaFunctions()
{
    // Set before the Lua state is checked, so this system becomes the target even when no
    // functions can be registered. Registering again only assigns the same global names, and the
    // functions look the target up at each call.
    g_luaTarget = this;
    lua_State* L = Ozra::getLuaState();
    if (!L) return;
    lua_register(L, "SetDragging", &projectileSetDragging);
    lua_register(L, "ThrowSomething", &projectileThrowSomething);
    lua_register(L, "DontUpdateProjectilePosition", &projectileDontUpdatePosition);
}
