#include "app/bringup/bringup_level.h"

#include <cstdio>

#include "app/bringup/demo_scene.h"
#include "engine/sound/sound_cache.h"
#include "engine/sound/sound_manager.h"
#include "game/onr/camera/onr_camera.h"
#include "game/onr/mechanics/object_rotation_mechanic.h"

namespace Tharrow {

namespace {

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
    probes_.reset();
    runtime_.reset();
    reactionType_.reset();
    std::printf("tharrow: runtime destroyed\n");
}

bool BringUpLevel::load(FreeCameraInput* input, bool checkpoints, bool shots)
{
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

    // The probes find the view before the reaction object rides with it (made after the start,
    // which lets the camera's go).
    probes_ = std::make_unique<LevelProbes>(*runtime_, levelPath_, checkpoints, shots);
    const std::string reactionPath = dataFolder_ + kReactionModel;
    reactionType_ = std::make_unique<OnRObject>(&textures_, Ozra::soundCache());
    reactionType_->load(reactionPath, false, nullptr, runtime_->scene);
    const std::string classPath = reactionPath.substr(0, reactionPath.size() - 4) + ".ai";
    reactionType_->addAiScriptType(reactionType_->getScriptName() + "_reaction", "reaction",
                                   new OnRAiScripType(classPath, kReactionClass));
    const OnRAiParam param{nullptr, runtime_.get()};
    auto* reaction = new OnRObjectInstance(runtime_->scene, reactionType_.get(), runtime_->objectCleaners(), "",
                                           "reaction", &param);
    if (!reaction->ai)
        std::fprintf(stderr, "%s: the reaction object has no AI (its class did not load)\n", classPath.c_str());
    runtime_->camera->setReactionObject(reaction);
    runtime_->camera->setFreeCameraInput(input, runtime_.get());
    loaded_ = true;
    return true;
}

void BringUpLevel::step()
{
    if (!loaded_) return;
    runtime_->frame();
    probes_->afterFrame();
}

void BringUpLevel::draw(Ozra_render::IRenderQueue* queue, float aspect)
{
    if (!queue) return;
    if (!loaded_) {
        queue->setClearColor(&DemoScene::kSky);
        return;
    }
    if (!probes_->drawBefore(queue, aspect)) return;
    runtime_->draw();
    probes_->drawAfter(queue);
}

}  // namespace Tharrow
