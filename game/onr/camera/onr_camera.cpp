/*
 * Works out the player's view once per update: the rig's node or the free camera gives a world
 * transform, look targets are blended in, a micro move and a camera action are multiplied on for
 * the rig view, and an override may replace the result. During update() transform_ holds the world
 * transform and is inverted at the end into the view for the scene camera, so the order of the
 * steps matters. changeCamera() must supply a rig before update() computes a view, and
 * objectRemoved() drops what refers to a dying object. save() and restore() walk the same entries
 * in the same order.
 */
#include "game/onr/camera/onr_camera.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "engine/core/maths/physics_convert.h"
#include "engine/core/scripting/state_store.h"
#include "engine/renderscene/camera.h"
#include "engine/renderscene/object_loader.h"
#include "game/onr/onr_system.h"
#include "game/scene/objects/scripted_obj.h"
#include "platform/os/os.h"

using Ozra::float3;
using Ozra::float3x4;
using Ozra::RenderScene::ObjectLoader;

namespace {

float3x4 product(const float3x4& a, const float3x4& b)
{
    float3x4 out;
    float3x4::multiply(out, a, b);
    return out;
}

float3x4 inverted(float3x4 m)
{
    float3x4::inverse(m);
    return m;
}

bool isCameraNode(const ExtendedObjNode& n)
{
    return n.node && n.node->node->kind() == ObjectLoader::Node::kCamera;
}

// The template node's world transform within its model at a frame.
float3x4 modelTransformAt(const ExtendedObjNode& n, float frame)
{
    float3x4 out = float3x4::identity();
    if (n.node) n.node->node->worldTransformAt(out, frame);
    return out;
}

// Both sides are compared as PhysicalObjInstance addresses. A derived pointer may differ from that
// of its base part, so the cast has to come before the conversion to a void pointer.
bool onObject(const ExtendedObjNode& n, const void* object)
{
    return n.instance && static_cast<const void*>(static_cast<PhysicalObjInstance*>(n.instance)) == object;
}

}  // namespace

OnRCamera::OnRCamera(OnRSystem* system) : system_(system) { restore(nullptr); }

OnRCamera::~OnRCamera()
{
    for (LookTarget* t : lookTargets_) delete t;
}

float OnRCamera::frameStepOf(const ExtendedObjInstance* object)
{
    if (!object || !object->getExtendedType()) return 1.0f;
    // The factors come down to rate / 50: a rate of 50 gives 1 frame per step, 25 gives 0.5.
    const float step = object->getExtendedType()->getFrameRate() / 100.0f * 2.0f * 30.0f * (1.0f / 30.0f);
    // A rate that gives no forward step would stall the clips or divide by nothing.
    return std::isfinite(step) && step > 0.0f ? step : 1.0f;
}

void OnRCamera::objectRemoved(PhysicalObjInstance* object)
{
    // Runs backwards because removeLookTarget() fills the hole with the last entry, which has then
    // been checked already.
    for (size_t i = lookTargets_.size(); i-- > 0;)
        if (onObject(lookTargets_[i]->node, object)) removeLookTarget(lookTargets_[i]);
    for (auto it = microMoves_.begin(); it != microMoves_.end();) {
        if (!onObject(it->second.node, object)) {
            ++it;
            continue;
        }
        if (it->first == currentMicroMove_) currentMicroMove_ = -1;
        it = microMoves_.erase(it);
    }
    for (auto it = cameraActions_.begin(); it != cameraActions_.end();) {
        if (!onObject(it->second.node, object)) {
            ++it;
            continue;
        }
        if (it->first == currentAction_) currentAction_ = -1, actionRunning_ = false;
        it = cameraActions_.erase(it);
    }
    if (onObject(rig_, object)) {
        rig_ = {};
        sceneCamera_ = nullptr;
        active_ = false;
    }
}

