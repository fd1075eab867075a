/*
 * Runs scripted objects: a type loads its model and turns the skin file into layer masks, and
 * placed objects that name an AI get an instance of it. On each update the current action advances
 * the animation; when it ends, or there is none, the AI supplies the next one and setAction
 * installs it. save and restore walk the state store in the same order, action, AI, then base
 * class, so a change to one needs the same change in the other.
 */
#include "game/scene/objects/scripted_obj.h"

#include <cstdio>
#include <cstring>
#include <map>

#include <lua.hpp>

#include "engine/core/files/archive_manager.h"
#include "engine/core/files/string_utils.h"
#include "engine/core/scripting/print_tags.h"
#include "engine/core/scripting/script_runner.h"
#include "engine/core/scripting/state_store.h"
#include "game/scene/objects/ai_script.h"
#include "game/scene/level_runtime_links.h"

namespace {

// Cuts at the last slash and the last dot: "models/door.v2.mdl" gives "door.v2". Backslashes count
// as separators only when the path has no forward slash.
std::string baseNameOf(const std::string& path)
{
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) slash = path.rfind('\\');
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const size_t dot = name.rfind('.');
    return dot == std::string::npos ? name : name.substr(0, dot);
}

// The text values of the table at index, in traversal order (non-texts skipped).
std::vector<std::string> textValues(lua_State* state, int index)
{
    std::vector<std::string> out;
    if (!lua_istable(state, index)) return out;
    // Made absolute because the key and value of lua_next shift a relative index, and readSkinFile
    // passes -1.
    index = lua_absindex(state, index);
    lua_pushnil(state);
    while (lua_next(state, index)) {
        if (lua_type(state, -1) == LUA_TSTRING) out.emplace_back(lua_tostring(state, -1));
        lua_pop(state, 1);
    }
    return out;
}

// Copies the bits unchanged, so the exact float survives in an integer entry: 1.0f is stored as
// 1065353216.
int32_t floatBits(float value)
{
    int32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

// Links and lists an object under its label the first time it is saved into the store.
void linkOnce(StateStore& store, const void* object, const char* label)
{
    // The object's address at the time of saving serves as its key in the store.
    const uintptr_t key = uintptr_t(object);
    if (store.hasLink(key)) return;
    store.setLink(key, key);
    store.pushObject(object, label);
}

}  // namespace

SNormalAnimation::SNormalAnimation(ScriptedObjInstance* owner, const std::string& animationName, float animationSpeed)
    : SAction(owner), name(animationName), speed(animationSpeed)
{
    if (!owner) return;
    const int index = owner->getExtendedType()->findAnimation(name);
    if (index == -1) return;
    owner->setAnimation(index);
    owner->setAnimationTime(0);
}

bool SNormalAnimation::update(float frames)
{
    if (!owner) return false;
    // updateAnimation reports the end, this method reports going on, hence the negation. After an
    // unknown name it advances whatever animation the owner already had.
    return !owner->updateAnimation(speed * frames);
}

void SNormalAnimation::save(StateStore& store)
{
    linkOnce(store, this, "SNormalAnimation");
    const uintptr_t key = uintptr_t(this);
    // The kind word must come first: ScriptedObjInstance::restore reads it at position 0 to choose
    // the class, then sets the cursor to 1, where the name and the speed follow.
    store.putText(key, "normal");
    store.putText(key, name);
    store.putInt(key, floatBits(speed));
}

void SNormalAnimation::restore(StateStore& store, uintptr_t key)
{
    const int cursor = store.getCursor(key);
    name = store.getText(key, cursor);
    speed = store.readFloat(key, cursor + 1);
    // Steps over the name and the speed, so a cursor of 1 becomes 3.
    store.setCursor(key, cursor + 2);
}

void SFreezAnimation::save(StateStore& store)
{
    linkOnce(store, this, "SFreezAnimation");
    // The kind word is the whole state, so this class's restore has nothing to read.
    store.putText(uintptr_t(this), "freeze");
}

ScriptedObj::ScriptedObj(Ozra_render::ITextureMap* resources, Ozra::SoundCache* sounds) : ExtendedObj(resources, sounds) {}

ScriptedObj::~ScriptedObj() = default;

