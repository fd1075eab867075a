// The on-rails runtime's scripted objects and AI script types: an object placed by the runtime
// with a base and an additional transform, and AI instances that know their spawn point and runtime.
#pragma once

#include <string>

#include "engine/core/maths/maths.h"
#include "game/scene/objects/ai_script.h"
#include "game/scene/objects/scripted_obj.h"

class OnRSystem;
class SpawnPoint;

// What the runtime hands an AI type's createInstance.
struct OnRAiParam {
    SpawnPoint* spawnPoint = nullptr;
    OnRSystem* runtime = nullptr;
};

class OnRAiScripInstance : public AiScriptInstance {
public:
    // param: an OnRAiParam, or null (no spawn point, no runtime).
    OnRAiScripInstance(AiScripType* type, const OnRAiParam* param);

    SpawnPoint* spawnPoint = nullptr;
    OnRSystem* runtime = nullptr;
};

class OnRAiScripType : public AiScripType {
public:
    OnRAiScripType(const std::string& path, const std::string& luaClassName);
    AiScriptInstance* createInstance(void* param) override;
};

// A scripted object of the runtime (instance type 5): the placement is base x additional, base
// being the transform last set (the rail's) and additional a local offset set by script. Its
// runtime (the parameter's, else its spawn point's) joins the death listeners.
class OnRObjectInstance : public ScriptedObjInstance {
public:
    OnRObjectInstance(ExtendedObjScene* scene, ScriptedObj* type, const std::vector<ExternalCleaner*>& deathListeners,
                      const std::string& skin, const std::string& aiName, const OnRAiParam* aiParam);

    // Its delayed messages go with it.
    ~OnRObjectInstance() override;

    int getType() const override { return 5; }
    // base := m; the scene gets base x additional.
    void setTransform(const Ozra::float3x4& m, int mode) override;
    // Both re-place the object at base x additional with mode 1.
    void setAdditionalMatrix(const Ozra::float3x4& m);
    void mulAdditionalMatrix(const Ozra::float3x4& m);
    // Both transforms as "%f" texts, then the scripted part's entries.
    void save(StateStore& store) override;
    // key 0: the store's next object. The world transform is the one the scene part saved; the
    // owner places the object afterwards.
    void restore(StateStore& store, uintptr_t key) override;
    // The object moves with its spawn point's speed.
    void useSpawnPointSpeed() { usesSpawnPointSpeed = true; }

    OnRSystem* runtime = nullptr;
    Ozra::float3x4 base = Ozra::float3x4::identity();
    Ozra::float3x4 additional = Ozra::float3x4::identity();
    bool usesSpawnPointSpeed = false;

private:
    bool restoring_ = false;
};
