#include "game/onr/onr_object.h"

#include "game/onr/onr_system.h"
#include "game/scene/level_runtime_links.h"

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

OnRObjectInstance::OnRObjectInstance(ScriptedObj* type, const std::string& skin, const std::string& aiName,
                                     const OnRAiParam* aiParam)
    : ScriptedObjInstance(type, skin, aiName, const_cast<OnRAiParam*>(aiParam))
{
    if (aiParam) runtime = aiParam->runtime ? aiParam->runtime : aiParam->spawnPoint ? aiParam->spawnPoint->runtime : nullptr;
}

OnRObjectInstance::~OnRObjectInstance()
{
    if (levelRuntimeAlive && runtime) runtime->objectGone(this);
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
