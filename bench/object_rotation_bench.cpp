// The rotation mechanic's update with 200 running turns against a plain loop doing the same
// quaternion maths and products and turning the same objects. The turns run at speed 0, so every
// update does the whole step and none ever finishes.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "bench/physics_only_scene.h"
#include "engine/core/files/mem_file.h"
#include "engine/core/maths/physics_convert.h"
#include "game/onr/mechanics/object_rotation_mechanic.h"
#include "game/onr/onr_object.h"
#include "game/onr/onr_system.h"
#include "game/scene/level_runtime_links.h"
#include "tools/writers/xdn_writer.h"

namespace {

using Ozra::float3;
using Ozra::float3x4;
using Ozra::quat;

// Fills the 20 by 10 grid exactly, and 200 steps of 0.031 radians come to 6.2, so the ring of
// targets stops just short of a full circle.
constexpr int kRotations = 200;

// One light node on one layer.
std::vector<uint8_t> nodeModel()
{
    ozra_test::WriterXDN w;
    w.onLayer(std::vector<LoaderProperty>{LoaderProperty("name", "body")});
    LoaderLight light;
    light.properties = std::vector<LoaderProperty>{LoaderProperty("name", "gun"), LoaderProperty::makeInt("layer", 0)};
    w.onLight(light);
    return w.bytes();
}

// Builds a turn about z from the half angle: a turn of 1 radian gives z = sin 0.5, about 0.479,
// and w = cos 0.5, about 0.878. The position goes into column 3 after fromQuaternion, so it
// replaces whatever that call leaves there.
float3x4 placedAt(const float3& p, float turn)
{
    float3x4 m;
    float3x4::fromQuaternion(m, {0, 0, std::sin(turn / 2), std::cos(turn / 2)});
    m(0, 3) = p.x, m(1, 3) = p.y, m(2, 3) = p.z;
    return m;
}

// 200 objects on a grid, each turning one of its six axes to one of 200 objects on a ring.
struct RotationLevel {
    // Members are destroyed in reverse order, so the scene and type whose addresses the objects
    // receive outlast the runtime that lists those objects.
    bench_support::PhysicsOnlyScene scene;
    DummyResourceManager textures;
    std::unique_ptr<ScriptedObj> type = std::make_unique<ScriptedObj>(&textures, nullptr);
    std::unique_ptr<OnRSystem> runtime = std::make_unique<OnRSystem>();
    ObjectRotationMechanic* mechanic = nullptr;