void ScriptedObj::load(const std::string& modelPath, bool loadMaterials, std::vector<std::string>* usedParticles,
                       FlareSource* flareSource)
{
    skinsLoaded = false;
    scriptName = baseNameOf(modelPath);
    ExtendedObj::load(modelPath, loadMaterials, usedParticles, flareSource);
    // The last four characters are taken as the extension: "door.mdl" gives "door.skin". On a
    // shorter path size() - 4 would wrap around.
    if (modelPath.size() < 4) return;
    const std::string skinPath = modelPath.substr(0, modelPath.size() - 4) + ".skin";
    // Only a skin file packed with the model is read; a loose one is left alone.
    if (Ozra::ArchiveManager::instance().exists(skinPath)) readSkinFile(skinPath);
}

void ScriptedObj::readSkinFile(const std::string& path)
{
    lua_State* state = luaL_newstate();
    if (!state) return;
    Ozra::openLuaStandardLibraries(state);
    const int result = Ozra::runLuaFile(state, path);
    if (result == Ozra::kLuaFileFailed) Ozra::reportLuaError(state, path);
    if (result == Ozra::kLuaFileRan) {
        // Clears whatever the file left on the stack, so SKINS lands at index 1, which the code
        // below relies on.
        lua_settop(state, 0);
        lua_getglobal(state, "SKINS");
        if (lua_istable(state, 1)) {
            lua_getfield(state, 1, "__ALL__");
            // These names are added to each skin's own; without an "__ALL__" entry the list is
            // empty.
            const std::vector<std::string> all = textValues(state, -1);
            lua_pop(state, 1);
            std::map<std::string, int> logical;
            // emplace keeps the first index when two layers share a name.
            for (size_t i = 0; i < layerNames.size(); ++i) logical.emplace(layerNames[i], int(i));
            const size_t modelLayers = layers.size();
            lua_pushnil(state);
            while (lua_next(state, 1)) {
                // The type is tested first because lua_tostring would turn a numeric key into a
                // string in place and confuse lua_next.
                if (lua_type(state, -2) == LUA_TSTRING && std::strcmp(lua_tostring(state, -2), "__ALL__") != 0) {
                    const std::string skin = lua_tostring(state, -2);
                    std::vector<std::string> names = textValues(state, -1);
                    names.insert(names.end(), all.begin(), all.end());
                    // One character per model layer, all off at first. With 4 model layers and a
                    // named group of layers 1 and 3 the mask becomes "0101".
                    std::string mask(modelLayers, '0');
                    for (const std::string& n : names) {
                        auto it = logical.find(n);
                        // A name the model lacks, or one without a layer group, adds nothing.
                        if (it == logical.end() || size_t(it->second) >= layerGroups.size()) continue;
                        for (int32_t layer : layerGroups[size_t(it->second)])
                            if (layer >= 0 && size_t(layer) < mask.size()) mask[size_t(layer)] = '1';
                    }
                    skins[skin] = mask;
                }
                lua_pop(state, 1);
            }
        }
        // Set even when SKINS is missing or no table: it tells that the file ran, not that a skin
        // was found.
        skinsLoaded = true;
    }
    lua_close(state);
}

void ScriptedObj::addAiScriptType(const std::string& key, const std::string& aiName, AiScripType* type)
{
    // The map only points to the type; aiTypeList owns it. A replaced type therefore stays alive,
    // and one pointer must not be registered twice, or it would be deleted twice.
    aiTypes[Ozra::toUpper(aiName)][Ozra::toUpper(key)] = type;
    aiTypeList.emplace_back(type);
}

AiScriptInstance* ScriptedObj::createAi(const std::string& key, const std::string& aiName, void* param)
{
    // find adds no entry on a miss, which operator[] would.
    auto byName = aiTypes.find(Ozra::toUpper(aiName));
    if (byName == aiTypes.end()) return nullptr;
    auto byKey = byName->second.find(Ozra::toUpper(key));
    if (byKey == byName->second.end() || !byKey->second) return nullptr;
    return byKey->second->createInstance(param);
}

ScriptedObjInstance::ScriptedObjInstance(ExtendedObjScene* scene, ScriptedObj* type,
                                         const std::vector<ExternalCleaner*>& deathListeners, const std::string& skin,
                                         const std::string& aiName, void* aiParam)
    : ExtendedObjInstance(scene, type, Ozra::float3x4::identity(), deathListeners, type->skinMask(skin)),
      scriptedType(type)
{
    if (aiName.empty()) return;
    // Model "door" with skin "red" and AI "Guard" asks for "door_red_Guard", without a skin for
    // "door_Guard"; createAi ignores case by upper-casing both parts of the lookup.
    const std::string key = skin.empty() ? type->getScriptName() + "_" + aiName
                                         : type->getScriptName() + "_" + skin + "_" + aiName;
    ai = type->createAi(key, aiName, aiParam);
    // A missing type is not fatal: the object stays without an AI, and its update does nothing.
    if (!ai) {
        if (Ozra::isPrintfTagEnabled("default")) std::printf("Niestety mAiLogic == NULL Zatem go pomijam.. \n");
        return;
    }
    // The Lua object functions reach this object through the link set here.
    ai->owner = this;
}

