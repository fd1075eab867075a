// The bring-up's scripted crate: the least level runtime over the demo scene, the crate type
// loaded as an on-rails object type with its skin and its AI class "Crate", and one crate of it
// on the ground in front of the others. Every 3 s a shot ray is cast up through the crate and it
// is sent "Push": its script makes it dynamic, takes the ray's hit (it jumps and falls back) and
// plays its thud.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "engine/core/maths/maths.h"
#include "engine/render/textures/texture_map.h"
#include "game/onr/onr_object.h"
#include "game/onr/onr_system.h"
#include "game/scene/my_gameplay_scene.h"

namespace Tharrow {

class BringUpCrate {
public:
    static constexpr Ozra::float3 kPlace{5.5f, -1.5f, 0.5f};
    static constexpr int kPushEvery = 90;  // steps: 3 s
    static constexpr float kPushForce = 6.0f;  // the ray's force: a jump of about 1.5 m
    static constexpr const char* kAiName = "crate";
    static constexpr const char* kSkin = "marked";

    // dataFolder is the game folder's "data"; the crate's files are read as "data/..." paths
    // (the skin from the archives, the class and asset scripts from the folder).
    BringUpCrate(MyGameplayScene& scene, Ozra_render::ITextureMap* textures, const std::string& dataFolder);
    ~BringUpCrate();
    BringUpCrate(const BringUpCrate&) = delete;
    BringUpCrate& operator=(const BringUpCrate&) = delete;

    // False (after a message) when the crate type did not load or has no AI.
    bool placed() const { return crate_ != nullptr && crate_->ai != nullptr; }
    // One game step: the crate's update, the runtime's frame and, every kPushEvery steps, a push.
    void step();

    OnRObjectInstance* crate() const { return crate_; }
    // The skins the crate type read from its skin file (none when the archives do not hold it).
    size_t skins() const { return type_.skins.size(); }
    OnRSystem& runtime() { return *runtime_; }
    int pushes() const { return pushes_; }
    // "Push" messages the crate's script took, and "Init" calls of the crate's script.
    int messagesDelivered() const { return delivered_; }
    int initCalls() const;
    // The highest the crate's centre has been above its resting height, in metres.
    float highestJump() const { return highest_; }
    // The thud sounds the script started.
    int thuds() const;
    // The crate's centre: its body's.
    Ozra::float3 centre() const;

private:
    void push();

    MyGameplayScene& scene_;
    std::unique_ptr<OnRSystem> runtime_;
    OnRObject type_;
    OnRObjectInstance* crate_ = nullptr;  // the runtime owns it
    Ozra::SoundSample* thud_ = nullptr;   // a reference of the sound cache
    int steps_ = 0;
    int pushes_ = 0;
    int delivered_ = 0;
    float highest_ = 0.0f;
};

}  // namespace Tharrow
