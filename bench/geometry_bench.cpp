// Box-against-frustum and sphere-against-plane-set tests over 100,000 random boxes: the 4-wide
// plane-set tests against the same tests written as plain loops over the planes, with early
// exits and without branches.
#include <benchmark/benchmark.h>

#include <numbers>
#include <random>
#include <vector>

#include "engine/core/maths/geometry.h"

namespace {

using namespace Ozra;

constexpr int kBoxes = 100000;

struct Scene {
    ViewFrustum frustum;
    std::vector<AABB> boxes;
    std::vector<float4> spheres;
};

// A camera over a field of boxes, so that some lie inside, some cross and most lie outside.
const Scene& scene()
{
    static const Scene s = [] {
        Scene sc;
        float4x4 proj;
        float4x4::perspective(proj, std::numbers::pi_v<float> / 3, 16.0f / 9.0f, 0.5f, 400.0f);
        float3x4 view;
        float4x4::lookAt(view, {0, -40, 30}, {0, 0, 0}, {0, 0, 1});
        setupViewFrustum(sc.frustum, view, proj, -1.0f);
        std::mt19937 rng(2024);
        std::uniform_real_distribution<float> pos(-500.0f, 500.0f), size(0.5f, 20.0f);
        for (int i = 0; i < kBoxes; ++i) {
            float3 lo{pos(rng), pos(rng), pos(rng) * 0.2f};
            float3 hi = lo + float3{size(rng), size(rng), size(rng)};
            sc.boxes.push_back({lo, hi});
            float3 c = (lo + hi) * 0.5f;
            sc.spheres.push_back({c.x, c.y, c.z, float3::length(hi - lo) * 0.5f});
        }
        return sc;
    }();
    return s;
}

void perBox(benchmark::State& state)
{
    // Seconds per box, printed with its SI prefix (n = nanoseconds).
    state.counters["per_box"] =
        benchmark::Counter(kBoxes, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// Plain p-vertex test: per plane, the box corner farthest along the normal, then the nearest.
float scalarCoverage(const PlaneSet& s, const AABB& b)
{
    float result = 1.0f;
    for (int i = 0; i < s.count; ++i) {
        const float4& p = s.planes[i];
        float far = p.x * (p.x > 0 ? b.max.x : b.min.x) + p.y * (p.y > 0 ? b.max.y : b.min.y) +
                    p.z * (p.z > 0 ? b.max.z : b.min.z) + p.w;
        if (far < 1e-6f) return -1.0f;
        float near = p.x * (p.x > 0 ? b.min.x : b.max.x) + p.y * (p.y > 0 ? b.min.y : b.max.y) +
                     p.z * (p.z > 0 ? b.min.z : b.max.z) + p.w;
        if (near < 1e-6f) result = 0.0f;
    }
    return result;
}

float scalarPlaneDistance(const PlaneSet& s, const float4& sp)
{
    float result = 1.0f;
    for (int i = 0; i < s.count; ++i) {
        float d = s.planes[i].x * sp.x + s.planes[i].y * sp.y + s.planes[i].z * sp.z + s.planes[i].w;
        if (d + sp.w < 0.0f) return -1.0f;
        if (d - sp.w < 0.0f) result = 0.0f;
    }
    return result;
}

// The same tests without early exits: every plane is evaluated and the result is formed from
// the two flags (an outside box or sphere is always crossing too), so nothing branches.
float branchFreeCoverage(const PlaneSet& s, const AABB& b)
{
    int outside = 0, crossing = 0;
    for (int i = 0; i < s.count; ++i) {
        const float4& p = s.planes[i];
        float far = p.x * (p.x > 0 ? b.max.x : b.min.x) + p.y * (p.y > 0 ? b.max.y : b.min.y) +
                    p.z * (p.z > 0 ? b.max.z : b.min.z) + p.w;
        float near = p.x * (p.x > 0 ? b.min.x : b.max.x) + p.y * (p.y > 0 ? b.min.y : b.max.y) +
                     p.z * (p.z > 0 ? b.min.z : b.max.z) + p.w;
        outside |= far < 1e-6f;
        crossing |= near < 1e-6f;
    }
    return float(1 - crossing - outside);
}

float branchFreePlaneDistance(const PlaneSet& s, const float4& sp)
{
    int outside = 0, crossing = 0;
    for (int i = 0; i < s.count; ++i) {
        float d = s.planes[i].x * sp.x + s.planes[i].y * sp.y + s.planes[i].z * sp.z + s.planes[i].w;
        outside |= d + sp.w < 0.0f;
        crossing |= d - sp.w < 0.0f;
    }
    return float(1 - (crossing | outside) - outside);
}

// Runs the test over every item and reports the time per item.
template <class Items, class Test>
void runPerBox(benchmark::State& state, const Items& items, Test test)
{
    for (auto _ : state) {
        float sum = 0.0f;
        for (const auto& item : items) sum += test(item);
        benchmark::DoNotOptimize(sum);
    }
    perBox(state);
}

void BM_BoxVsFrustum_FourWide(benchmark::State& state)
{
    const PlaneSet& planes = scene().frustum.planes;
    runPerBox(state, scene().boxes, [&](const AABB& b) { return planes.coverage(b); });
}

void BM_BoxVsFrustum_ScalarLoop(benchmark::State& state)
{
    const PlaneSet& planes = scene().frustum.planes;
    runPerBox(state, scene().boxes, [&](const AABB& b) { return scalarCoverage(planes, b); });
}

void BM_SphereVsPlaneSet_FourWide(benchmark::State& state)
{
    const PlaneSet& planes = scene().frustum.planes;
    runPerBox(state, scene().spheres, [&](const float4& s) { return planes.planeDistance(s); });
}

void BM_SphereVsPlaneSet_ScalarLoop(benchmark::State& state)
{
    const PlaneSet& planes = scene().frustum.planes;
    runPerBox(state, scene().spheres, [&](const float4& s) { return scalarPlaneDistance(planes, s); });
}

void BM_BoxVsFrustum_BranchFree(benchmark::State& state)
{
    const PlaneSet& planes = scene().frustum.planes;
    runPerBox(state, scene().boxes, [&](const AABB& b) { return branchFreeCoverage(planes, b); });
}

void BM_SphereVsPlaneSet_BranchFree(benchmark::State& state)
{
    const PlaneSet& planes = scene().frustum.planes;
    runPerBox(state, scene().spheres, [&](const float4& s) { return branchFreePlaneDistance(planes, s); });
}

BENCHMARK(BM_BoxVsFrustum_FourWide);
BENCHMARK(BM_BoxVsFrustum_BranchFree);
BENCHMARK(BM_SphereVsPlaneSet_BranchFree);
BENCHMARK(BM_BoxVsFrustum_ScalarLoop);
BENCHMARK(BM_SphereVsPlaneSet_FourWide);
BENCHMARK(BM_SphereVsPlaneSet_ScalarLoop);

}  // namespace