void OnRCamera::changeCamera(const ExtendedObjNode& rig)
{
    rig_ = rig;
    sceneCamera_ = rig.getCamera();
    rigFrameStep_ = frameStepOf(rig.instance);
    // An incomplete rig is recorded but stays inactive; rigWorld() reads both pointers unchecked
    // and relies on this.
    if (!rig.instance || !rig.node) {
        active_ = false;
        return;
    }
    transform_ = modelTransformAt(rig, 0.0f);
    if (isCameraNode(rig)) fieldOfView_ = static_cast<const ObjectLoader::Camera*>(rig.node->node)->fovAt(0.0f);
    if (sceneCamera_) sceneCamera_->setTransform(inverted(transform_), fieldOfView_);
    active_ = true;
}

float3x4 OnRCamera::rigWorld() const { return product(rig_.instance->getTransform(), rig_.node->world); }

void OnRCamera::update(float, float)
{
    // The field of view is sampled on the node's whole timeline, so the animation's start is added
    // to its play time: start 120 and play time 15 sample 135.
    float t = 0.0f;
    if (active_ && rig_.instance) {
        const int a = rig_.instance->getAnimation();
        const ExtendedObj* type = rig_.instance->getExtendedType();
        if (type && a >= 0 && a < type->getAnimationCount()) t = type->animations[size_t(a)].start;
        t += rig_.instance->getPlayTime();
    }
    // Taken before the free camera polls its toggle, so that entering and leaving can be told from
    // staying.
    const bool wasFree = freeCamera_.active;
    freeCamera_.update(gameFrameTime);
    if (!active_) return;

    if (freeCamera_.active) {
        // On entry the flight starts at the rig's position but keeps the free camera's own yaw and
        // pitch.
        if (!wasFree) {
            if (freeCameraInput_) freeCameraInput_->setGameInput(false);
            freeCamera_.position = rigWorld().translation();
        }
        transform_ = freeCamera_.transform();
        // Zoom 0 gives 15, 0.5 gives 87.5 and 1 gives 160.
        fieldOfView_ = 15.0f + 145.0f * (freeCameraInput_ ? freeCameraInput_->zoom() : 0.0f);
    } else {
        transform_ = rigWorld();
        if (isCameraNode(rig_)) fieldOfView_ = static_cast<const ObjectLoader::Camera*>(rig_.node->node)->fovAt(t);
    }
    // Look targets also pull on the free camera; micro moves and actions belong to the rig view
    // alone.
    applyLookTargets();
    if (!freeCamera_.active) {
        if (wasFree && freeCameraInput_) freeCameraInput_->setGameInput(true);
        applyMicroMove();
        applyCameraAction();
    }
    if (overrideOn_) transform_ = overrideTransform_;
    // From here transform_ is the view transform, which worldTransform() expects when the reaction
    // object is moved below.
    float3x4::inverse(transform_);
    if (sceneCamera_) sceneCamera_->setTransform(transform_, fieldOfView_);
    moveReactionObject();
}

void OnRCamera::setOverride(bool on)
{
    overrideOn_ = on;
    // The flag has to be set first, as setOverrideTransform() only stores the matrix while it is
    // off.
    if (on) setOverrideTransform(overrideTransform_);
}

void OnRCamera::setOverrideTransform(const float3x4& world)
{
    overrideTransform_ = world;
    if (!overrideOn_) return;
    transform_ = inverted(world);
    if (sceneCamera_) sceneCamera_->setTransform(transform_, fieldOfView_);
}

void OnRCamera::moveReactionObject()
{
    if (!reaction_) return;
    const float3x4 world = worldTransform();
    const float3x4& now = reaction_->getTransform();
    float distance = 0.0f;
    // Sums the differences of all twelve entries: a shift of 0.003 on both x and y gives 0.006 and
    // is left alone, 0.02 moves the object. The comparison is with where the object stands, so
    // slow drift adds up until it is followed.
    for (int i = 0; i < 12; ++i) distance += std::fabs(now.m[i] - world.m[i]);
    if (!(distance < 0.01f)) reaction_->setTransform(world, 2);
    reaction_->update();
}

