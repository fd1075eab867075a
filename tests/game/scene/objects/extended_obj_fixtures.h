// The gameplay scene as an extended object instance sees it, for the instance tests.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "game/scene/objects/extended_obj_instance.h"
#include "tests/engine/particles/particle_fixtures.h"
#include "tests/game/scene/physics/physics_fixtures.h"

namespace extended_obj_test {

using Ozra::float3x4;

// A flare the scene made, as the instance left it.
struct FakeFlare : ObjectFlare {
    explicit FakeFlare(int* alive) : alive(alive) { ++*alive; }
    ~FakeFlare() override { --*alive; }
    void setTransform(const float3x4& m) override { matrix = m; }
    void setColour(const Ozra::float4& c) override { colour = c; }
    void setVisible(bool v) override { visible = v; }
    int* alive;
    float3x4 matrix = float3x4::identity();
    Ozra::float4 colour = {0, 0, 0, 0};
    bool visible = true;
};

// The gameplay scene as an instance sees it: a physics world, effect "sparks" in memory, the
// emitter list with the scene's walk, sounds through a manager when one is given (else only
// recorded), timed sounds recorded, and flares made for every configuration.
struct Scene : ExtendedObjScene {
    explicit Scene(std::string level = "lvl") : level(std::move(level))
    {
        configs.files[particleEffectPath(this->level, "sparks")] = ozra_writers::writePar(particle_test::simpleEffect());
    }
    ~Scene() override { deleteGameEmitters(emitters); }

    PhysicsScene* physicsScene() override { return &world.scene; }
    void addEmitter(YourParticleEmitter* e) override { emitters.push_back(e); }
    void removeEmitter(YourParticleEmitter* e) override { removeGameEmitter(emitters, e); }
    bool isEmitterAlive(YourParticleEmitter* e) override { return isGameEmitterAlive(emitters, e); }
    Ozra::Particles::ParticleSystem* getParticleSystem() override { return &system; }
    Ozra::Particles::ConfigManager* getParticleConfigs() override { return &configs; }
    std::string getLevelDirectory() const override { return level; }
    Ozra::SoundManager* getSoundManager() override { return manager; }
    Ozra::SoundHandle playSound(Ozra::SoundSample* s, uint32_t flags) override
    {
        played.push_back(s);
        return manager ? manager->play(s, flags, 0, 1.0f) : 0;
    }
    Ozra::SoundHandle playSound3D(Ozra::SoundSample* s, float rangeNear, float rangeFar, float, uint32_t flags,
                                  int) override
    {
        played.push_back(s);
        return manager ? manager->play3D(s, rangeNear, rangeFar, flags, 0, 1.0f, 2) : 0;
    }
    void addTimedSound(Ozra::SoundHandle h, float seconds) override { timed.push_back({h, seconds}); }
    ObjectFlare* createFlare(FlareSystem*) override { return new FakeFlare(&flaresAlive); }
    void walk() { updateGameEmitters(emitters); }

    std::string level;
    physics_test::World world;
    particle_test::MemoryConfigManager configs;
    Ozra::Particles::ParticleSystem system;
    std::vector<YourParticleEmitter*> emitters;
    Ozra::SoundManager* manager = nullptr;
    std::vector<Ozra::SoundSample*> played;
    std::vector<std::pair<Ozra::SoundHandle, float>> timed;
    int flaresAlive = 0;
};

}  // namespace extended_obj_test
