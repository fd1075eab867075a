/*
 * Plays a shared type's animations on one placed object and keeps everything attached to it in
 * step. Time runs in frames: an animation is chosen, then stepped, and each step first advances
 * running emitters, sounds and fades, then fires the events its interval covers, then, on a
 * frame's last step, sets the pose. Events switch layers, start emitters, start or change sounds
 * and set the movement speed. Sounds and fades remember their event by its address inside the
 * type, so the type's animation lists must stay put while an instance uses them. Two masks over
 * logical layers combine into the mask the model gets, and checkpoints read values back in the
 * order they were written.
 */
#include "game/scene/objects/extended_obj_instance.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/core/loop/module.h"
#include "engine/core/scripting/state_store.h"
#include "engine/core/startup/application.h"
#include "engine/core/startup/startup_config.h"
#include "engine/renderscene/mesh.h"
#include "platform/os/os.h"

using Ozra::float3;
using Ozra::float3x4;
using Ozra::SoundHandle;
using Ozra::SoundVoice;
using Ozra::RenderScene::ObjectLoader;
using NodeI = Ozra::RenderScene::ObjectLoader::NodeI;

namespace {

// Applies b first, then a, so callers pass the outer placement on the left: the object's
// transform, then the node's matrix.
float3x4 times(const float3x4& a, const float3x4& b)
{
    float3x4 out;
    float3x4::multiply(out, a, b);
    return out;
}

bool noIngameSounds() { return Ozra::startupConfig().noIngameSounds.value_or(false); }

// The store takes integers, so a float travels as its bit pattern and comes back exactly: 1.0 is
// kept as 0x3F800000. Copying the bytes avoids the undefined behaviour of reading a float through
// an integer pointer.
int32_t floatBits(float f)
{
    int32_t bits;
    std::memcpy(&bits, &f, sizeof bits);
    return bits;
}

// Brings a node's object-space matrix to the time when it differs.
void refreshAt(NodeI* node, float time)
{
    // The matrix belongs to the time recorded in the node, so a second request for the same time
    // costs one comparison.
    if (node->time == time) return;
    node->time = time;
    node->updateWorldTransform();
}

}  // namespace

// Brings a time past the end back into the animation. With a length of 30, 75 gives 15, but 60
// gives 30 and not 0, so an exact multiple means the end. A time that is infinite or not a number
// becomes 0; negative times and times with a length of 0 pass through unchanged.
float wrapAnimationFrames(float frames, float len)
{
    if (!std::isfinite(frames)) return 0.0f;
    if (len > 0.0f && frames > len) {
        const float rest = std::fmod(frames, len);
        return rest == 0.0f ? len : rest;
    }
    return frames;
}

// ------------------------------------------------------------------ construction

ExtendedObjInstance::ExtendedObjInstance(ExtendedObjScene* scene, ExtendedObj* type, const float3x4& transform,
                                         const std::vector<ExternalCleaner*>& deathListeners,
                                         const std::string& layerSelection)
    : PhysicalObjInstance(type, scene->physicsScene(), transform, deathListeners, layerSelection),
      scene(scene),
      type(type)
{
    // Each mask holds one character per logical layer, '1' for shown. Events write one and callers
    // the other, and a layer needs a '1' in both, so everything starts out visible.
    eventLayerMask.assign(size_t(type->getLayerCount()), '1');
    layerMask = eventLayerMask;
    applyLod(1.0f);

    for (NodeI* node : render->instances) {
        if (!node) continue;
        auto found = type->flares.find(node->node);
        if (found == type->flares.end() || !found->second) continue;
        ObjectFlare* flare = scene->createFlare(found->second);
        if (!flare) continue;
        flares.push_back({node, flare});
        // The node's matrix has to be brought to frame 0 before it is read for the flare's first
        // placement.
        refreshAt(node, 0.0f);
        flare->setTransform(times(getTransform(), node->world));
        // White stands unless the node is a light, whose own colour is then sampled at time 0.
        Ozra::float4 colour = {1, 1, 1, 1};
        if (node->node->kind() == ObjectLoader::Node::kLight) {
            const float3 c = static_cast<const ObjectLoader::Light*>(node->node)->colorAt(0.0f);
            colour = {c.x, c.y, c.z, 1.0f};
        }
        flare->setColour(colour);
    }
}

