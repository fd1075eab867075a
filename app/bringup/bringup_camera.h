// The bring-up's view on the runtime path, as level loading will set it up: the level's camera
// rig (rig.3dn of the level folder) as a model object of the runtime, made before the LS commands
// are registered, and the reaction object (data/assets/reaction/) handed to the camera. It keeps
// the steps the debug free camera had the view for the exit report.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "game/onr/onr_object.h"
#include "game/onr/onr_system.h"
#include "game/scene/my_gameplay_scene.h"

class FreeCameraInput;

namespace Tharrow {

class BringUpCamera {
public:
    static constexpr const char* kRigFile = "rig.3dn";
    static constexpr const char* kReactionModel = "/assets/reaction/reaction.3dn";
    static constexpr const char* kReactionClass = "Reaction";

    // Loads the rig (a message naming the file when it has no nodes) and the reaction object
    // into the runtime; the runtime owns the instances, this object their types, so it must
    // outlive the runtime.
    BringUpCamera(MyGameplayScene& scene, OnRSystem& runtime, Ozra_render::ITextureMap* textures,
                  const std::string& dataFolder, const std::string& levelPath);
    ~BringUpCamera();
    BringUpCamera(const BringUpCamera&) = delete;
    BringUpCamera& operator=(const BringUpCamera&) = delete;

    // The rig, or null when it did not load.
    OnRObjectInstance* rig() const { return rig_; }
    // The free camera's input (null: none yet, the free camera stays off).
    void setFreeCameraInput(FreeCameraInput* input);
    // After the runtime's update of step (1, 2, ...): notes whether the free camera has the view.
    void afterStep(int step);
    // "tharrow: camera: rig <node>, free camera off" or "... free camera on 60-120[, ...]": the
    // steps it took the view at and gave it back at; "end" when it still had it at the end.
    std::string report() const;

private:
    OnRSystem& runtime_;
    std::unique_ptr<OnRObject> rigType_;
    std::unique_ptr<OnRObject> reactionType_;
    OnRObjectInstance* rig_ = nullptr;  // the runtime owns it
    std::vector<std::pair<int, int>> freeSteps_;  // on at, off at (-1 while on)
};

}  // namespace Tharrow
