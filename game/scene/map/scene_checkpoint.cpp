// The scene's share of a checkpoint: what the scene, its constructs, its map objects, emitters,
// map lights and scene-property slots write into the store, and how a restore or a level start
// puts each of them back.
#include <algorithm>
#include <bit>

#include "engine/core/scripting/script_runner.h"
#include "engine/core/scripting/state_store.h"
#include "game/scene/map/map_file.h"
#include "game/scene/my_gameplay_scene.h"

namespace {

// The bit pattern is stored as an integer, so the value comes back without rounding: 1.0f goes in
// as 1065353216.
void putFloat(StateStore& store, uintptr_t key, float value) { store.putInt(key, std::bit_cast<int32_t>(value)); }

}  // namespace

// Values go in under the address of the object they belong to, and restoreFromStore reads them
// back by position. A value added, dropped or moved here must shift the same offsets there. The
// scene, the constructs and the map objects are pushed in the order in which the restore asks for
// them with nextObject.
void MyGameplayScene::saveCheckpoint(StateStore& store)
{
    const uintptr_t scene = uintptr_t(this);
    SceneMap& m = *map_;
    // Room for the scene's entries and values at once.
    store.reserve(m.constructs.size() + m.mapObjects.size() + 2,
                  64 + 16 * emitters.size() + 8 * (lights_.pointLights.size() + lights_.spotLights.size()) +
                      24 * m.mapObjects.size());
    store.link(scene);
    store.pushObject(this, "SpawnPoint");
    store.putInt(scene, int32_t(m.constructs.size()));

    for (const auto& c : m.constructs) {
        const uintptr_t key = uintptr_t(c.get());
        store.link(key);
        store.pushObject(c.get(), "HF3mapConstruct");
        // Lets the restore stop at the shorter of the saved and the current instance list.
        store.putInt(key, int32_t(c->instances.size()));
        for (PhysicalObjInstance* instance : c->instances) instance->save(store);
    }

    store.putInt(scene, fade_.targetSet);
    store.putInt(scene, fade_.currentSet);
    putFloat(store, scene, fade_.blendProgress);
    putFloat(store, scene, fade_.blendElapsed);
    putFloat(store, scene, fade_.blendDuration);
    putFloat(store, scene, fade_.blendRate);
    store.putBool(scene, fade_.blending ? 1 : 0);
    store.putInt(scene, int32_t(emitters.size()));
    for (YourParticleEmitter* emitter : emitters) {
        // The emitter's whole address: the list moves entries on removal, so no index would do.
        store.putInt64(scene, int64_t(uintptr_t(emitter)));
        store.putBool(scene, emitter->emitter.isPlaying() ? 1 : 0);
    }
    lights_.saveSwitches(store, scene);
    store.putInt(scene, int32_t(m.mapObjects.size()));

    for (const auto& object : m.mapObjects) {
        PhysicalObjInstance* instance = object->instance;
        const uintptr_t key = uintptr_t(instance);
        store.link(key);
        store.pushObject(instance, "ScriptedObjInstance");
        store.putBool(key, object->enabled ? 1 : 0);
        // A zero here ends the entry of an object without an instance: no mask and no script flag
        // follow it.
        store.putBool(key, instance ? 1 : 0);
        if (!instance) continue;
        store.putText(key, object->savedLayerMask);
        const bool scripted = m.instanceHasScript(instance);
        store.putBool(key, scripted ? 1 : 0);
        // An instance without Lua state of its own writes nothing more; the restore makes the same
        // savesScriptState test before it reads.
        if (scripted && m.savesScriptState(instance)) instance->save(store);
    }

    propsManager_->save(store);
}

// Live particles are not part of the store, so both ways start by clearing them. Without a store
// the scene goes back to its state at level start.
void MyGameplayScene::restoreCheckpoint(const std::string& scenePropsPath, StateStore* store)
{
    particles.clearAllParticles();
    if (store)
        restoreFromStore(*store);
    else
        restoreLevelStart(scenePropsPath);
}

