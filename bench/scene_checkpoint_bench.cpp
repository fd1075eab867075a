// Scene checkpoints: saveCheckpoint then restoreCheckpoint of a scene with 300 map objects whose
// instances have no script, 50 map lights and 100 emitters, against a plain loop that copies the
// same values into one byte vector and back into the same fields; the save alone beside it.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <vector>

#include "engine/core/scripting/state_store.h"
#include "game/scene/map/map_file.h"
#include "game/scene/my_gameplay_scene.h"
#include "game/scene/physics/physical_obj_loader.h"

namespace {

// Builds a scene of map objects, lights and emitters and times its checkpoint through a StateStore
// against a hand-written copy of the same state. CheckpointScene makes the map through
// PlainFactory, so each object has an instance of one shared bare type. Both checkpoint runs use a
// new store per iteration, while the plain copy walks the scene's lists directly, once to write
// its bytes and once more to read them back. Reader and writer have to agree on order and width
// throughout.
constexpr int kObjects = 300;
constexpr int kLights = 50;
constexpr int kEmitters = 100;

// Turns each task down by returning false, so nothing is run on behalf of the scene.
bool noPosting(void (*)(void*), void*, const char*) { return false; }

class IdleEmitter : public YourParticleEmitter {
public:
    explicit IdleEmitter(EmitterScene* scene) : YourParticleEmitter(scene) {}
    bool isAlive() const override { return true; }
};

// Instances of a type without nodes or bodies: what a checkpoint saves of a map object without
// script, and nothing of the instance itself.
class PlainFactory : public ObjectFactory {
public:
    explicit PlainFactory(PhysicsScene* scene) : scene_(scene) {}
    PhysicalObjInstance* createInstance(const std::string&, int32_t, const std::string&, const std::string&, bool,
                                        int32_t) override
    {
        return new PhysicalObjInstance(&type_, scene_, Ozra::float3x4::identity(), {}, "");
    }
    void loadType(const std::string&, const std::string&, bool) override {}

private:
    PhysicsScene* scene_;
    DummyResourceManager textures_;
    // Declared after textures_, whose address it takes. The instances point to this one type, so
    // the factory has to outlive them.
    PhysicalObjLoader type_{&textures_};
};

struct CheckpointScene {
    CheckpointScene() : scene(nullptr, new MySceneProperties, LevelResources{}, nullptr, 0, 1, &noPosting), factory(&scene)
    {
        // The factory is linked before buildFrom, which has the map's instances made through it.
        scene.map().links.factory = &factory;
        MapFileContents c;
        for (int i = 0; i < kObjects; ++i) {
            MapObjectEntry o;
            o.name = "object" + std::to_string(i);
            o.typeName = "crate";
            // Layers 0, 1 and 2 get 100 objects each, so switching off layer 1 below touches
            // objects 1, 4, 7 and so on.
            o.layer = i % 3;
            c.objects.push_back(o);
        }
        for (int i = 0; i < kLights; ++i) {
            MapLightEntry l;
            // Odd entries become spot lights, which gives 25 of each kind.
            l.spot = i % 2 == 1;
            l.range = 5.0f;
            l.outerAngle = 0.5f;
            c.lights.push_back(l);
        }
        scene.map().buildFrom(c, nullptr, nullptr, nullptr, false, nullptr);
        // The pointer is not kept here; the emitters are reached again through the scene's
        // emitterList.
        for (int i = 0; i < kEmitters; ++i) new IdleEmitter(&scene);
        // Some of every kind switched off, so both saves carry masks and flags that differ.
        scene.setSceneLayerEnabled(1, false);
    }
    // factory is declared after scene and so is destroyed first. Clearing the map here removes the
    // instances while the type they point to still exists.
    ~CheckpointScene() { scene.clearMap(); }
    MyGameplayScene scene;
    PlainFactory factory;
};

void BM_SceneCheckpointSaveRestore(benchmark::State& state)
{
    CheckpointScene s;
    for (auto _ : state) {
        StateStore store;
        s.scene.saveCheckpoint(store);
        // The restore reads from the start of what was just saved, so the rewind has to come
        // between the two.
        store.rewind();
        s.scene.restoreCheckpoint("", &store);
        benchmark::DoNotOptimize(store.valueCount());
    }
}
BENCHMARK(BM_SceneCheckpointSaveRestore)->Unit(benchmark::kMicrosecond);

void BM_SceneCheckpointSave(benchmark::State& state)
{
    // The restore's share of the time is the difference between this run and the one above.
    CheckpointScene s;
    for (auto _ : state) {
        StateStore store;
        s.scene.saveCheckpoint(store);
        benchmark::DoNotOptimize(store.valueCount());
    }
}
BENCHMARK(BM_SceneCheckpointSave)->Unit(benchmark::kMicrosecond);

// Grows the vector by the size of the value and copies its bytes into the new end, without
// alignment or padding.
template <class T>
void put(std::vector<uint8_t>& out, const T& value)
{
    const size_t at = out.size();
    out.resize(at + sizeof value);
    std::memcpy(out.data() + at, &value, sizeof value);
}

// The offset moves by sizeof(T), so a value must be read with the width it was written in.
template <class T>
T take(const std::vector<uint8_t>& in, size_t& at)
{
    T value;
    std::memcpy(&value, in.data() + at, sizeof value);
    at += sizeof value;
    return value;
}

void BM_SceneCheckpointPlainCopy(benchmark::State& state)
{
    CheckpointScene s;
    SceneMap& map = s.scene.map();
    SceneLights& lights = s.scene.lights();
    const std::vector<YourParticleEmitter*>& emitters = s.scene.emitterList();
    for (auto _ : state) {
        std::vector<uint8_t> bytes;
        put(bytes, int32_t(0));
        for (int i = 0; i < 7; ++i) put(bytes, int32_t(i));
        put(bytes, int32_t(emitters.size()));
        for (YourParticleEmitter* e : emitters) {
            put(bytes, int64_t(uintptr_t(e)));
            put(bytes, uint8_t(e->emitter.isPlaying()));
        }
        for (const auto& p : lights.pointLights) {
            put(bytes, uint8_t(p->enabledByLayer));
            put(bytes, uint8_t(p->enabled));
        }
        for (const auto& p : lights.spotLights) {
            // Spot lights store this flag in 4 bytes and point lights in 1, and the read loops use
            // the same widths: 25 * 2 + 25 * 5 = 175 bytes for all lights.
            put(bytes, int32_t(p->enabledByLayer));
            put(bytes, uint8_t(p->enabled));
        }
        put(bytes, int32_t(map.mapObjects.size()));
        for (const auto& o : map.mapObjects) {
            put(bytes, uint8_t(o->enabled));
            put(bytes, uint8_t(o->instance != nullptr));
            put(bytes, uint32_t(o->savedLayerMask.size()));
            bytes.insert(bytes.end(), o->savedLayerMask.begin(), o->savedLayerMask.end());
            put(bytes, uint8_t(0));
        }

        size_t at = 0;
        // Skips the eight leading int32_t values, 32 bytes, which are written but not restored.
        at += 8 * sizeof(int32_t);
        const int32_t count = take<int32_t>(bytes, at);
        for (int32_t i = 0; i < count; ++i) {
            auto* e = reinterpret_cast<YourParticleEmitter*>(uintptr_t(take<int64_t>(bytes, at)));
            if (take<uint8_t>(bytes, at))
                e->emitter.startEmitting(false);
            else
                e->emitter.stopEmitting();
        }
        for (const auto& p : lights.pointLights) {
            // Read into a local first, because the order in which function arguments are evaluated
            // is not fixed and this flag was written before the other.
            const bool byLayer = take<uint8_t>(bytes, at);
            p->setEnabled(take<uint8_t>(bytes, at) != 0, byLayer);
        }
        for (const auto& p : lights.spotLights) {
            const bool byLayer = take<int32_t>(bytes, at) != 0;
            p->setEnabled(take<uint8_t>(bytes, at) != 0, byLayer);
        }
        const int32_t objects = take<int32_t>(bytes, at);
        for (int32_t i = 0; i < objects; ++i) {
            MapObject& o = *map.mapObjects[size_t(i)];
            const bool enabled = take<uint8_t>(bytes, at);
            // The value is not needed, but reading it moves the offset on to the mask length; the
            // same goes for the closing byte below. A record takes 7 bytes plus its mask.
            take<uint8_t>(bytes, at);
            const uint32_t length = take<uint32_t>(bytes, at);
            o.savedLayerMask.assign(reinterpret_cast<const char*>(bytes.data() + at), length);
            at += length;
            take<uint8_t>(bytes, at);
            o.setEnabled(enabled, false);
        }
        benchmark::DoNotOptimize(bytes.data());
    }
}
BENCHMARK(BM_SceneCheckpointPlainCopy)->Unit(benchmark::kMicrosecond);

}  // namespace
