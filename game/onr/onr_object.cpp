/*
 * Registers the AI scripts of an asset folder on an object type, makes the AI and object instances
 * tied to a runtime, and places, saves and restores those objects. Loading files a script under a
 * key built from object, variant and script name; an instance builds the same key again from its
 * skin and AI name, so the two must change together. An instance keeps its base and its local
 * offset apart and hands the scene their product. Saving, restoring and skipping depend on one
 * shared order of store entries.
 */
#include "game/onr/onr_object.h"

#include <algorithm>
#include <cassert>
#include <cstdint>

#include <lua.hpp>

#include "engine/core/files/archive_manager.h"
#include "engine/core/loop/batch_queue.h"
#include "engine/core/scripting/script_runner.h"
#include "engine/core/scripting/state_store.h"
#include "game/onr/level_files.h"
#include "game/onr/onr_system.h"
#include "game/onr/spawn/spawn_point.h"

OnRAiScripInstance::OnRAiScripInstance(AiScripType* type, const OnRAiParam* param)
    : AiScriptInstance(type), spawnPoint(param ? param->spawnPoint : nullptr), runtime(param ? param->runtime : nullptr)
{
}

namespace {

// The global table whose "Create" function the class file defined (the first one in the file
// when it defines several); empty when none.
std::string classDefinedIn(const std::string& path)
{
    lua_State* state = Ozra::getLuaState();
    const int top = lua_gettop(state);
    // Lua puts "@" before the name of a chunk loaded from a file, so path must be spelled as it
    // was when the file ran.
    const std::string source = "@" + path;
    std::string found;
    int firstLine = INT32_MAX;
    lua_pushglobaltable(state);
    lua_pushnil(state);
    while (lua_next(state, -2) != 0) {
        // A strict type test, because lua_tostring below would turn a numeric key into a string in
        // place and upset lua_next.
        if (lua_type(state, -2) == LUA_TSTRING && lua_istable(state, -1)) {
            lua_pushliteral(state, "Create");
            // Raw access sees the table's own "Create" and not one inherited through a metatable.
            lua_rawget(state, -2);
            if (lua_isfunction(state, -1)) {
                lua_Debug info;
                lua_getinfo(state, ">S", &info);  // pops the function
                if (info.source && source == info.source && info.linedefined < firstLine) {
                    firstLine = info.linedefined;
                    found = lua_tostring(state, -2);
                }
            } else {
                lua_pop(state, 1);
            }
        }
        lua_pop(state, 1);
    }
    lua_settop(state, top);
    return found;
}

}  // namespace

OnRAiScripType::OnRAiScripType(const std::string& path, const std::string& luaClassName) : AiScripType(path)
{
    className = luaClassName.empty() ? classDefinedIn(path) : luaClassName;
}

AiScriptInstance* OnRAiScripType::createInstance(void* param)
{
    return new OnRAiScripInstance(this, static_cast<const OnRAiParam*>(param));
}

namespace {

std::string lastComponent(const std::string& folder)
{
    // "Data/assets/enemies/robot" gives "robot"; a folder that ends in a separator gives an empty
    // name.
    const size_t cut = folder.find_last_of("/\\");
    return cut == std::string::npos ? folder : folder.substr(cut + 1);
}

// The names of folder's files (disk, then archives) that hold ".ai", each once.
std::vector<std::string> aiFilesIn(const std::string& folder)
{
    std::vector<std::string> names;
    for (const std::string& name : listLevelFolder(folder, ".ai"))
        if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
    return names;
}

}  // namespace

void OnRObject::loadFolder(FlareSource* scene, const std::string& folder, const std::vector<std::string>& variants,
                           std::vector<std::string>* particles, Ozra::BatchQueue* tasks)
{
    const std::string objectName = fileName.empty() ? lastComponent(folder) : fileName.substr(0, fileName.find('.'));
    scriptName = objectName;
    const std::string modelPath = folder + "/" + objectName + ".3dn";
    for (const std::string& variant : variants) loadAiScripts(folder, variant);
    loadAiScripts(folder, "");
    // The queued load is handed raw pointers to this type and to the particle list, so both must
    // live until the queue has run.
    if (tasks)
        tasks->add(std::make_unique<ScriptedObjLoad>(this, modelPath, 1, particles, scene));
    else
        load(modelPath, true, particles, scene);
    // The model's load names the type after its file: keep the folder's name.
    if (!tasks) scriptName = objectName;
}

void OnRObject::loadAiScripts(const std::string& folder, const std::string& variant)
{
    // The runtime calls this again whenever a type is asked for. Recording the variant before
    // listing its folder means that even a folder without scripts is searched once.
    if (std::find(variantsLoaded.begin(), variantsLoaded.end(), variant) != variantsLoaded.end()) return;
    variantsLoaded.push_back(variant);
    const std::string objectName = fileName.empty() ? lastComponent(folder) : fileName.substr(0, fileName.find('.'));
    const std::string listed = variant.empty() ? folder : folder + "/" + variant;
    for (const std::string& file : aiFilesIn(listed)) {
        const std::string script = file.size() >= 3 ? file.substr(0, file.size() - 3) : std::string();
        // Object "robot", variant "red" and file "walk.ai" give "robot_red_walk"; without a
        // variant the key is "robot_walk".
        const std::string key = variant.empty() ? objectName + "_" + script : objectName + "_" + variant + "_" + script;
        addAiScriptType(key, script, new OnRAiScripType(listed + "/" + file));
    }
}