ScriptedObjInstance::~ScriptedObjInstance()
{
    delete action;
    delete ai;
}

void ScriptedObjInstance::setAction(SAction* newAction)
{
    // newAction must not be the action already installed, since that one is deleted first.
    delete action;
    // Cleared at once, so code run by resetLayerMask finds no action instead of a deleted one.
    action = nullptr;
    resetLayerMask();
    action = newAction;
    // The constructor of SNormalAnimation has already selected its animation, so these are the
    // start events of the new one.
    if (action) fireStartEvents();
}

bool ScriptedObjInstance::sendMessage(ScriptedObjInstance* to, const std::string& messageType,
                                      const Ozra::ScriptParams& params, int paramsRef)
{
    if (!ai || !to || !to->ai) return false;
    return ai->sendMessageTo(to->ai, messageType, params, paramsRef);
}

void ScriptedObjInstance::update()
{
    // Without an AI the action does not advance either.
    if (!ai) return;
    // Comes before the action, so the script is initialised before it is first asked for an
    // animation.
    ai->init();
    if (action) {
        // Turns the step into frames: a frame rate of 30 and a gameFrameTime of 0.02 give 0.6
        // frames, which SNormalAnimation multiplies by its speed.
        if (action->update(scriptedType->getFrameRate() * gameFrameTime)) return;
    }
    // Reached when the action ended or none is set. If the AI returns null, it is asked again on
    // the next update.
    setAction(ai->onEndAnimation(this));
}

void ScriptedObjInstance::save(StateStore& store)
{
    const uintptr_t key = uintptr_t(this);
    linkOnce(store, this, "ScriptedObjInstance");
    store.putBool(key, action ? 1 : 0);
    if (action) action->save(store);
    store.putBool(key, ai ? 1 : 0);
    if (ai) {
        // The AI's state goes under the object's key, its table under the AI's own key.
        ai->saveState(store, key);
        linkOnce(store, ai, "AiScriptInstance");
        ai->saveTable(store, uintptr_t(ai));
    }
    ExtendedObjInstance::save(store);
}

void ScriptedObjInstance::restore(StateStore& store, uintptr_t key)
{
    if (!key) {
        key = store.nextObject();
        if (!store.isLinked(key)) store.setLink(key, uintptr_t(this));
    }
    if (!store.hasEntry(key)) return;
    int cursor = store.getCursor(key);
    const bool hadAction = store.readBool(key, cursor++) != 0;
    // The saved action is put in place directly, not through setAction, so loading neither resets
    // the layer mask nor fires start events.
    delete action;
    action = nullptr;
    if (hadAction) {
        const uintptr_t actionKey = store.nextObject();
        const std::string kind = store.getText(actionKey, 0);
        if (kind == "freeze")
            action = new SFreezAnimation(this);
        else if (kind == "normal")
            action = new SNormalAnimation(this);
        // An unknown kind leaves the object without an action, and its next update asks the AI for
        // one.
        if (action) {
            store.setCursor(actionKey, 1);
            action->restore(store, actionKey);
        }
    }
    const bool hadAi = store.readBool(key, cursor++) != 0;
    if (hadAi) {
        // Saved state is stepped over even when the object has no AI now, so the cursor still
        // reaches the values behind it.
        if (ai)
            ai->restoreState(store, key, cursor);
        else
            AiScriptInstance::skipState(store, key, cursor);
        // Taken with or without an AI, to keep later nextObject calls in step with the order of
        // saving.
        const uintptr_t aiKey = store.nextObject();
        if (ai) {
            int aiCursor = store.getCursor(aiKey);
            ai->restoreTable(store, aiKey, aiCursor);
            store.setCursor(aiKey, aiCursor);
        }
    }
    // Written back before the base class restores from the same key.
    store.setCursor(key, cursor);
    ExtendedObjInstance::restore(store, key);
}

ScriptedObjInstance* ScriptedObjInstance::findMapObject(const std::string& name) const
{
    // dynamic_cast turns null into null, so a missing name and an object of another kind give the
    // same result.
    return dynamic_cast<ScriptedObjInstance*>(scene->findObjectByName(name));
}
