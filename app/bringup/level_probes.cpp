#include "app/bringup/level_probes.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "app/bringup/demo_scene.h"
#include "engine/core/scripting/print_tags.h"
#include "engine/core/scripting/state_store.h"
#include "game/onr/decals_manager.h"
#include "game/onr/onr_object.h"

namespace Tharrow {

namespace {

using Ozra::RenderScene::ObjectLoader;

}  // namespace

LevelProbes::LevelProbes(OnRSystem& runtime, const std::string& levelPath, bool checkpoints, bool shots)
    : runtime_(runtime), levelPath_(levelPath), checkpoints_(checkpoints), shots_(shots)
{
    spawnPointFilled_.assign(runtime_.spawnPoints.size(), false);
}

Ozra::RenderScene::ObjectLoader::CameraI* LevelProbes::startView()
{
    if (startView_ || startViewSought_) return startView_;
    // The world's own camera node ("camera"; else the models' first), sought at the first frame
    // the runtime's camera has no rig yet: the level's models are loaded by then.
    startViewSought_ = true;
    for (OnRObjectInstance* object : runtime_.objects) {
        if (!object->render) continue;
        for (ObjectLoader::NodeI* node : object->render->instances)
            if (node && node->node->kind() == ObjectLoader::Node::kCamera && (!startView_ || node->node->name == "camera"))
                startView_ = static_cast<ObjectLoader::CameraI*>(node);
    }
    if (!startView_)
        std::fprintf(stderr, "%s: the level is not drawn until its script gives the camera a rig (none of its models "
                             "has a camera)\n",
                     levelPath_.c_str());
    return startView_;
}

void LevelProbes::afterFrame()
{
    ++steps_;
    if (shots_ && (steps_ - 1) % kShotEvery == 0) fireShot();
    lowestTimeScale_ = std::min(lowestTimeScale_, runtime_.timeScale);
    watchSpawnPoints();
    watchFreeCamera();
    if (!checkpoints_ || !runtime_.scene) return;
    checkpointStep();
    killCamStep();
}

void LevelProbes::checkpointStep()
{
    // As the CHECKPOINT command and a continue after a death will: the runtime saves the level
    // and later goes back to it (the store rewinds itself, so it could be restored again).
    if (steps_ == kSaveStep) {
        runtime_.saveCheckpoint();
        if (const StateStore* saved = runtime_.savedCheckpoint()) checkpointValues_ = saved->valueCount();
    } else if (steps_ == kRestoreStep && runtime_.savedCheckpoint()) {
        runtime_.restoreCheckpoint(runtime_.savedCheckpoint());
        restoredClock_ = runtime_.timeline.clock();
    }
}

void LevelProbes::killCamStep()
{
    OnRCamera& camera = *runtime_.camera;
    if (killCamStepsLeft_ > 0) {
        // The kill cam's time is over: the view back on its rig, the level on again. The target
        // may have gone meanwhile, and its look target with it.
        if (--killCamStepsLeft_ > 0) return;
        const auto& looks = camera.lookTargets();
        if (std::find(looks.begin(), looks.end(), killCamLook_) != looks.end()) camera.removeLookTarget(killCamLook_);
        killCamLook_ = nullptr;
        runtime_.resume();
        return;
    }
    if (killCamChecks_ > 0 || !(runtime_.timeline.clock() >= kKillCamClock) || !camera.isActive()) return;

    // The bow's aim: from the view, its second column towards the target (a walker's head, which
    // the arrow passes to strike its body).
    Ozra::float3 point;
    ScriptedObjInstance* target = aimTarget(kWalkerHeadHeight, point);
    if (!target) return;
    const Ozra::float3 eye = camera.worldTransform().translation();
    const Ozra::float3 toTarget = point - eye;
    const float length = std::sqrt(Ozra::dot(toTarget, toTarget));
    if (!(length > 1e-3f) || !std::isfinite(length)) return;
    Ozra::float3x4 aim = Ozra::float3x4::identity();
    const Ozra::float3 along = toTarget * (1.0f / length);
    aim.m[1] = along.x, aim.m[5] = along.y, aim.m[9] = along.z;
    aim.m[3] = eye.x, aim.m[7] = eye.y, aim.m[11] = eye.z;
    ++killCamChecks_;
    if (!runtime_.checkKillCam(aim, {"walker"}, kKillCamStepLength, kKillCamDropFactor, true)) return;
    ++killCamPasses_;

    // As the kill cam will: the level held while the view takes the target's place.
    runtime_.pause();
    auto* instance = dynamic_cast<ExtendedObjInstance*>(target);
    if (!instance || instance->getNodeCount() == 0) {
        runtime_.resume();
        return;
    }
    const int head = instance->findNodeIndex("head");
    killCamLook_ = camera.addLookTarget(instance->getNode(head >= 0 ? head : 0), 1.0f, -1.0f);
    killCamStepsLeft_ = kKillCamSteps;
}

bool LevelProbes::drawBefore(Ozra_render::IRenderQueue* queue, float aspect)
{
    if (!queue) return false;
    queue->setClearColor(&DemoScene::kSky);
    if (!(aspect > 0)) return false;
    // Until the script gives the runtime's camera a rig, the level is seen through a camera node
    // of its models.
    if (runtime_.camera->isActive()) return true;
    ObjectLoader::CameraI* view = startView();
    if (!view || !runtime_.scene) return false;
    Ozra::RenderScene::Camera* render = view->camera;
    render->setTransform(view->cameraMatrix, view->fieldOfView);
    render->render(queue, runtime_.scene->getNearPlane(), runtime_.scene->getFarPlane(), aspect);
    return true;
}

void LevelProbes::drawAfter(Ozra_render::IRenderQueue* queue)
{
    // Until the scene's lights are drawn, the level is lit by the demo's ambient colour.
    if (auto* own = dynamic_cast<Ozra_render::RenderQueue*>(queue)) own->ambientParams = DemoScene::kAmbient;
}

std::string LevelProbes::frameReport() const
{
    char line[256];
    std::snprintf(line, sizeof line,
                  "tharrow: level frame: %d frames, lowest time scale %.3f, %d delayed and %d queued messages "
                  "delivered, %d objects deleted",
                  runtime_.frameCount, double(lowestTimeScale_), runtime_.messagesDelivered,
                  runtime_.queuedMessagesDelivered, runtime_.objectsDeleted);
    return line;
}

ScriptedObjInstance* LevelProbes::aimTarget(float walkerHeight, Ozra::float3& point) const
{
    if (SpawnPoint* sp1 = runtime_.findSpawnPoint("sp1"); sp1 && !sp1->isEmpty() && sp1->elements.front().object) {
        OnRObjectInstance* walker = sp1->elements.front().object;
        point = walker->getTransform().translation() + Ozra::float3{0, 0, walkerHeight};
        return walker;
    }
    ScriptedObjInstance* crate = runtime_.findSceneObject("scripted_crate");
    if (!crate) return nullptr;
    // A dynamic crate is where its body is.
    point = crate->getTransform().translation();
    for (RigidBodyInstance* body : crate->bodies) {
        const btVector3& p = body->body->getWorldTransform().getOrigin();
        point = {p.x(), p.y(), p.z()};
        break;
    }
    return crate;
}

void LevelProbes::fireShot()
{
    if (!runtime_.camera->isActive()) return;
    Ozra::float3 target;
    if (!aimTarget(kWalkerHeadHeight, target)) return;
    const Ozra::float3 eye = runtime_.camera->worldTransform().translation();
    const Ozra::float3 toTarget = target - eye;
    const float length = std::sqrt(Ozra::dot(toTarget, toTarget));
    if (!(length > 1e-3f) || !std::isfinite(length)) return;
    // As the shooting mechanic will: a shot id, then the hit with the weapon's values (no
    // penetration, no splash, marks of the material's size, effects on).
    const int shot = runtime_.newShotId(0);
    runtime_.hit(eye, toTarget * (kShotRange / length), kShotForce, kShotDamage, 0, {1, 1, 1}, {0, 0, 0}, 1.0f, 0,
                 shot, {}, true);
    ++shotsFired_;
}

std::string LevelProbes::shotReport() const
{
    const DecalsManager* marks = runtime_.decalsManager();
    char line[256];
    std::snprintf(line, sizeof line,
                  "tharrow: shots: %d fired, %d OnHit, %d OnSplash, %d OnCollision, %d marks made, %d alive",
                  shotsFired_, runtime_.onHitSent, runtime_.onSplashQueued, runtime_.onCollisionSent,
                  marks ? marks->marksMade() : 0, marks ? marks->marksAlive() : 0);
    return line;
}

std::string LevelProbes::checkpointReport() const
{
    if (!checkpoints_) return "";
    char line[256];
    if (restoredClock_ < 0.0f)
        std::snprintf(line, sizeof line, "tharrow: checkpoint: %zu values saved at step %d, not restored",
                      checkpointValues_, kSaveStep);
    else
        std::snprintf(line, sizeof line, "tharrow: checkpoint: %zu values saved at step %d, restored at step %d, clock %.2f s",
                      checkpointValues_, kSaveStep, kRestoreStep, double(restoredClock_));
    return line;
}

std::string LevelProbes::killCamReport() const
{
    if (!checkpoints_) return "";
    return "tharrow: kill cam: " + std::to_string(killCamChecks_) + " checks, " + std::to_string(killCamPasses_) +
           " passed";
}

std::string LevelProbes::report() const
{
    char line[256];
    std::snprintf(line, sizeof line,
                  "tharrow: level: %zu types, %zu objects, %zu spawn points, %zu preloaded sounds, %zu particle "
                  "configurations",
                  runtime_.levelModelTypes().size() + runtime_.factoryTypes.size(), runtime_.objects.size(),
                  runtime_.spawnPoints.size(), runtime_.preloadedSounds.size(), runtime_.particleConfigCount());
    return line;
}

void LevelProbes::watchSpawnPoints()
{
    size_t i = 0;
    for (const SpawnPoint& sp : runtime_.spawnPoints) {
        if (i >= spawnPointFilled_.size()) break;
        const bool filled = !sp.isEmpty();
        if (filled && !spawnPointFilled_[i]) ++spawnsSeen_;
        // When a spawn point's objects come and go (a spawn, their lifetime's end, a deletion).
        if (filled != spawnPointFilled_[i] && Ozra::isPrintfTagEnabled("default"))
            std::printf("tharrow: spawn point %s %s at step %d\n", sp.name.c_str(), filled ? "filled" : "emptied", steps_);
        spawnPointFilled_[i++] = filled;
        // Along its path: past the path's end the walker stands at the end.
        if (filled && sp.name == "sp1")
            sp1Walked_ = std::max(sp1Walked_, std::min(sp.elements.front().distance, sp.pathLength));
    }
}

std::string LevelProbes::spawnReport() const
{
    if (runtime_.spawnPoints.empty()) return "";
    std::string list;
    for (const SpawnPoint& sp : runtime_.spawnPoints)
        list += (list.empty() ? "" : ", ") + sp.name + (sp.isConstruct ? " construct" : " enemy");
    char line[512];
    std::snprintf(line, sizeof line, "tharrow: spawn points: %zu (%s), %d spawns, sp1 walked %.2f m",
                  runtime_.spawnPoints.size(), list.c_str(), spawnsSeen_, sp1Walked_);
    return line;
}

std::string LevelProbes::headReport() const
{
    std::string list;
    for (const SpawnPoint& sp : runtime_.spawnPoints) {
        if (sp.isEmpty()) continue;
        auto* object = dynamic_cast<ExtendedObjInstance*>(sp.elements.front().object);
        const int head = object ? object->findNodeIndex("head") : -1;
        if (head < 0) continue;
        // In the object's own space, whose origin is at its feet and whose z is up.
        char entry[128];
        std::snprintf(entry, sizeof entry, "%s%s %.2f m", list.empty() ? "" : ", ", sp.name.c_str(),
                      double(object->getNode(head).getLocalMatrix().translation().z));
        list += entry;
    }
    return list.empty() ? std::string() : "tharrow: heads: " + list;
}

void LevelProbes::watchFreeCamera()
{
    const bool on = runtime_.camera->isFreeCameraActive();
    const bool wasOn = !freeSteps_.empty() && freeSteps_.back().second < 0;
    if (on && !wasOn) freeSteps_.push_back({steps_, -1});
    if (!on && wasOn) freeSteps_.back().second = steps_;
}

std::string LevelProbes::cameraReport() const
{
    const ExtendedObjNode& rig = runtime_.camera->rigNode();
    std::string line = "tharrow: camera: rig " + (rig.node ? rig.getName() : std::string("none")) + ", free camera ";
    if (freeSteps_.empty()) return line + "off";
    line += "on ";
    for (size_t i = 0; i < freeSteps_.size(); ++i) {
        if (i) line += ", ";
        const auto [from, to] = freeSteps_[i];
        line += std::to_string(from) + "-" + (to < 0 ? std::string("end") : std::to_string(to));
    }
    return line;
}

std::vector<std::string> LevelProbes::exitLines() const
{
    std::vector<std::string> lines;
    for (std::string line : {spawnReport(), headReport(), cameraReport(), report(), frameReport(), shotReport(),
                             checkpointReport(), killCamReport()})
        if (!line.empty()) lines.push_back(std::move(line));
    return lines;
}

}  // namespace Tharrow
