// The on-rails camera against plain code doing the same work: one camera step with 4 and 16 look
// targets, a micro move and a camera action (the same node transforms, quaternions, slerps and
// products in one function), and the screen projection of 100,000 points (a loop applying the
// same view and projection rows).
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "bench/physics_only_scene.h"
#include "engine/core/files/mem_file.h"
#include "engine/core/maths/physics_convert.h"
#include "game/onr/camera/onr_camera.h"
#include "game/onr/onr_object.h"
#include "game/onr/onr_system.h"
#include "game/scene/level_runtime_links.h"
#include "game/scene/physics/physics_scene.h"
#include "tools/writers/model3dn_samples.h"

namespace {

using Ozra::float3;
using Ozra::float3x4;
using Ozra::quat;
using Ozra::RenderScene::ObjectLoader;

using ObjectScene = bench_support::PhysicsOnlyScene;

// Frames are numbered from 0, so the last one is 99, which CameraLevel sets as the end of its
// animation.
constexpr int kFrames = 100;

// A rig: "ride" flies along x over its frames, "clip" turns and shifts a little, and 16 lights
// "t0".. stand around, each turned its own way.
std::vector<uint8_t> rigModel()
{
    ozra_test::Builder3DN b(kFrames, 30);
    std::vector<float3x4> ride, clip;
    for (int f = 0; f < kFrames; ++f) {
        ride.push_back(ozra_test::lookAt3x4({float(f), -10, 3}, {float(f), 0, 2}));
        // Each frame adds 0.01 radians and 0.01 along x, and frame 0 has neither, so the clip
        // starts from no motion at all.
        float3x4 m = ozra_test::rotationZ3x4(0.01f * float(f), {0.01f * float(f), 0, 0});
        clip.push_back(m);
    }
    int rideNode, clipNode, rideCamera, clipCamera;
    // The node references are kept because nodes and cameras name each other by index: a camera
    // needs its node's index first, and the node gets its camera's index only once that camera is
    // added.
    auto& rideRecord = b.node("ride", 0, rideNode).matrixArray("matrix", ride);
    auto& clipRecord = b.node("clip", 0, clipNode).matrixArray("matrix", clip);
    b.add("camera", rideCamera).i32("node", rideNode).floatArray("fov_deg", {60, 61, 62});
    b.add("camera", clipCamera).i32("node", clipNode).floatArray("fov_deg", {50});
    rideRecord.i32("camera", rideCamera);
    clipRecord.i32("camera", clipCamera);
    // Sixteen is the largest target count the benchmarks ask for; a larger argument would look for
    // nodes that this rig doesn't have.
    for (int t = 0; t < 16; ++t) {
        int node, light;
        auto& record = b.node("t" + std::to_string(t), 0, node)
                           .matrix("matrix", ozra_test::rotationZ3x4(0.3f * float(t), {float(t), 5, 1}));
        b.add("light", light).i32("node", node).i32("is_omni", 1).float3Array("color", {{1, 1, 1}}).floatArray(
            "multiply", {1});
        record.i32("light", light);
    }
    b.layer("default");
    return b.w.bytes();
}

struct CameraLevel {
    ObjectScene scene;
    DummyResourceManager textures;
    std::unique_ptr<ScriptedObj> type = std::make_unique<ScriptedObj>(&textures, nullptr);
    std::unique_ptr<OnRObjectInstance> rig;
    std::unique_ptr<OnRSystem> runtime;
    int targets;