// Emitters are constructed with a pointer to this instance, so they are handed to the scene for
// removal before it goes. The flares are owned here and deleted directly.
ExtendedObjInstance::~ExtendedObjInstance()
{
    removeEmitters();
    for (Flare& f : flares) delete f.flare;
    flares.clear();
}

void ExtendedObjInstance::removeEmitters()
{
    for (ExObjEmitter* e : emitters) scene->removeEmitter(e);
    emitters.clear();
}

// Null for an index outside the type's list, which callers take as nothing to play.
const ExtendedObjAnimation* ExtendedObjInstance::current() const
{
    if (animation < 0 || animation >= type->getAnimationCount()) return nullptr;
    return &type->animations[size_t(animation)];
}

// ------------------------------------------------------------------ playback

void ExtendedObjInstance::setAnimation(int index)
{
    // Selects and rewinds only: no event fires and the pose stays until the next update or seek.
    // The index is stored unchecked, because current() treats one out of range as no animation.
    animation = index;
    playTime = 0.0f;
}

// Play time counts from the start of the animation's range: in a range from 100 to 160, time 15
// shows frame 115, while a static animation holds frame 100.
void ExtendedObjInstance::showFrame(const ExtendedObjAnimation& a, float time)
{
    float frame;
    if (a.end > a.start)
        frame = a.isStatic ? a.start : a.start + time;
    else
        frame = a.isStatic ? a.end : a.end - time;
    PhysicalObjInstance::setAnimationTime(frame);
    // Flares are separate objects that the pose does not move, so they are placed for the same
    // frame here.
    placeFlares(frame);
}

void ExtendedObjInstance::setAnimationTime(float frames)
{
    // A seek fires no events. Clearing the speed first means the object has none if no speed event
    // precedes the new time; the distance already travelled is left alone.
    speed = {0, 0, 0};
    const ExtendedObjAnimation* a = current();
    if (!a) return;
    frames = wrapAnimationFrames(frames, std::fabs(a->end - a->start));
    playTime = frames;

    // The speed in force: the last speed event up to this time (read in hundredths here).
    const float hundredths = frames / type->frameRate * 100.0f;
    for (const AnimationEvent& e : a->events) {
        // Stopping at the first later event finds the right speed only if the events are in
        // ascending time.
        if (float(e.time) > hundredths) break;
        if (e.kind == AnimationEvent::kSpeed) speed.x = e.speed;
    }

    showFrame(*a, frames);
    if (stopEmittersOnSeek) removeEmitters();
}

