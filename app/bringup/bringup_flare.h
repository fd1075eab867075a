// The sun's lens flare in the bring-up's demo scene: the level's "sun" flare configuration,
// made a scene flare and placed each step far along the direction the sun comes from, seen
// from the scene's camera, so the scene draws it every frame at the sun's projected point.
#pragma once

#include <memory>

#include "app/bringup/demo_scene.h"
#include "game/scene/objects/extended_obj_instance.h"

namespace Tharrow {

class SunFlare {
public:
    // Nothing is drawn when the configuration does not load (its loader says why) or the scene
    // did not load.
    explicit SunFlare(DemoScene& scene);
    ~SunFlare();
    SunFlare(const SunFlare&) = delete;
    SunFlare& operator=(const SunFlare&) = delete;

    // Places the flare for the next frame; hidden while the scene has no sun.
    void update();
    bool loaded() const { return flare_ != nullptr; }
    // Where update last placed the flare (world space).
    const Ozra::float3& placed() const { return placed_; }

private:
    DemoScene& scene_;
    std::unique_ptr<ObjectFlare> flare_;
    Ozra::float3 placed_{};
};

}  // namespace Tharrow
