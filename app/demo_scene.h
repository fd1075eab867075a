// The bring-up's demo scene: "models/demo_scene.3dn" of the data folder placed as a physical
// object in a physics scene (its ground static, its crate a box of mass 5), six crates of the
// crate type dropped beside and onto it, the arm playing its clip, and every frame drawn
// through the model's camera. The program's bring-up module and the drawing tests share it.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "engine/core/maths/maths.h"
#include "engine/render/render_queue.h"
#include "engine/render/texture_map.h"
#include "engine/renderscene/object_loader.h"
#include "game/scene/physical_obj_instance.h"
#include "game/scene/physical_obj_loader.h"
#include "game/scene/physics_scene.h"

namespace Tharrow {

class DemoScene {
public:
    static constexpr int kDroppedCrates = 6;
    // The sky behind the scene (the frame's clear colour).
    static constexpr Ozra::float4 kSky{0.40f, 0.60f, 0.80f, 1.0f};

    // dataFolder is the game folder's "data" (the texture paths of the libraries are relative
    // to it). Scene changes reach the render thread through poster; workers 0 takes one
    // collision worker per processor.
    explicit DemoScene(const std::string& dataFolder, Ozra::RenderScene::FramePoster poster = &Ozra::queueFrameTask,
                       int workers = 0);
    ~DemoScene();
    DemoScene(const DemoScene&) = delete;
    DemoScene& operator=(const DemoScene&) = delete;

    // False (after a message naming the file) when the scene's model, its camera or the crate
    // type did not load; such a scene steps and draws nothing.
    bool loaded() const { return camera_ != nullptr; }

    // One game step of 1/30 s: the physics step, then the arm's clip one frame on (looping).
    void step();
    // Clears to the sky and draws the scene through the model's camera into the queue, for a
    // picture of the given width / height.
    void draw(Ozra_render::IRenderQueue* queue, float aspect);

    // Dynamic bodies (the model's crate and the dropped ones), and those of them asleep.
    int dynamicBodies() const;
    int bodiesAsleep() const;
    // Where the dropped crates start (their centres, 2 to 6 m above the ground) and where their
    // centres are now.
    static std::vector<Ozra::float3> dropPositions();
    std::vector<Ozra::float3> droppedCrateCentres() const;

    // Gives each of the scene's meshes a render id of its own (the object-ID frame's values).
    void giveRenderIds();
    PhysicsScene& physics() { return scene_; }
    // The model's camera: world to camera, horizontal field of view in degrees, near and far.
    const Ozra::float3x4& view() const;
    float fieldOfView() const;
    float nearDistance() const;
    float farDistance() const;

private:
    std::vector<PhysicalObjInstance*> instances() const;

    Ozra_render::TextureMap textures_{0};
    PhysicsScene scene_;
    PhysicalObjLoader sceneType_;
    PhysicalObjLoader crateType_;
    std::unique_ptr<PhysicalObjInstance> model_;
    std::vector<std::unique_ptr<PhysicalObjInstance>> crates_;
    Ozra::RenderScene::ObjectLoader::CameraI* camera_ = nullptr;
    float frame_ = 0.0f;
};

}  // namespace Tharrow
