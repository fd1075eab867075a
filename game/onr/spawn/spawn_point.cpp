/*
 * Keeps a spawn point's live objects in elements and moves them along the recorded keys. Delayed
 * requests wait until update lets them act through spawn, which fills elements; the same update
 * then turns the objects' movement into path progress, sends threshold messages, updates the
 * objects and counts down the lifetime that ends in clear. Messages and updates run scripts that
 * may delete objects, so the loops around them work on copied pointers and ask elements again.
 * save and restore carry the state through a StateStore and must handle its entries in the same
 * order.
 */
#include "game/onr/spawn/spawn_point.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>

#include "engine/core/scripting/print_tags.h"
#include "engine/core/scripting/state_store.h"
#include "game/onr/onr_object.h"
#include "game/onr/onr_system.h"

SpawnPoint::SpawnPoint(OnRSystem* owner) : runtime(owner) { restore(nullptr); }

SpawnPoint::~SpawnPoint() { clear(); }

// The reference returned holds only until elements next grows or shrinks.
SpawnPoint::SpElem& SpawnPoint::addElement(OnRObjectInstance* object)
{
    SpElem element;
    element.object = object;
    elements.push_back(element);
    return elements.back();
}

// Makes one batch at a time: while an earlier object is still listed it changes nothing and
// returns false. Empty arguments fall back to the defaults. A construct uses only the AI name of
// the three and returns true even when it yields no objects.
bool SpawnPoint::spawn(float lifetimeArg, bool spawned, bool excludeKillCam, const std::string& variantArg,
                       const std::string& typeArg, const std::string& aiArg)
{
    const std::string variant = variantArg.empty() ? defaultVariant : variantArg;
    const std::string typeName = typeArg.empty() ? defaultType : typeArg;
    const std::string aiName = aiArg.empty() ? defaultAi : aiArg;
    if (!elements.empty()) return false;
    // Objects need a scene to stand in.
    if (!runtime || !runtime->objectScene()) return false;
    if (!isConstruct) {
        OnRObject* type = nullptr;
        for (const TypeEntry& entry : types)
            if (entry.type && entry.type->getScriptName() == typeName) {
                type = entry.type;
                break;
            }
        if (!type) {
            if (Ozra::isPrintfTagEnabled("default"))
                std::printf("SpawnPoint %s: no object type \"%s\" to spawn\n", name.c_str(), typeName.c_str());
            return false;
        }
        spawnedFlag = spawned;
        lifetime = lifetimeArg;
        excludeFromKillCam = excludeKillCam;
        auto* object = new SpScriptedObjInstance(runtime, type, this, variant, aiName);
        SpElem& element = addElement(object);
        placeAtTrack(element, element.progress);
        if (excludeFromKillCam) runtime->excludeFromKillCam(object);
        return true;
    }
    spawnedFlag = spawned;
    lifetime = lifetimeArg;
    excludeFromKillCam = excludeKillCam;
    for (OnRObjectInstance* object : runtime->spawnConstruct(constructName, aiName, this)) addElement(object);
    const Ozra::float3x4 start = pathTransformAt(0);
    for (SpElem& element : elements) element.object->setTransform(start, 2);
    return true;
}

// A type already listed only gains the variant's AI scripts; an unlisted one is loaded first and
// then listed, so that spawn can find it by name.
void SpawnPoint::addTypeVariant(const std::string& typeName, const std::string& variant)
{
    if (!runtime) return;
    const std::string folder = "data/assets/" + typeName;
    for (TypeEntry& entry : types)
        if (entry.type && entry.type->getScriptName() == typeName) {
            entry.type->loadAiScripts(folder, variant);
            return;
        }
    OnRObject* type = runtime->loadType(typeName, {}, false, nullptr);
    if (!type) return;
    type->loadAiScripts(folder, variant);
    types.push_back({type, variant});
}

