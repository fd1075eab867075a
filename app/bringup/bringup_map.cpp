/*
 * Loads the level's map into the gameplay scene, then plays a fixed timetable over it. The
 * constructor links the runtime as the map's factory, load queues and runs the map's work and
 * starts the level, and afterStep then acts on the step number it is given: save, knock, restore.
 * The store made at the save step is the one the restore step reads, so the steps must come in
 * order. The scene and the runtime are only borrowed, and the destructor undoes the link to them.
 */
#include "app/bringup/bringup_map.h"

#include <btBulletDynamicsCommon.h>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "engine/core/loop/batch_queue.h"
#include "engine/core/loop/module.h"
#include "game/onr/onr_object.h"
#include "game/scene/objects/extended_obj_instance.h"
#include "game/scene/objects/scripted_obj.h"
#include "game/scene/map/map_file.h"
#include "game/scene/physics/physical_obj_instance.h"

namespace Tharrow {

MapLevelDemo::MapLevelDemo(MyGameplayScene& scene, OnRSystem& runtime, const std::string& levelPath)
    : scene_(scene), runtime_(runtime), levelPath_(levelPath)
{
    scene_.map().links.factory = &runtime_;
}

MapLevelDemo::~MapLevelDemo()
{
    // The map's instances go before their types, which the runtime keeps.
    scene_.clearMap();
    // The scene can live on after this object and the runtime, so it must not keep a pointer to
    // the factory.
    scene_.map().links.factory = nullptr;
    if (checkpoint_) checkpoint_->clear();
}

bool MapLevelDemo::load()
{
    Ozra::BatchQueue queue;
    // The runtime borrows this local queue only while the map is read. The pointer is taken back
    // before the early return below, so neither outcome leaves it pointing at a dead queue.
    runtime_.loadQueue = &queue;
    std::vector<MapPointLight*> points;
    std::vector<MapSpotLight*> spots;
    std::vector<std::pair<MapObject*, std::string>> named;
    std::vector<HF3mapConstruct*> constructs;
    std::vector<VisibilityVolume*> volumes;
    const bool opened = scene_.loadHf3Map(levelPath_ + "/level01.hf3map", &points, &spots, &named, &constructs,
                                          &volumes, false, &queue);
    runtime_.loadQueue = nullptr;
    // The types whose models are still queued play the level's particle effects.
    for (auto& [name, type] : runtime_.factoryTypes)
        if (type->nodes.empty() && type->levelDirectory.empty()) type->levelDirectory = levelPath_;
    // Runs before the result is checked, so work queued by a map that failed to open is still
    // carried out while the queue exists.
    queue.runAll();  // the types, then PostLoadMap
    if (!opened) return false;
    // Sums the five lists: 2 point lights, 1 spot, 5 named objects, 1 construct and 1 volume would
    // give 10.
    entriesRead_ = int(points.size() + spots.size() + named.size() + constructs.size() + volumes.size());
    // A type without a model still makes its objects, which show nothing: said once per type.
    std::vector<PhysicalObjInstance*> made;
    for (const auto& o : scene_.map().mapObjects) made.push_back(o->instance);
    for (const auto& c : scene_.map().constructs) made.insert(made.end(), c->instances.begin(), c->instances.end());
    std::vector<const ScriptedObj*> said;
    // An entry may have a null instance here; the cast then gives null and the loop skips it.
    // Types are compared by pointer, so ten objects of one empty type print one line.
    for (PhysicalObjInstance* instance : made) {
        auto* object = dynamic_cast<OnRObjectInstance*>(instance);
        if (!object || !object->scriptedType->nodes.empty() ||
            std::find(said.begin(), said.end(), object->scriptedType) != said.end())
            continue;
        said.push_back(object->scriptedType);
        std::fprintf(stderr, "%s: the map's type \"%s\" has no model; its objects are placed empty\n",
                     object->scriptedType->modelPath.c_str(), object->scriptedType->getScriptName().c_str());
    }
    scene_.rebuildVisibility({0, 0, 0}, {0, 0, 0});
    scene_.restoreCheckpoint(levelPath_ + "/day.scnprop", nullptr);
    if (ExtendedObjInstance* lamp = unscriptedLamp()) lamp->fireStartEvents();
    return true;
}

// Null also when nothing is named "lamp" or the object is of another class. A scripted lamp whose
// AI is missing is still returned, so its clip is played from here.
ExtendedObjInstance* MapLevelDemo::unscriptedLamp() const
{
    auto* lamp = dynamic_cast<ExtendedObjInstance*>(scene_.findObjectByName("lamp"));
    // A lamp with a script plays its clips in its own update.
    if (auto* scripted = dynamic_cast<ScriptedObjInstance*>(lamp); scripted && scripted->ai) return nullptr;
    return lamp;
}

int MapLevelDemo::constructInstances() const
{
    int n = 0;
    for (const auto& c : scene_.map().constructs) n += int(c->instances.size());
    return n;
}

// Steps are matched by equality, so a skipped number skips its action: without step 45 there is no
// store, and step 120 restores nothing.
void MapLevelDemo::afterStep(int step)
{
    // The clip advances in its own frames: 1/30 s at 30 frames per second is 1 frame. When
    // updateAnimation returns true, clip 0 is set again and its start events fire again, as load
    // fired them the first time.
    if (ExtendedObjInstance* lamp = unscriptedLamp();
        lamp && lamp->updateAnimation(gameFrameTime * lamp->getLoader()->getFrameRate())) {
        lamp->setAnimation(0);
        lamp->fireStartEvents();
    }
    if (step == kSaveStep) {
        if (checkpoint_) checkpoint_->clear();
        checkpoint_ = std::make_unique<StateStore>();
        scene_.saveCheckpoint(*checkpoint_);
        valuesSaved_ = checkpoint_->valueCount();
    } else if (step == kKnockStep) {
        knockCrates();
    } else if (step == kRestoreStep && checkpoint_) {
        checkpoint_->rewind();
        scene_.restoreCheckpoint(levelPath_ + "/day.scnprop", checkpoint_.get());
        restored_ = true;
    }
}

// Gives each dynamic body an upward speed of 5 and a sideways push whose sign flips per body, not
// per object: x is 1.5, -1.5, 1.5 and so on. Bodies of other motion types are passed over without
// flipping the sign.
void MapLevelDemo::knockCrates()
{
    std::vector<PhysicalObjInstance*> all;
    for (const auto& o : scene_.map().mapObjects)
        if (o->instance) all.push_back(o->instance);
    for (const auto& c : scene_.map().constructs) all.insert(all.end(), c->instances.begin(), c->instances.end());
    float side = 1.0f;
    for (PhysicalObjInstance* instance : all)
        for (RigidBodyInstance* body : instance->bodies) {
            if (body->getMotionType() != RigidBodyInstance::kDynamic) continue;
            // Bullet does not move a sleeping body, and setting its velocity does not wake it.
            body->body->activate(true);
            body->body->setLinearVelocity(btVector3(1.5f * side, 0.5f, 5.0f));
            body->body->setAngularVelocity(btVector3(0.0f, 2.0f * side, 0.0f));
            side = -side;
        }
}

void MapLevelDemo::report() const
{
    std::printf("tharrow: level map: %d entries read, %d objects made, %d construct instances, %zu values saved at "
                "step %d, %s at step %d\n",
                entriesRead_, objectsMade(), constructInstances(), valuesSaved_, kSaveStep,
                restored_ ? "restored" : "not restored", kRestoreStep);
}

}  // namespace Tharrow
