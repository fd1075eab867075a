#include "app/bringup/bringup_level.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "app/bringup/demo_scene.h"
#include "engine/core/scripting/print_tags.h"
#include "engine/core/scripting/state_store.h"
#include "engine/sound/sound_cache.h"
#include "engine/sound/sound_manager.h"
#include "game/onr/camera/onr_camera.h"
#include "game/onr/decals_manager.h"
#include "game/onr/mechanics/object_rotation_mechanic.h"

namespace Tharrow {

namespace {

using Ozra::RenderScene::ObjectLoader;

// The scene's sound group, as the demo scene's.
constexpr int kLevelSoundGroup = 3;

}  // namespace

void DemoPhysicalMaterials::fill(PhysicalMaterialMap& materials)
{
    // The level's sparks (its particle folder), soundgen's thud and step, the marks of decals.3dn.
    const MaterialParticle sparks{"sparks", 1.0f, 1.0f, 1.0f};
    MaterialSoundSet thud;
    thud.files = {"preload/Thud.wav"};
    thud.rangeNear = 2.0f;
    thud.rangeFar = 40.0f;

    // Penetration resistance in 1/255: the ground stops most, a crate little.
    PhysicalMaterial& crate = materials["crate"];
    crate.penetrationResistance = 77;
    crate.particles = {sparks};
    crate.sounds = thud;
    crate.decals = {"bullet_hole"};
    crate.decalSize = 0.4f;
    crate.splatCount = 3;
    crate.splats = {"blood", "scorch"};
    crate.splatSize = 0.3f;
    crate.collisionParticles = {sparks};
    crate.collisionSounds = thud;
    crate.collisionMinImpulse = 2.0f;

    PhysicalMaterial& walker = materials["walker"];
    walker.enemy = true;
    walker.particles = {sparks};

    // The walker's head zone: shots pass it (and name it), contacts ignore it.
    materials["walker_zone"].contactResponse = false;

    PhysicalMaterial& ground = materials["ground"];
    ground.penetrationResistance = 230;
    ground.stepSounds.files = {"step.wav"};
    ground.decals = {"scorch"};

    // The physics samples' metal.
    materials["metal"].penetrationResistance = 179;
}

BringUpLevel::BringUpLevel(const std::string& dataFolder, const std::string& levelPath, int quality)
    : dataFolder_(dataFolder), levelPath_(levelPath), quality_(quality)
{
    while (levelPath_.size() > 1 && (levelPath_.back() == '/' || levelPath_.back() == '\\')) levelPath_.pop_back();
    textures_.setBasePath(dataFolder + "/");
}

BringUpLevel::~BringUpLevel()
{
    if (!runtime_) return;
    runtime_.reset();
    reactionType_.reset();
    std::printf("tharrow: runtime destroyed\n");
}

bool BringUpLevel::load(FreeCameraInput* input, bool checkpoints, bool shots)
{
    checkpoints_ = checkpoints;
    shots_ = shots;
    // Construction, the scene with the game's mechanics, the level, its start.
    runtime_ = std::make_unique<OnRSystem>("level01", &particles_, &textures_, Ozra::soundManager(), Ozra::soundCache());
    auto rotation = std::make_unique<ObjectRotationMechanic>(runtime_.get());
    const std::vector<ExternalCleaner*> cleaners{rotation.get(), runtime_->camera.get(), runtime_.get()};
    std::vector<std::unique_ptr<ExternalMechanic>> mechanics;
    mechanics.push_back(std::move(rotation));
    DemoPhysicalMaterials materials;
    runtime_->createScene(cleaners, std::move(mechanics), {}, materials, kLevelSoundGroup);
    if (!runtime_->loadLevel(levelPath_ + "/", quality_)) return false;
    runtime_->restoreCheckpoint(nullptr);
    // The game sizes the statistics to its players; the bring-up plays one.
    runtime_->statistics.assign(1, {});

    // The view: drawn through the world's own camera node ("camera"; else the models' first), whose
    // place it keeps until the script gives the runtime's camera a rig. The reaction object rides
    // with the view (made after the start, which lets the camera's go).
    for (OnRObjectInstance* object : runtime_->objects) {
        if (!object->render) continue;
        for (ObjectLoader::NodeI* node : object->render->instances)
            if (node && node->node->kind() == ObjectLoader::Node::kCamera && (!startView_ || node->node->name == "camera"))
                startView_ = static_cast<ObjectLoader::CameraI*>(node);
    }
    if (!startView_)
        std::fprintf(stderr, "%s: the level is not drawn (none of its models has a camera)\n", levelPath_.c_str());
    const std::string reactionPath = dataFolder_ + kReactionModel;
    reactionType_ = std::make_unique<OnRObject>(&textures_, Ozra::soundCache());
    reactionType_->load(reactionPath, false, nullptr, runtime_->scene);
    const std::string classPath = dataFolder_ + kReactionScript;
    reactionType_->addAiScriptType(reactionType_->getScriptName() + "_" + kReactionName, kReactionName,
                                   new OnRAiScripType(classPath, kReactionClass));
    const OnRAiParam param{nullptr, runtime_.get()};
    auto* reaction = new OnRObjectInstance(runtime_->scene, reactionType_.get(), runtime_->objectCleaners(), "",
                                           kReactionName, &param);
    if (!reaction->ai)
        std::fprintf(stderr, "%s: the reaction object has no AI (its class did not load)\n", classPath.c_str());
    runtime_->camera->setReactionObject(reaction);
    runtime_->camera->setFreeCameraInput(input, runtime_.get());
    spawnPointFilled_.assign(runtime_->spawnPoints.size(), false);
    loaded_ = true;
    return true;
}

void BringUpLevel::step()
{
    if (!loaded_) return;
    runtime_->frame();
    ++steps_;
    if (shots_ && (steps_ - 1) % kShotEvery == 0) fireShot();
    lowestTimeScale_ = std::min(lowestTimeScale_, runtime_->timeScale);
    watchSpawnPoints();
    watchFreeCamera();
    if (!checkpoints_ || !runtime_->scene) return;
    checkpointStep();
    killCamStep();
}

void BringUpLevel::checkpointStep()
{
    // As the CHECKPOINT command and a continue after a death will: the runtime saves the level
    // and later goes back to it (the store rewinds itself, so it could be restored again).
    if (steps_ == kSaveStep) {
        runtime_->saveCheckpoint();
        if (const StateStore* saved = runtime_->savedCheckpoint()) checkpointValues_ = saved->valueCount();
    } else if (steps_ == kRestoreStep && runtime_->savedCheckpoint()) {
        runtime_->restoreCheckpoint(runtime_->savedCheckpoint());
        restoredClock_ = runtime_->timeline.clock();
    }
}

void BringUpLevel::killCamStep()
{
    OnRCamera& camera = *runtime_->camera;
    if (killCamStepsLeft_ > 0) {
        // The kill cam's time is over: the view back on its rig, the level on again. The target
        // may have gone meanwhile, and its look target with it.
        if (--killCamStepsLeft_ > 0) return;
        const auto& looks = camera.lookTargets();
        if (std::find(looks.begin(), looks.end(), killCamLook_) != looks.end()) camera.removeLookTarget(killCamLook_);
        killCamLook_ = nullptr;
        runtime_->resume();
        return;
    }
    if (killCamChecks_ > 0 || !(runtime_->timeline.clock() >= kKillCamClock) || !camera.isActive()) return;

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
    if (!runtime_->checkKillCam(aim, {"walker"}, kKillCamStepLength, kKillCamDropFactor, true)) return;
    ++killCamPasses_;

    // As the kill cam will: the level held while the view takes the target's place.
    runtime_->pause();
    auto* instance = dynamic_cast<ExtendedObjInstance*>(target);
    if (!instance || instance->getNodeCount() == 0) {
        runtime_->resume();
        return;
    }
    const int head = instance->findNodeIndex("head");
    killCamLook_ = camera.addLookTarget(instance->getNode(head >= 0 ? head : 0), 1.0f, -1.0f);
    killCamStepsLeft_ = kKillCamSteps;
}

void BringUpLevel::draw(Ozra_render::IRenderQueue* queue, float aspect)
{
    if (!queue) return;
    queue->setClearColor(&DemoScene::kSky);
    if (!loaded_ || !(aspect > 0)) return;
    runtime_->aspect = aspect;  // the main view's width / height
    // Until the script gives the runtime's camera a rig, the level is seen through a camera node
    // of its models.
    if (!runtime_->camera->isActive()) {
        if (!startView_) return;
        Ozra::RenderScene::Camera* render = startView_->camera;
        render->setTransform(startView_->cameraMatrix, startView_->fieldOfView);
        render->render(queue, runtime_->scene->getNearPlane(), runtime_->scene->getFarPlane(), aspect);
    }
    runtime_->draw();
    // Until the scene's lights are drawn, the level is lit by the demo's ambient colour.
    if (auto* own = dynamic_cast<Ozra_render::RenderQueue*>(queue)) own->ambientParams = DemoScene::kAmbient;
}

std::string BringUpLevel::frameReport() const
{
    char line[256];
    std::snprintf(line, sizeof line,
                  "tharrow: level frame: %d frames, lowest time scale %.3f, %d delayed and %d queued messages "
                  "delivered, %d objects deleted",
                  runtime_->frameCount, double(lowestTimeScale_), runtime_->messagesDelivered,
                  runtime_->queuedMessagesDelivered, runtime_->objectsDeleted);
    return line;
}

ScriptedObjInstance* BringUpLevel::aimTarget(float walkerHeight, Ozra::float3& point) const
{
    if (SpawnPoint* sp1 = runtime_->findSpawnPoint("sp1"); sp1 && !sp1->isEmpty() && sp1->elements.front().object) {
        OnRObjectInstance* walker = sp1->elements.front().object;
        point = walker->getTransform().translation() + Ozra::float3{0, 0, walkerHeight};
        return walker;
    }
    ScriptedObjInstance* crate = runtime_->findSceneObject("scripted_crate");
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

void BringUpLevel::fireShot()
{
    if (!runtime_->camera->isActive()) return;
    Ozra::float3 target;
    if (!aimTarget(kWalkerHeadHeight, target)) return;
    const Ozra::float3 eye = runtime_->camera->worldTransform().translation();
    const Ozra::float3 toTarget = target - eye;
    const float length = std::sqrt(Ozra::dot(toTarget, toTarget));
    if (!(length > 1e-3f) || !std::isfinite(length)) return;
    // As the shooting mechanic will: a shot id, then the hit with the weapon's values (no
    // penetration, no splash, marks of the material's size, effects on).
    const int shot = runtime_->newShotId(0);
    runtime_->hit(eye, toTarget * (kShotRange / length), kShotForce, kShotDamage, 0, {1, 1, 1}, {0, 0, 0}, 1.0f, 0,
                  shot, {}, true);
    ++shotsFired_;
}

std::string BringUpLevel::shotReport() const
{
    const DecalsManager* marks = runtime_->decalsManager();
    char line[256];
    std::snprintf(line, sizeof line,
                  "tharrow: shots: %d fired, %d OnHit, %d OnSplash, %d OnCollision, %d marks made, %d alive",
                  shotsFired_, runtime_->onHitSent, runtime_->onSplashQueued, runtime_->onCollisionSent,
                  marks ? marks->marksMade() : 0, marks ? marks->marksAlive() : 0);
    return line;
}

std::string BringUpLevel::checkpointReport() const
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

std::string BringUpLevel::killCamReport() const
{
    if (!checkpoints_) return "";
    return "tharrow: kill cam: " + std::to_string(killCamChecks_) + " checks, " + std::to_string(killCamPasses_) +
           " passed";
}

std::string BringUpLevel::report() const
{
    char line[256];
    std::snprintf(line, sizeof line,
                  "tharrow: level: %zu types, %zu objects, %zu spawn points, %zu preloaded sounds, %zu particle "
                  "configurations",
                  runtime_->levelModelTypes().size() + runtime_->factoryTypes.size(), runtime_->objects.size(),
                  runtime_->spawnPoints.size(), runtime_->preloadedSounds.size(), runtime_->particleConfigCount());
    return line;
}

void BringUpLevel::watchSpawnPoints()
{
    size_t i = 0;
    for (const SpawnPoint& sp : runtime_->spawnPoints) {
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

std::string BringUpLevel::spawnReport() const
{
    if (!runtime_ || runtime_->spawnPoints.empty()) return "";
    std::string list;
    for (const SpawnPoint& sp : runtime_->spawnPoints)
        list += (list.empty() ? "" : ", ") + sp.name + (sp.isConstruct ? " construct" : " enemy");
    char line[512];
    std::snprintf(line, sizeof line, "tharrow: spawn points: %zu (%s), %d spawns, sp1 walked %.2f m",
                  runtime_->spawnPoints.size(), list.c_str(), spawnsSeen_, sp1Walked_);
    return line;
}

void BringUpLevel::watchFreeCamera()
{
    const bool on = runtime_->camera->isFreeCameraActive();
    const bool wasOn = !freeSteps_.empty() && freeSteps_.back().second < 0;
    if (on && !wasOn) freeSteps_.push_back({steps_, -1});
    if (!on && wasOn) freeSteps_.back().second = steps_;
}

std::string BringUpLevel::cameraReport() const
{
    const ExtendedObjNode& rig = runtime_->camera->rigNode();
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

}  // namespace Tharrow
