// The gameplay scene's step: MyGameplayScene::update with 300 emitters, 100 timed sounds and
// 100 shadow-casting point lights, against a plain loop making the same calls (the emitters'
// two slots, the particle steps, the lights' band, fade and sends) and the same sums.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

#include "engine/renderscene/scene.h"
#include "game/scene/my_gameplay_scene.h"

namespace {

constexpr int kEmitters = 300;
constexpr int kTimedSounds = 100;
constexpr int kLights = 100;

// Turns down every call without running the function it is given. Both sides pass it, so neither
// gets work done through it.
bool noPosting(void (*)(void*), void*, const char*) { return false; }

// An emitter that stays alive for good and only counts its updates, so the cost measured is that
// of walking the emitters and making the virtual calls.
class BenchEmitter : public YourParticleEmitter {
public:
    explicit BenchEmitter(EmitterScene* scene) : YourParticleEmitter(scene) {}
    bool isAlive() const override { return true; }
    void update(bool) override { ++updates; }
    int updates = 0;
};

// A plain owner of the emitters' slots for the anchor.
class BenchOwner : public EmitterScene {
public:
    // Stores the bare pointer only; the benchmark that made the emitters deletes them.
    void addEmitter(YourParticleEmitter* emitter) override { emitters.push_back(emitter); }
    Ozra::Particles::ParticleSystem* getParticleSystem() override { return &particles; }
    Ozra::Particles::ConfigManager* getParticleConfigs() override { return nullptr; }
    std::string getLevelDirectory() const override { return {}; }
    std::vector<YourParticleEmitter*> emitters;
    Ozra::Particles::ParticleSystem particles;
};

Ozra::float3x4 lightPlace(int i)
{
    Ozra::float3x4 m = Ozra::float3x4::identity();
    m.m[3] = float(i % 10) * 4.0f;
    m.m[7] = float(i / 10) * 4.0f;
    return m;
}

void BM_GameplaySceneUpdate(benchmark::State& state)
{
    gameFrameTime = 1.0f / 30.0f;
    {
        MyGameplayScene scene(nullptr, new MySceneProperties, LevelResources{}, nullptr, 0, 1, &noPosting);
        scene.physicsEnabled = false;  // an empty world on both sides would only add a constant
        for (int i = 0; i < kEmitters; ++i) new BenchEmitter(&scene);
        // The handles run from 1 to 100, distinct and never zero.
        for (int i = 0; i < kTimedSounds; ++i) scene.addTimedSound(Ozra::SoundHandle(i + 1), 1e9f);
        for (int i = 0; i < kLights; ++i) {
            MapPointLight* light = scene.addPointLight();
            light->setShadowValues(30.0f, 1, 1.0f);
            light->setTransform(lightPlace(i));
        }
        Ozra::float3 camera{18.0f, 18.0f, 2.0f};
        for (auto _ : state) {
            scene.update(camera);
            camera.x += 0.001f;
        }
    }
}
BENCHMARK(BM_GameplaySceneUpdate);

void BM_GameplaySceneUpdatePlainLoop(benchmark::State& state)
{
    BenchOwner owner;
    // The pointer is dropped here, so the loops below depend on the emitter's construction
    // entering it in owner.emitters.
    for (int i = 0; i < kEmitters; ++i) new BenchEmitter(&owner);
    std::vector<float> remaining(kTimedSounds, 1e9f);
    // Declared before the lights that take its address, so it is destroyed after them.
    Ozra::RenderScene::Scene renderScene(nullptr, &noPosting);
    SceneLights lights(&renderScene);
    for (int i = 0; i < kLights; ++i) {
        MapPointLight* light = lights.addPointLight();
        light->setShadowValues(30.0f, 1, 1.0f);
        light->setTransform(lightPlace(i));
    }
    const float omniNear = 0.0f, omniFar = 10000.0f;
    float particleTime = 0.0f, timeSinceDraw = 0.0f, timeSinceProps = 0.0f;
    int32_t msSinceDraw = 0;
    Ozra::float3 camera{18.0f, 18.0f, 2.0f};
    for (auto _ : state) {
        timeSinceDraw += 1.0f / 30.0f;
        for (YourParticleEmitter* e : owner.emitters)
            if (e->isAlive()) e->update(false);
        particleTime += 1.0f / 30.0f;
        // The literal is the same float as 1.0f / 30.0f, so each iteration takes exactly one
        // particle step and leaves 0.
        while (particleTime >= 0.033333335f) {
            particleTime -= 0.033333335f;
            owner.particles.step(camera);
        }
        // The fraction is cut off at every pass: 0, 33, 66, 99.
        msSinceDraw = int32_t(1000.0f / 30.0f + float(msSinceDraw));
        // Floats near 1e9 are 64 apart, so the subtraction rounds back to 1e9 and no timer runs
        // out, however long the run.
        for (float& r : remaining) r -= 1.0f / 30.0f;
        timeSinceProps += 1.0f / 30.0f;
        for (const auto& l : lights.pointLights) {
            const Ozra::float3 p = l->transform.translation();
            const float s = Ozra::lengthSquared(camera - p);
            // Compares squared distances, both ends included; with 0 and 10000 the lights on the
            // grid pass.
            l->light->setVisible(omniNear * omniNear + s <= omniFar * omniFar && s >= omniNear * omniNear ? 1 : 0);
            const float dist = std::sqrt(s);
            // Full shadow below 20 units, none beyond 30, linear between: 25 gives 0.5.
            const float fade = dist < 20.0f ? 1.0f : dist > 30.0f ? 0.0f : 1.0f - (dist - 20.0f) / 10.0f;
            l->shadowFade = fade;
            l->sendShadowParams(fade != 0.0f ? 1 : 0);
        }
        owner.particles.globalForce = {0, 0, 0};
        // Nothing else reads these sums, so without these calls the compiler could drop the work.
        benchmark::DoNotOptimize(remaining.data());
        benchmark::DoNotOptimize(timeSinceDraw);
        benchmark::DoNotOptimize(timeSinceProps);
        benchmark::DoNotOptimize(msSinceDraw);
        camera.x += 0.001f;
    }
    for (YourParticleEmitter* e : owner.emitters) delete e;
}
BENCHMARK(BM_GameplaySceneUpdatePlainLoop);

}  // namespace
