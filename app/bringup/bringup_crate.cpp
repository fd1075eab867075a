#include "app/bringup/bringup_crate.h"

#include <lua.hpp>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "engine/core/files/archive_manager.h"
#include "engine/core/scripting/script_runner.h"
#include "engine/sound/sound_cache.h"
#include "engine/sound/sound_manager.h"
#include "game/scene/objects/object_messages.h"

namespace Tharrow {

namespace {

// The sound the crate's script plays as "thud" (made by soundgen into data/sounds).
const char* kThudSample = "click.wav";

Ozra::float3x4 at(const Ozra::float3& p)
{
    Ozra::float3x4 m = Ozra::float3x4::identity();
    m.m[3] = p.x, m.m[7] = p.y, m.m[11] = p.z;
    return m;
}

}  // namespace

BringUpCrate::BringUpCrate(MyGameplayScene& scene, Ozra_render::ITextureMap* textures, const std::string& dataFolder)
    : scene_(scene), runtime_(std::make_unique<OnRSystem>()), type_(textures, Ozra::soundCache())
{
    // The bundled archives hold the crate's skin: the bring-up mounts them as the game's start-up
    // will.
    Ozra::ArchiveManager::instance().rebuildIndex();
    runtime_->scene = &scene;
    // The types the runtime loads by name (spawns, the map) take their textures and sounds
    // where the scene's own do.
    runtime_->textures = textures;
    runtime_->sounds = Ozra::soundCache();
    if (Ozra::SoundCache* cache = Ozra::soundCache()) thud_ = cache->acquire(kThudSample, false);
    if (thud_) runtime_->preloadedSounds["thud"] = thud_;

    const std::string modelPath = dataFolder + "/models/crate.3dn";
    std::vector<std::string> usedParticles;
    type_.load(modelPath, true, &usedParticles, &scene);
    if (type_.nodes.empty()) {
        std::fprintf(stderr, "%s: the scripted crate is not placed (its model did not load)\n", modelPath.c_str());
        return;
    }
    // The runtime's AI type for the crate with its skin: key "<script name>_<skin>_<AI name>".
    const std::string key = type_.getScriptName() + "_" + kSkin + "_" + kAiName;
    type_.addAiScriptType(key, kAiName, new OnRAiScripType(dataFolder + "/ai/crate.ai", "Crate"));
    const OnRAiParam param{nullptr, runtime_.get()};
    crate_ = new OnRObjectInstance(&scene, &type_, {&scene}, kSkin, kAiName, &param);
    runtime_->objects.push_back(crate_);
    if (!crate_->ai) {
        std::fprintf(stderr, "%s: the scripted crate has no AI (its class did not load)\n", modelPath.c_str());
        return;
    }
    // It stands still (kinematic) until its script makes it dynamic.
    crate_->base = at(kPlace);
    crate_->setInteractive(1);
    crate_->setAdditionalMatrix(Ozra::float3x4::identity());
}

BringUpCrate::~BringUpCrate()
{
    // The runtime deletes its objects before their types go; then the sample goes back to the cache.
    runtime_.reset();
    if (Ozra::SoundCache* cache = Ozra::soundCache()) cache->release(thud_);
}

void BringUpCrate::step()
{
    // Without its crate the runtime still plays its level frame.
    if (!placed()) {
        runtime_->frame();
        return;
    }
    crate_->update();
    runtime_->frame();
    highest_ = std::max(highest_, centre().z - kPlace.z);
    if (++steps_ % kPushEvery == 0) push();
}

void BringUpCrate::push()
{
    // A shot up through the crate's front face, wherever the crate is now: the ray leaves its
    // impulse in the crate's body.
    const Ozra::float3 c = centre();
    const Ozra::float3 from{c.x, c.y - 1.0f, c.z - 0.3f};
    const Ozra::float3 to{c.x, c.y + 1.0f, c.z + 1.7f};
    std::vector<PhysicsScene::CollisionResult> hits;
    scene_.ray(from, to, hits, runtime_.get(), kPushForce, 0);
    ++pushes_;
    if (sendObjectMessage(crate_, "Push", {}, -1)) ++delivered_;
}

int BringUpCrate::initCalls() const
{
    // The class counts its Init calls in Crate.inits.
    lua_State* state = Ozra::getLuaState();
    const int top = lua_gettop(state);
    lua_getglobal(state, "Crate");
    int count = 0;
    if (lua_istable(state, -1)) {
        lua_pushliteral(state, "inits");
        lua_rawget(state, -2);
        if (lua_type(state, -1) == LUA_TNUMBER) count = int(lua_tointeger(state, -1));
    }
    lua_settop(state, top);
    return count;
}

Ozra::float3 BringUpCrate::centre() const
{
    // A dynamic crate is where its body is; otherwise where it was placed.
    for (RigidBodyInstance* body : crate_->bodies) {
        const btVector3& p = body->body->getWorldTransform().getOrigin();
        return {p.x(), p.y(), p.z()};
    }
    return crate_->getTransform().translation();
}

int BringUpCrate::thuds() const { return int(runtime_->played.size()); }

}  // namespace Tharrow