// microMoveCounter_ counts steps, not frames; the sampled frame is the counter times the step of
// the clip's object. With a step of 0.5 and an end frame of 60 the clip ends at counter 120, and
// the next random one, possibly the same, takes over in that update.
void OnRCamera::applyMicroMove()
{
    auto it = microMoves_.find(currentMicroMove_);
    if (it == microMoves_.end()) {
        currentMicroMove_ = -1;
        return;
    }
    const CameraClip* clip = &it->second;
    float step = frameStepOf(clip->node.instance);
    microMoveCounter_ += 1.0f;
    if (microMoveCounter_ * step >= clip->endFrame) {
        const float overshoot = std::trunc(microMoveCounter_ - clip->endFrame / step);
        startRandomMicroMove();
        // The map still holds the clip that just ended, so a pick exists. The step is read again
        // because the new clip may sit on an object with another rate.
        clip = &microMoves_.at(currentMicroMove_);
        step = frameStepOf(clip->node.instance);
        // A clip that ends at or before frame 0 starts again at 0 instead of dividing by its end.
        microMoveCounter_ = clip->endFrame > 0.0f
                                ? overshoot - std::floor(overshoot * step / clip->endFrame) * step
                                : 0.0f;
    }
    const float3x4 move = modelTransformAt(clip->node, microMoveCounter_ * step);
    // The clip's axes (x forward, y left, z up) to the camera's.
    float3x4 exchange{};
    exchange(0, 1) = 1, exchange(1, 2) = 1, exchange(2, 0) = 1;
    transform_ = product(product(transform_, move), exchange);
}

void OnRCamera::applyCameraAction()
{
    auto it = cameraActions_.find(currentAction_);
    if (it == cameraActions_.end()) {
        currentAction_ = -1;
        return;
    }
    const CameraClip& clip = it->second;
    // With a duration the whole clip is spread over it: frames 30 to 90 in 2 seconds advance 30
    // frames a second, or 3 in a game step of 0.1. Otherwise the rate of the clip's object sets
    // the pace.
    if (actionDuration_ > 0.0f)
        actionTime_ += (clip.endFrame - clip.startFrame) / actionDuration_ * gameFrameTime;
    else
        actionTime_ += frameStepOf(clip.node.instance);
    if (actionTime_ >= clip.endFrame) {
        actionRunning_ = false;
        // Without hold the view drops back to the one without the action in this same update. With
        // it the end pose is applied from now on, though isCameraActionRunning() already says
        // false.
        if (!holdAtEnd_) {
            currentAction_ = -1;
            return;
        }
        actionTime_ = clip.endFrame;
    }
    // The node's motion since frame 0, in the camera's own frame.
    transform_ = product(product(transform_, inverted(modelTransformAt(clip.node, 0.0f))),
                         modelTransformAt(clip.node, actionTime_));
}