    // Loads the rig from memory, poses it, then gives the runtime's camera its ride, look targets,
    // micro move and action. With 0 targets the look loop never runs, so its division by the count
    // is never reached.
    explicit CameraLevel(int targets) : targets(targets)
    {
        std::vector<uint8_t> bytes = rigModel();
        Ozra::MemFile file(bytes.data(), uint32_t(bytes.size()), Ozra::kFileRead | Ozra::kFileSeekable, "rig.3dn");
        type->ObjectLoader::load(&file, false);
        type->frameRate = 30;
        type->animations.resize(1);
        type->animations[0].name = "ALL";
        type->animations[0].end = float(kFrames - 1);
        rig = std::make_unique<OnRObjectInstance>(&scene, type.get(), std::vector<ExternalCleaner*>{}, "", "", nullptr);
        // The plain camera reads its field of view at frame 10 as well, so the two numbers must
        // change together.
        rig->setAnimationTime(10);
        runtime = std::make_unique<OnRSystem>();
        OnRCamera& camera = *runtime->camera;
        camera.changeCamera(rig->findNode("ride"));
        // The weights add up to 0.5 for either count: 0.125 each for 4 targets, 0.03125 each for
        // 16. The targets therefore pull equally hard in both runs.
        for (int t = 0; t < targets; ++t)
            camera.addLookTarget(rig->findNode("t" + std::to_string(t)), 0.5f / float(targets), -1);
        camera.addMicroMove(rig->findNode("clip"), 0, 1e6f);
        camera.startCameraAction(camera.addCameraAction(rig->findNode("clip"), 0, 1e6f), true, 0);
    }
    // The runtime's camera was given nodes of the rig, so the runtime goes before the rig.
    ~CameraLevel()
    {
        runtime.reset();
        rig.reset();
    }
};

void BM_OnRCameraUpdate(benchmark::State& state)
{
    CameraLevel level(int(state.range(0)));
    OnRCamera& camera = *level.runtime->camera;
    for (auto _ : state) {
        camera.update(0, 0);
        benchmark::DoNotOptimize(camera.storedTransform());
    }
}
BENCHMARK(BM_OnRCameraUpdate)->Arg(4)->Arg(16);

float3x4 product(const float3x4& a, const float3x4& b)
{
    float3x4 out;
    float3x4::multiply(out, a, b);
    return out;
}

// The camera step written out: rig node, look targets, micro move, action, view.
struct PlainCamera {
    // The pointers are borrowed from a CameraLevel, which must outlive this struct. The counter
    // and action time carry over from one update to the next, so the clip moves on with every
    // call.
    const ExtendedObjInstance* rig;
    const ObjectLoader::NodeI* ride;
    std::vector<const ObjectLoader::NodeI*> targets;
    std::vector<float> weights;
    const ObjectLoader::Node* clip;
    // Clip frames advanced per update: after 10 updates both the micro move and the action ask for
    // about frame 6.
    float counter = 0, actionTime = 0, step = 0.6f;
    float fov = 60;
    float3x4 view;