void MyGameplayScene::restoreFromStore(StateStore& store)
{
    SceneMap& m = *map_;
    timeSinceDraw = 0.0f;
    const uintptr_t scene = store.nextObject();
    // The key is the address the scene had when it was saved; the link ties it to the scene that
    // is restored now.
    if (!store.isLinked(scene)) store.setLink(scene, uintptr_t(this));
    if (!store.hasEntry(scene)) return;

    const int start = store.getCursor(scene);
    const int constructCount = store.readInt(scene, start);
    store.setCursor(scene, start + 1);
    // Constructs are matched by their place in the list, so the map must have been built in the
    // same order as at the save.
    for (int i = 0; i < constructCount && size_t(i) < m.constructs.size(); ++i) {
        HF3mapConstruct& c = *m.constructs[size_t(i)];
        const uintptr_t key = store.nextObject();
        store.setLink(key, uintptr_t(&c));
        const int cursor = store.getCursor(key);
        const size_t saved = size_t(std::max(store.readInt(key, cursor), 0));
        for (size_t k = 0; k < saved && k < c.instances.size(); ++k) c.instances[k]->restore(store, 0);
        store.setCursor(key, cursor + 1);
    }

    // From h on, targetSet, currentSet, four floats, the blending flag and the emitter count take
    // 8 values, then each emitter takes two. Emitter 1 thus has its address at h + 10 and its
    // playing flag at h + 11.
    const int h = store.getCursor(scene);
    fade_.targetSet = store.readInt(scene, h);
    fade_.currentSet = store.readInt(scene, h + 1);
    fade_.blendProgress = store.readFloat(scene, h + 2);
    fade_.blendElapsed = store.readFloat(scene, h + 3);
    fade_.blendDuration = store.readFloat(scene, h + 4);
    fade_.blendRate = store.readFloat(scene, h + 5);
    fade_.blending = store.readBool(scene, h + 6) != 0;
    // A negative count is taken as 0, which keeps the offset of the light switches from moving
    // back into the fade values.
    const int emitterCount = std::max(store.readInt(scene, h + 7), 0);

    // Emitters saved then are set going or stopped as they were; those made since go. The
    // current ones are looked up by address in a sorted copy (addresses in the list are unique).
    std::vector<std::pair<uintptr_t, size_t>> byAddress(emitters.size());
    for (size_t i = 0; i < emitters.size(); ++i) byAddress[i] = {uintptr_t(emitters[i]), i};
    std::sort(byAddress.begin(), byAddress.end());
    std::vector<uint8_t> marked(emitters.size(), 0);
    for (int e = 0; e < emitterCount; ++e) {
        const uintptr_t identity = uintptr_t(store.readInt64(scene, h + 8 + 2 * e));
        const bool playing = store.readBool(scene, h + 9 + 2 * e) != 0;
        // Index 0 is the lowest second member, so the search lands on the address itself if it is
        // present, and otherwise on the next higher one or the end. An emitter gone since the save
        // is passed over, not made again.
        const auto found = std::lower_bound(byAddress.begin(), byAddress.end(), std::make_pair(identity, size_t(0)));
        if (found == byAddress.end() || found->first != identity) continue;
        YourParticleEmitter* emitter = emitters[found->second];
        if (playing)
            emitter->emitter.startEmitting(false);
        else
            emitter->emitter.stopEmitting();
        marked[found->second] = 1;
    }
    // Collected before the first removal, because removeEmitter moves entries while marked goes by
    // the places they had until then.
    std::vector<YourParticleEmitter*> unmarked;
    for (size_t i = 0; i < emitters.size(); ++i)
        if (!marked[i]) unmarked.push_back(emitters[i]);
    for (YourParticleEmitter* emitter : unmarked) removeEmitter(emitter);

    // With 3 saved emitters the switches start at h + 14. The result is the position just after
    // them, where the map-object count stands.
    const int afterLights = lights_.restoreSwitches(store, scene, h + 8 + 2 * emitterCount);
    const int objectCount = store.readInt(scene, afterLights);
    for (int i = 0; i < objectCount && size_t(i) < m.mapObjects.size(); ++i) {
        MapObject& object = *m.mapObjects[size_t(i)];
        const uintptr_t key = store.nextObject();
        const int c = store.getCursor(key);
        const bool enabled = store.readBool(key, c) != 0;
        if (!store.readBool(key, c + 1)) continue;
        const std::string mask = store.getText(key, c + 2);
        // An instance whose script carries Lua state is made anew before it reads that state.
        if (!object.instance || m.savesScriptState(object.instance)) m.remakeInstance(object);
        if (store.readBool(key, c + 3)) {
            // The two flags, the mask and the script flag are the four values read so far; the
            // instance's own values start after them.
            store.setCursor(key, c + 4);
            if (m.savesScriptState(object.instance)) object.instance->restore(store, key);
        }
        if (!store.isLinked(key)) store.setLink(key, uintptr_t(object.instance));
        // An empty mask was saved by an object never disabled before the save: one disabled since
        // is first enabled with the mask it kept, or it would take its all-'0' mask as its own.
        if (mask.empty() && !object.enabled) object.setEnabled(true, false);
        // Set before the switch below, which works with savedLayerMask when it turns the node
        // layers back on.
        object.savedLayerMask = mask;
        object.setEnabled(enabled, false);
    }

    propsManager_->restore(&store);
    Ozra::clearLuaStack();
}