// Advances by dt frames and returns true when there is nothing left to play. After the end, or
// with a negative dt, it returns before touching emitters, sounds or fades, so those advance only
// while the animation runs. It does not loop: the caller has to rewind.
bool ExtendedObjInstance::updateAnimation(float dt)
{
    const ExtendedObjAnimation* a = current();
    if (!a) return true;
    const float len = std::fabs(a->end - a->start);
    if (playTime >= len) return true;
    if (dt < 0.0f) return false;
    const float frameRate = type->frameRate;

    // Emitters this instance drives; those the scene no longer holds alive are dropped.
    for (size_t i = emitters.size(); i-- > 0;) {
        if (scene->isEmitterAlive(emitters[i]))
            emitters[i]->update(true);
        else
            emitters.erase(emitters.begin() + std::ptrdiff_t(i));
    }

    Ozra::SoundManager* sounds = nodeSounds.empty() ? nullptr : scene->getSoundManager();
    for (size_t i = 0; i < nodeSounds.size();) {
        SoundVoice* v = sounds ? sounds->voice(nodeSounds[i].handle) : nullptr;
        if (!v) {
            // The last entry fills the gap and i stays, so the moved entry is examined next.
            // Without a sound manager every entry is dropped this way.
            nodeSounds[i] = nodeSounds.back();
            nodeSounds.pop_back();
            continue;
        }
        const AnimationEvent& e = *nodeSounds[i].event;
        // A 3D sound follows its node, or the whole object when the event names none.
        if (!e.is2D) v->position = times(emitterPlacement(e.node), e.localTransform).translation();
        // Swings the volume along a sine whose period is in seconds. At 30 frames a second with a
        // period of 2, frame 15 is a quarter of the way and gives volumeMax, frame 45 gives
        // volumeMin, and frame 0 the middle. Equal limits switch it off.
        if (e.period > 0.0f && e.volumeMin < e.volumeMax) {
            const float p = (dt + playTime) / frameRate / e.period;
            const float f = p - std::floor(p);
            v->volume = e.volumeMin + (e.volumeMax - e.volumeMin) * (std::sin(2.0f * float(M_PI) * f) + 1.0f) * 0.5f;
        }
        ++i;
    }

    // Runs after the swing above, so a fade in progress decides the volume for this step.
    for (size_t i = 0; i < fades.size();) {
        SoundFade& f = fades[i];
        // Fades count seconds, hence dt over the frame rate. Going from 1 to 0.2 over 2 seconds,
        // the volume after 1 second is 0.6. The target volume is set in full first; the next call
        // finds the fade complete, stops the sound if asked and removes the entry.
        if (f.elapsed < f.duration) {
            f.elapsed = std::min(f.elapsed + dt / frameRate, f.duration);
            setSoundVolume(f.target, f.from + (f.to - f.from) * f.elapsed / f.duration);
            ++i;
            continue;
        }
        if (f.stopAtEnd) stopSounds(f.target);
        fades[i] = fades.back();
        fades.pop_back();
    }

    const bool end = dt + playTime >= len;
    // Each step takes events from its start up to, but not including, its end, so one on a
    // boundary fires once. With steps of 10 over 30 frames, an event at 10 fires in the second
    // step; one at 30 fires in the last, which includes its end. The start is left out when
    // fireStartEvents has already fired time 0.
    bool includeFrom = true;
    if (startEventsFired && playTime == 0.0f) {
        startEventsFired = false;
        includeFrom = false;
    }
    if (end) {
        fireEvents(animation, playTime, len, includeFrom, true);
        // Clamped to the length, so any part of dt beyond the end is dropped.
        playTime = len;
    } else {
        fireEvents(animation, playTime, playTime + dt, includeFrom, false);
        playTime += dt;
    }

    // The pose is placed once per drawn frame.
    if (Ozra::isLastStep()) showFrame(*a, playTime);
    return end;
}

// Fires the events at time 0 ahead of the first update, using an interval that is just that point.
// The flag makes the next update from time 0 skip them, so they do not fire twice.
void ExtendedObjInstance::fireStartEvents()
{
    fireEvents(animation, 0.0f, 0.0f, true, true);
    startEventsFired = true;
}

// Fires the events of one animation between two times in frames and adds the distance moved
// meanwhile. Event times are milliseconds: 500 at 30 frames a second is frame 15. The events
// belong to the type, so what firing writes into them, such as the last sound chosen, is shared by
// all its instances.
void ExtendedObjInstance::fireEvents(int index, float from, float to, bool includeFrom, bool includeTo)
{
    if (index < 0 || index >= type->getAnimationCount()) return;
    ExtendedObjAnimation& a = type->animations[size_t(index)];
    const float frameRate = type->frameRate;
    bool speedFired = false;
    // Firing adds no event, so the count holds through the walk.
    const size_t count = a.events.size();
    const AnimationEvent* events = a.events.data();
    // The inner scan advances the same n, so it resumes after the event just handled. It accepts
    // both ends of the interval; the test further down decides whether an event exactly on an end
    // counts.
    for (size_t n = 0;; ++n) {
        // Most events lie outside the interval: a scan without calls passes over them.
        float t = 0.0f;
        for (; n < count; ++n) {
            t = float(events[n].time) * 0.001f * frameRate;
            if (!(t < from || t > to)) break;
        }
        if (n == count) break;
        AnimationEvent& e = a.events[n];
        if (!e.enabled) continue;
        if (!((from < t || (includeFrom && t == from)) && (t < to || (includeTo && t == to)))) continue;
        ++eventsFired;
        switch (e.kind) {
        case AnimationEvent::kLayer:
            // The event replaces the whole event mask: layers it does not list stay hidden until
            // another layer event or resetLayerMask.
            std::fill(eventLayerMask.begin(), eventLayerMask.end(), '0');
            for (int32_t l : e.layers)
                if (l >= 0 && size_t(l) < eventLayerMask.size()) eventLayerMask[size_t(l)] = '1';
            applyMasks();
            break;
        case AnimationEvent::kParticle: {
            if (!nodeShown(e.node) || e.particleName == "NULL") break;
            // A jump longer than the emission starts nothing.
            if (e.duration != 0 && int64_t(std::fabs(to - from) / frameRate * 1000.0f) > e.duration) break;
            auto* emitter = new ExObjEmitter(this, scene, index, int32_t(n), &type->animations);
            // Marked as driven by its owner because updateAnimation calls its update. The list
            // keeps a bare pointer, which goes when the scene reports the emitter no longer alive
            // or removeEmitters hands it back.
            emitter->drivenByOwner = true;
            emitters.push_back(emitter);
            break;
        }
        case AnimationEvent::kSound:
            if (nodeShown(e.node)) playSoundEvent(e);
            break;
        case AnimationEvent::kSpeed:
            // The interval splits at the event: the old speed covers the part before, the new one
            // the part after. From frame 10 to 20 at 10 frames a second, with an event at 14
            // raising x from 0 to 5, the distance grows by 0.6 seconds times 5, which is 3. Only x
            // changes.
            distance = distance + speed * ((t - from) / frameRate);
            speed.x = e.speed;
            distance = distance + speed * ((to - t) / frameRate);
            speedFired = true;
            break;
        case AnimationEvent::kSoundChange:
            // The inner break leaves this loop, so just the first event of that name is the
            // target, searched within the same animation.
            for (AnimationEvent& target : a.events)
                if (target.name == e.targetName) {
                    changeSounds(e, &target);
                    break;
                }
            break;
        }
    }
    // Without a speed event, the speed in force covers the whole interval.
    if (!speedFired) distance = distance + speed * ((to - from) / frameRate);
}

