// The weapon's move mechanic per step with its cover and hide blends both running, against a
// plain function doing the same aim frame, matrix products, quaternions and slerps.
#include <benchmark/benchmark.h>

#include <cmath>

#include "engine/core/maths/maths.h"
#include "engine/core/maths/physics_convert.h"
#include "game/weapons/std_weapon_move_mechanic.h"

namespace {

using Ozra::float3;
using Ozra::float3x4;

// Items processed count these inner steps, so the reported rate is per single update, not per pass
// of the outer loop.
constexpr int kSteps = 100'000;
constexpr float kPi = 3.14159265358979f;

// A turn about z with the position in the fourth column. Rows are stored one after another, so the
// translation's x, y and z land in m[3], m[7] and m[11].
float3x4 posed(float turn, float3 at)
{
    const float c = std::cos(turn), s = std::sin(turn);
    return {{c, -s, 0, at.x, s, c, 0, at.y, 0, 0, 1, at.z}};
}

// The view walks along x, a step of 0.05 each; the aim sweeps a little.
float3x4 viewAt(int i) { return posed(0.1f, {float(i % 1000) * 0.05f, 2, 1.5f}); }
// y stays at 1 before normalising, so the aim is never zero nor parallel to z, and the cross
// product that gives the right axis cannot vanish.
float3 aimAt(int i) { return Ozra::normalizeSafe({0.2f * std::sin(float(i) * 0.01f), 1, 0.1f}); }

StdWeaponMoveMechanic_Type blendingType()
{
    StdWeaponMoveMechanic_Type type;
    type.coverPose = posed(0.5f, {0.15f, -0.1f, -0.1f});
    type.hidePose = posed(-0.7f, {0.05f, -0.1f, -0.35f});
    type.cameraNodeInverse = float3x4::identity();
    type.hasCoverPose = type.hasHidePose = true;
    return type;
}

void BM_WeaponMoveUpdateBlending(benchmark::State& state)
{
    StdWeaponMoveMechanic_Type type = blendingType();
    StdWeaponMoveMechanic_Inst move(nullptr, &type, nullptr, nullptr);
    // These three numbers, and the 0.4 and 0.3 below, stand again as literals in PlainMove. Change
    // both places together, or the two benchmarks stop doing like work.
    move.wavesPerMeter = 0.5f;
    move.waveHeight = 0.02f;
    move.stepInterval = 0.5f;
    // Both blends stay where they are: part of the way into cover and down.
    move.coverProgress = 0.4f;
    move.hideProgress = 0.3f;
    move.coverRate = move.hideRate = 0.0f;
    move.covering = move.hiding = true;
    float sum = 0;
    for (auto _ : state) {
        for (int i = 0; i < kSteps; ++i) {
            move.update(aimAt(i), viewAt(i), true);
            sum += move.pose.m[3];
        }
        // Makes the sum count as used, so the compiler cannot drop the loop that feeds it.
        benchmark::DoNotOptimize(sum);
    }
    if (!std::isfinite(sum)) state.SkipWithError("the pose is no number");
    state.SetItemsProcessed(state.iterations() * kSteps);
}
BENCHMARK(BM_WeaponMoveUpdateBlending)->Unit(benchmark::kMillisecond);

// The same step written out: the bob, the aim frame, the two products and both blends.
struct PlainMove {
    float3x4 cameraInverse = float3x4::identity();
    float3x4 coverPose = float3x4::identity();
    float3x4 hidePose = float3x4::identity();
    float3 previous{0, 0, 0};
    float phase = 0, timer = 0;
    float cover = 0.4f, hide = 0.3f;
    float3x4 pose = float3x4::identity();

