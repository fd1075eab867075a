// The bring-up's demo scene: "models/demo_scene.3dn" of the data folder placed as a physical
// object in a gameplay scene on the level folder (its ground static, its crate a box of mass 5),
// six crates of the crate type dropped beside and onto it, the arm playing its clip, the level's
// animated lamp (an object type of the assets folder) beside them playing its looping clip, and every frame drawn through the model's
// camera. The scene starts on the level's "day" look and fades to "dusk" over 2 s from step 30.
// The program's bring-up module and the drawing tests share it.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "engine/core/maths/maths.h"
#include "engine/render/queue/render_queue.h"
#include "engine/render/textures/texture_map.h"
#include "engine/renderscene/object_loader.h"
#include "game/scene/objects/extended_obj.h"
#include "game/scene/objects/extended_obj_instance.h"
#include "game/scene/my_gameplay_scene.h"
#include "game/scene/physics/physical_obj_instance.h"
#include "game/scene/physics/physical_obj_loader.h"

namespace Tharrow {

class DemoScene {
public:
    static constexpr int kDroppedCrates = 6;
    // The sky behind the scene (the frame's clear colour).
    static constexpr Ozra::float4 kSky{0.40f, 0.60f, 0.80f, 1.0f};
    // The ambient colour the scene's surfaces are lit by.
    static constexpr Ozra::float4 kAmbient{0.40f, 0.40f, 0.45f, 1.0f};

    // Where the lamp stands (on the ground, left of the crates) and the step the fade to
    // "dusk" starts at.
    static constexpr Ozra::float3 kLampPosition{-5.5f, 1.0f, 0.0f};
    static constexpr int kDuskStep = 30;

    // dataFolder is the game folder's "data" (the texture paths of the libraries are relative
    // to it). Scene changes reach the render thread through poster; workers 0 takes one
    // collision worker per processor. levelPath is the level folder (empty: dataFolder +
    // "/levels/level01"); a level folder without property files or map leaves the scene on its
    // default look without the lamp ("assets/lamp" of dataFolder). qualitySettings names the
    // quality level whose LIGHT_SHADOWS entry the scene takes.
    // placeObjects false leaves out the dropped crates and the lamp (a level map places its own).
    explicit DemoScene(const std::string& dataFolder, Ozra::RenderScene::FramePoster poster = &Ozra::queueFrameTask,
                       int workers = 0, const std::string& levelPath = "", const std::string& qualitySettings = "",
                       bool placeObjects = true);
    ~DemoScene();
    DemoScene(const DemoScene&) = delete;
    DemoScene& operator=(const DemoScene&) = delete;

    // False (after a message naming the file) when the scene's model, its camera or the crate
    // type did not load; such a scene steps and draws nothing.
    bool loaded() const { return camera_ != nullptr; }

    // One game step of 1/30 s: the scene's update (its physics step among it), the arm's clip
    // one frame on (looping), the lamp's clip on by the step's scaled time (started again with
    // its start events at its end), and from kDuskStep the fade to "dusk".
    void step();
    // Clears to the sky and draws the scene through the model's camera into the queue, for a
    // picture of the given width / height: the scene's pre-draw, the camera with the scene's
    // near and far planes, then the scene's frame (flares, listener, sun, effects, overlay).
    void draw(Ozra_render::IRenderQueue* queue, float aspect);

    // Dynamic bodies (the model's crate and the dropped ones, or the objects a level map placed),
    // and those of them asleep.
    int dynamicBodies() const;
    int bodiesAsleep() const;
    // Where the dropped crates start (their centres, 2 to 6 m above the ground) and where their
    // centres are now.
    static std::vector<Ozra::float3> dropPositions();
    std::vector<Ozra::float3> droppedCrateCentres() const;

    // Shows or hides the light on the model's node of that name; false when there is none.
    bool showLight(const std::string& node, bool on);
    // Gives each of the scene's meshes a render id of its own (the object-ID frame's values).
    void giveRenderIds();
    MyGameplayScene& gameplayScene() { return scene_; }
    Ozra_render::ITextureMap* textures() { return &textures_; }
    const std::string& levelPath() const { return levelPath_; }
    // The demo's lamp, or the one a level map placed (the map object "lamp"); null when the
    // level has none.
    ExtendedObjInstance* lamp() const;
    // The lamp's events fired so far, the scene's sounds started, and the particles alive in
    // the scene's particle system.
    int64_t eventsFired() const
    {
        const ExtendedObjInstance* shown = lamp();
        return shown ? shown->eventsFired : 0;
    }
    int64_t soundsStarted() const { return scene_.soundsStarted(); }
    int liveParticles() const { return scene_.liveParticles(); }
    // Turns the camera about the vertical axis through the scene's origin by radians
    // (counter-clockwise seen from above), keeping it aimed at the same point; 0 is the model's
    // camera. The bring-up turns it slowly (BRINGUP.camera_turn).
    void setCameraTurn(float radians) { turn_ = radians; }
    float cameraTurn() const { return turn_; }
    // From now on the scene is seen through this view (world to camera) and horizontal field of
    // view in degrees instead of the model's camera: the level runtime's camera.
    void useView(const Ozra::float3x4& view, float fieldOfView)
    {
        ownView_ = view;
        ownFieldOfView_ = fieldOfView;
        hasOwnView_ = true;
    }
    // Off: no fade to "dusk" at kDuskStep (the level's script fades).
    void setDuskFade(bool on) { duskFade_ = on; }
    // The view given to useView, else the model's camera turned: world to camera, horizontal
    // field of view in degrees, near and far.
    const Ozra::float3x4& view() const;
    float fieldOfView() const;
    float nearDistance() const;
    float farDistance() const;

private:
    std::vector<PhysicalObjInstance*> instances() const;
    // The demo's own instances and those a level map placed.
    std::vector<PhysicalObjInstance*> levelInstances() const;

    void placeLamp(const std::string& dataFolder);

    Ozra_render::TextureMap textures_{0};
    std::string levelPath_;
    MyGameplayScene scene_;
    PhysicalObjLoader sceneType_;
    PhysicalObjLoader crateType_;
    ExtendedObj lampType_;
    std::unique_ptr<PhysicalObjInstance> model_;
    std::vector<std::unique_ptr<PhysicalObjInstance>> crates_;
    std::unique_ptr<ExtendedObjInstance> lamp_;
    Ozra::RenderScene::ObjectLoader::CameraI* camera_ = nullptr;
    float frame_ = 0.0f;
    int steps_ = 0;
    float turn_ = 0.0f;
    mutable Ozra::float3x4 turned_ = Ozra::float3x4::identity();
    bool hasOwnView_ = false;
    Ozra::float3x4 ownView_ = Ozra::float3x4::identity();
    float ownFieldOfView_ = 90.0f;
    bool duskFade_ = true;
};

}  // namespace Tharrow
