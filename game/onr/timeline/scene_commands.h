// The runtime's LS commands of the view, the scene's look and the sound: CHANGE_CAM,
// SEND_MESSAGE_TO_REACTION_OBJ, CHANGE_SCENEPROPS, SET_COMPRESSOR and SET_LIMITER,
// SET_OMNI_FAR_PLANE and SET_OMNI_NEAR_PLANE, CHANGE_REVERB_SETTINGS.
#pragma once

#include <string>
#include <vector>

#include "game/onr/timeline/command_obj.h"
#include "game/scene/objects/extended_obj_instance.h"

class MyGameplayScene;
class OnRCamera;
class OnRObjectInstance;
class OnRSystem;

namespace Ozra {
class SoundManager;
}

// CHANGE_CAM(node): the camera rides that camera node of the first object of the copy that has
// one, found while the script loads.
class ChangeCamCO : public CommandObj {
public:
    // objects: the runtime's objects when the commands are registered (the level's models).
    ChangeCamCO(OnRSystem* runtime, std::vector<OnRObjectInstance*> objects)
        : runtime(runtime), objects(std::move(objects))
    {
    }
    CommandObjInstance* parse(const std::string& text) override;
    void objectRemoved(const void* object) override;
    OnRSystem* runtime;
    std::vector<OnRObjectInstance*> objects;
};

class ChangeCamCOI : public CommandObjInstance {
public:
    ChangeCamCOI(OnRSystem* runtime, ExtendedObjNode node) : runtime(runtime), node(node) {}
    // Nothing once the object has left the runtime.
    void execute() override;
    // The rig's object dying: the line does nothing from then on.
    void objectRemoved(const void* object) override;
    bool keepsObjects() const override { return true; }
    OnRSystem* runtime;
    ExtendedObjNode node;
};

// SEND_MESSAGE_TO_REACTION_OBJ(message): to the camera's reaction object.
class SendMsgReactionObjCO : public CommandObj {
public:
    explicit SendMsgReactionObjCO(OnRSystem* runtime) : runtime(runtime) {}
    CommandObjInstance* parse(const std::string& text) override;
    OnRSystem* runtime;
};

class SendMsgReactionObjCOI : public CommandObjInstance {
public:
    SendMsgReactionObjCOI(OnRSystem* runtime, std::string message) : runtime(runtime), message(std::move(message)) {}
    void execute() override;
    OnRSystem* runtime;
    std::string message;
};

// CHANGE_SCENEPROPS(file, time): a blend to the property set, with or without ".scnprop".
class ScenePropsCO : public CommandObj {
public:
    explicit ScenePropsCO(OnRSystem* runtime) : runtime(runtime) {}
    CommandObjInstance* parse(const std::string& text) override;
    OnRSystem* runtime;
};

class ScenePropsCOI : public CommandObjInstance {
public:
    ScenePropsCOI(OnRSystem* runtime, std::string file, float time) : runtime(runtime), file(std::move(file)), time(time)
    {
    }
    void execute() override;
    OnRSystem* runtime;
    std::string file;
    float time;
};

// SET_COMPRESSOR(a, b, c, d, e) and SET_LIMITER(...): the scene's reference level, then the
// inner compressor's parameters.
class SetCompressorCO : public CommandObj {
public:
    explicit SetCompressorCO(OnRSystem* runtime) : runtime(runtime) {}
    CommandObjInstance* parse(const std::string& text) override;
    OnRSystem* runtime;
};

class SetCompressorCOI : public CommandObjInstance {
public:
    SetCompressorCOI(Ozra::SoundManager* sounds, const float (&values)[5], OnRSystem* runtime);
    void execute() override;
    Ozra::SoundManager* sounds;
    float values[5];
    OnRSystem* runtime;
};

// SET_OMNI_FAR_PLANE(value), SET_OMNI_NEAR_PLANE(value).
class OmniLightCO : public CommandObj {
public:
    OmniLightCO(OnRSystem* runtime, bool far) : runtime(runtime), far(far) {}
    CommandObjInstance* parse(const std::string& text) override;
    OnRSystem* runtime;
    bool far;
};

class OmniLightCOI : public CommandObjInstance {
public:
    OmniLightCOI(MyGameplayScene* scene, bool far, float value) : scene(scene), far(far), value(value) {}
    void execute() override;
    MyGameplayScene* scene;
    bool far;
    float value;
};

// CHANGE_REVERB_SETTINGS(preset): every line of "data/sounds/reverb.settings" of that name.
class ChangeReverbSettingsCO : public CommandObj {
public:
    explicit ChangeReverbSettingsCO(OnRSystem* runtime) : runtime(runtime) {}
    CommandObjInstance* parse(const std::string& text) override;
    OnRSystem* runtime;
};

class ChangeReverbSettingsCOI : public CommandObjInstance {
public:
    static constexpr const char* kPath = "data/sounds/reverb.settings";
    ChangeReverbSettingsCOI(OnRSystem* runtime, std::string preset) : runtime(runtime), preset(std::move(preset)) {}
    // A missing file or a name no line carries changes nothing.
    void execute() override;
    OnRSystem* runtime;
    std::string preset;
};
