// The bring-up module: a developer setting (BRINGUP.module) runs it on the main loop in place of
// the level on the level-only path. It steps a configured number of times ("steps" of BRINGUP in
// the start-up configuration) and draws each pass the demo scene, its scripted crate and the map
// demo: the crates fall and come to rest while the arm plays its clip (level_path.h).
#pragma once

#include <memory>
#include <string>

#include "app/bringup/bringup_effects.h"
#include "app/bringup/bringup_extras.h"
#include "app/bringup/bringup_flare.h"
#include "app/bringup/bringup_crate.h"
#include "app/bringup/bringup_map.h"
#include "app/bringup/demo_scene.h"
#include "app/bringup/keyboard_free_camera_input.h"
#include "engine/core/input/recorded_input.h"
#include "engine/core/loop/module.h"

namespace Tharrow {

class BringUpModule : public Ozra::Module {
public:
    // objectIds: BRINGUP.object_ids, the object-ID frame instead of the picture; levelMap:
    // BRINGUP.map, the demo level from its map.
    BringUpModule(int steps, bool objectIds, bool levelMap = false);
    ~BringUpModule() override;
    // BRINGUP.input read already: the next load takes it instead of reading the file again.
    void giveRecordedInput(std::unique_ptr<Ozra::RecordedInput> input)
    {
        input_ = std::move(input);
        inputGiven_ = true;
    }
    // Loads the demo scene from the game folder's data/.
    void load() override;
    // Drops the demo scene, then the module's own resources.
    void unload() override;
    // Sends the first step's recorded input (BRINGUP.input).
    void onStart() override;
    void update() override;
    void draw() override;

    int steps() const { return steps_; }
    int frames() const { return frames_; }
    // Null until load.
    DemoScene* scene() const { return scene_.get(); }
    // The scripted crate; null until load or when the scene did not load.
    BringUpCrate* crate() const { return crate_.get(); }
    MapLevelDemo* levelMap() const { return map_.get(); }
    // BRINGUP.effects as made at load; null before.
    const BringUpEffects* effects() const { return effects_.get(); }
    // The debug free camera's input over the keyboard, polled each step; null before load.
    KeyboardFreeCameraInput* freeCameraInput() const { return freeCameraInput_.get(); }

private:
    int stepLimit_;
    bool objectIds_;
    int steps_ = 0;
    int frames_ = 0;
    bool levelMap_;
    std::unique_ptr<DemoScene> scene_;
    std::unique_ptr<SunFlare> sunFlare_;  // the sun's flare in scene_
    std::unique_ptr<BringUpCrate> crate_;
    std::unique_ptr<MapLevelDemo> map_;
    std::unique_ptr<BringUpEffects> effects_;
    std::unique_ptr<BringUpExtras> extras_;  // drawn with the scene
    std::unique_ptr<KeyboardFreeCameraInput> freeCameraInput_;
    std::unique_ptr<Ozra::RecordedInput> input_;  // BRINGUP.input, null without one
    bool inputGiven_ = false;                     // input_ was given for the next load
};

// BRINGUP.input: the recorded input file at path; null when none is given or it cannot be read
// (said with the file).
std::unique_ptr<Ozra::RecordedInput> loadRecordedInput(const std::string& path);
// Sends step index's recorded input to the main window; the next input pump applies it. A window
// thread that does not take it ends the playing (input becomes null).
void sendRecordedStep(std::unique_ptr<Ozra::RecordedInput>& input, int index);
// What each pad the recorded input plugged in was asked to rumble.
void printPadRumble();

// Writes the last frame drawn into the main window as a PNG at path (BRINGUP.screenshot), once
// the render runners have finished it; false with a message naming the file when it cannot.
bool writeScreenshot(const std::string& path);

}  // namespace Tharrow
