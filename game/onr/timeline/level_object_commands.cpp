/*
 * Turns LS script lines that act on the level's layers and objects into commands and runs them
 * when their time comes. Each parser checks the number of arguments while the script loads and
 * returns null to refuse the line. Layer indices of models and the splash centre are looked up at
 * load and kept in the instance, while scene layers and message targets are resolved in execute.
 * Objects can die between the two moments, so the model layer commands check theirs against the
 * runtime's list before use.
 */
#include "game/onr/timeline/level_object_commands.h"

#include <algorithm>
#include <cstdio>

#include "engine/core/files/string_utils.h"
#include "engine/core/scripting/print_tags.h"
#include "game/onr/onr_object.h"
#include "game/onr/onr_system.h"
#include "game/scene/my_gameplay_scene.h"
#include "game/scene/objects/object_messages.h"

CommandObjInstance* LayersOnOffCO::parse(const std::string& text)
{
    const std::vector<std::string> args = splitCommandArgs(text);
    if (args.size() != 1) return nullptr;
    const std::string wanted = Ozra::toLower(args[0]);
    std::vector<int> layers;
    bool any = false;
    const auto& live = runtime->objects;
    for (OnRObjectInstance* object : objects) {
        // -1 keeps the place of an object without the layer, so that layers[i] still belongs to
        // objects[i].
        int found = -1;
        // An object that has left the runtime since the commands were made has no layers.
        const bool alive = std::find(live.begin(), live.end(), object) != live.end();
        const ExtendedObj* type = alive ? object->getExtendedType() : nullptr;
        for (int i = 0; type && i < type->getLayerCount(); ++i)
            if (Ozra::toLower(type->getLayerName(i)) == wanted) {
                found = i;
                break;
            }
        layers.push_back(found);
        any = any || found >= 0;
    }
    if (!any) return nullptr;
    auto* made = new LayersOnOffCOI;
    made->runtime = runtime;
    made->objects = objects;
    made->layers = std::move(layers);
    made->on = on;
    made->text = text;
    return made;
}

// Keeps lines parsed after the object's death from copying its pointer into their instances.
void LayersOnOffCO::objectRemoved(const void* object)
{
    std::erase_if(objects, [&](const OnRObjectInstance* o) { return static_cast<const void*>(o) == object; });
}

void LayersOnOffCOI::objectRemoved(const void* object)
{
    // Walking from the back, an erase shifts only entries already visited, so none is skipped.
    // Both vectors shrink together to stay parallel.
    for (size_t i = objects.size(); i-- > 0;)
        if (static_cast<const void*>(objects[i]) == object) {
            objects.erase(objects.begin() + std::ptrdiff_t(i));
            if (i < layers.size()) layers.erase(layers.begin() + std::ptrdiff_t(i));
        }
}

void LayersOnOffCOI::execute()
{
    if (Ozra::isPrintfTagEnabled("default")) {
        std::printf("%s\n", text.c_str());
        std::fflush(stdout);
    }
    const auto& live = runtime->objects;
    for (size_t i = 0; i < objects.size() && i < layers.size(); ++i) {
        if (layers[i] < 0) continue;
        OnRObjectInstance* object = objects[i];
        if (std::find(live.begin(), live.end(), object) == live.end()) continue;
        std::string mask = object->getLayerMask();
        // The mask has one character per layer: with "111" and index 1, switching off gives "101".
        // An index past the mask's end leaves the object alone.
        if (size_t(layers[i]) >= mask.size()) continue;
        mask[size_t(layers[i])] = on ? '1' : '0';
        object->setLayerMask(mask);
    }
}

CommandObjInstance* SceneLayersOnOffCO::parse(const std::string& text)
{
    const std::vector<std::string> args = splitCommandArgs(text);
    if (args.size() != 2) return nullptr;
    return new SceneLayersOnOffCOI(runtime->scene, Ozra::toLower(args[0]), parseBool(args[1]));
}

void SceneLayersOnOffCOI::execute()
{
    if (!scene) return;
    const int32_t index = scene->findSceneLayer(layer);
    if (index < 0) return;
    scene->setSceneLayerEnabled(index, visible);
}

CommandObjInstance* SplashDamageCO::parse(const std::string& text)
{
    const std::vector<std::string> args = splitCommandArgs(text);
    if (args.size() != 4) return nullptr;
    OnRObjectInstance* object = nullptr;
    ExtendedObjNode node;
    if (!runtime->findNodesByName(args[0], object, node)) return nullptr;
    return new SplashDamageCOI(runtime, node.getMatrix().translation(), parseNumber(args[1]), parseNumber(args[2]),
                               parseNumber(args[3]));
}

void SplashDamageCOI::execute() { runtime->splashDamage(centre, radius, impulse, damage, nullptr, -1, -1); }

CommandObjInstance* SendMapMessageCO::parse(const std::string& text)
{
    const std::vector<std::string> args = splitCommandArgs(text);
    if (args.size() != 1) return nullptr;
    return new SendMapMessageCOI(runtime, args[0]);
}

void SendMapMessageCOI::execute()
{
    // By index: a script answering the message may change the list.
    const auto& objects = runtime->objects;
    // The size is asked anew each turn, so an object appended during the loop gets the message
    // too.
    for (size_t i = 0; i < objects.size(); ++i)
        if (objects[i]->ai) sendObjectMessage(objects[i], message, {}, -1);
}

CommandObjInstance* SendLODMessageCO::parse(const std::string& text)
{
    const std::vector<std::string> args = splitCommandArgs(text);
    if (args.size() < 2 || args.size() > 3) return nullptr;
    // A missing third argument gives delay 0, which execute takes as "deliver at once"; so does
    // text without a leading number, which parseNumber reads as 0.
    return new SendLODMessageCOI(runtime, args[0], args[1], args.size() == 3 ? parseNumber(args[2]) : 0.0f);
}

void SendLODMessageCOI::execute()
{
    ScriptedObjInstance* target = runtime->findSceneObject(object);
    // The name is resolved before the delay is looked at, so an object absent now drops even a
    // delayed message.
    if (!target) return;
    if (delay != 0)
        runtime->queueMessage(delay, target, message, -1);
    else
        sendObjectMessage(target, message, {}, -1);
}
