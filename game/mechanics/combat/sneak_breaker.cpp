#include "game/mechanics/combat/sneak_breaker.h"

#include <lua.hpp>

#include <cmath>

#include "engine/core/scripting/lua_utils.h"
#include "engine/core/scripting/script_runner.h"
#include "game/onr/onr_system.h"
#include "game/scene/objects/object_messages.h"
#include "game/scene/objects/script_object_functions.h"
#include "game/scene/objects/scripted_obj.h"

namespace {

SneakBreaker* g_current = nullptr;  // game thread only

// AddSneakBreaker(object, node name, radius)
int luaAddSneakBreaker(lua_State* L)
{
    SneakBreaker* mech = SneakBreaker::current();
    if (!mech || lua_gettop(L) != 3 || !lua_istable(L, 1) || lua_type(L, 2) != LUA_TSTRING ||
        lua_type(L, 3) != LUA_TNUMBER)
        return 0;
    const float radius = Ozra::narrowToFloat(lua_tonumber(L, 3));
    if (ScriptedObjInstance* object = scriptObjectAt(L, 1); object && std::isfinite(radius))
        mech->add(object, lua_tostring(L, 2), radius);
    return 0;
}

// RemoveSneakBreaker(object, node name)
int luaRemoveSneakBreaker(lua_State* L)
{
    SneakBreaker* mech = SneakBreaker::current();
    if (!mech || lua_gettop(L) != 2 || !lua_istable(L, 1) || lua_type(L, 2) != LUA_TSTRING) return 0;
    if (ScriptedObjInstance* object = scriptObjectAt(L, 1)) mech->remove(object, lua_tostring(L, 2));
    return 0;
}

}  // namespace

SneakBreaker::SneakBreaker(OnRSystem* system) : LuaVMContainer(""), system_(system)
{
    if (lua_State* state = Ozra::getLuaState()) {
        lua_register(state, "AddSneakBreaker", &luaAddSneakBreaker);
        lua_register(state, "RemoveSneakBreaker", &luaRemoveSneakBreaker);
    }
    g_current = this;
}

SneakBreaker::~SneakBreaker()
{
    if (g_current == this) g_current = nullptr;
}

SneakBreaker* SneakBreaker::current() { return g_current; }

void SneakBreaker::add(ExtendedObjInstance* object, const std::string& node, float radius)
{
    const int index = object ? object->findNodeIndex(node) : -1;
    if (index < 0) return;
    const ExtendedObjNode found = object->getNode(index);
    if (!found.node) return;
    // Added during an update: looked at from the next step on.
    entries_.push_back({object, found, radius * radius, step_});
}

void SneakBreaker::erase(size_t i)
{
    if (i + 1 != entries_.size()) entries_[i] = entries_.back();
    entries_.pop_back();
    ++changes_;
}

void SneakBreaker::remove(ExtendedObjInstance* object, const std::string& node)
{
    for (size_t i = 0; i < entries_.size(); ++i)
        if (entries_[i].object == object && entries_[i].node.getName() == node) {
            erase(i);
            return;
        }
}

void SneakBreaker::objectRemoved(PhysicalObjInstance* object)
{
    for (size_t i = 0; i < entries_.size();)
        if (static_cast<PhysicalObjInstance*>(entries_[i].object) == object)
            erase(i);
        else
            ++i;
}

void SneakBreaker::update()
{
    if (!system_ || !system_->camera) return;
    ++step_;
    const Ozra::float3 camera = system_->camera->worldTransform().translation();
    // Most steps nothing is inside: a plain scan finds the first entry that trips, if any.
    const auto inside = [&camera](const SneakBreakerEntry& entry) {
        const Ozra::float3 d = entry.node.getMatrix().translation() - camera;
        return entry.radiusSquared > d.x * d.x + d.y * d.y + d.z * d.z;
    };
    size_t first = 0;
    while (first < entries_.size() && !inside(entries_[first])) ++first;
    if (first == entries_.size()) return;
    // A script answering may remove entries (the last one moves into the gap) or add some: after
    // such a change the list is scanned again from its start, and the step stamp keeps every entry
    // to one look per step. Until the first change nothing is stamped: an entry that trips stamps
    // the ones looked at so far first.
    bool stamped = false;
    for (size_t i = first; i < entries_.size(); ++i) {
        SneakBreakerEntry& entry = entries_[i];
        if (stamped) {
            if (entry.examined == step_) continue;
            entry.examined = step_;
        }
        if (!inside(entry)) continue;
        if (!stamped)
            for (size_t k = 0; k <= i; ++k) entries_[k].examined = step_;
        auto* object = dynamic_cast<ScriptedObjInstance*>(entry.object);
        if (!object) continue;
        const ScriptParams params = {
            makeScriptMessageParam("breakerNode", Ozra::ScriptValue(entry.node.getName())).copy()};
        const uint32_t changes = changes_;
        ++fails_;
        sendObjectMessage(object, "SneakFail", params, -1);
        if (changes_ != changes) {
            stamped = true;
            i = size_t(-1);
        }
    }
}