    void update()
    {
        float3x4 c = product(rig->getTransform(), ride->world);
        // The cast is unchecked and relies on the ride node being a camera node.
        fov = static_cast<const ObjectLoader::Camera*>(ride->node)->fovAt(10);
        quat qc;
        Ozra::float3x4ToQuaternion(c, qc);
        float total = 0;
        for (float w : weights) total += w;
        // The camera keeps the share the targets leave. The targets here use the same field of
        // view, so 0.5 * 60 plus four times 0.125 * 60 is 60 again.
        float fovSum = (1 - total) * fov, blended = 0;
        quat qa{0, 0, 0, 1};
        float3 pa{0, 0, 0};
        for (size_t i = 0; i < targets.size(); ++i) {
            float3x4 m = targets[i]->world;
            // Exchanges the target's axes: the new x is -y, the new y is z and the new z is -x,
            // which is still right-handed. Column 0 is saved first because it is overwritten
            // before column 2 needs it.
            for (int r = 0; r < 3; ++r) {
                const float c0 = m(r, 0);
                m(r, 0) = -m(r, 1), m(r, 1) = m(r, 2), m(r, 2) = -c0;
            }
            const float w = weights[i];
            fovSum += w * fov;
            quat q;
            Ozra::float3x4ToQuaternion(m, q);
            // The first target starts the blend, so the identity in qa never counts. Each later
            // one is mixed in by its share of the weight so far: equal weights give 1/2, 1/3, then
            // 1/4, a running average.
            if (i == 0) {
                qa = q;
                blended = w;
            } else {
                quat mixed;
                Ozra::quatSlerp(qa, mixed, q, w / (blended + w));
                qa = mixed;
                blended += w;
            }
            pa = pa + m.translation() * w;
        }
        quat rotation;
        Ozra::quatSlerp(qc, rotation, qa, total);
        // Must come before fromQuaternion rewrites c, since it still reads the camera's old
        // translation. The weights sum to 1: the camera's 0.5 and the targets' 0.5, already summed
        // in pa.
        const float3 position = c.translation() * (1 - total) + pa;
        float3x4::fromQuaternion(c, rotation);
        c(0, 3) = position.x, c(1, 3) = position.y, c(2, 3) = position.z;
        fov = fovSum;
        // The micro move, with the clip's axes exchanged.
        counter += 1;
        float3x4 move, exchange{};
        clip->worldTransformAt(move, counter * step);
        // Multiplying by this on the right makes the new x the old z, the new y the old x and the
        // new z the old y. Its translation is zero, so the position stays.
        exchange(0, 1) = 1, exchange(1, 2) = 1, exchange(2, 0) = 1;
        c = product(product(c, move), exchange);
        // The action's motion since its frame 0.
        actionTime += step;
        float3x4 first, now;
        clip->worldTransformAt(first, 0);
        clip->worldTransformAt(now, actionTime);
        // Undoing frame 0 before applying the current frame leaves just the motion between them,
        // so a clip that starts away from the origin wouldn't make the camera jump.
        float3x4::inverse(first);
        c = product(product(c, first), now);
        // Up to here c places the camera in the world; its inverse takes world points into camera
        // space.
        float3x4::inverse(c);
        view = c;
    }
};

void BM_OnRCameraUpdatePlain(benchmark::State& state)
{
    // The level gets no look targets of its own because the plain camera holds its own list; the
    // rig still contains all 16 target nodes.
    CameraLevel level(0);
    PlainCamera plain;
    plain.rig = level.rig.get();
    plain.ride = level.rig->findNode("ride").node;
    plain.clip = level.rig->findNode("clip").node->node;
    const int targets = int(state.range(0));
    for (int t = 0; t < targets; ++t) {
        plain.targets.push_back(level.rig->findNode("t" + std::to_string(t)).node);
        plain.weights.push_back(0.5f / float(targets));
    }
    for (auto _ : state) {
        plain.update();
        benchmark::DoNotOptimize(plain.view);
    }
}
BENCHMARK(BM_OnRCameraUpdatePlain)->Arg(4)->Arg(16);

constexpr int kPoints = 100000;

// The three remainders repeat together only after 97 * 89 * 83 = 716,539 points, so all 100,000
// differ. For i = 100 the point is (-45, -13, -24).
std::vector<float3> scatteredPoints()
{
    std::vector<float3> points;
    for (int i = 0; i < kPoints; ++i)
        points.push_back({float(i % 97) - 48.0f, float(i % 89) - 44.0f + 20.0f, float(i % 83) - 41.0f});
    return points;
}

void BM_ProjectToScreen(benchmark::State& state)
{
    CameraLevel level(0);
    // One update sets the view before the timing starts; the camera then stays still, so the loop
    // times projection alone.
    level.runtime->camera->update(0, 0);
    const std::vector<float3> points = scatteredPoints();
    for (auto _ : state) {
        float sum = 0;
        int behind = 0;
        for (const float3& p : points) {
            bool back = false;
            const Ozra::float2 s = level.runtime->projectToScreen(p, back);
            sum += s.x + s.y;
            behind += back;
        }
        benchmark::DoNotOptimize(sum);
        benchmark::DoNotOptimize(behind);
    }
}
BENCHMARK(BM_ProjectToScreen)->Unit(benchmark::kMicrosecond);

void BM_ProjectToScreenPlain(benchmark::State& state)
{
    CameraLevel level(0);
    level.runtime->camera->update(0, 0);
    const std::vector<float3> points = scatteredPoints();
    const float3x4 v = level.runtime->camera->storedTransform();
    const Ozra::float4x4 p = level.runtime->camera->projectionMatrix();
    const float aspect = level.runtime->getScreenAspect();
    for (auto _ : state) {
        float sum = 0;
        int behind = 0;
        for (const float3& point : points) {
            float3 q;
            float3x4::transformPoint(v, q, point);
            // The matrix is read row by row. The third row, m[8] to m[11], is skipped because
            // neither the screen position nor the behind test uses it.
            const float x = p.m[0] * q.x + p.m[1] * q.y + p.m[2] * q.z + p.m[3];
            const float y = p.m[4] * q.x + p.m[5] * q.y + p.m[6] * q.z + p.m[7];
            const float w = p.m[12] * q.x + p.m[13] * q.y + p.m[14] * q.z + p.m[15];
            const bool back = w <= 0 || !(std::fabs(w) >= 1e-6f);
            // A w too close to 0 adds nothing, which avoids the division, while a clearly negative
            // w is still divided and also counted as behind. With aspect 1.5, x = 2, y = 1 and w =
            // 4 the sum grows by 0.75 - 0.25 = 0.5.
            sum += back && !(std::fabs(w) >= 1e-6f) ? 0.0f : aspect * (x / w) - y / w;
            behind += back;
        }
        benchmark::DoNotOptimize(sum);
        benchmark::DoNotOptimize(behind);
    }
}
BENCHMARK(BM_ProjectToScreenPlain)->Unit(benchmark::kMicrosecond);

}  // namespace
