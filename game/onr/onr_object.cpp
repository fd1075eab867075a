#include "game/onr/onr_object.h"

#include <algorithm>
#include <cassert>

#include "engine/core/scripting/state_store.h"
#include "game/onr/onr_system.h"

OnRAiScripInstance::OnRAiScripInstance(AiScripType* type, const OnRAiParam* param)
    : AiScriptInstance(type), spawnPoint(param ? param->spawnPoint : nullptr), runtime(param ? param->runtime : nullptr)
{
}

OnRAiScripType::OnRAiScripType(const std::string& path, const std::string& luaClassName) : AiScripType(path)
{
    className = luaClassName;
}

AiScriptInstance* OnRAiScripType::createInstance(void* param)
{
    return new OnRAiScripInstance(this, static_cast<const OnRAiParam*>(param));
}

OnRObjectInstance::OnRObjectInstance(ExtendedObjScene* scene, ScriptedObj* type,
                                     const std::vector<ExternalCleaner*>& deathListeners, const std::string& skin,
                                     const std::string& aiName, const OnRAiParam* aiParam)
    : ScriptedObjInstance(scene, type, deathListeners, skin, aiName, const_cast<OnRAiParam*>(aiParam))
{
    // The runtime knows a dying object by the address its physical part reports.
    assert(static_cast<const void*>(static_cast<PhysicalObjInstance*>(this)) == static_cast<const void*>(this));
    if (aiParam) runtime = aiParam->runtime ? aiParam->runtime : aiParam->spawnPoint ? aiParam->spawnPoint->runtime : nullptr;
    if (runtime && std::find(this->deathListeners.begin(), this->deathListeners.end(), runtime) == this->deathListeners.end())
        this->deathListeners.push_back(runtime);
}

OnRObjectInstance::~OnRObjectInstance()
{
    if (runtime && levelRuntimeAlive) runtime->dropMessagesFor(this);
}

void OnRObjectInstance::setTransform(const Ozra::float3x4& m, int mode)
{
    // The scene part's restore puts back the world transform it saved: base stays as read.
    if (restoring_) {
        ExtendedObjInstance::setTransform(m, mode);
        return;
    }
    base = m;
    Ozra::float3x4 placed;
    Ozra::float3x4::multiply(placed, base, additional);
    ExtendedObjInstance::setTransform(placed, mode);
}

// The inherited placement, not the override: base stays the rail's transform.
void OnRObjectInstance::setAdditionalMatrix(const Ozra::float3x4& m)
{
    additional = m;
    Ozra::float3x4 placed;
    Ozra::float3x4::multiply(placed, base, additional);
    ExtendedObjInstance::setTransform(placed, 1);
}

void OnRObjectInstance::mulAdditionalMatrix(const Ozra::float3x4& m)
{
    Ozra::float3x4 product;
    Ozra::float3x4::multiply(product, additional, m);
    additional = product;
    Ozra::float3x4 placed;
    Ozra::float3x4::multiply(placed, base, additional);
    ExtendedObjInstance::setTransform(placed, 1);
}

void OnRObjectInstance::save(StateStore& store)
{
    const uintptr_t key = uintptr_t(this);
    if (!store.hasLink(key)) {
        store.setLink(key, key);
        store.pushObject("OnRObjectInstance", key);
    }
    store.putMatrix(key, base);
    store.putMatrix(key, additional);
    store.resetCursor(key);
    ScriptedObjInstance::save(store);
}

void OnRObjectInstance::restore(StateStore& store, uintptr_t key)
{
    if (!key) key = store.nextObject();
    if (!store.isLinked(key)) store.setLink(key, uintptr_t(this));
    if (!store.hasEntry(key)) return;
    const int cursor = store.getCursor(key);
    store.readStoredMatrix(base, key, cursor);
    store.readStoredMatrix(additional, key, cursor + 1);
    store.setCursor(key, cursor + 2);
    restoring_ = true;
    ScriptedObjInstance::restore(store, key);
    restoring_ = false;
}
