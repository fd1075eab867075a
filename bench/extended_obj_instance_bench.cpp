// Extended object instances at play: 200 instances with 20 events each advanced a step at a time
// against a plain loop doing the same interval tests over the same event times, and 300
// particle-event emitters updated against a plain loop doing the same matrix products and rate
// sums.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/files/mem_file.h"
#include "engine/particles/config_manager.h"
#include "game/scene/objects/extended_obj_instance.h"
#include "game/scene/physics/physics_scene.h"
#include "tools/writers/object_side_files_writer.h"
#include "tools/writers/par_writer.h"

namespace {

using Ozra::float3x4;

constexpr int kInstances = 200;
constexpr int kEvents = 20;
constexpr int kEmitters = 300;

bool noPosting(void (*)(void*), void*, const char*) { return false; }

// One effect "fx" read from memory.
class MemoryConfigs : public Ozra::Particles::ConfigManager {
public:
    Ozra::IFile* openFile(const std::string& path) override
    {
        if (path != particleEffectPath("lvl", "fx")) return nullptr;
        return new Ozra::MemFile(text.data(), uint32_t(text.size()), Ozra::kFileRead | Ozra::kFileSeekable, path);
    }
    std::string text = [] {
        ozra_writers::ParEffect e;
        e.layers.push_back(ozra_writers::ParLayer{});
        return ozra_writers::writePar(e);
    }();
};

// The scene as an instance sees it: no sounds, no flares; emitters listed.
struct Scene : ExtendedObjScene {
    ~Scene() override { deleteGameEmitters(emitters); }
    PhysicsScene* physicsScene() override { return &physics; }
    void addEmitter(YourParticleEmitter* e) override { emitters.push_back(e); }
    void removeEmitter(YourParticleEmitter* e) override { removeGameEmitter(emitters, e); }
    bool isEmitterAlive(YourParticleEmitter* e) override { return isGameEmitterAlive(emitters, e); }
    Ozra::Particles::ParticleSystem* getParticleSystem() override { return &system; }
    Ozra::Particles::ConfigManager* getParticleConfigs() override { return &configs; }
    std::string getLevelDirectory() const override { return "lvl"; }
    Ozra::SoundManager* getSoundManager() override { return nullptr; }
    Ozra::SoundHandle playSound(Ozra::SoundSample*, uint32_t) override { return 0; }
    Ozra::SoundHandle playSound3D(Ozra::SoundSample*, float, float, float, uint32_t, int) override { return 0; }
    void addTimedSound(Ozra::SoundHandle, float) override {}
    ObjectFlare* createFlare(FlareSystem*) override { return nullptr; }

    PhysicsScene physics{nullptr, &noPosting, 1};
    MemoryConfigs configs;
    Ozra::Particles::ParticleSystem system;
    std::vector<YourParticleEmitter*> emitters;
};

// The side-file model with one animation of 100 frames whose events are speed changes spread
// over it (one fires every fifth step).
struct Instances {
    Instances()
    {
        std::vector<uint8_t> bytes = ozra_writers::sideFileModel(100.0f, 30.0f);
        Ozra::MemFile model(bytes.data(), uint32_t(bytes.size()), Ozra::kFileRead, "model.xdn");
        type.ObjectLoader::load(&model, false);
        type.readLodFile(nullptr);
        ExtendedObjAnimation a;
        a.owner = &type;
        a.start = 0;
        a.end = 100;
        for (int i = 0; i < kEvents; ++i) {
            AnimationEvent e;
            e.kind = AnimationEvent::kSpeed;
            e.time = uint32_t(i * 5 * 1000 / 30 + 7);  // every 5 frames, just after the frame
            e.speed = float(i % 3);
            a.events.push_back(e);
        }
        type.animations = {a};
        for (int i = 0; i < kInstances; ++i)
            objects.push_back(std::make_unique<ExtendedObjInstance>(&scene, &type, float3x4::identity(),
                                                                    std::vector<ExternalCleaner*>{}, ""));
    }