void SpawnPoint::update(bool timelineRan)
{
    // Delays run in game time, so slow motion stretches them. A request acts on the first update
    // that finds its delay used up: 0.05 s at 1/30 s a step becomes 0.017, then -0.017, and acts
    // on the third update.
    for (size_t i = 0; i < requests.size();) {
        if (requests[i].delay > 0) {
            requests[i].delay -= gameFrameTime;
            ++i;
            continue;
        }
        // The request leaves the list before it acts: a script its spawn runs may queue others.
        SpawnRequest request = std::move(requests[i]);
        // The last request fills the hole and i stays put, so that one is looked at next; the
        // list's order is not kept.
        if (i + 1 < requests.size()) requests[i] = std::move(requests.back());
        requests.pop_back();
        // The parameters are applied even when spawn refuses, so they then reach the objects
        // already alive.
        const auto spawnNow = [&] {
            const bool made = spawn(request.lifetime, request.spawned, request.excludeFromKillCam);
            applyParams(request.params);
            return made;
        };
        if (request.kind == 0) {
            spawnNow();
        } else if ((request.kind == 1 || request.kind == 2) && request.deathInfo && !request.watched.empty()) {
            // Conditions are tested once, when the delay has run out.
            bool holds = true;
            // Kind 1 needs every watched point to have objects and not be waiting in deathInfo;
            // kind 2 needs every one to be waiting there. A request that fails the test is already
            // off the list and is not tried again.
            for (SpawnPoint* watched : request.watched) {
                const bool dead = request.deathInfo->isWaiting(watched->name);
                if (request.kind == 1 ? (dead || watched->isEmpty()) : !dead) {
                    holds = false;
                    break;
                }
            }
            if (holds && spawnNow()) request.deathInfo->forget(this);
        }
    }

    for (size_t i = 0; i < elements.size(); ++i) {
        OnRObjectInstance* object = elements[i].object;
        // A message runs the object's script: the element is looked up again afterwards.
        const auto stillThere = [&] { return i < elements.size() && elements[i].object == object; };
        const float moved = object->distance.x;
        if (moved > 0) {
            SpElem& e = elements[i];
            const float before = pathLength - e.distance;
            // Without useSpeed the distance leads and the key index follows from it. With it the
            // key index advances by time: a frameRate of 30 at half time scale, where gameStepRate
            // is 60, gives half a key per update.
            if (!useSpeed) {
                e.distance += moved;
                e.progress = keyIndexAtDistance(e.distance);
            } else {
                e.progress += frameRate / float(gameStepRate > 0 ? gameStepRate : 30);
                e.distance = distanceAtKey(e.progress);
            }
            const float after = pathLength - e.distance;
            const float t = e.metresLeftThreshold;
            // Fires only on the update that crosses the threshold. With a path of 100 m and a
            // threshold of 20, going from 78 to 81 m takes the rest from 22 to 19 and sends the
            // message.
            if (t != -1 && t >= after && before > t) sendTo(e);
            if (!stillThere()) continue;
            for (SpElem& each : elements) each.object->setTransform(pathTransformAt(each.progress), 1);
            // The movement is used up here; left in place, it would be added again on the next
            // update.
            object->distance = {0, 0, 0};
        }
        // Tests the level, not a crossing: the message goes out on each update that finds the
        // progress at or past the threshold.
        if (stillThere() && elements[i].progressLeftThreshold != -1 &&
            elements[i].progress >= elements[i].progressLeftThreshold)
            sendTo(elements[i]);
    }

    // Each update may delete the object (its element leaves at once): walk a copy of the list.
    std::vector<OnRObjectInstance*> objects;
    for (const SpElem& e : elements) objects.push_back(e.object);
    for (OnRObjectInstance* o : objects)
        if (indexOfObject(o) >= 0) o->update();

    // A negative lifetime does not run out. Otherwise it counts down in game time, and only on
    // updates where the timeline ran.
    if (timelineRan && lifetime >= 0) {
        lifetime -= gameFrameTime;
        if (lifetime <= 0) {
            lifetime = 0;
            clear();
        }
    }
}