    RotationLevel()
    {
        std::vector<uint8_t> bytes = nodeModel();
        Ozra::MemFile file(bytes.data(), uint32_t(bytes.size()), Ozra::kFileRead, "node.xdn");
        type->ObjectLoader::load(&file, false);
        type->animations.resize(1);
        type->animations[0].name = "ALL";
        mechanic = new ObjectRotationMechanic(runtime.get());
        runtime->mechanics.emplace_back(mechanic);
        // For i = 25 the object stands at (10, 2, 0) turned by 2.5 radians and its target at about
        // (35.7, 35.0, 1), with axis 1 and an offset of 1 along z. The grid reaches about 42 from
        // the origin and the ring lies at 50, so no target is straight above or below its object.
        for (int i = 0; i < kRotations; ++i) {
            auto* object = add(placedAt({float(i % 20) * 2, float(i / 20) * 2, 0}, 0.1f * float(i)));
            const float a = 0.031f * float(i);
            auto* target = add(placedAt({50 * std::cos(a), 50 * std::sin(a), float(i % 7) - 3}, 0));
            mechanic->startRotation(object, target, 0.0f, i % 6, {0, 0, float(i % 3)});
        }
        // A global that the plain loop reads for its step, set here because both benchmarks build
        // this level first.
        gameFrameTime = 1.0f / 30.0f;
    }
    OnRObjectInstance* add(const float3x4& m)
    {
        auto* o = new OnRObjectInstance(&scene, type.get(), {}, "", "", nullptr);
        o->setTransform(m, 1);
        runtime->objects.push_back(o);
        return o;
    }
};

void BM_ObjectRotationUpdate(benchmark::State& state)
{
    RotationLevel level;
    for (auto _ : state) {
        level.mechanic->update();
        benchmark::DoNotOptimize(level.mechanic->rotations.data());
    }
}
BENCHMARK(BM_ObjectRotationUpdate);

// The same step written out over plain arrays.
void BM_ObjectRotationUpdatePlain(benchmark::State& state)
{
    RotationLevel level;
    std::vector<OnRObjectInstance*> objects;
    std::vector<const PhysicalObjInstance*> targets;
    std::vector<int> axes;
    std::vector<float3> offsets;
    std::vector<float> speeds;
    for (const ObjectRotation& r : level.mechanic->rotations) {
        objects.push_back(r.object);
        targets.push_back(r.target);
        axes.push_back(r.axis);
        offsets.push_back(r.offset);
        speeds.push_back(r.speed);
    }
    level.mechanic->rotations.clear();
    for (auto _ : state) {
        for (size_t i = 0; i < objects.size(); ++i) {
            const float3x4 w = objects[i]->getTransform();
            const float3 p = w.translation();
            const float3 d = Ozra::normalizeSafe(targets[i]->getTransform().translation() - p + offsets[i]);
            // s is level and at right angles to d: d = (1, 0, 0) gives s = (0, -1, 0), and the
            // cross product below then gives u = (0, 0, 1).
            float3 s = {d.y, -d.x, 0};
            const float side = float3::length(s);
            // A direction straight up or down leaves no level part to divide by; written as a
            // negated test, it also skips a NaN.
            if (!(side > 1e-6f)) continue;
            s = s * (1.0f / side);
            const float3 u = Ozra::normalizeSafe(Ozra::cross(s, d));
            // Rows 0 and 1 aim the object's x and -x at the target, 2 and 3 its y and -y, 4 and 5
            // its z and -z. Each row is right-handed, which a conversion to a quaternion needs, so
            // no single sign can change alone.
            const float3 columns[6][3] = {{d, -s, u}, {-d, s, u}, {s, d, u}, {-s, -d, u}, {s, -u, d}, {s, u, -d}};
            const float3* c = columns[axes[i]];
            float3x4 aim{};
            for (int k = 0; k < 3; ++k) aim(0, k) = c[k].x, aim(1, k) = c[k].y, aim(2, k) = c[k].z;
            quat qa, qc;
            Ozra::float3x4ToQuaternion(aim, qa);
            Ozra::float3x4ToQuaternion(w, qc);
            // A quaternion and its negative are the same rotation; choosing the one with a dot
            // product of at least 0 blends along the shorter way.
            if (qa.x * qc.x + qa.y * qc.y + qa.z * qc.z + qa.w * qc.w < 0) qa = {-qa.x, -qa.y, -qa.z, -qa.w};
            const float angle = Ozra::quatAngle(qa, qc);
            // Also keeps a zero angle out of the division below.
            if (angle <= 0.01f) continue;
            quat qn;
            // The share of the remaining angle covered in one frame, capped at 1 so a fast turn
            // can't overshoot. At speed 0 it is 0, yet the slerp and products still run.
            Ozra::quatSlerp(qc, qn, qa, std::min(1.0f, speeds[i] * gameFrameTime / angle));
            float3x4 n;
            float3x4::fromQuaternion(n, qn);
            n(0, 3) = p.x, n(1, 3) = p.y, n(2, 3) = p.z;
            // The step is inverse(w) * n, the change in the object's own space that takes w to n.
            // The inverse is made in place, hence the copy of w.
            float3x4 inverse = w, step;
            float3x4::inverse(inverse);
            float3x4::multiply(step, inverse, n);
            objects[i]->mulAdditionalMatrix(step);
        }
        benchmark::DoNotOptimize(objects.data());
    }
}
BENCHMARK(BM_ObjectRotationUpdatePlain);

}  // namespace
