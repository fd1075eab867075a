// The demo level built as the level module will build it (BRINGUP.runtime): the level runtime made
// with the level's services, its scene made with the game's mechanics (the object rotation
// mechanic alone, as the game lists it last), no mini-game and the demo's physical materials,
// the level folder loaded at the configured quality and started, then frames through the
// runtime's level frame, and the runtime destroyed at the end. The bring-up adds the reaction object,
// the debug free camera's keyboard and its probes (level_probes.h: the view until the camera has a
// rig, the checks and the reports).
#pragma once

#include <memory>
#include <string>

#include "app/bringup/level_probes.h"
#include "engine/particles/config_manager.h"
#include "engine/render/queue/render_queue.h"
#include "engine/render/textures/texture_map.h"
#include "game/onr/onr_object.h"
#include "game/onr/onr_system.h"
#include "game/scene/level_runtime_links.h"

class FreeCameraInput;

namespace Tharrow {

// The demo's physical materials, filled in code until the game reads its material file: "crate"
// (sparks, a thud and marks when shot; sparks and a thud on a hard knock), "walker" (an enemy that
// sparks), its head zone "walker_zone" (no contact response), "ground" (steps and marks) and the
// metal of the physics samples.
class DemoPhysicalMaterials : public PhysicalMaterialLoader {
public:
    void fill(PhysicalMaterialMap& materials) override;
};

class BringUpLevel {
public:
    static constexpr const char* kReactionModel = "/assets/reaction/reaction.3dn";
    static constexpr const char* kReactionClass = "Reaction";
    // dataFolder is the game folder's "data" (the textures' base), levelPath the level folder
    // (without its last separator), quality 0 high, 1 medium, 2 low.
    BringUpLevel(const std::string& dataFolder, const std::string& levelPath, int quality);
    // Destroys the runtime and says so.
    ~BringUpLevel();
    BringUpLevel(const BringUpLevel&) = delete;
    BringUpLevel& operator=(const BringUpLevel&) = delete;

    // Builds the runtime and its scene, loads the level and starts it; false when the level does
    // not load (the runtime's line says what is missing). The free camera flies on input (may be
    // null); checkpoints: BRINGUP.map's save and restore of the runtime and its kill-cam check;
    // shots: BRINGUP.shots.
    bool load(FreeCameraInput* input, bool checkpoints, bool shots = false);
    bool loaded() const { return loaded_; }
    // One step: the runtime's frame, then the probes' step (shots, checkpoint, kill cam, watches).
    void step();
    // Clears to the sky and draws the level through the runtime's draw (the LS clock with it).
    void draw(Ozra_render::IRenderQueue* queue, float aspect);
    Ozra_render::ITextureMap* textures() { return &textures_; }

    OnRSystem& runtime() { return *runtime_; }
    const OnRSystem& runtime() const { return *runtime_; }
    // What the bring-up watched on the runtime, with its exit lines; null until load.
    const LevelProbes* probes() const { return probes_.get(); }

private:
    std::string dataFolder_, levelPath_;
    int quality_;
    Ozra_render::TextureMap textures_{0};
    Ozra::Particles::ConfigManager particles_;
    std::unique_ptr<OnRSystem> runtime_;
    std::unique_ptr<OnRObject> reactionType_;
    std::unique_ptr<LevelProbes> probes_;
    bool loaded_ = false;
};

}  // namespace Tharrow