OnRObjectInstance::OnRObjectInstance(ExtendedObjScene* scene, ScriptedObj* type,
                                     const std::vector<ExternalCleaner*>& deathListeners, const std::string& skin,
                                     const std::string& aiName, const OnRAiParam* aiParam)
    : ScriptedObjInstance(scene, type, deathListeners, skin, aiName, const_cast<OnRAiParam*>(aiParam))
{
    // The runtime knows a dying object by the address its physical part reports.
    assert(static_cast<const void*>(static_cast<PhysicalObjInstance*>(this)) == static_cast<const void*>(this));
    if (aiParam) runtime = aiParam->runtime ? aiParam->runtime : aiParam->spawnPoint ? aiParam->spawnPoint->runtime : nullptr;
    // The given listeners may already hold the runtime; a second entry would tell it of the same
    // death twice.
    if (runtime && std::find(this->deathListeners.begin(), this->deathListeners.end(), runtime) == this->deathListeners.end())
        this->deathListeners.push_back(runtime);
    if (ai) aiTypeName = skin.empty() ? type->getScriptName() + "_" + aiName : type->getScriptName() + "_" + skin + "_" + aiName;
}

OnRObjectInstance::~OnRObjectInstance()
{
    // The runtime clears this flag as its own destructor starts. Objects deleted from there must
    // not call back into it, and it drops the waiting messages itself.
    if (runtime && levelRuntimeAlive) runtime->dropMessagesFor(this);
}

void OnRObjectInstance::setTransform(const Ozra::float3x4& m, int mode)
{
    // The scene part's restore puts back the world transform it saved: base stays as read.
    if (restoring_) {
        ExtendedObjInstance::setTransform(m, mode);
        return;
    }
    // Kept without the offset, so that a later change of the offset starts from the transform last
    // set and not from an already shifted one.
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
    // The new factor goes on the right, so offsets add up in the base's local space. The product
    // has its own matrix because additional is also an operand.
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
    // The object's address is its key. An object already linked is not pushed again, which would
    // put it twice in the order that nextObject walks.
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
    // Linked before the test for entries, so references to the saved key lead to this object even
    // when nothing was stored for it.
    if (!store.isLinked(key)) store.setLink(key, uintptr_t(this));
    if (!store.hasEntry(key)) return;
    const int cursor = store.getCursor(key);
    // A matrix takes one entry: from cursor 0, base is read at 0, additional at 1, and the
    // inherited part goes on at 2.
    store.readStoredMatrix(base, key, cursor);
    store.readStoredMatrix(additional, key, cursor + 1);
    store.setCursor(key, cursor + 2);
    // Without the flag the saved world transform would become the base and be offset again: base
    // 10 and offset 2 saved as 12 would come back as 14.
    restoring_ = true;
    ScriptedObjInstance::restore(store, key);
    restoring_ = false;
}

void OnRObjectInstance::skipSaved(StateStore& store)
{
    // The entries in the order the parts saved them: both transforms, the scripted part, the
    // extended part's 22 values, then the physical part with its bodies and constraints.
    const uintptr_t key = store.nextObject();
    if (!store.hasEntry(key)) return;
    int cursor = 2;
    if (store.readBool(key, cursor++)) store.nextObject();
    if (store.readBool(key, cursor++)) {
        AiScriptInstance::skipState(store, key, cursor);
        store.nextObject();
    }
    cursor += 22;
    // The counts are the fourth and fifth entries of the physical part. With both flags above
    // false, the cursor is 4 + 22 = 26 and they lie at 29 and 30. Negative counts are taken as 0.
    const int bodies = std::max(store.readInt(key, cursor + 3), 0);
    // Stepping past these objects leaves nextObject at the next saved object; one step too few or
    // too many would shift all that follow.
    for (int i = 0; i < bodies; ++i) store.nextObject();
    const int constraints = std::max(store.readInt(key, cursor + 4), 0);
    for (int i = 0; i < constraints; ++i) store.nextObject();
}

namespace {

OnRAiParam bindingOf(OnRSystem* runtime, SpawnPoint* spawnPoint) { return OnRAiParam{spawnPoint, runtime}; }

}  // namespace

// The parameter is a temporary that lasts until the base constructor returns, so its fields may be
// copied but its address may not be kept.
SpScriptedObjInstance::SpScriptedObjInstance(OnRSystem* runtime, ScriptedObj* type, SpawnPoint* spawnPoint,
                                             const std::string& variant, const std::string& aiName)
    : OnRObjectInstance(runtime->objectScene(), type, runtime->objectCleaners(), variant, aiName,
                        &static_cast<const OnRAiParam&>(bindingOf(runtime, spawnPoint))),
      spawnPoint(spawnPoint)
{
}

SpScriptedObjInstance::~SpScriptedObjInstance()
{
    // The spawn point must still exist here, which is why the runtime deletes its objects before
    // it clears its spawn points.
    if (spawnPoint) spawnPoint->removeObject(this);
}

ConstrScriptedObjInstance::ConstrScriptedObjInstance(OnRSystem* runtime, ScriptedObj* type, SpawnPoint* spawnPoint,
                                                     const std::string& variant, const std::string& aiName)
    : OnRObjectInstance(runtime->objectScene(), type, runtime->objectCleaners(), variant, aiName,
                        &static_cast<const OnRAiParam&>(bindingOf(runtime, spawnPoint))),
      spawnPoint(spawnPoint)
{
}

ConstrScriptedObjInstance::~ConstrScriptedObjInstance()
{
    if (spawnPoint) spawnPoint->removeObject(this);
}