void OnRCamera::applyLookTargets()
{
    if (lookTargets_.empty()) return;
    const float3x4 c = transform_;
    Ozra::quat qc;
    Ozra::float3x4ToQuaternion(c, qc);
    float total = 0.0f;
    for (const LookTarget* t : lookTargets_) total += t->weight;

    float fov = total < 1.0f ? (1.0f - total) * fieldOfView_ : 0.0f;
    Ozra::quat qa{0, 0, 0, 1};
    float3 pa{0, 0, 0};
    bool first = true;
    float blended = 0.0f;
    for (LookTarget* target : lookTargets_) {
        ExtendedObjNode& n = target->node;
        if (!n.node || !n.instance) continue;
        float w = target->weight;
        if (total > 1.0f) w /= total;
        if (!(w > 0.0f)) continue;
        float3x4 m;
        if (target->frame < 0.0f) {
            m = n.node->world;
            // A plain node looks along its x axis with its z up; a view looks down its -z with
            // y up and x to the right of that, -y of the node.
            if (!isCameraNode(n))
                for (int r = 0; r < 3; ++r) {
                    // Saved because column 0 is overwritten before the new third column needs it.
                    const float c0 = m(r, 0);
                    m(r, 0) = -m(r, 1);
                    m(r, 1) = m(r, 2);
                    m(r, 2) = -c0;
                }
        } else {
            if (n.node->time != target->frame) {
                n.node->time = target->frame;
                n.node->updateWorldTransform();
            }
            m = product(n.instance->getTransform(), n.node->world);
        }
        // A target that is not a camera contributes the current field of view, so it turns the
        // view without zooming. From 90, a camera target of 40 at weight 0.25 gives 0.75 * 90 +
        // 0.25 * 40 = 77.5.
        fov += w * (isCameraNode(n) ? n.sampleFloatTrack() : fieldOfView_);
        Ozra::quat q;
        Ozra::float3x4ToQuaternion(m, q);
        if (first) {
            qa = q;
            blended = w;
            first = false;
        } else {
            Ozra::quat mixed;
            // A running weighted mean: the new rotation gets its share of the weight so far. For
            // 0.5 and then 0.25 the factor is 0.25 / 0.75, a third.
            Ozra::quatSlerp(qa, mixed, q, w / (blended + w));
            qa = mixed;
            blended += w;
        }
        pa = pa + m.translation() * w;
    }
    // While the targets are suspended total is 0, so k is 1, r is 0 and pa is zero, which leaves
    // the view where it was.
    const float k = total < 1.0f ? 1.0f - total : 0.0f;
    const float r = total < 1.0f ? total : 1.0f;
    Ozra::quat rotation;
    Ozra::quatSlerp(qc, rotation, qa, r);
    float3x4::fromQuaternion(transform_, rotation);
    const float3 position = c.translation() * k + pa;
    transform_(0, 3) = position.x, transform_(1, 3) = position.y, transform_(2, 3) = position.z;
    fieldOfView_ = fov;
}

void OnRCamera::renderScene(Ozra_render::IRenderQueue* queue)
{
    if (!active_ || !sceneCamera_ || !system_) return;
    MyGameplayScene* scene = system_->scene;
    sceneCamera_->render(queue, scene ? scene->getNearPlane() : 0.25f, scene ? scene->getFarPlane() : 3500.0f,
                         system_->getScreenAspect());
}

const Ozra::float4x4& OnRCamera::projectionMatrix() const
{
    MyGameplayScene* scene = system_ ? system_->scene : nullptr;
    return projectionFor(scene ? scene->getNearPlane() : 0.25f, scene ? scene->getFarPlane() : 3500.0f,
                         system_ ? system_->getScreenAspect() : 16.0f / 9.0f);
}

void OnRCamera::makeProjection(float nearZ, float farZ, float aspect) const
{
    projectionInputs_[0] = fieldOfView_;
    projectionInputs_[1] = nearZ;
    projectionInputs_[2] = farZ;
    projectionInputs_[3] = aspect;
    Ozra::RenderScene::perspectiveFromHorizontalFov(projection_, fieldOfView_, nearZ, farZ, aspect);
}

float3x4 OnRCamera::worldTransform() const { return inverted(transform_); }

OnRCamera::LookTarget* OnRCamera::addLookTarget(const ExtendedObjNode& node, float weight, float frame)
{
    // The list stores pointers, so the returned one stays good while the list grows;
    // removeLookTarget(), objectRemoved() and restore() can end it.
    auto* target = new LookTarget{node, weight, frame};
    lookTargets_.push_back(target);
    return target;
}

void OnRCamera::removeLookTarget(LookTarget* target)
{
    auto it = std::find(lookTargets_.begin(), lookTargets_.end(), target);
    if (it == lookTargets_.end()) return;
    // Keyed by address: a stale entry could hand its weight to a later target allocated at the
    // same place.
    suspendedWeights_.erase(target);
    delete target;
    *it = lookTargets_.back();
    lookTargets_.pop_back();
}

