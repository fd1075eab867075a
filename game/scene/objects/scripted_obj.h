// Scripted objects: an extended object type whose instances are driven by a Lua AI script and
// whose look switches between named skins, with the actions that say what the animation does.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/maths/maths.h"
#include "engine/core/scripting/script_value.h"
#include "game/scene/objects/extended_obj.h"
#include "game/scene/objects/extended_obj_instance.h"

class AiScripType;
class AiScriptInstance;
class ScriptedObjInstance;
class StateStore;

// What the animation of a scripted object is doing now.
class SAction {
public:
    explicit SAction(ScriptedObjInstance* owner) : owner(owner) {}
    // Advances by frames animation frames; true while the action goes on.
    virtual bool update(float frames) = 0;
    virtual void save(StateStore& store) = 0;
    virtual void restore(StateStore& store, uintptr_t key) = 0;
    virtual ~SAction() = default;

    ScriptedObjInstance* owner;
};

// Plays one of the type's animations at a speed until it ends.
class SNormalAnimation : public SAction {
public:
    // Selects the animation from its start when the type has it; an unknown name leaves the
    // owner's animation as it was.
    SNormalAnimation(ScriptedObjInstance* owner, const std::string& name, float speed);
    // Empty, for restoring.
    explicit SNormalAnimation(ScriptedObjInstance* owner) : SAction(owner) {}
    bool update(float frames) override;
    void save(StateStore& store) override;
    void restore(StateStore& store, uintptr_t key) override;

    std::string name;
    float speed = 1.0f;
};

// Holds the current frame until another action replaces it.
class SFreezAnimation : public SAction {
public:
    using SAction::SAction;
    bool update(float) override { return true; }
    void save(StateStore& store) override;
    void restore(StateStore&, uintptr_t) override {}
};

// The object type: the model, its skins and the AI script types registered for it.
class ScriptedObj : public ExtendedObj {
public:
    ScriptedObj(Ozra_render::ITextureMap* resources, Ozra::SoundCache* sounds);
    ~ScriptedObj() override;

    // The extended object's load, then the skin file beside the model when the archives hold it.
    void load(const std::string& modelPath, bool loadMaterials, std::vector<std::string>* usedParticles,
              FlareSource* flareSource);
    // Runs a skin file in a fresh Lua state and builds one model-layer mask per skin of its SKINS
    // table; a file that fails is reported and gives no skins.
    void readSkinFile(const std::string& path);

    const std::string& getScriptName() const { return scriptName; }
    // Registers a type under upper(aiName) and upper(key), replacing an earlier one; the object
    // type owns it.
    void addAiScriptType(const std::string& key, const std::string& aiName, AiScripType* type);
    // A new instance of the registered type, or null.
    AiScriptInstance* createAi(const std::string& key, const std::string& aiName, void* param);
    // The mask of a skin; a skin the type does not know is entered with an empty mask.
    const std::string& skinMask(const std::string& skin) { return skins[skin]; }

    std::vector<std::unique_ptr<AiScripType>> aiTypeList;
    std::map<std::string, std::map<std::string, AiScripType*>> aiTypes;
    std::map<std::string, std::string> skins;
    bool skinsLoaded = false;
    std::string scriptName = "No_NAME";
};

// One placed scripted object: its current action and its AI script instance.
class ScriptedObjInstance : public ExtendedObjInstance {
public:
    // Placed at the identity; skin picks the type's mask (skinMask) as the render instance's layer
    // selection; aiName empty: no AI; aiParam goes to the AI type.
    ScriptedObjInstance(ExtendedObjScene* scene, ScriptedObj* type, const std::vector<ExternalCleaner*>& deathListeners,
                        const std::string& skin, const std::string& aiName, void* aiParam);
    ~ScriptedObjInstance() override;

    int getType() const override { return 2; }
    // Replaces the action (deleting the old one); the event layers are reset and a new action
    // fires the start events of the current animation.
    void setAction(SAction* newAction);
    // The receiver's "OnMessage" with this object as sender; false unless both have an AI and it ran.
    bool sendMessage(ScriptedObjInstance* to, const std::string& messageType, const Ozra::ScriptParams& params,
                     int paramsRef);
    // Once per game step: "Init" once, then the action, and the AI's next action when it ended.
    void update();
    void save(StateStore& store) override;
    void restore(StateStore& store, uintptr_t key) override;
    // The map object of the object's scene with that name when it is a scripted object, else null.
    ScriptedObjInstance* findMapObject(const std::string& name) const;

    ScriptedObj* scriptedType;
    SAction* action = nullptr;
    AiScriptInstance* ai = nullptr;
    std::string instanceName;
    std::vector<void*> instanceList;
};