// ------------------------------------------------------------------ sounds

void ExtendedObjInstance::playSoundEvent(AnimationEvent& e)
{
    if (noIngameSounds()) return;
    const int n = int(e.sounds.size());
    if (n == 0) return;
    // A draw equal to the previous choice is moved on by further draws until it differs, so a list
    // of several sounds does not repeat one twice running. A single sound must skip that loop,
    // which would never end for it.
    int c = plat::os::crtRand() % n;
    if (n >= 2)
        while (c == e.lastChoice) c = (c + plat::os::crtRand()) % n;
    e.lastChoice = c;
    Ozra::SoundSample* sample = e.sounds[size_t(c)].sample;
    if (!sample) return;

    const bool loop = e.loopTime != 0.0f;
    const uint32_t flags = loop ? 1u : 0u;  // bit 0 of a play call's flags asks for a loop
    SoundHandle handle;
    Ozra::SoundManager* sounds = scene->getSoundManager();
    if (e.is2D) {
        handle = scene->playSound(sample, flags);
    } else {
        handle = scene->playSound3D(sample, e.rangeNear, e.rangeFar, float(e.priorityPercent), flags, e.curve);
        if (SoundVoice* v = sounds ? sounds->voice(handle) : nullptr) {
            // The node's world matrix is in object space, so the object's transform goes in front.
            // An event without a node, or whose node has no instance, sounds from the object
            // itself.
            NodeI* node = e.node == -1 ? nullptr : nodeById(e.node);
            const float3x4 objectSpace = node ? node->world : float3x4::identity();
            v->position = times(times(getTransform(), objectSpace), e.localTransform).translation();
        }
    }
    // Recorded even when no voice came of it; the next update drops such an entry.
    nodeSounds.push_back({handle, &e});

    if (SoundVoice* v = sounds ? sounds->voice(handle) : nullptr) {
        if (loop) scene->addTimedSound(handle, e.loopTime);
        // Draws a volume between the limits: from 0.4 to 0.8, a draw of 0 gives 0.4 and 32767
        // gives 0.8.
        const float volume = e.volumeMin + float(plat::os::crtRand()) / 32767.0f * std::fabs(e.volumeMax - e.volumeMin);
        v->volume = volume;
        e.volume = volume;
    }
}