// Pointer and text are copied first because the script may remove the element, which would leave
// the reference dangling.
void SpawnPoint::sendTo(SpElem& element)
{
    OnRObjectInstance* object = element.object;
    const std::string message = element.message;
    object->sendMessage(object, message, {}, -1);
}

void SpawnPoint::clear()
{
    lifetime = 0;
    // Each object's destructor takes its own element out.
    while (!elements.empty()) {
        OnRObjectInstance* object = elements.back().object;
        const size_t before = elements.size();
        delete object;
        // Taken out by hand if the destructor left it, or the loop would meet the deleted object
        // again.
        if (elements.size() == before) elements.pop_back();
    }
}

// Only unlists the object, without deleting it. The last element moves into the gap, so indexes
// held across this call may no longer fit.
void SpawnPoint::removeObject(const ScriptedObjInstance* object)
{
    for (size_t i = 0; i < elements.size();) {
        if (elements[i].object == object) {
            elements[i] = std::move(elements.back());
            elements.pop_back();
        } else {
            ++i;
        }
    }
}

// Unlists the object before deleting it, so a removeObject call during the deletion finds nothing
// more to take. The last element moves to index; a caller deleting several must go from the
// highest index down, as restore does.
void SpawnPoint::deleteElementAt(size_t index)
{
    OnRObjectInstance* object = elements[index].object;
    elements[index] = std::move(elements.back());
    elements.pop_back();
    delete object;
}

int SpawnPoint::indexOfObject(const ScriptedObjInstance* object) const
{
    for (size_t i = 0; i < elements.size(); ++i)
        if (elements[i].object == object) return int(i);
    return -1;
}

// An object not listed here gets the first element's value; -1 means that there are no elements.
float SpawnPoint::metersLeft(const ScriptedObjInstance* object) const
{
    const int i = indexOfObject(object);
    if (elements.empty()) return -1;
    return pathLength - elements[size_t(i < 0 ? 0 : i)].distance;
}

void SpawnPoint::setMessageAtMetersLeft(const ScriptedObjInstance* object, float metres, const std::string& message)
{
    const int i = indexOfObject(object);
    if (i < 0) return;
    elements[size_t(i)].metresLeftThreshold = metres;
    elements[size_t(i)].message = message;
}

// Turns the percentage left into a key index: with frames -1 to 99 the span is 100, and 25 percent
// left gives 75. The element has one message text, shared with the metres threshold, so the later
// call sets it for both.
void SpawnPoint::setMessageAtProgressLeft(const ScriptedObjInstance* object, float percent, const std::string& message)
{
    const int i = indexOfObject(object);
    if (i < 0) return;
    const float span = endFrame - startFrame;
    elements[size_t(i)].progressLeftThreshold = span - (percent * 0.01f) * span;
    elements[size_t(i)].message = message;
}

void SpawnPoint::resetProgress()
{
    for (SpElem& e : elements) {
        e.progress = 0;
        e.distance = 0;
    }
}

void SpawnPoint::setPathProgress(float value)
{
    if (elements.empty()) return;
    elements.front().progress = value;
    elements.front().scriptProgress = value;
}

// A script run by one message may delete other objects, so the walk uses a copy; indexOfObject
// only compares addresses and does not touch a deleted object.
void SpawnPoint::sendMessage(const std::string& messageType, const Ozra::ScriptParams& params, int paramsRef)
{
    std::vector<OnRObjectInstance*> objects;
    for (const SpElem& e : elements) objects.push_back(e.object);
    for (OnRObjectInstance* o : objects)
        if (indexOfObject(o) >= 0) o->sendMessage(o, messageType, params, paramsRef);
}

