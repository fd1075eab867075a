// The on-rails runtime's scripted objects and AI script types: an object placed by the runtime
// with a base and an additional transform, and AI instances that know their spawn point and runtime.
#pragma once

#include <string>

#include "engine/core/maths/maths.h"
#include "game/scene/objects/ai_script.h"
#include "game/scene/objects/scripted_obj.h"

class FlareSource;
class OnRSystem;
class SpawnPoint;
class StateStore;

namespace Ozra {
class BatchQueue;
}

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
    // An empty class name: the class whose "Create" the file defines.
    OnRAiScripType(const std::string& path, const std::string& luaClassName = "");
    AiScriptInstance* createInstance(void* param) override;
};

// The on-rails runtime's object type: a scripted object type loaded from an asset folder, with
// the AI scripts of the folder and of its variant folders.
class OnRObject : public ScriptedObj {
public:
    using ScriptedObj::ScriptedObj;

    // Names the type (the file name up to its first "." when it has one, else the folder's last
    // component), registers the AI scripts of the folder and of each variant folder, then loads
    // "<folder>/<name>.3dn": on the queue when one is given, else at once.
    void loadFolder(FlareSource* scene, const std::string& folder, const std::vector<std::string>& variants,
                    std::vector<std::string>* particles, Ozra::BatchQueue* tasks);
    // Registers every ".ai" file of folder/variant under "<name>_<variant>_<file>" (or
    // "<name>_<file>" for the folder's own), once per variant.
    void loadAiScripts(const std::string& folder, const std::string& variant);

    std::string fileName;
    std::vector<std::string> variantsLoaded;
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
    // Steps over what one object of this class saved (the next object of the store's order), for
    // a saved object that no live one restores.
    static void skipSaved(StateStore& store);

    OnRSystem* runtime = nullptr;
    // The name its AI script type is registered under; empty without AI.
    std::string aiTypeName;
    Ozra::float3x4 base = Ozra::float3x4::identity();
    Ozra::float3x4 additional = Ozra::float3x4::identity();
    bool usesSpawnPointSpeed = false;

private:
    bool restoring_ = false;
};

// An enemy its spawn point made (instance type 6); it leaves its spawn point when it dies.
class SpScriptedObjInstance : public OnRObjectInstance {
public:
    SpScriptedObjInstance(OnRSystem* runtime, ScriptedObj* type, SpawnPoint* spawnPoint, const std::string& variant,
                          const std::string& aiName);
    ~SpScriptedObjInstance() override;
    int getType() const override { return 6; }

    SpawnPoint* spawnPoint;
};

// One object of a construct its spawn point made (instance type 5); it leaves its spawn point
// when it dies.
class ConstrScriptedObjInstance : public OnRObjectInstance {
public:
    ConstrScriptedObjInstance(OnRSystem* runtime, ScriptedObj* type, SpawnPoint* spawnPoint,
                              const std::string& variant, const std::string& aiName);
    ~ConstrScriptedObjInstance() override;

    SpawnPoint* spawnPoint;
};