void ExtendedObjInstance::changeSounds(const AnimationEvent& change, AnimationEvent* target)
{
    if (noIngameSounds()) return;
    if (change.fadeTime == 0.0f) {
        setSoundVolume(target, change.targetVolume);
        return;
    }
    // A target has at most one timed fade: a new change takes over the running one and restarts it
    // from the volume heard now, so there is no jump.
    auto found = std::find_if(fades.begin(), fades.end(), [&](const SoundFade& f) { return f.target == target; });
    if (found == fades.end()) {
        fades.push_back({});
        // Taken again after the insertion, which may have moved the vector's storage.
        found = fades.end() - 1;
    }
    found->target = target;
    found->from = getSoundVolume(target);
    found->to = change.targetVolume;
    found->duration = change.fadeTime;
    found->stopAtEnd = change.stopAfterFade;
    found->elapsed = 0.0f;
}

// Reaches every live voice this instance started from that event; other instances keep theirs.
void ExtendedObjInstance::setSoundVolume(const AnimationEvent* e, float volume)
{
    Ozra::SoundManager* sounds = scene->getSoundManager();
    if (!sounds) return;
    for (const NodeSound& s : nodeSounds)
        if (s.event == e)
            if (SoundVoice* v = sounds->voice(s.handle)) v->volume = volume;
}

// The volume of the first live voice of the event, or -1 when it has none.
float ExtendedObjInstance::getSoundVolume(const AnimationEvent* e)
{
    Ozra::SoundManager* sounds = scene->getSoundManager();
    if (!sounds) return -1.0f;
    for (const NodeSound& s : nodeSounds)
        if (s.event == e)
            if (SoundVoice* v = sounds->voice(s.handle)) return v->volume;
    return -1.0f;
}

// The entries stay in the list; updateAnimation removes them once the manager has no voice for
// their handles.
void ExtendedObjInstance::stopSounds(const AnimationEvent* e)
{
    Ozra::SoundManager* sounds = scene->getSoundManager();
    if (!sounds) return;
    for (const NodeSound& s : nodeSounds)
        if (s.event == e)
            if (SoundVoice* v = sounds->voice(s.handle)) v->stop();
}

// ------------------------------------------------------------------ layers

void ExtendedObjInstance::setLayerMask(const std::string& mask)
{
    // A mask of another length is accepted: applyMasks cuts it to the layer count or pads it with
    // hidden layers.
    layerMask = mask;
    applyMasks();
}

void ExtendedObjInstance::setLayerVisible(int logicalLayer, bool visible)
{
    if (logicalLayer < 0 || size_t(logicalLayer) >= layerMask.size()) return;
    const char want = visible ? '1' : '0';
    if (layerMask[size_t(logicalLayer)] == want) return;
    layerMask[size_t(logicalLayer)] = want;
    applyMasks();
}

void ExtendedObjInstance::setLayerVisibleByName(const std::string& name, bool visible)
{
    auto found = std::find(type->layerNames.begin(), type->layerNames.end(), name);
    // An unknown name changes nothing; of equal names the first counts.
    if (found != type->layerNames.end()) setLayerVisible(int(found - type->layerNames.begin()), visible);
}

// Undoes what layer events hid. The mask set by callers is kept, so layers they hid stay hidden.
void ExtendedObjInstance::resetLayerMask()
{
    eventLayerMask.assign(size_t(type->getLayerCount()), '1');
    applyMasks();
}

// Turns the two logical masks into one over model layers. A model layer shows if any visible group
// lists it: with groups {0,1} and {1,2} and masks "10" and "11", only the first group is visible,
// so three model layers get "110". Flares take the visibility of their node's layer. Anything that
// changes a logical mask has to come through here to take effect.
void ExtendedObjInstance::applyMasks()
{
    const size_t logical = size_t(type->getLayerCount());
    layerMask.resize(logical, '0');
    eventLayerMask.resize(logical, '0');
    std::string modelMask(type->layers.size(), '0');
    for (size_t g = 0; g < logical; ++g) {
        if (layerMask[g] != '1' || eventLayerMask[g] != '1') continue;
        for (int32_t l : type->layerGroups[g])
            if (l >= 0 && size_t(l) < modelMask.size()) modelMask[size_t(l)] = '1';
    }
    for (Flare& f : flares) {
        const int32_t l = f.node->node->layer;
        f.flare->setVisible(l >= 0 && size_t(l) < modelMask.size() && modelMask[size_t(l)] == '1');
    }
    PhysicalObjInstance::setLayerMask(modelMask);
}