AiScriptInstance* SpawnPoint::firstObjectAi() const { return elements.empty() ? nullptr : elements.front().object->ai; }

void SpawnPoint::applyRequestParams(size_t index)
{
    if (index < requests.size()) applyParams(requests[index].params);
}

void SpawnPoint::applyParams(const Ozra::ScriptParams& params)
{
    std::vector<OnRObjectInstance*> objects;
    for (const SpElem& e : elements) objects.push_back(e.object);
    for (OnRObjectInstance* o : objects)
        if (indexOfObject(o) >= 0 && o->ai) o->ai->setParams(params);
}

// Inverse of distanceAtKey. With keys at 0, 2 and 6 m, 3 m lies a quarter into the second stretch
// and gives 1.25. Keys at equal distances fail the range test, so the division is not by zero.
float SpawnPoint::keyIndexAtDistance(float d) const
{
    const size_t n = keys.size();
    if (n == 0 || d <= 0) return 0;
    if (d >= pathLength) return float(n - 1);
    for (size_t i = 0; i + 1 < n; ++i) {
        const float a = keys[i].distance, b = keys[i + 1].distance;
        if (a <= d && d < b) return float(i) + (d - a) / (b - a);
    }
    return float(n - 1);
}

float SpawnPoint::distanceAtKey(float x) const
{
    const size_t n = keys.size();
    if (n == 0) return 0;
    if (x <= 0) return keys[0].distance;
    if (x >= float(n - 1)) return keys[n - 1].distance;
    const size_t i = size_t(x);
    const float f = x - float(i);
    return keys[i].distance * (1 - f) + keys[i + 1].distance * f;
}

Ozra::float3x4 SpawnPoint::pathTransformAt(float x) const
{
    const size_t n = keys.size();
    if (n == 0) return Ozra::float3x4::identity();
    // Written as a negated test so that a NaN also lands on the first key instead of being cast to
    // an index.
    if (!(x > 0)) return keys[0].transform;
    if (x >= float(n - 1)) return keys[n - 1].transform;
    const size_t i = size_t(x);
    const float f = x - float(i);
    Ozra::float3x4 out;
    const float* a = keys[i].transform.m;
    const float* b = keys[i + 1].transform.m;
    // Blends the matrix entries directly; between keys with different rotations the axes are not
    // made unit length again.
    for (int k = 0; k < 12; ++k) out.m[k] = a[k] * (1 - f) + b[k] * f;
    return out;
}

// Takes a frame of the node's animation, not a key index: key 0 was recorded at startFrame.
// Without a track node the object goes to the first key.
void SpawnPoint::placeAtTrack(SpElem& element, float time)
{
    Ozra::float3x4 at = pathTransformAt(0);
    if (trackNode) trackNode->worldTransformAt(at, time);
    element.object->setTransform(at, 2);
}

namespace {

// The name an object's AI script type is registered under; empty without AI.
std::string aiTypeName(const OnRObjectInstance* object) { return object->ai ? object->aiTypeName : std::string(); }

}  // namespace

// Floats are stored as their bits in an int, so they come back exact. restore reads by position
// (lifetime 0, flags 1 and 2, frames 3 and 4, count 5), so a new field belongs after these, with a
// matching read.
void SpawnPoint::save(StateStore& store)
{
    const uintptr_t key = uintptr_t(this);
    store.pushObject("SpawnPoint", key);
    int32_t bits;
    std::memcpy(&bits, &lifetime, 4);
    store.putInt(key, bits);
    store.putBool(key, spawnedFlag);
    store.putBool(key, excludeFromKillCam);
    std::memcpy(&bits, &startFrame, 4);
    store.putInt(key, bits);
    std::memcpy(&bits, &endFrame, 4);
    store.putInt(key, bits);
    store.putInt(key, int32_t(elements.size()));
    for (SpElem& e : elements) {
        const uintptr_t elementKey = uintptr_t(&e);
        store.pushObject("SpElem", elementKey);
        store.putText(elementKey, aiTypeName(e.object));
        std::memcpy(&bits, &e.progress, 4);
        store.putInt(elementKey, bits);
        std::memcpy(&bits, &e.metresLeftThreshold, 4);
        store.putInt(elementKey, bits);
        store.putText(elementKey, e.message);
        std::memcpy(&bits, &e.distance, 4);
        store.putInt(elementKey, bits);
        e.object->save(store);
    }
}

