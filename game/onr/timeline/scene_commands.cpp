/*
 * Turns the text of a script line into an object that acts on the camera, the scene or the sound
 * when the line runs. Each parse demands an exact argument count and answers null otherwise, so a
 * malformed line yields no instance. What is resolved at parse differs: the camera node, the sound
 * manager of the compressor and the scene of the omni planes are pointers taken then, while the
 * reaction object and the reverb presets are looked up at each run.
 */
#include "game/onr/timeline/scene_commands.h"

#include <algorithm>

#include "engine/core/files/text_reader.h"
#include "engine/renderscene/object_loader.h"
#include "engine/sound/sound_effects.h"
#include "engine/sound/sound_manager.h"
#include "game/onr/camera/onr_camera.h"
#include "game/onr/onr_object.h"
#include "game/onr/onr_system.h"
#include "game/onr/reverb_presets.h"
#include "game/scene/my_gameplay_scene.h"
#include "game/scene/objects/object_messages.h"

CommandObjInstance* ChangeCamCO::parse(const std::string& text)
{
    const std::vector<std::string> args = splitCommandArgs(text);
    if (args.size() != 1) return nullptr;
    for (OnRObjectInstance* object : objects) {
        const int index = object->findNodeIndex(args[0]);
        if (index < 0) continue;
        const ExtendedObjNode node = object->getNode(index);
        // A node of that name that is not a camera does not end the search; the next object is
        // tried, so object order decides between several cameras of one name.
        if (node.node && node.node->node->kind() == Ozra::RenderScene::ObjectLoader::Node::kCamera)
            return new ChangeCamCOI(runtime, node);
    }
    return nullptr;
}

void ChangeCamCO::objectRemoved(const void* object)
{
    // Compares addresses only, so the dying object is not touched; a later parse must not find it
    // here and call into it.
    std::erase_if(objects, [&](const OnRObjectInstance* o) { return static_cast<const void*>(o) == object; });
}

void ChangeCamCOI::objectRemoved(const void* object)
{
    if (static_cast<const void*>(node.instance) == object) node = {};
}

void ChangeCamCOI::execute()
{
    if (!node.instance) return;
    const auto& objects = runtime->objects;
    // The stored pointer is used only after it is found in the runtime's current list, and the
    // search itself does not dereference it.
    if (std::find(objects.begin(), objects.end(), node.instance) == objects.end()) return;
    runtime->camera->changeCamera(node);
}

CommandObjInstance* SendMsgReactionObjCO::parse(const std::string& text)
{
    const std::vector<std::string> args = splitCommandArgs(text);
    if (args.size() != 1) return nullptr;
    return new SendMsgReactionObjCOI(runtime, args[0]);
}

void SendMsgReactionObjCOI::execute()
{
    if (ScriptedObjInstance* reaction = runtime->getReactionObject()) sendObjectMessage(reaction, message, {}, -1);
}

CommandObjInstance* ScenePropsCO::parse(const std::string& text)
{
    const std::vector<std::string> args = splitCommandArgs(text);
    if (args.size() != 2) return nullptr;
    std::string file = args[0];
    if (file.find(".scnprop") != std::string::npos) file.erase(file.size() - 8);
    return new ScenePropsCOI(runtime, file, parseNumber(args[1]));
}

void ScenePropsCOI::execute() { runtime->changeSceneProps(file, time); }

CommandObjInstance* SetCompressorCO::parse(const std::string& text)
{
    const std::vector<std::string> args = splitCommandArgs(text);
    if (args.size() != 5) return nullptr;
    float values[5];
    for (int i = 0; i < 5; ++i) values[i] = parseNumber(args[size_t(i)]);
    return new SetCompressorCOI(runtime->soundManager(), values, runtime);
}

// Copies the five numbers, since the array parse passes in is a local of that call.
SetCompressorCOI::SetCompressorCOI(Ozra::SoundManager* sounds, const float (&v)[5], OnRSystem* runtime)
    : sounds(sounds), values{v[0], v[1], v[2], v[3], v[4]}, runtime(runtime)
{
}

void SetCompressorCOI::execute()
{
    // The first value goes to the scene as well as to the compressor, and reaches the scene even
    // without a sound manager.
    if (runtime->scene) runtime->scene->compressorReferenceLevel = values[0];
    if (Ozra::AudioCompressor* compressor = sounds ? sounds->innerCompressor() : nullptr)
        compressor->setParameters(values[0], values[1], values[2], values[3], values[4], false);
}

CommandObjInstance* OmniLightCO::parse(const std::string& text)
{
    const std::vector<std::string> args = splitCommandArgs(text);
    if (args.size() != 1) return nullptr;
    // The scene is the one set while the script loads; a line parsed when there is none stays
    // without effect.
    return new OmniLightCOI(runtime->scene, far, parseNumber(args[0]));
}

void OmniLightCOI::execute()
{
    if (!scene) return;
    if (far)
        scene->setOmniFarPlane(value);
    else
        scene->setOmniNearPlane(value);
}

CommandObjInstance* ChangeReverbSettingsCO::parse(const std::string& text)
{
    const std::vector<std::string> args = splitCommandArgs(text);
    if (args.size() != 1) return nullptr;
    return new ChangeReverbSettingsCOI(runtime, args[0]);
}

void ChangeReverbSettingsCOI::execute()
{
    std::vector<std::string> lines;
    if (!Ozra::readTextLines(lines, kPath)) return;
    Ozra::SoundManager* sounds = runtime->soundManager();
    // Matching lines are applied in turn, so with several of one name the last one's settings
    // remain.
    for (const ReverbPreset& p : findReverbPresets(lines, preset, kPath)) {
        if (sounds && sounds->reverb()) sounds->reverb()->setParameters(p.parameters);
        // The send is a percentage of the effects volume at this moment: sendPercent 50 with a
        // volume of 0.8 gives 50 * 0.8 / 100 = 0.4.
        if (sounds)
            sounds->setGroupVolume(runtime->levelSoundGroup(), runtime->effectsVolume,
                                   p.sendPercent * runtime->effectsVolume / 100.0f);
    }
}
