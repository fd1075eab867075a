// The bring-up's demo level as its map places it: "level01.hf3map" of the level folder read into
// the demo scene's gameplay scene with the batch queue (the types first, then the instances), its
// visibility volumes built and the level started as the level runtime does. A checkpoint is saved
// at step 45 and restored at step 120; at step 60 every crate of the map is knocked into the air,
// so the restore shows what comes back (the scripted crate and the construct's pile) and what
// stays where it fell (the plain crates, which a checkpoint does not save).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "engine/core/scripting/state_store.h"
#include "game/onr/onr_system.h"
#include "game/scene/my_gameplay_scene.h"

namespace Tharrow {

// The level runtime is the map's object factory: each type the map names is the object type of
// "data/assets/<type>" (the crate, the lamp), an entry's AI group its variant.
class MapLevelDemo {
public:
    static constexpr int kSaveStep = 45;
    static constexpr int kRestoreStep = 120;
    static constexpr int kKnockStep = 60;

    // scene is the demo's gameplay scene and runtime its level runtime (which must outlive the
    // demo); levelPath is the level folder, whose first look is "day" and whose particle effects
    // the types play.
    MapLevelDemo(MyGameplayScene& scene, OnRSystem& runtime, const std::string& levelPath);
    ~MapLevelDemo();
    MapLevelDemo(const MapLevelDemo&) = delete;
    MapLevelDemo& operator=(const MapLevelDemo&) = delete;

    // Reads the map and starts the level; false (after the map's message) when it does not open.
    // A type the map names that has no model is said once, naming its model file.
    bool load();
    // After the scene's step number step: the lamp's clip (when no script plays it), the knock,
    // the checkpoint.
    void afterStep(int step);
    // The map's entries read, the objects and construct instances made, the values saved.
    void report() const;

    int objectsMade() const { return runtime_.instancesMade; }
    int constructInstances() const;
    size_t valuesSaved() const { return valuesSaved_; }
    bool restored() const { return restored_; }

private:
    void knockCrates();
    // The map's lamp when its clip is this demo's to play (it has no script), or null.
    ExtendedObjInstance* unscriptedLamp() const;

    MyGameplayScene& scene_;
    OnRSystem& runtime_;
    std::string levelPath_;
    int entriesRead_ = 0;
    size_t valuesSaved_ = 0;
    bool restored_ = false;
    std::unique_ptr<StateStore> checkpoint_;
};

}  // namespace Tharrow
