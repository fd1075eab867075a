// The runtime's LS commands on the level's layers and objects: LAYER_ON and LAYER_OFF (layers of
// the level's models), SHOW_SCENE_LAYER (the scene's layers), SPLASH_DAMAGE (at a model node),
// SEND_MAP_MESSAGE (every model object with a script) and LOD_MESSAGE (one scene object by name).
#pragma once

#include <string>
#include <vector>

#include "engine/core/maths/maths.h"
#include "game/onr/timeline/command_obj.h"

class MyGameplayScene;
class OnRObjectInstance;
class OnRSystem;

// LAYER_ON(layer), LAYER_OFF(layer): the layer, named in any case, of every object of the copy
// that has it, found while the script loads.
class LayersOnOffCO : public CommandObj {
public:
    // objects: the runtime's objects when the commands are registered (the level's models).
    LayersOnOffCO(OnRSystem* runtime, std::vector<OnRObjectInstance*> objects, bool on)
        : runtime(runtime), objects(std::move(objects)), on(on)
    {
    }
    // Null unless one argument names a layer of at least one object.
    CommandObjInstance* parse(const std::string& text) override;
    void objectRemoved(const void* object) override;
    OnRSystem* runtime;
    std::vector<OnRObjectInstance*> objects;
    bool on;
};

class LayersOnOffCOI : public CommandObjInstance {
public:
    // Prints the command text under the print tag "default", then sets the layer's character of
    // each object's mask; an object that has left the runtime is passed over.
    void execute() override;
    // The object leaves the copy with its layer index.
    void objectRemoved(const void* object) override;
    bool keepsObjects() const override { return true; }
    OnRSystem* runtime = nullptr;
    std::vector<OnRObjectInstance*> objects;
    std::vector<int> layers;  // per object: its layer's index, -1 when it has none
    bool on = true;
    std::string text;
};

// SHOW_SCENE_LAYER(layer, visible): the scene layer's lights, emitters and objects on or off.
class SceneLayersOnOffCO : public CommandObj {
public:
    explicit SceneLayersOnOffCO(OnRSystem* runtime) : runtime(runtime) {}
    CommandObjInstance* parse(const std::string& text) override;
    OnRSystem* runtime;
};

class SceneLayersOnOffCOI : public CommandObjInstance {
public:
    SceneLayersOnOffCOI(MyGameplayScene* scene, std::string layer, bool visible)
        : scene(scene), layer(std::move(layer)), visible(visible)
    {
    }
    // The layer is looked up when the line runs; a name the scene does not have changes nothing.
    void execute() override;
    MyGameplayScene* scene;
    std::string layer;  // lower case
    bool visible;
};

// SPLASH_DAMAGE(node, radius, impulse, damage): splash damage at the node of the first object
// that has one, its position taken while the script loads.
class SplashDamageCO : public CommandObj {
public:
    explicit SplashDamageCO(OnRSystem* runtime) : runtime(runtime) {}
    // Null unless four arguments are given and an object has the node (name exact).
    CommandObjInstance* parse(const std::string& text) override;
    OnRSystem* runtime;
};

class SplashDamageCOI : public CommandObjInstance {
public:
    SplashDamageCOI(OnRSystem* runtime, const Ozra::float3& centre, float radius, float impulse, float damage)
        : runtime(runtime), centre(centre), radius(radius), impulse(impulse), damage(damage)
    {
    }
    // No source object; shooter and accuracy id -1.
    void execute() override;
    OnRSystem* runtime;
    Ozra::float3 centre;
    float radius, impulse, damage;
};

// SEND_MAP_MESSAGE(message): to every object of the runtime's list that has a script, in order.
class SendMapMessageCO : public CommandObj {
public:
    explicit SendMapMessageCO(OnRSystem* runtime) : runtime(runtime) {}
    CommandObjInstance* parse(const std::string& text) override;
    OnRSystem* runtime;
};

class SendMapMessageCOI : public CommandObjInstance {
public:
    SendMapMessageCOI(OnRSystem* runtime, std::string message) : runtime(runtime), message(std::move(message)) {}
    void execute() override;
    OnRSystem* runtime;
    std::string message;
};

// LOD_MESSAGE(object, message[, delay]): to the scene object of exactly that name, found when the
// line runs; with a delay the runtime delivers it later.
class SendLODMessageCO : public CommandObj {
public:
    explicit SendLODMessageCO(OnRSystem* runtime) : runtime(runtime) {}
    CommandObjInstance* parse(const std::string& text) override;
    OnRSystem* runtime;
};

class SendLODMessageCOI : public CommandObjInstance {
public:
    SendLODMessageCOI(OnRSystem* runtime, std::string object, std::string message, float delay)
        : runtime(runtime), object(std::move(object)), message(std::move(message)), delay(delay)
    {
    }
    void execute() override;
    OnRSystem* runtime;
    std::string object;
    std::string message;
    float delay;
};