    Scene scene;
    DummyResourceManager textures;
    ExtendedObj type{&textures, nullptr};
    std::vector<std::unique_ptr<ExtendedObjInstance>> objects;
};

void BM_UpdateAnimation(benchmark::State& state)
{
    Instances set;
    for (auto _ : state) {
        for (auto& o : set.objects)
            if (o->updateAnimation(1.0f)) o->setAnimation(0);
    }
    benchmark::DoNotOptimize(set.objects[0]->distance.x);
}
BENCHMARK(BM_UpdateAnimation);

// The same interval tests over the same event times, with the same speed bookkeeping.
void BM_UpdateAnimationPlainLoop(benchmark::State& state)
{
    Instances set;
    struct Plain {
        float playTime = 0;
        float speed = 0;
        float distance = 0;
    };
    std::vector<Plain> plain(kInstances);
    const ExtendedObjAnimation& a = set.type.animations[0];
    const float frameRate = set.type.frameRate;
    const float len = a.end - a.start;
    for (auto _ : state) {
        for (Plain& p : plain) {
            const float dt = 1.0f;
            const bool end = p.playTime + dt >= len;
            const float from = p.playTime, to = end ? len : p.playTime + dt;
            bool fired = false;
            for (const AnimationEvent& e : a.events) {
                if (!e.enabled) continue;
                const float t = float(e.time) * 0.001f * frameRate;
                if (!((from < t || t == from) && (t < to || (end && t == to)))) continue;
                p.distance += p.speed * (t - from) / frameRate;
                p.speed = e.speed;
                p.distance += p.speed * (to - t) / frameRate;
                fired = true;
            }
            if (!fired) p.distance += p.speed * (to - from) / frameRate;
            p.playTime = end ? 0.0f : to;
        }
        benchmark::ClobberMemory();
    }
    benchmark::DoNotOptimize(plain[0].distance);
}
BENCHMARK(BM_UpdateAnimationPlainLoop);

// 300 emitters of a particle event with a key far ahead (the multipliers move every update) and a
// box spawn shape, each followed from the object's transform.
struct Emitters {
    Emitters()
    {
        AnimationEvent e;
        e.kind = AnimationEvent::kParticle;
        e.particleName = "fx";
        e.localTransform.m[3] = 1.0f;
        e.keys.push_back({1e6f, 1e6f, 1e6f, 1e9f});  // each multiplier rises by about 1 a second
        e.shapeParams = {1, 2, 3};
        ExtendedObjAnimation a;
        a.events.push_back(e);
        set.type.animations = {a};
        for (int i = 0; i < kEmitters; ++i)
            emitters.push_back(new ExObjEmitter(set.objects[size_t(i % kInstances)].get(), &set.scene, 0, 0,
                                                &set.type.animations));
    }
    Instances set;
    std::vector<ExObjEmitter*> emitters;  // the scene owns them
};

void BM_ExObjEmitterUpdate(benchmark::State& state)
{
    Emitters s;
    for (auto _ : state) {
        for (ExObjEmitter* e : s.emitters) e->update(false);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_ExObjEmitterUpdate);

// The same work written plainly into the same emitter records: each emitter's event looked up by
// its indices, the emitter placed at the event's node, the multiplier sums, the key's time
// tested, the spawn shape set and the clocks advanced.
void BM_ExObjEmitterPlainLoop(benchmark::State& state)
{
    Emitters s;
    const float step = 1.0f / 30.0f;
    Ozra::Particles::SpawnShape shape;
    const AnimationEvent& first = s.set.type.animations[0].events[0];
    const bool shapeSet = eventSpawnShape(first.shapeMode, first.shapeParams, shape);
    for (auto _ : state) {
        for (ExObjEmitter* x : s.emitters) {
            const std::vector<ExtendedObjAnimation>* list = x->animations;
            if (!list || x->animationIndex < 0 || size_t(x->animationIndex) >= list->size()) continue;
            const ExtendedObjAnimation& a = (*list)[size_t(x->animationIndex)];
            if (x->eventIndex < 0 || size_t(x->eventIndex) >= a.events.size()) continue;
            const AnimationEvent& e = a.events[size_t(x->eventIndex)];
            float3x4::multiply(x->transform, x->owner->emitterPlacement(e.node), e.localTransform);
            if (x->keyIndex != -1 && size_t(x->keyIndex) < e.keys.size()) {
                x->intensity += x->intensityRate * step;
                x->power += x->powerRate * step;
                x->size += x->sizeRate * step;
                // Written as any writer must: the power scale under the system lock the render
                // build reads it with.
                if (auto* instance = x->emitter.instance) {
                    instance->sizeScale = x->size;
                    {
                        Ozra::ScopedLock guard(s.set.scene.system.lock);
                        instance->powerScale = x->power;
                    }
                    instance->intensityScale = x->intensity;
                }
                if (float(x->clock) >= e.keys[size_t(x->keyIndex)].timeMs) x->keyIndex = -1;
            }
            if (shapeSet) x->emitter.setSpawnShape(shape);
            if (x->limitClock < e.duration) x->limitClock = int32_t(float(x->limitClock) + step * 1000.0f);
            x->clock = int32_t(float(x->clock) + step * 1000.0f);
        }
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_ExObjEmitterPlainLoop);

}  // namespace
