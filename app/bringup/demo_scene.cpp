/*
 * Builds a small physics scene, advances it one game step at a time and draws it. The constructor
 * loads the object types and places their instances; camera_ is set only once the model has
 * supplied a camera, and while it is null step() returns at once and draw() only sets the clear
 * colour. Both take the eye from view(), so a turned camera or a view given from outside needs no
 * other change. The counts of bodies are gathered afresh on each call from the instances placed
 * here and by a level map.
 */
#include "app/bringup/demo_scene.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>

#include "engine/core/loop/module.h"
#include "engine/sound/sound_manager.h"
#include "game/scene/map/map_file.h"

namespace Tharrow {

namespace {

using Ozra::RenderScene::ObjectLoader;

// Turns by yaw about z, then moves to the point held in the fourth column. With yaw 0 the x axis
// stays; with a quarter turn it becomes (0, 1, 0).
Ozra::float3x4 placedAt(const Ozra::float3& at, float yaw)
{
    Ozra::float3x4 m = Ozra::float3x4::identity();
    m.m[0] = m.m[5] = std::cos(yaw);
    m.m[1] = -std::sin(yaw);
    m.m[4] = std::sin(yaw);
    m.m[3] = at.x, m.m[7] = at.y, m.m[11] = at.z;
    return m;
}

const ObjectLoader::Camera* cameraNode(const ObjectLoader::CameraI* camera)
{
    // The cast is unchecked: it relies on the constructor keeping only a node whose kind is
    // kCamera.
    return static_cast<const ObjectLoader::Camera*>(camera->node);
}

std::string levelFolder(const std::string& dataFolder, const std::string& levelPath)
{
    // A path that is given is used as it stands, without dataFolder in front.
    return levelPath.empty() ? dataFolder + "/levels/level01" : levelPath;
}

// The lamp's model stands along its y axis; the scene's up is z.
Ozra::float3x4 standingAt(const Ozra::float3& at)
{
    Ozra::float3x4 m = Ozra::float3x4::identity();
    // A quarter turn about x: the model's y axis (0, 1, 0) becomes (0, 0, 1) and its z axis
    // becomes (0, -1, 0).
    m.m[5] = 0, m.m[6] = -1;
    m.m[9] = 1, m.m[10] = 0;
    m.m[3] = at.x, m.m[7] = at.y, m.m[11] = at.z;
    return m;
}

}  // namespace

// Members are built in the order the header declares them, not the order written here. scene_
// takes textures_ and levelPath_, so both must stay declared before it.
DemoScene::DemoScene(const std::string& dataFolder, Ozra::RenderScene::FramePoster poster, int workers,
                     const std::string& levelPath, const std::string& qualitySettings, bool placeObjects)
    : levelPath_(levelFolder(dataFolder, levelPath)),
      scene_(nullptr, new MySceneProperties, LevelResources{&textures_, levelPath_, "data"}, Ozra::soundManager(), 3,
             workers, poster),
      sceneType_(&textures_),
      crateType_(&textures_),
      lampType_(&textures_, Ozra::soundCache())
{
    // Set before the object types load, since their texture paths are relative to this folder.
    textures_.setBasePath(dataFolder + "/");
    scene_.setLightShadows(lightShadowsSetting(qualitySettings));
    scene_.loadDecals();
    scene_.loadScenePropsFolder(levelPath_ + "/");
    scene_.setSceneProps(levelPath_ + "/day.scnprop");
    const std::string scenePath = dataFolder + "/models/demo_scene.3dn";
    const std::string cratePath = dataFolder + "/models/crate.3dn";
    sceneType_.load(scenePath, true);
    crateType_.load(cratePath, true);
    // An empty node list is the sign of a failed load. If both types fail, the message names the
    // model alone.
    if (sceneType_.nodes.empty() || crateType_.nodes.empty()) {
        std::fprintf(stderr, "%s: the demo scene is not drawn (the model or the crate type did not load)\n",
                    (sceneType_.nodes.empty() ? scenePath : cratePath).c_str());
        return;
    }
    model_.reset(new PhysicalObjInstance(&sceneType_, &scene_, Ozra::float3x4::identity(), {}, ""));
    for (ObjectLoader::NodeI* node : model_->render->instances)
        if (node && node->node->kind() == ObjectLoader::Node::kCamera) {
            // The first camera node is taken. The pointer is borrowed from model_ and is good only
            // while model_ lives.
            camera_ = static_cast<ObjectLoader::CameraI*>(node);
            break;
        }
    if (!camera_) {
        std::fprintf(stderr, "%s: the demo scene is not drawn (the model has no camera)\n", scenePath.c_str());
        return;
    }
    // The camera is already set, so a scene without crates and lamp still counts as loaded.
    if (!placeObjects) return;
    const std::vector<Ozra::float3> drops = dropPositions();
    for (size_t i = 0; i < drops.size(); ++i)
        crates_.emplace_back(new PhysicalObjInstance(&crateType_, &scene_, placedAt(drops[i], 0.3f * float(i)), {}, ""));
    placeLamp(dataFolder);
}

void DemoScene::placeLamp(const std::string& dataFolder)
{
    // The lamp is an object type of the assets folder that the level's map places: without the
    // map, the demo places it for a level that has one. Loaded and placed as the level runtime's
    // spawn points will: the lamp starts its first animation with the start events.
    if (!std::ifstream(levelPath_ + "/level01.hf3map")) return;
    const std::string path = dataFolder + "/assets/lamp/lamp.3dn";
    // The sparks it plays are the level's particle effects.
    lampType_.levelDirectory = levelPath_;
    std::vector<std::string> used;
    lampType_.load(path, true, &used, &scene_);
    if (lampType_.nodes.empty()) {
        std::fprintf(stderr, "%s: the demo lamp is not placed (its model did not load)\n", path.c_str());
        return;
    }
    lamp_.reset(new ExtendedObjInstance(&scene_, &lampType_, standingAt(kLampPosition), {&scene_}, ""));
    // The animation is chosen before its start events fire; step() repeats this pair each time the
    // clip ends.
    lamp_->setAnimation(0);
    lamp_->fireStartEvents();
}

DemoScene::~DemoScene()
{
    // The instances were given pointers to the scene and to their types, so they must go before
    // either. Resetting them here keeps that order even if the members are moved in the header.
    lamp_.reset();
    crates_.clear();
    model_.reset();
}

std::vector<Ozra::float3> DemoScene::dropPositions()
{
    // A stack of two on each side of the model's crate, one onto it and one alone on the left;
    // a crate that others land on starts high enough to be seen to have left its place.
    return {{-2.0f, 0.0f, 3.0f}, {-1.9f, 0.2f, 4.5f}, {2.0f, 0.0f, 3.5f},
            {2.1f, 0.1f, 5.0f},  {0.1f, 0.0f, 6.0f},  {-4.0f, 1.5f, 2.0f}};
}

void DemoScene::step()
{
    if (!loaded()) return;
    // view() maps world to camera, so the eye's position is the translation of its inverse: an
    // unrotated view with translation (0, 0, -5) has its eye at (0, 0, 5). The matrix is copied
    // because the inverse is made in place.
    Ozra::float3x4 eye = view();
    Ozra::float3x4::inverse(eye);
    scene_.update(eye.translation());
    // The clip's last frame is its first again.
    const float last = float(std::max(sceneType_.frameCount - 1, 1));
    // With 61 frames, last is 60 and frame_ runs from 0 to 59, then back to 0. The lower bound of
    // 1 keeps fmod from dividing by zero for a clip of one frame.
    frame_ = std::fmod(frame_ + 1.0f, last);
    model_->setAnimationTime(frame_);
    model_->applyAnimationPose();
    // Time multiplied by frame rate gives frames: 1/30 s at 30 frames a second moves the clip on
    // by one.
    if (lamp_ && lamp_->updateAnimation(gameFrameTime * lampType_.frameRate)) {
        lamp_->setAnimation(0);
        lamp_->fireStartEvents();
    }
    // The count goes up even with the fade switched off, and the test is for equality, so the fade
    // can start only on step 30; switching it on later has no effect.
    if (++steps_ == kDuskStep && duskFade_) scene_.blendToSceneProps(levelPath_ + "/dusk", 2.0f);
}

void DemoScene::draw(Ozra_render::IRenderQueue* queue, float aspect)
{
    if (!queue) return;
    // Set before the checks below, so a scene that did not load still shows the sky.
    queue->setClearColor(&kSky);
    // Written as a negation so that a NaN aspect is turned away along with zero and negative ones.
    if (!loaded() || !(aspect > 0)) return;
    scene_.preDraw();
    // scene_.draw reads the camera's projection, so the calls that hand the camera its field of
    // view, planes and aspect come first.
    camera_->camera->setTransform(view(), fieldOfView());
    camera_->camera->render(queue, scene_.getNearPlane(), scene_.getFarPlane(), aspect);
    scene_.draw(view(), camera_->camera->projection, aspect);
    // Until the scene's lights are drawn, the demo is lit by an ambient colour.
    if (auto* own = dynamic_cast<Ozra_render::RenderQueue*>(queue)) own->ambientParams = kAmbient;
}



std::vector<PhysicalObjInstance*> DemoScene::instances() const
{
    // The pointers are borrowed from the owning members. The checks matter after a failed load,
    // when the model or lamp may be null.
    std::vector<PhysicalObjInstance*> out;
    if (model_) out.push_back(model_.get());
    for (const auto& crate : crates_) out.push_back(crate.get());
    if (lamp_) out.push_back(lamp_.get());
    return out;
}

std::vector<PhysicalObjInstance*> DemoScene::levelInstances() const
{
    std::vector<PhysicalObjInstance*> out = instances();
    // With a level map, the objects it placed stand in for the dropped crates and the lamp.
    for (const auto& object : scene_.map().mapObjects)
        if (object->instance) out.push_back(object->instance);
    for (const auto& construct : scene_.map().constructs)
        out.insert(out.end(), construct->instances.begin(), construct->instances.end());
    return out;
}

ExtendedObjInstance* DemoScene::lamp() const
{
    // The demo's own lamp goes first; otherwise an object named "lamp" counts only if it is of the
    // extended class, as the cast gives null for others.
    if (lamp_) return lamp_.get();
    return dynamic_cast<ExtendedObjInstance*>(scene_.findObjectByName("lamp"));
}

void DemoScene::giveRenderIds()
{
    // Each mesh is passed itself as the one to share with, which is how it gets an id of its own.
    // Nodes that are not objects, and objects without a mesh, are passed over.
    for (PhysicalObjInstance* instance : instances())
        if (instance->render)
            for (Ozra::RenderScene::ObjectLoader::NodeI* node : instance->render->instances)
                if (auto* object = dynamic_cast<Ozra::RenderScene::ObjectLoader::ObjectI*>(node))
                    if (object->meshInstance) object->meshInstance->shareRenderId(object->meshInstance);
}

bool DemoScene::showLight(const std::string& node, bool on)
{
    // The loop does not stop at a match, so several lights with the same name switch together.
    bool found = false;
    if (model_ && model_->render)
        for (ObjectLoader::NodeI* n : model_->render->instances)
            if (n && n->node->kind() == ObjectLoader::Node::kLight && n->node->name == node) {
                n->setVisible(on ? 1 : 0);
                found = true;
            }
    return found;
}

int DemoScene::dynamicBodies() const
{
    int count = 0;
    for (PhysicalObjInstance* instance : levelInstances())
        for (RigidBodyInstance* body : instance->bodies) count += body->getMotionType() == RigidBodyInstance::kDynamic;
    return count;
}

int DemoScene::bodiesAsleep() const
{
    // Only dynamic bodies count, so the result never exceeds dynamicBodies() and equals it when
    // all of them are at rest. A body that Bullet has merely marked as wanting deactivation still
    // counts as awake.
    int count = 0;
    for (PhysicalObjInstance* instance : levelInstances())
        for (RigidBodyInstance* body : instance->bodies)
            count += body->getMotionType() == RigidBodyInstance::kDynamic &&
                     body->body->getActivationState() == ISLAND_SLEEPING;
    return count;
}

std::vector<Ozra::float3> DemoScene::droppedCrateCentres() const
{
    // Gives one entry per body of the dropped crates, in drop order; the model's crate and objects
    // from a level map are left out.
    std::vector<Ozra::float3> out;
    for (const auto& crate : crates_)
        for (RigidBodyInstance* body : crate->bodies) {
            const btVector3& at = body->body->getWorldTransform().getOrigin();
            out.push_back({at.x(), at.y(), at.z()});
        }
    return out;
}

const Ozra::float3x4& DemoScene::view() const
{
    // Static, because the function returns a reference that must outlive the call.
    static const Ozra::float3x4 none = Ozra::float3x4::identity();
    if (!camera_) return none;
    if (hasOwnView_) return ownView_;
    // Without a turn the model's own matrix is returned untouched, free of rounding.
    if (turn_ == 0.0f) return camera_->cameraMatrix;
    // World to camera after the camera turned by turn_: the world turned back by it first.
    Ozra::float3x4 back = Ozra::float3x4::identity();
    // The reverse of a turn by turn_: after a quarter turn of the camera, the world point (0, 1,
    // 0) is moved to (1, 0, 0) before the camera's matrix is applied.
    back.m[0] = back.m[5] = std::cos(turn_);
    back.m[1] = std::sin(turn_);
    back.m[4] = -std::sin(turn_);
    // The result lives in a member that the next call overwrites, so a caller who needs it longer
    // must copy it.
    Ozra::float3x4::multiply(turned_, camera_->cameraMatrix, back);
    return turned_;
}

float DemoScene::fieldOfView() const
{
    // A view given to useView brings its own field of view, which wins over the camera's.
    if (hasOwnView_) return ownFieldOfView_;
    return camera_ ? camera_->fieldOfView : 90.0f;
}
// Near and far come from the camera's node in the model even when useView is in force; the
// defaults serve only while there is no camera. draw() takes the scene's planes instead.
float DemoScene::nearDistance() const { return camera_ ? cameraNode(camera_)->nearDistance : 0.25f; }
float DemoScene::farDistance() const { return camera_ ? cameraNode(camera_)->farDistance : 3500.0f; }

}  // namespace Tharrow
