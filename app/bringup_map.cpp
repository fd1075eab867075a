/*
 * Takes a small level map through loading, a checkpoint save, a disturbance and a restore. The
 * object serves as the scene map's factory: load() opens the map file with a batch queue, and
 * requests for types and instances come in through loadType and createInstance. afterStep, given
 * the step number, then saves, knocks the bodies about and restores at fixed steps, and report()
 * prints the counters gathered on the way. The instances use the crate and lamp types held here,
 * so the map is cleared before those types go.
 */
#include "app/bringup_map.h"

#include <btBulletDynamicsCommon.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <vector>

#include "engine/core/loop/batch_queue.h"
#include "engine/core/loop/module.h"
#include "engine/sound/sound_manager.h"
#include "game/scene/extended_obj_instance.h"
#include "game/scene/map_file.h"
#include "game/scene/physical_obj_instance.h"

namespace Tharrow {

namespace {

// The map's scripted crate until scripted objects are the map's instances: a crate whose AI
// script (its table name) carries state, so a checkpoint saves it and a restore makes it anew.
class ScriptedCrate : public PhysicalObjInstance {
public:
    ScriptedCrate(PhysicalObjLoader* type, MyGameplayScene* scene, std::string scriptName)
        : PhysicalObjInstance(type, scene, Ozra::float3x4::identity(), {scene}, ""), script(std::move(scriptName))
    {
    }
    // The links' scriptTable function returns this text for the crate.
    std::string script;
};

// Loads one of the factory's types when the queue runs it.
class LoadTypeTask : public Ozra::BatchTask {
public:
    explicit LoadTypeTask(std::function<void()> load) : load_(std::move(load)) {}
    void run() override { load_(); }

private:
    std::function<void()> load_;
};

}  // namespace

MapLevelDemo::MapLevelDemo(MyGameplayScene& scene, Ozra_render::ITextureMap* textures, const std::string& dataFolder,
                           const std::string& levelPath)
    : scene_(scene),
      dataFolder_(dataFolder),
      levelPath_(levelPath),
      crateType_(textures),
      lampType_(textures, Ozra::soundCache())
{
    SceneMap::Links& links = scene_.map().links;
    // From here on the map can reach this object through a raw pointer, which the destructor takes
    // back.
    links.factory = this;
    // The stand-in's script joins the scene's own scripted objects.
    links.hasScript = [previous = links.hasScript](PhysicalObjInstance* i) {
        // The earlier function is copied into the capture before the assignment replaces it, so it
        // still answers for objects that are not this crate. It may be empty, hence the test
        // before the call.
        return dynamic_cast<ScriptedCrate*>(i) != nullptr || (previous && previous(i));
    };
    links.scriptTable = [previous = links.scriptTable](PhysicalObjInstance* i) {
        if (auto* crate = dynamic_cast<ScriptedCrate*>(i)) return crate->script;
        return previous ? previous(i) : std::string();
    };
}

MapLevelDemo::~MapLevelDemo()
{
    // The map's instances go before their types.
    scene_.clearMap();
    // The link would otherwise point at a destroyed object. The two script functions set by the
    // constructor hold no pointer to this object.
    scene_.map().links.factory = nullptr;
    if (checkpoint_) checkpoint_->clear();
}

// Returns false when the map file was not opened. Otherwise the map is filled, the scene
// properties are applied and the lamp's start events have been fired.
bool MapLevelDemo::load()
{
    Ozra::BatchQueue queue;
    // While this pointer is set, loadType adds tasks to the local queue instead of loading at
    // once.
    queue_ = &queue;
    // These lists are only counted below; the pointers in them are dropped when the function
    // returns.
    std::vector<MapPointLight*> points;
    std::vector<MapSpotLight*> spots;
    std::vector<std::pair<MapObject*, std::string>> named;
    std::vector<HF3mapConstruct*> constructs;
    std::vector<VisibilityVolume*> volumes;
    const bool opened = scene_.loadHf3Map(levelPath_ + "/level01.hf3map", &points, &spots, &named, &constructs,
                                          &volumes, false, &queue);
    queue.runAll();  // the types, then PostLoadMap
    // The queue is local, so the pointer must be cleared before it goes out of scope. Later type
    // requests load directly.
    queue_ = nullptr;
    if (!opened) return false;
    entriesRead_ = int(points.size() + spots.size() + named.size() + constructs.size() + volumes.size());
    scene_.rebuildVisibility({0, 0, 0}, {0, 0, 0});
    // No store is passed at this point, unlike at the restore step, because nothing has been saved
    // yet.
    scene_.restoreCheckpoint(levelPath_ + "/day.scnprop", nullptr);
    if (auto* lamp = dynamic_cast<ExtendedObjInstance*>(scene_.findObjectByName("lamp"))) lamp->fireStartEvents();
    return true;
}

void MapLevelDemo::loadType(const std::string& typeName, const std::string&, bool)
{
    // The name is captured by value because the task may run after the caller's string is gone.
    auto load = [this, typeName] {
        // The flags are tested when the load runs, not when it is requested, so two queued
        // requests for "crate" load the model once.
        if (typeName == "crate" && !crateLoaded_) {
            crateType_.load(dataFolder_ + "/models/crate.3dn", true);
            crateLoaded_ = true;
        } else if (typeName == "lamp" && !lampLoaded_) {
            const std::string path = levelPath_ + "/objects/lamp/lamp.3dn";
            // Set before the file is looked for, so a missing lamp model is tried only once. The
            // type then has no nodes and createInstance makes no lamp.
            lampLoaded_ = true;
            if (!std::ifstream(path)) return;
            lampType_.levelDirectory = levelPath_;
            std::vector<std::string> used;
            lampType_.load(path, true, &used, &scene_);
        }
    };
    if (queue_)
        queue_->add(std::make_unique<LoadTypeTask>(load));
    else
        load();
}

PhysicalObjInstance* MapLevelDemo::createInstance(const std::string& typeName, int32_t, const std::string&,
                                                  const std::string& aiScript, bool preload, int32_t)
{
    if (typeName != "crate" && typeName != "lamp") return nullptr;  // the ground is the demo model's
    // With a queue active this only adds a task, so the node checks below pass only if the type
    // has been loaded by an earlier one.
    loadType(typeName, "", preload);
    PhysicalObjInstance* made = nullptr;
    if (typeName == "crate" && !crateType_.nodes.empty())
        made = aiScript.empty() ? new PhysicalObjInstance(&crateType_, &scene_, Ozra::float3x4::identity(), {&scene_}, "")
                                : new ScriptedCrate(&crateType_, &scene_, aiScript);
    else if (typeName == "lamp" && !lampType_.nodes.empty())
        made = new ExtendedObjInstance(&scene_, &lampType_, Ozra::float3x4::identity(), {&scene_}, "");
    // Counts successful creations and is never lowered, so instances made again by a restore would
    // count too.
    if (made) ++objectsMade_;
    return made;
}

int MapLevelDemo::constructInstances() const
{
    int n = 0;
    for (const auto& c : scene_.map().constructs) n += int(c->instances.size());
    return n;
}

void MapLevelDemo::afterStep(int step)
{
    // The lamp is looked up anew each step, so no pointer to it is kept from one step to the next.
    // The advance is frame time times frame rate: 0.02 at a rate of 30 gives 0.6. When
    // updateAnimation returns true, animation 0 is set again and the start events are fired again.
    if (auto* lamp = dynamic_cast<ExtendedObjInstance*>(scene_.findObjectByName("lamp"));
        lamp && lamp->updateAnimation(scaledFrameTime * lampType_.frameRate)) {
        lamp->setAnimation(0);
        lamp->fireStartEvents();
    }
    // The steps are matched by equality, so a step number that is skipped does not run its action
    // later. The restore also needs a store from the save step.
    if (step == kSaveStep) {
        if (checkpoint_) checkpoint_->clear();
        checkpoint_ = std::make_unique<StateStore>();
        scene_.saveCheckpoint(*checkpoint_);
        valuesSaved_ = checkpoint_->valueCount();
    } else if (step == kKnockStep) {
        knockCrates();
    } else if (step == kRestoreStep && checkpoint_) {
        // The store has just been written by the save, so it is rewound before the scene reads
        // from it.
        checkpoint_->rewind();
        scene_.restoreCheckpoint(levelPath_ + "/day.scnprop", checkpoint_.get());
        restored_ = true;
    }
}

// Gives each dynamic body in the map a push and a spin, whatever its type, so that the restore has
// moved objects to put back.
void MapLevelDemo::knockCrates()
{
    std::vector<PhysicalObjInstance*> all;
    // A map object may have no instance, so null ones are left out. Instances of constructs are
    // kept in separate lists and are added after.
    for (const auto& o : scene_.map().mapObjects)
        if (o->instance) all.push_back(o->instance);
    for (const auto& c : scene_.map().constructs) all.insert(all.end(), c->instances.begin(), c->instances.end());
    float side = 1.0f;
    for (PhysicalObjInstance* instance : all)
        for (RigidBodyInstance* body : instance->bodies) {
            if (body->getMotionType() != RigidBodyInstance::kDynamic) continue;
            // Setting a velocity does not wake a sleeping Bullet body, so it is activated first.
            body->body->activate(true);
            body->body->setLinearVelocity(btVector3(1.5f * side, 0.5f, 5.0f));
            body->body->setAngularVelocity(btVector3(0.0f, 2.0f * side, 0.0f));
            // Neighbours in the list go opposite ways: the first body gets x velocity 1.5 and spin
            // 2, the second -1.5 and -2. Bodies skipped above do not flip the side.
            side = -side;
        }
}

void MapLevelDemo::report() const
{
    std::printf("tharrow: level map: %d entries read, %d objects made, %d construct instances, %zu values saved at "
                "step %d, %s at step %d\n",
                entriesRead_, objectsMade_, constructInstances(), valuesSaved_, kSaveStep,
                restored_ ? "restored" : "not restored", kRestoreStep);
}

}  // namespace Tharrow