// Calls alternate with resumeLookTargets(): a second suspend in a row would record the zeros as
// the weights to bring back.
void OnRCamera::suspendLookTargets()
{
    suspendedWeights_.clear();
    for (LookTarget* t : lookTargets_) {
        suspendedWeights_[t] = t->weight;
        t->weight = 0.0f;
    }
}

void OnRCamera::resumeLookTargets()
{
    for (LookTarget* t : lookTargets_)
        if (auto it = suspendedWeights_.find(t); it != suspendedWeights_.end()) t->weight = it->second;
    suspendedWeights_.clear();
}

namespace {

// Map keys are sorted, so rbegin() has the largest: ids 0, 1 and 4 give 5. Removing the largest
// makes its id available again.
int nextId(const std::map<int, OnRCamera::CameraClip>& clips) { return clips.empty() ? 0 : clips.rbegin()->first + 1; }

}  // namespace

int OnRCamera::addMicroMove(const ExtendedObjNode& node, float startFrame, float endFrame)
{
    const int id = nextId(microMoves_);
    microMoves_[id] = {node, startFrame, endFrame};
    if (currentMicroMove_ < 0 && !holdAtEnd_) startRandomMicroMove();
    return id;
}

void OnRCamera::removeMicroMove(int id)
{
    microMoves_.erase(id);
    if (id == currentMicroMove_) currentMicroMove_ = -1;
}

void OnRCamera::clearMicroMoves()
{
    microMoves_.clear();
    currentMicroMove_ = -1;
}

void OnRCamera::startRandomMicroMove()
{
    // Besides clearing the current id, this keeps the remainder below from dividing by zero.
    if (microMoves_.empty()) {
        currentMicroMove_ = -1;
        return;
    }
    auto it = microMoves_.begin();
    std::advance(it, plat::os::crtRand() % int(microMoves_.size()));
    currentMicroMove_ = it->first;
    // Converts frames to steps: start frame 30 at 0.5 frames a step is counter 60.
    microMoveCounter_ = it->second.startFrame / frameStepOf(it->second.node.instance);
}

int OnRCamera::addCameraAction(const ExtendedObjNode& node, float startFrame, float endFrame)
{
    const int id = nextId(cameraActions_);
    cameraActions_[id] = {node, startFrame, endFrame};
    return id;
}

void OnRCamera::startCameraAction(int id, bool holdAtEnd, float duration)
{
    auto it = cameraActions_.find(id);
    if (it == cameraActions_.end()) return;
    currentAction_ = id;
    // Kept in frames, unlike the micro move's counter. Starting the running action again rewinds
    // it.
    actionTime_ = it->second.startFrame;
    holdAtEnd_ = holdAtEnd;
    actionDuration_ = duration;
    actionRunning_ = true;
}

void OnRCamera::setFreeCameraInput(FreeCameraInput* input, OnRSystem* system)
{
    freeCamera_.input = input;
    freeCamera_.system = system;
    freeCameraInput_ = input;
}

void OnRCamera::setReactionObject(ScriptedObjInstance* object) { reaction_.reset(object); }

// ------------------------------------------------------------------ checkpoints