// With nothing saved to read, the start state is made again from the map's records. Unscripted map
// objects keep their instances and get their flags and masks reset, while scripted ones and the
// instances of constructs are replaced.
void MyGameplayScene::restoreLevelStart(const std::string& scenePropsPath)
{
    SceneMap& m = *map_;
    Ozra::clearLuaStack();
    timeSinceDraw = 0.0f;
    particleTime = 0.0f;
    propsManager_->restore(nullptr);
    // A blend under way is broken off first, so that its target no longer counts when the set at
    // scenePropsPath is put in place.
    if (fade_.blending) {
        currentProps->effects.clear();
        currentProps->effectIndex.clear();
        fade_.targetSet = -1;
        fade_.blendProgress = 0.0f;
        setSceneProps(scenePropsPath);
    }

    for (const auto& object : m.mapObjects) {
        object->enabled = true;
        PhysicalObjInstance* instance = object->instance;
        // As many ones as the mask has places, so every layer shows again: "0010" becomes "1111".
        object->savedLayerMask = instance ? std::string(instance->getLayerMask().size(), '1') : std::string();
        if (instance) {
            instance->layerMaskLocked = false;
            instance->setLayerMask(object->savedLayerMask);
        }
        // A new instance takes its script back to map load; an object that has lost its instance
        // gets one here too.
        if (!instance || m.instanceHasScript(instance)) m.remakeInstance(*object);
    }

    for (const auto& c : m.constructs) {
        // removeInstances also takes the instances out of a list of the caller's; there is no such
        // list here, so it gets an empty one.
        std::vector<PhysicalObjInstance*> none;
        c->removeInstances(none);
        c->loadDefinition(c->fileName, c->setName);
        m.makeConstructInstances(*c, false);
    }

    while (!emitters.empty()) removeEmitter(emitters.back());

    // The handles are needed to reach the voices, so the stopping comes before the list is
    // cleared. A voice that has already ended gives null and is passed over.
    for (const TimedSound& t : timedSounds)
        if (Ozra::SoundVoice* voice = soundManager ? soundManager->voice(t.handle) : nullptr) voice->stop();
    timedSounds.clear();

    lights_.switchAllOn();
}