// The first group that lists the model layer decides; a layer in no group counts as hidden.
bool ExtendedObjInstance::isModelLayerVisible(int modelLayer) const
{
    for (size_t g = 0; g < type->layerGroups.size(); ++g) {
        const std::vector<int32_t>& group = type->layerGroups[g];
        if (std::find(group.begin(), group.end(), modelLayer) == group.end()) continue;
        return g < layerMask.size() && g < eventLayerMask.size() && layerMask[g] == '1' && eventLayerMask[g] == '1';
    }
    return false;
}

// Scales the type's ranges, not the current ones, so repeated calls do not add up. Mesh instances
// hold squared distances: 10 to 50 with a multiplier of 2 becomes 20 to 100, stored as 400 and
// 10000. A negative limit, the default, means no range, and the mesh keeps what it has.
void ExtendedObjInstance::applyLod(float multiplier)
{
    if (type->lodRanges.empty()) return;
    struct SquaredRange {
        float near, far;
    };
    // The pair is written over two neighbouring floats beginning at lodMinSquared, so the far
    // value must directly follow it in the mesh instance and this struct must have no padding.
    static_assert(sizeof(SquaredRange) == 2 * sizeof(float));
    for (NodeI* node : render->instances) {
        if (!node || node->node->kind() != ObjectLoader::Node::kObject) continue;
        const int32_t l = node->node->layer;
        if (l < 0 || size_t(l) >= type->lodRanges.size()) continue;
        const LodRange& r = type->lodRanges[size_t(l)];
        if (r.near < 0.0f || r.far < 0.0f) continue;
        auto* object = static_cast<ObjectLoader::ObjectI*>(node);
        if (!object->meshInstance) continue;
        const float near = r.near * multiplier, far = r.far * multiplier;
        Ozra::RenderScene::sendCopy(object->meshInstance->target(),
                                    reinterpret_cast<SquaredRange*>(&object->meshInstance->lodMinSquared),
                                    SquaredRange{near * near, far * far});
    }
}

// ------------------------------------------------------------------ transforms and flares

void ExtendedObjInstance::setTransform(const float3x4& m, int mode)
{
    // Uses m because getTransform() still returns the old placement until the base class call
    // below.
    for (Flare& f : flares) {
        refreshAt(f.node, animationTime);
        f.flare->setTransform(times(m, f.node->world));
    }
    PhysicalObjInstance::setTransform(m, mode);
}

void ExtendedObjInstance::placeFlares(float frame)
{
    for (Flare& f : flares) {
        float3x4 at;
        // Computed into a local for the given frame, which leaves the node's own cached matrix and
        // time alone.
        f.node->node->worldTransformAt(at, frame);
        f.flare->setTransform(times(getTransform(), at));
    }
}

// ------------------------------------------------------------------ nodes

NodeI* ExtendedObjInstance::nodeById(int id) const
{
    // The id is the node's index field, not its position. The position found leads through
    // nodeToInstance to the instance, where a negative entry means there is none.
    const std::vector<ObjectLoader::Node*>& nodes = type->nodes;
    for (size_t i = 0; i < nodes.size(); ++i) {
        if (nodes[i]->index != id) continue;
        if (i >= render->nodeToInstance.size()) return nullptr;
        const int32_t at = render->nodeToInstance[i];
        return at < 0 || size_t(at) >= render->instances.size() ? nullptr : render->instances[size_t(at)];
    }
    return nullptr;
}

// An id of -1 stands for the whole object and counts as shown. An unknown node does not, so
// particle and sound events tied to it start nothing.
bool ExtendedObjInstance::nodeShown(int32_t id) const
{
    if (id == -1) return true;
    const NodeI* node = nodeById(id);
    return node && isModelLayerVisible(node->node->layer);
}

// Unlike world, nodeMatrix already includes the object's transform, so either result is a
// placement in the scene.
float3x4 ExtendedObjInstance::emitterPlacement(int32_t node) const
{
    if (node != -1)
        if (const NodeI* n = nodeById(node)) return n->nodeMatrix;
    return getTransform();
}

// Takes a position among the instances, not a node id. A bad position still returns a handle, with
// a null node, which is how findNode reports an unknown name.
ExtendedObjNode ExtendedObjInstance::getNode(int index)
{
    if (index < 0 || size_t(index) >= render->instances.size()) return {this, nullptr};
    return {this, render->instances[size_t(index)]};
}

