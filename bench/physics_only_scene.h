// The scene as benchmarked objects see it: a physics world and nothing else (no sounds,
// emitters or flares; emitters handed in are deleted at once).
#pragma once

#include <string>

#include "engine/particles/particle_system.h"
#include "game/scene/objects/extended_obj_instance.h"
#include "game/scene/physics/physics_scene.h"

namespace bench_support {

// Fits the callback parameter of the PhysicsScene constructor used below. It returns false without
// calling the function it is given, so work offered through it is not run here.
inline bool noPosting(void (*)(void *), void *, const char *) { return false; }

struct PhysicsOnlyScene : ExtendedObjScene {
  PhysicsScene *physicsScene() override { return &physics; }
  // The emitter's life ends in this call, so the caller's pointer dangles afterwards;
  // isEmitterAlive agrees by answering false for every pointer.
  void addEmitter(YourParticleEmitter *e) override { delete e; }
  void removeEmitter(YourParticleEmitter *) override {}
  bool isEmitterAlive(YourParticleEmitter *) override { return false; }
  Ozra::Particles::ParticleSystem *getParticleSystem() override {
    return &system;
  }
  Ozra::Particles::ConfigManager *getParticleConfigs() override {
    return nullptr;
  }
  std::string getLevelDirectory() const override { return "lvl"; }
  Ozra::SoundManager *getSoundManager() override { return nullptr; }
  Ozra::SoundHandle playSound(Ozra::SoundSample *, uint32_t) override {
    return 0;
  }
  Ozra::SoundHandle playSound3D(Ozra::SoundSample *, float, float, float,
                                uint32_t, int) override {
    return 0;
  }
  void addTimedSound(Ozra::SoundHandle, float) override {}
  ObjectFlare *createFlare(FlareSystem *) override { return nullptr; }

  // Declared before system, so it is built first and destroyed last. The getters hand out the
  // addresses of both members, which are valid only while this scene lives.
  PhysicsScene physics{nullptr, &noPosting, 1};
  Ozra::Particles::ParticleSystem system;
};

} // namespace bench_support
