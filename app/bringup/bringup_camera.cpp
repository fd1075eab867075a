/*
 * Sets up the view of a bring-up run and records when the free camera held it. The constructor
 * loads the rig and the reaction object and hands them to the runtime and its camera. After that,
 * afterStep samples the camera at each call and turns changes of state into step intervals in
 * freeSteps_, which report prints as text.
 */
#include "app/bringup/bringup_camera.h"

#include <cstdio>

#include "engine/sound/sound_cache.h"
#include "game/onr/camera/onr_camera.h"

namespace Tharrow {

BringUpCamera::BringUpCamera(MyGameplayScene& scene, OnRSystem& runtime, Ozra_render::ITextureMap* textures,
                             const std::string& dataFolder, const std::string& levelPath)
    : runtime_(runtime),
      rigType_(std::make_unique<OnRObject>(textures, Ozra::soundCache())),
      reactionType_(std::make_unique<OnRObject>(textures, Ozra::soundCache()))
{
    const std::string rigPath = levelPath + "/" + kRigFile;
    rigType_->load(rigPath, false, nullptr, &scene);
    // A failed load shows as an empty node list; rig_ then stays null and no rig is added to the
    // runtime's objects.
    if (rigType_->nodes.empty()) {
        std::fprintf(stderr, "%s: the view has no rig (the model did not load)\n", rigPath.c_str());
    } else {
        rig_ = new OnRObjectInstance(&scene, rigType_.get(), {&scene}, "", "", nullptr);
        rig_->setAnimation(0);
        runtime.objects.push_back(rig_);
    }

    const std::string reactionPath = dataFolder + kReactionModel;
    reactionType_->load(reactionPath, false, nullptr, &scene);
    // Drops the four characters of ".3dn": with the data folder "data" this gives
    // "data/assets/reaction/reaction.ai".
    const std::string classPath = reactionPath.substr(0, reactionPath.size() - 4) + ".ai";
    reactionType_->addAiScriptType(reactionType_->getScriptName() + "_reaction", "reaction",
                                   new OnRAiScripType(classPath, kReactionClass));
    const OnRAiParam param{nullptr, &runtime};
    auto* reaction = new OnRObjectInstance(&scene, reactionType_.get(), {&scene}, "", "reaction", &param);
    if (!reaction->ai)
        std::fprintf(stderr, "%s: the reaction object has no AI (its class did not load)\n", classPath.c_str());
    runtime.camera->setReactionObject(reaction);
}

BringUpCamera::~BringUpCamera() = default;

void BringUpCamera::setFreeCameraInput(FreeCameraInput* input) { runtime_.camera->setFreeCameraInput(input, &runtime_); }

void BringUpCamera::afterStep(int step)
{
    const bool on = runtime_.camera->isFreeCameraActive();
    // A last pair with a negative end is still open, so only a change of state writes: active from
    // step 60 and inactive at 120 gives {60, -1}, then {60, 120}.
    const bool wasOn = !freeSteps_.empty() && freeSteps_.back().second < 0;
    if (on && !wasOn) freeSteps_.push_back({step, -1});
    if (!on && wasOn) freeSteps_.back().second = step;
}

std::string BringUpCamera::report() const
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

}  // namespace Tharrow