int ExtendedObjInstance::findNodeIndex(const std::string& name) const
{
    for (size_t i = 0; i < render->instances.size(); ++i)
        if (render->instances[i] && render->instances[i]->node->name == name) return int(i);
    return -1;
}

ExtendedObjNode ExtendedObjInstance::findNode(const std::string& name) { return getNode(findNodeIndex(name)); }

ExtendedObjNode ExtendedObjInstance::getNodeById(int id) { return {this, nodeById(id)}; }

int ExtendedObjInstance::getNodeCount() const { return int(render->instances.size()); }

int ExtendedObjInstance::getNodeId(const std::string& name) const
{
    const int i = findNodeIndex(name);
    return i < 0 ? -1 : render->instances[size_t(i)]->node->index;
}

float3x4 ExtendedObjNode::getMatrix() const { return node ? node->nodeMatrix : float3x4::identity(); }

std::string ExtendedObjNode::getName() const { return node ? node->node->name : std::string(); }

// The inverse takes the object's own transform out again, leaving the node relative to the object.
float3x4 ExtendedObjNode::getLocalMatrix() const { return times(instance->inverseTransform, getMatrix()); }

// Interpolates a camera's field of view, one value per frame, repeating after the last. With 5
// values at time 6.25, the repeat length is 4, frame 6 falls on value 2, and the result lies a
// quarter of the way to value 3. Repeating over one less than the count keeps i + 1 inside the
// list. Other nodes and empty tracks give 0.
float ExtendedObjNode::sampleFloatTrack() const
{
    if (!node || node->node->kind() != ObjectLoader::Node::kCamera) return 0.0f;
    const std::vector<float>& values = static_cast<const ObjectLoader::Camera*>(node->node)->fieldOfView;
    const size_t n = values.size();
    if (n == 0) return 0.0f;
    const float t = instance->playTime;
    const float whole = std::floor(t);
    float a = values[0], b = values[0];
    if (n >= 2 && std::isfinite(t)) {
        const size_t m = n - 1;
        const size_t i = size_t(std::fmod(std::fabs(whole), float(m)));
        a = values[i];
        b = values[i + 1];
    }
    return a + (b - a) * (t - whole);
}

int ExtendedObjNode::getLayerIndex() const { return node ? node->node->layer : -1; }

Ozra::RenderScene::Camera* ExtendedObjNode::getCamera() const
{
    // The kind has to be checked first, as the cast below is valid only for cameras.
    if (!node || node->node->kind() != ObjectLoader::Node::kCamera) return nullptr;
    return static_cast<ObjectLoader::CameraI*>(node)->camera;
}

// ------------------------------------------------------------------ checkpoints

void ExtendedObjInstance::save(StateStore& store)
{
    // The address serves as the key. The order of the writes is the layout restore depends on:
    // animation, time, two masks, twelve matrix values, then distance and speed alternating by
    // axis. A change here needs the same change there.
    const uintptr_t key = uintptr_t(this);
    if (!store.hasLink(key)) {
        store.setLink(key, key);
        store.pushObject(this, "ExtendedObjInstance");
    }
    store.putInt(key, animation);
    store.putInt(key, floatBits(playTime));
    store.putText(key, layerMask);
    store.putText(key, eventLayerMask);
    const float3x4& m = getTransform();
    for (float v : m.m) store.putInt(key, floatBits(v));
    for (float v : {distance.x, speed.x, distance.y, speed.y, distance.z, speed.z}) store.putInt(key, floatBits(v));
    PhysicalObjInstance::save(store);
    store.resetCursor(key);
}

