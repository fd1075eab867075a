// The player's view: the camera rides a camera node of an animated object of the level (its
// rig), blends toward look targets, plays camera actions and looping micro moves on top, hands
// the view to the debug free camera when that is on, and drags the reaction object along.
#pragma once

#include <map>
#include <memory>
#include <vector>

#include "engine/core/maths/maths.h"
#include "game/onr/camera/free_camera.h"
#include "game/scene/level_runtime_links.h"
#include "game/scene/objects/extended_obj_instance.h"

class OnRSystem;
class ScriptedObjInstance;
class StateStore;

namespace Ozra::RenderScene {
class Camera;
}
namespace Ozra_render {
class IRenderQueue;
}

class OnRCamera : public ExternalCleaner {
public:
    // A clip of a micro move or a camera action: an animated node between two frames.
    struct CameraClip {
        ExtendedObjNode node;
        float startFrame = 0.0f;
        float endFrame = 0.0f;
    };
    // A node the view blends toward by its weight; a negative frame takes the node as its object
    // now poses it, else the node's pose at that frame.
    struct LookTarget {
        ExtendedObjNode node;
        float weight = 0.0f;
        float frame = -1.0f;
    };

    explicit OnRCamera(OnRSystem* system);
    virtual ~OnRCamera();
    OnRCamera(const OnRCamera&) = delete;
    OnRCamera& operator=(const OnRCamera&) = delete;

    // A dying object: every look target on it, every clip of its nodes (the current one ends)
    // and the rig on it go; without a rig the camera waits for the next changeCamera.
    void objectRemoved(PhysicalObjInstance* object) override;

    // Makes the node the rig: the view jumps to the node's frame 0 and the camera is active.
    void changeCamera(const ExtendedObjNode& rig);
    // One step; the two LS clock values are not read.
    void update(float lsClock, float lsDelta);
    // While active: the scene camera into the queue with the scene's planes and the view's aspect.
    void renderScene(Ozra_render::IRenderQueue* queue);
    // From the horizontal field of view, the scene's near and far planes and the screen's aspect.
    const Ozra::float4x4& projectionMatrix() const;
    // The same for the planes and aspect given; made again only when they or the field of view
    // changed, as screen projections ask for it per point.
    const Ozra::float4x4& projectionFor(float nearZ, float farZ, float aspect) const
    {
        if (fieldOfView_ != projectionInputs_[0] || nearZ != projectionInputs_[1] || farZ != projectionInputs_[2] ||
            aspect != projectionInputs_[3])
            makeProjection(nearZ, farZ, aspect);
        return projection_;
    }
    // The camera's world transform (the inverse of the stored one).
    Ozra::float3x4 worldTransform() const;
    // The view transform.
    const Ozra::float3x4& storedTransform() const { return transform_; }
    float fieldOfView() const { return fieldOfView_; }
    bool isActive() const { return active_; }
    const ExtendedObjNode& rigNode() const { return rig_; }
    float rigFrameStep() const { return rigFrameStep_; }

    // While the override is on, its world transform replaces the one the camera computes (set at
    // once and at every update); a level start switches it off.
    void setOverride(bool on);
    void setOverrideTransform(const Ozra::float3x4& world);
    bool overrideOn() const { return overrideOn_; }
    const Ozra::float3x4& overrideTransform() const { return overrideTransform_; }

    LookTarget* addLookTarget(const ExtendedObjNode& node, float weight, float frame);
    // Frees the target; the last one takes its place. A pointer not in the list is ignored.
    void removeLookTarget(LookTarget* target);
    // While the game is paused: every weight kept aside and set to 0.
    void suspendLookTargets();
    // The kept weights back; a target added meanwhile keeps its own.
    void resumeLookTargets();
    const std::vector<LookTarget*>& lookTargets() const { return lookTargets_; }

    // Returns the new clip's id (one past the largest, 0 for the first); with no micro move
    // current and no held action a random one starts.
    int addMicroMove(const ExtendedObjNode& node, float startFrame, float endFrame);
    void removeMicroMove(int id);
    void clearMicroMoves();
    // The clip at crtRand() mod count, in id order, from its start.
    void startRandomMicroMove();
    int currentMicroMove() const { return currentMicroMove_; }
    float microMoveCounter() const { return microMoveCounter_; }

    int addCameraAction(const ExtendedObjNode& node, float startFrame, float endFrame);
    // An unknown id does nothing. duration: seconds, 0 or less at the rig's own pace.
    void startCameraAction(int id, bool holdAtEnd, float duration);
    bool isCameraActionRunning() const { return currentAction_ >= 0 && actionRunning_; }
    float actionTime() const { return actionTime_; }
    int currentAction() const { return currentAction_; }

    bool isFreeCameraActive() const { return freeCamera_.active; }
    FreeCamera& freeCamera() { return freeCamera_; }
    void setFreeCameraInput(FreeCameraInput* input, OnRSystem* system);

    // The camera owns the object; a previous one is deleted.
    void setReactionObject(ScriptedObjInstance* object);
    ScriptedObjInstance* reactionObject() const { return reaction_.get(); }

    void save(StateStore& store);
    // Null: a level start (inactive, no targets, nothing current, no reaction object).
    void restore(StateStore* store);

    // Frames per step of an object's animation, as the rig advances; 1 when its rate gives none.
    static float frameStepOf(const ExtendedObjInstance* object);

private:
    // The rig node's world transform now.
    Ozra::float3x4 rigWorld() const;
    void applyLookTargets();
    void applyMicroMove();
    void applyCameraAction();
    void moveReactionObject();
    void makeProjection(float nearZ, float farZ, float aspect) const;

    float microMoveCounter_ = -1.0f;
    int currentMicroMove_ = -1;
    float actionTime_ = -1.0f;
    int currentAction_ = -1;
    bool holdAtEnd_ = false;
    float actionDuration_ = 0.0f;
    OnRSystem* system_;
    Ozra::RenderScene::Camera* sceneCamera_ = nullptr;
    Ozra::float3x4 transform_ = Ozra::float3x4::identity();
    float rigFrameStep_ = 0.0f;
    float fieldOfView_ = 90.0f;
    ExtendedObjNode rig_;
    std::map<int, CameraClip> microMoves_;
    std::map<int, CameraClip> cameraActions_;
    bool active_ = false;
    bool actionRunning_ = false;
    bool overrideOn_ = false;
    Ozra::float3x4 overrideTransform_ = Ozra::float3x4::identity();
    std::vector<LookTarget*> lookTargets_;  // owned
    std::map<LookTarget*, float> suspendedWeights_;
    FreeCamera freeCamera_;
    std::unique_ptr<ScriptedObjInstance> reaction_;
    FreeCameraInput* freeCameraInput_ = nullptr;
    // The last projection and the field of view, near, far and aspect it was made of.
    mutable Ozra::float4x4 projection_{};
    mutable float projectionInputs_[4] = {-1, -1, -1, -1};
};
