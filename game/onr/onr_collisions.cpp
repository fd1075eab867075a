// Collision events: the step's contacts become "OnCollision" messages and collision effects.
#include <lua.hpp>

#include <algorithm>
#include <charconv>
#include <functional>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "engine/core/scripting/script_runner.h"
#include "game/onr/onr_system.h"
#include "game/scene/objects/ai_script.h"
#include "game/scene/objects/object_messages.h"
#include "game/scene/objects/scripted_obj.h"
#include "game/scene/physics/physical_obj_instance.h"
#include "game/scene/physics/physical_obj_loader.h"

namespace {

constexpr float kEffectCooldown = 0.2f;  // game seconds between two effects of one pair

// One other object an object touched this step, with its strongest contact.
struct Partner {
    const PhysicalObjInstance* other;
    void* scriptValue;  // what "objects" holds for it: a light pointer, or null for the integer 0
    Ozra::float3 point;
    float impulse;
};

// What one object touched this step. The material and factor are those of its side of the
// last pair that added a partner.
struct ContactList {
    ScriptedObjInstance* object = nullptr;
    const std::string* material = nullptr;
    float effectFactor = 1.0f;
    std::vector<Partner> partners;
};

// Scripts know a scripted object by its table's "cObject"; one without AI by its address.
void* scriptValueOf(const PhysicalObjInstance* object)
{
    if (object->getType() < 2) return nullptr;
    const auto* scripted = static_cast<const ScriptedObjInstance*>(object);
    return scripted->ai ? scripted->ai->cObjectValue() : const_cast<PhysicalObjInstance*>(object);
}

void addContact(std::map<const PhysicalObjInstance*, ContactList>& lists, const RigidBodyInstance* self,
                const RigidBodyInstance* other, const std::string& material, const PhysicsScene::ContactResult& record)
{
    const PhysicalObjInstance* object = self->owner;
    if (object->getType() < 2) return;
    ContactList& list = lists[object];
    list.object = static_cast<ScriptedObjInstance*>(self->owner);
    for (Partner& p : list.partners)
        if (p.other == other->owner) {
            if (record.impulse > p.impulse) {
                p.impulse = record.impulse;
                p.point = record.position;
            }
            return;
        }
    list.partners.push_back({other->owner, scriptValueOf(other->owner), record.position, record.impulse});
    list.material = &material;
    list.effectFactor = self->desc ? self->desc->collisionEffectFactor : 1.0f;
}

// Table keys "1", "2", ... (text, not integers).
void pushEntryKey(lua_State* L, size_t index)
{
    char key[24];
    const char* end = std::to_chars(key, key + sizeof key, index + 1).ptr;
    lua_pushlstring(L, key, size_t(end - key));
}

// The "OnCollision" parameters {"objects", "impulses", "type"} into the registry.
int collisionTable(lua_State* L, const std::vector<Partner>& partners)
{
    const int count = int(partners.size());
    lua_createtable(L, 0, 3);
    lua_createtable(L, 0, count);
    for (size_t i = 0; i < partners.size(); ++i) {
        pushEntryKey(L, i);
        if (partners[i].scriptValue)
            lua_pushlightuserdata(L, partners[i].scriptValue);
        else
            lua_pushinteger(L, 0);
        lua_rawset(L, -3);
    }
    lua_setfield(L, -2, "objects");
    lua_createtable(L, 0, count);
    for (size_t i = 0; i < partners.size(); ++i) {
        pushEntryKey(L, i);
        lua_pushnumber(L, lua_Number(partners[i].impulse));
        lua_rawset(L, -3);
    }
    lua_setfield(L, -2, "impulses");
    lua_pushliteral(L, "OnCollision");
    lua_setfield(L, -2, "type");
    return luaL_ref(L, LUA_REGISTRYINDEX);
}

}  // namespace

void OnRSystem::handleCollisions()
{
    if (!scene) return;
    scene->collectContacts(contacts_);
    processCollisions(contacts_);
}

void OnRSystem::processCollisions(const std::vector<PhysicsScene::ContactResult>& records)
{
    // Each scripted object's partners, strongest contact per partner. Everything the scripts may
    // need later is read here, before any script runs.
    std::map<const PhysicalObjInstance*, ContactList> lists;
    for (const PhysicsScene::ContactResult& r : records) {
        if (!r.bodyA || !r.bodyB) continue;
        addContact(lists, r.bodyA, r.bodyB, r.materialA, r);
        addContact(lists, r.bodyB, r.bodyA, r.materialB, r);
    }

    lua_State* L = lists.empty() ? nullptr : Ozra::getLuaState();
    for (const auto& [object, list] : lists) {
        // A listener is looked up by address: one that died during an earlier message has left
        // the listeners, so only live objects are reached.
        ScriptedObjInstance* scripted = list.object;
        const auto listener = collisionReceivers.find(scripted);
        if (listener != collisionReceivers.end() && scripted->ai) {
            float greatest = 0.0f;
            for (const Partner& p : list.partners) greatest = std::max(greatest, p.impulse);
            if (greatest >= listener->second &&
                sendObjectMessage(scripted, "OnCollision", {}, collisionTable(L, list.partners)))
                ++onCollisionSent;
        }

        const PhysicalMaterial* material = findPhysicalMaterial(*list.material);
        if (!material || (material->collisionParticles.empty() && material->collisionSounds.files.empty())) continue;
        const float threshold = material->collisionMinImpulse * list.effectFactor;
        for (const Partner& p : list.partners) {
            if (!(p.impulse > threshold)) continue;
            const auto pair = std::less<>()(object, p.other) ? std::make_pair(object, p.other)
                                                             : std::make_pair(p.other, object);
            if (!collisionCooldowns.try_emplace(pair, kEffectCooldown).second) continue;
            emitCollisionEffects(*material, p.point);
            ++collisionEffectsMade;
        }
    }

    for (auto it = collisionCooldowns.begin(); it != collisionCooldowns.end();) {
        it->second -= gameFrameTime;
        it = it->second <= 0.0f ? collisionCooldowns.erase(it) : std::next(it);
    }
}