void ExtendedObjInstance::restore(StateStore& store, uintptr_t key)
{
    // A zero key takes the next saved object from the store; otherwise the caller has already
    // picked one.
    if (!key) {
        key = store.nextObject();
        if (!store.isLinked(key)) store.setLink(key, uintptr_t(this));
    }
    if (!store.hasEntry(key)) return;
    const int k = store.getCursor(key);
    const int count = type->getAnimationCount();
    const int32_t saved = store.readInt(key, k);
    // Held within the type's present list: with 3 animations, a saved 5 becomes 2 and a negative
    // index becomes 0. An empty list gives -1, no animation.
    animation = saved >= count ? count - 1 : std::max(saved, 0);
    // Must come before the speed is read back, because seeking clears it.
    setAnimationTime(store.readFloat(key, k + 1));
    setLayerMask(store.getText(key, k + 2));
    eventLayerMask = store.getText(key, k + 3);
    float3x4 m;
    for (int i = 0; i < 12; ++i) m.m[i] = store.readFloat(key, k + 4 + i);
    setTransform(m, 2);
    distance.x = store.readFloat(key, k + 16);
    speed.x = store.readFloat(key, k + 17);
    distance.y = store.readFloat(key, k + 18);
    speed.y = store.readFloat(key, k + 19);
    distance.z = store.readFloat(key, k + 20);
    speed.z = store.readFloat(key, k + 21);
    // The 22 values above are consumed, and the cursor moves past them so that the base class
    // reads its own, which were written after them.
    store.setCursor(key, k + 22);
    PhysicalObjInstance::restore(store, key);
}

void ExtendedObjNode::save(StateStore& store)
{
    const uintptr_t key = uintptr_t(this);
    store.setLink(key, key);
    store.pushObject(this, "ExtendedObjNode");
    const uintptr_t owner = uintptr_t(instance);
    if (instance && !store.hasLink(owner)) store.setLink(owner, owner);
    // Widened to 64 bits so that the shift by 32 is defined where pointers have 32. The address is
    // stored as low half, then high half.
    const uint64_t wide = owner;
    store.putInt(key, int32_t(uint32_t(wide)));
    store.putInt(key, int32_t(uint32_t(wide >> 32)));
    // The node is saved as its position among the instances, since its address means nothing after
    // a reload; -1 stands for none.
    int32_t index = -1;
    if (instance && node) {
        const auto& nodes = instance->render->instances;
        auto found = std::find(nodes.begin(), nodes.end(), node);
        if (found != nodes.end()) index = int32_t(found - nodes.begin());
    }
    store.putInt(key, index);
}

void ExtendedObjNode::restore(StateStore& store)
{
    const uintptr_t key = store.nextObject();
    if (!store.isLinked(key)) store.setLink(key, uintptr_t(this));
    if (!store.hasEntry(key)) return;
    // Each half goes through an unsigned type first; a low half with its top bit set would
    // otherwise extend its sign over the high half.
    const uint64_t wide = uint64_t(uint32_t(store.readInt(key, 0))) | uint64_t(uint32_t(store.readInt(key, 1))) << 32;
    const uintptr_t saved = uintptr_t(wide);
    const int32_t index = store.readInt(key, 2);
    // The instance that now plays the saved one's part finds the node; an instance not restored
    // (yet) is kept by its key, without a node.
    if (saved && store.isLinked(saved)) {
        // Finding the node needs the instance restored first, so that its key is linked by now.
        instance = reinterpret_cast<ExtendedObjInstance*>(store.getLink(saved));
        node = instance->getNode(index).node;
    } else {
        // This is the saved key, not a live address, so it must not be read through, as
        // getLocalMatrix would do.
        instance = reinterpret_cast<ExtendedObjInstance*>(saved);
        node = nullptr;
    }
    store.setCursor(key, 3);
}

// ------------------------------------------------------------------ the scene's node sounds

void SceneNodeSounds::add(SoundHandle handle, ExtendedObjInstance* instance, const std::string& nodeName)
{
    // A null instance or unknown node name adds nothing. The entry keeps plain pointers, so
    // objectRemoved has to be called before the instance is destroyed.
    if (!instance) return;
    ExtendedObjNode node = instance->findNode(nodeName);
    if (node.node) entries.push_back({handle, node});
}

void SceneNodeSounds::update(Ozra::SoundManager& sounds)
{
    // Moves each sound to its node's present place; handles without a voice are passed over.
    for (const Entry& e : entries)
        if (SoundVoice* v = sounds.voice(e.handle)) v->position = e.node.getMatrix().translation();
}

void SceneNodeSounds::objectRemoved(const PhysicalObjInstance* object)
{
    for (size_t i = 0; i < entries.size();) {
        if (entries[i].node.instance != object) {
            ++i;
            continue;
        }
        // The last entry takes the freed place and is checked next, so one pass removes every
        // entry of the object; the order of the rest may change.
        entries[i] = entries.back();
        entries.pop_back();
    }
}
