#include "game/onr/onr_object.h"

#include <algorithm>
#include <cassert>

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

void OnRObjectInstance::setAdditionalMatrix(const Ozra::float3x4& m)
{
    additional = m;
    Ozra::float3x4 placed;
    Ozra::float3x4::multiply(placed, base, additional);
    setTransform(placed, 1);
}

void OnRObjectInstance::mulAdditionalMatrix(const Ozra::float3x4& m)
{
    Ozra::float3x4 product;
    Ozra::float3x4::multiply(product, additional, m);
    additional = product;
    Ozra::float3x4 placed;
    Ozra::float3x4::multiply(placed, base, additional);
    setTransform(placed, 1);
}