    void step(const float3& d, const float3x4& view)
    {
        const float3 p = view.translation();
        // An all-zero previous stands for no position yet. The views here have y = 2, so this
        // holds on the first step alone, which then counts as no movement.
        if (previous.x == 0 && previous.y == 0 && previous.z == 0) previous = p;
        const float moved = std::fabs(p.x - previous.x) + std::fabs(p.y - previous.y);
        // previous moves on only in this branch, so smaller movements add up until they pass the
        // threshold. An ordinary view step of 0.05 passes at once and advances the phase by 0.5 *
        // 0.05 * pi, about 0.079.
        if (moved > 0.01f) {
            phase += 0.5f * moved * kPi;
            if (phase > 2 * kPi) phase -= 2 * kPi;
            previous = p;
            timer += (1.0f / 30.0f) / 0.5f;
        } else {
            timer = 0;
        }
        if (timer >= 0.5f) timer = 0;
        const float h = 0.02f * std::sin(phase) * 0.5f;
        const float3 r = Ozra::normalizeSafe(Ozra::cross(d, {0, 0, 1}));
        const float3 u = Ozra::normalizeSafe(Ozra::cross(r, d));
        // The columns are right, aim and up, so the weapon's y axis runs along the aim; the bob h,
        // at most 0.01 either way, goes into the z translation.
        const float3x4 a = {{r.x, d.x, u.x, 0, r.y, d.y, u.y, 0, r.z, d.z, u.z, h}};
        float3x4 viewPose;
        float3x4::multiply(viewPose, view, cameraInverse);
        float3x4::multiply(pose, viewPose, a);

        float3 t = pose.translation() * (1 - hide - cover);
        // The first column's length is taken as the scale of all three. It is divided out so the
        // quaternion is made from a pure rotation, and multiplied back at the end.
        const float sigma = std::sqrt(pose.m[0] * pose.m[0] + pose.m[4] * pose.m[4] + pose.m[8] * pose.m[8]);
        for (int k : {0, 1, 2, 4, 5, 6, 8, 9, 10}) pose.m[k] /= sigma;
        Ozra::quat q, target, blended;
        Ozra::float3x4ToQuaternion(pose, q);
        float3x4 world;
        float3x4::multiply(world, viewPose, coverPose);
        t = t + world.translation() * cover;
        Ozra::float3x4ToQuaternion(world, target);
        // Dividing by 1 - hide makes up for the second slerp, which shrinks this one's share. With
        // cover 0.4 and hide 0.3 the factor is 0.571, and 0.7 * 0.571 gives cover its 0.4 again,
        // the same weight its translation gets.
        Ozra::quatSlerp(q, blended, target, cover / (1 - hide));
        float3x4::multiply(world, viewPose, hidePose);
        t = t + world.translation() * hide;
        Ozra::float3x4ToQuaternion(world, target);
        Ozra::quatSlerp(blended, q, target, hide);
        float3x4::fromQuaternion(pose, q);
        // The quaternion carries rotation only, so the blended translation is kept in t and
        // written back here.
        pose.m[3] = t.x, pose.m[7] = t.y, pose.m[11] = t.z;
        for (int k : {0, 1, 2, 4, 5, 6, 8, 9, 10}) pose.m[k] *= sigma;
    }
};

void BM_WeaponMoveUpdatePlain(benchmark::State& state)
{
    const StdWeaponMoveMechanic_Type type = blendingType();
    PlainMove move;
    move.cameraInverse = type.cameraNodeInverse;
    move.coverPose = type.coverPose;
    move.hidePose = type.hidePose;
    float sum = 0;
    for (auto _ : state) {
        for (int i = 0; i < kSteps; ++i) {
            move.step(aimAt(i), viewAt(i));
            sum += move.pose.m[3];
        }
        benchmark::DoNotOptimize(sum);
    }
    if (!std::isfinite(sum)) state.SkipWithError("the pose is no number");
    state.SetItemsProcessed(state.iterations() * kSteps);
}
BENCHMARK(BM_WeaponMoveUpdatePlain)->Unit(benchmark::kMillisecond);

}  // namespace
