// The avatar's step against plain code doing the same work: two players and 50 snap nodes (45
// in view, 5 behind the camera), each step the aim-assist list made again (node positions,
// camera distances, two screen projections per node in view, a pad told to let go of each node
// behind), the aim transform, and per player the cursor, its world direction, the slot's step and
// the six action questions the grenade and weapon keys ask, then the debug key.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "bench/physics_only_scene.h"
#include "engine/core/files/mem_file.h"
#include "game/onr/onr_object.h"
#include "game/onr/onr_system.h"
#include "game/player/avatar/avatar_mechanic.h"
#include "game/player/input_interfaces.h"
#include "tools/writers/model3dn_samples.h"

namespace {

using Ozra::float3;
using Ozra::float3x4;

constexpr int kObjects = 10;
constexpr int kNodesPerObject = 5;

// A model of five light nodes "n0".."n4".
std::vector<uint8_t> nodesModel()
{
    ozra_test::Builder3DN b(1, 30);
    for (int n = 0; n < kNodesPerObject; ++n) {
        int node, light;
        auto& record = b.node("n" + std::to_string(n), 0, node).matrix("matrix", float3x4::identity());
        b.add("light", light).i32("node", node).i32("is_omni", 1).float3Array("color", {{1, 1, 1}}).floatArray(
            "multiply", {1});
        record.i32("light", light);
    }
    b.layer("default");
    return b.w.bytes();
}

// Players with no key down and a cursor a little off the centre.
class StillInput : public AvatarInputInterface {
public:
    bool weaponActionDown(int, int) override { return false; }
    bool weaponActionWasDown(int, int) override { return false; }
    void cursorPosition(int player, float& x, float& y) override
    {
        x = 0.1f * float(player + 1);
        y = -0.05f;
    }
    void setSnapTargets(const AimSnapTargetList* list) override { shared = list; }
    void forgetSnapTarget(uintptr_t id) override { forgotten ^= id; }
    bool debugTogglePressed() override { return false; }

    const AimSnapTargetList* shared = nullptr;
    uintptr_t forgotten = 0;
};

struct AvatarLevel {
    bench_support::PhysicsOnlyScene scene;
    DummyResourceManager textures;
    std::unique_ptr<ScriptedObj> type = std::make_unique<ScriptedObj>(&textures, nullptr);
    std::vector<std::unique_ptr<OnRObjectInstance>> objects;
    std::unique_ptr<OnRSystem> runtime;
    StillInput input;
    std::unique_ptr<AvatarMechanic> avatar;

    AvatarLevel()
    {
        std::vector<uint8_t> bytes = nodesModel();
        Ozra::MemFile file(bytes.data(), uint32_t(bytes.size()), Ozra::kFileRead | Ozra::kFileSeekable, "nodes.3dn");
        type->ObjectLoader::load(&file, false);
        type->animations.resize(1);
        type->animations[0].name = "ALL";
        runtime = std::make_unique<OnRSystem>();
        avatar = std::make_unique<AvatarMechanic>(runtime.get(), runtime->camera.get(),
                                                  std::vector<std::unique_ptr<Weapon_Type>>{},
                                                  std::vector<std::vector<std::string>>{{}, {}}, &input, nullptr);
        // The camera at the origin looks down -z: nodes spread in front of it, every tenth behind.
        for (int o = 0; o < kObjects; ++o) {
            objects.push_back(std::make_unique<OnRObjectInstance>(&scene, type.get(), std::vector<ExternalCleaner*>{},
                                                                  "", "", nullptr));
            OnRObjectInstance& object = *objects.back();
            for (int n = 0; n < kNodesPerObject; ++n) {
                const int i = o * kNodesPerObject + n;
                float3x4 m = float3x4::identity();
                m(0, 3) = float(i % 7) - 3.0f;
                m(1, 3) = float(i % 5) - 2.0f;
                m(2, 3) = i % 10 == 9 ? 5.0f : -5.0f - float(i % 40);
                const int index = object.findNodeIndex("n" + std::to_string(n));
                object.getNode(index).node->nodeMatrix = m;
                avatar->snapNodes().push_back({&object, index, 0.4f});
            }
        }
    }
    ~AvatarLevel()
    {
        avatar.reset();
        runtime.reset();
        objects.clear();
    }
};

void BM_AvatarUpdate(benchmark::State& state)
{
    AvatarLevel level;
    for (auto _ : state) {
        level.avatar->update();
        benchmark::DoNotOptimize(level.avatar->snapTargets().data());
        benchmark::DoNotOptimize(level.avatar->aimTransform());
    }
}
BENCHMARK(BM_AvatarUpdate);

// The same step written out as one loop over the same objects, camera and slots.
void BM_AvatarUpdatePlain(benchmark::State& state)
{
    AvatarLevel level;
    const OnRSystem& runtime = *level.runtime;
    AvatarInputInterface& input = level.input;
    const std::vector<AvatarMechanic::SnapNode>& nodes = level.avatar->snapNodes();
    AvatarPlayerSlot* slots[2] = {level.avatar->slot(0), level.avatar->slot(1)};
    const float3x4 axes = {{1, 0, 0, 0, 0, 0, 1, 0, 0, -1, 0, 0}};
    AimSnapTargetList targets;
    targets.reserve(nodes.size());
    float3x4 aim;
    for (auto _ : state) {
        targets.clear();
        const float a = runtime.getScreenAspect();
        for (const AvatarMechanic::SnapNode& n : nodes) {
            const float3 p = n.object->getNode(n.node).getMatrix().translation();
            const float depth = runtime.distanceFromCamera(p);
            if (depth > 50.0f) continue;
            bool behind = false;
            const Ozra::float2 s = runtime.projectToScreen(p, behind);
            if (behind || s.y < -1.0f || s.y > 1.0f || s.x < -a || s.x > a) {
                input.forgetSnapTarget(uintptr_t(n.object));
                continue;
            }
            const Ozra::float2 top = runtime.projectToScreen({p.x, p.y, p.z + n.radius}, behind);
            targets.push_back({s.x, s.y, depth, std::hypot(top.x - s.x, top.y - s.y), uintptr_t(n.object)});
        }
        float3x4::multiply(aim, runtime.camera->worldTransform(), axes);
        for (int p = 0; p < 2; ++p) {
            float x, y;
            input.cursorPosition(p, x, y);
            float3 direction;
            runtime.screenToWorldDirection(x, y, direction);
            slots[p]->update(direction, aim, x, y);
            bool pressed = false;
            for (int action : {3, 1, 5, 6, 7, 8})
                pressed |= input.weaponActionDown(p, action) && !input.weaponActionWasDown(p, action);
            benchmark::DoNotOptimize(pressed);
        }
        benchmark::DoNotOptimize(input.debugTogglePressed());
        benchmark::DoNotOptimize(targets.data());
        benchmark::DoNotOptimize(aim);
    }
}
BENCHMARK(BM_AvatarUpdatePlain);

}  // namespace