// A null store resets the point and drops its requests. Otherwise the objects are spawned afresh
// from the defaults and paired with the saved elements, by AI type name first and by position
// second.
void SpawnPoint::restore(StateStore* store)
{
    if (!store) {
        clear();
        requests.clear();
        lifetime = 0;
        spawnedFlag = false;
        return;
    }
    const uintptr_t key = store->nextObject();
    if (!store->isLinked(key)) store->setLink(key, uintptr_t(this));
    if (!store->hasEntry(key)) return;
    clear();
    const float savedLifetime = store->readFloat(key, 0);
    const bool savedSpawned = store->readBool(key, 1) != 0;
    const bool savedExclude = store->readBool(key, 2) != 0;
    startFrame = store->readFloat(key, 3);
    endFrame = store->readFloat(key, 4);
    const int32_t count = store->readInt(key, 5);
    if (count != 0) spawn(savedLifetime, savedSpawned, savedExclude);
    // Set again after spawn, which may not have run, and because clear put the lifetime to 0.
    lifetime = savedLifetime;
    spawnedFlag = savedSpawned;
    excludeFromKillCam = savedExclude;

    // AI type name -> indexes of the new elements of that name not taken yet, in order.
    std::map<std::string, std::vector<size_t>> unused;
    // Indexes go in from high to low, so back() hands out the lowest first: three elements of one
    // name give 2, 1, 0 and are taken as 0, 1, 2.
    for (size_t i = elements.size(); i-- > 0;) unused[aiTypeName(elements[i].object)].push_back(i);
    std::vector<bool> taken(elements.size(), false);
    for (int32_t s = 0; s < count; ++s) {
        const uintptr_t elementKey = store->nextObject();
        const std::string savedName = store->getText(elementKey, 0);
        size_t index = SIZE_MAX;
        auto found = unused.find(savedName);
        if (found != unused.end()) {
            while (!found->second.empty() && index == SIZE_MAX) {
                const size_t candidate = found->second.back();
                found->second.pop_back();
                if (candidate < elements.size() && !taken[candidate]) index = candidate;
            }
        }
        if (index == SIZE_MAX && size_t(s) < elements.size() && !taken[size_t(s)]) index = size_t(s);
        if (index == SIZE_MAX) {
            // No live element plays this part: its entries and its object's are stepped over so
            // every later participant reads its own.
            OnRObjectInstance::skipSaved(*store);
            continue;
        }
        taken[index] = true;
        SpElem& e = elements[index];
        if (!store->isLinked(elementKey)) store->setLink(elementKey, uintptr_t(&e));
        e.progress = store->readFloat(elementKey, 1);
        e.metresLeftThreshold = store->readFloat(elementKey, 2);
        e.message = store->getText(elementKey, 3);
        e.distance = store->readFloat(elementKey, 4);
        // This threshold is not among the saved fields, so it is off until set again.
        e.progressLeftThreshold = -1;
        e.object->restore(*store, 0);
        // Turns the key index into an animation frame: with startFrame 40, progress 12.5 is frame
        // 52.5. Placing comes after the object's own restore, so the track decides where it
        // stands.
        const float time = (startFrame == -1 || e.progress == 0) ? e.progress : e.progress + startFrame;
        placeAtTrack(e, time);
    }
    // New elements no saved element asked for go.
    for (size_t i = taken.size(); i-- > 0;)
        if (!taken[i] && i < elements.size()) deleteElementAt(i);
}