namespace {

void putFloat(StateStore& store, uintptr_t key, float value)
{
    // The bit pattern goes in as an integer, so no digits are lost; restore() takes it with
    // readFloat().
    int32_t bits;
    std::memcpy(&bits, &value, 4);
    store.putInt(key, bits);
}

void saveClips(StateStore& store, uintptr_t key, std::map<int, OnRCamera::CameraClip>& clips)
{
    store.putInt(key, int32_t(clips.size()));
    for (auto& [id, clip] : clips) {
        store.putInt(key, id);
        // Holds the longest pair: a finite float under %f takes at most 47 characters, sign and
        // six decimals included, so two of them, a space and the terminator fill 96.
        char text[96];
        std::snprintf(text, sizeof text, "%f %f", clip.startFrame, clip.endFrame);
        store.putText(key, text);
        clip.node.save(store);
    }
}

// The index runs on by reference through the camera's entries, one for the count and two for each
// clip; the nodes restore themselves without moving it. Saved ids are reused so that the current
// micro move and action still name their clips.
void restoreClips(StateStore& store, uintptr_t key, int& index, std::map<int, OnRCamera::CameraClip>& clips)
{
    clips.clear();
    const int count = store.readInt(key, index++);
    for (int i = 0; i < count; ++i) {
        const int id = store.readInt(key, index++);
        OnRCamera::CameraClip& clip = clips[id];
        clip = {};
        std::sscanf(store.getText(key, index++).c_str(), "%f %f", &clip.startFrame, &clip.endFrame);
        clip.node.restore(store);
    }
}

}  // namespace

// Entries are positional: restore() reads them by a running index, so the two must change
// together. As it counts them, the scalars take 0 to 8 and the target count 9; with two targets,
// weights and frames take 10 to 13 and the micro move count is 14.
void OnRCamera::save(StateStore& store)
{
    const uintptr_t key = uintptr_t(this);
    store.pushObject(this, "OnRCamera");
    putFloat(store, key, microMoveCounter_);
    store.putInt(key, currentMicroMove_);
    putFloat(store, key, actionTime_);
    store.putInt(key, currentAction_);
    store.putBool(key, holdAtEnd_);
    putFloat(store, key, actionDuration_);
    store.putBool(key, actionRunning_);
    store.putBool(key, active_);
    putFloat(store, key, rigFrameStep_);
    rig_.save(store);
    store.putInt(key, int32_t(lookTargets_.size()));
    for (LookTarget* t : lookTargets_) {
        putFloat(store, key, t->weight);
        putFloat(store, key, t->frame);
        t->node.save(store);
    }
    saveClips(store, key, microMoves_);
    saveClips(store, key, cameraActions_);
}

void OnRCamera::restore(StateStore* store)
{
    if (!store) {
        active_ = false;
        overrideOn_ = false;
        for (LookTarget* t : lookTargets_) delete t;
        lookTargets_.clear();
        suspendedWeights_.clear();
        microMoveCounter_ = -1.0f;
        actionTime_ = -1.0f;
        currentMicroMove_ = -1;
        currentAction_ = -1;
        actionRunning_ = false;
        holdAtEnd_ = false;
        rigFrameStep_ = 0.0f;
        reaction_.reset();
        return;
    }
    const uintptr_t key = store->nextObject();
    if (!store->isLinked(key)) store->setLink(key, uintptr_t(this));
    if (!store->hasEntry(key)) return;
    int index = 0;
    microMoveCounter_ = store->readFloat(key, index++);
    currentMicroMove_ = store->readInt(key, index++);
    actionTime_ = store->readFloat(key, index++);
    currentAction_ = store->readInt(key, index++);
    holdAtEnd_ = store->readBool(key, index++) != 0;
    actionDuration_ = store->readFloat(key, index++);
    actionRunning_ = store->readBool(key, index++) != 0;
    index += 2;  // the active flag and the frame step follow from the rig
    rig_.restore(*store);
    changeCamera(rig_);

    for (LookTarget* t : lookTargets_) delete t;
    lookTargets_.clear();
    // The keys are the addresses of the targets just freed.
    suspendedWeights_.clear();
    const int targets = store->readInt(key, index++);
    for (int i = 0; i < targets; ++i) {
        auto* t = new LookTarget;
        t->weight = store->readFloat(key, index++);
        t->frame = store->readFloat(key, index++);
        t->node.restore(*store);
        lookTargets_.push_back(t);
    }
    restoreClips(*store, key, index, microMoves_);
    restoreClips(*store, key, index, cameraActions_);
}
