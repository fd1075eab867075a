// The scene's cull through the loose octree against testing every entry, for growing entry
// counts (static or with a tenth moving each frame) and occluder counts, and portal
// traversal through a row of zones.
#include <benchmark/benchmark.h>

#include <memory>
#include <random>
#include <vector>

#include "engine/renderscene/scene_visibility.h"
#include "tools/writers/cull_views.h"

namespace {

using namespace Ozra;
using namespace Ozra::RenderScene;

const AABB kBounds{{-2000, -2000, -2000}, {2000, 2000, 2000}};

void* ownerId(size_t i) { return reinterpret_cast<void*>(uintptr_t(i + 1)); }

using ozra_writers::makeCullView;

// The reference: every entry tested against the frustum.
void bruteForceCull(std::vector<CullEntry>& entries, const ozra_writers::CullViewSetup& v, uint32_t key, VisibleLists& lists)
{
    PlaneSet frustum;
    regionFrustum(v.view, v.region, frustum);
    for (CullEntry& e : entries) {
        if (!e.enabled || frustum.planeDistance(e.sphere) < 0.0f || e.stamp == key) continue;
        e.stamp = key;
        lists.lists[listOfKind(e.kind)].push_back(e.owner);
    }
}

struct World {
    std::vector<CullEntry> entries;
    std::vector<float4> home;  // where each entry starts; moving entries wander around it
    std::vector<std::unique_ptr<ZoneMembership>> members;
    std::mt19937 rng{99};
    std::uniform_real_distribution<float> coord{-1900.0f, 1900.0f};

    explicit World(size_t n) : entries(n)
    {
        for (size_t i = 0; i < n; ++i) {
            entries[i] = CullEntry{{coord(rng), coord(rng), coord(rng), 2.0f + float(i % 20)}, CullEntry::kMeshInstance,
                                   0, 1, 0, 0, nullptr, ownerId(i)};
            home.push_back(entries[i].sphere);
            members.push_back(std::make_unique<ZoneMembership>(&entries[i], false));
        }
    }

    // The entry moved in this frame: up to 16 units from home along x and y, so that the scene
    // stays the same however many frames run.
    float4 movedSphere(size_t i, size_t frame) const
    {
        const float dx = float(int((frame + i) % 33)) - 16.0f, dy = float(int((frame * 3 + i) % 33)) - 16.0f;
        return {home[i].x + dx, home[i].y + dy, home[i].z, home[i].w};
    }
};

// args: entry count, occluder count, moving (0 or 1), tree (1) or brute force (0).
void BM_CollectVisible(benchmark::State& state)
{
    const size_t n = size_t(state.range(0));
    const int occluders = int(state.range(1));
    const bool moving = state.range(2) != 0, useTree = state.range(3) != 0;
    World world(n);
    SlotPool pool;
    SceneVisibility tree(&pool, kBounds);
    if (useTree)
        for (size_t i = 0; i < n; ++i) tree.place(world.members[i].get(), world.entries[i].sphere, nullptr);
    for (int i = 0; i < occluders; ++i) {
        const float3 c{world.coord(world.rng), world.coord(world.rng), world.coord(world.rng)};
        tree.tree().addOccluder(boxVolume({c - float3{40, 40, 5}, c + float3{40, 40, 5}}, float3x4::identity()));
    }
    auto view = makeCullView({-1900, 0, 0}, {0, 0, 0}, 30.0f, 2000.0f);
    VisibleLists lists;
    size_t frame = 0, found = 0;
    for (auto _ : state) {
        if (moving) {
            for (size_t k = 0; k < n / 10; ++k) {
                const size_t i = (frame * 7919 + k * 10) % n;
                const float4 moved = world.movedSphere(i, frame);
                if (useTree)
                    tree.place(world.members[i].get(), moved, nullptr);
                else
                    world.entries[i].sphere = moved;
            }
        }
        lists.clear();
        if (useTree) {
            tree.advanceKey();
            tree.cull(view.view, view.region, lists, 0, 3);
        } else {
            bruteForceCull(world.entries, view, uint32_t(frame + 1), lists);
        }
        found = lists.instances().size();
        ++frame;
    }
    state.counters["visible"] = double(found);
}

void collectArgs(benchmark::internal::Benchmark* b)
{
    for (int64_t n : {1000, 10000, 100000})
        for (int64_t moving : {0, 1}) {
            b->Args({n, 0, moving, 0});
            for (int64_t occluders : {0, 10, 100}) b->Args({n, occluders, moving, 1});
        }
}
BENCHMARK(BM_CollectVisible)->Apply(collectArgs)->Unit(benchmark::kMicrosecond);

// A row of box zones along x, each joined to the next by a door; the eye looks down the row.
// args: zone count, traversal (1) or every entry tested (0).
void BM_PortalTraversal(benchmark::State& state)
{
    const int zones = int(state.range(0));
    const bool traverse = state.range(1) != 0;
    World world(size_t(zones) * 20);
    SlotPool pool;
    SceneVisibility vis(&pool, kBounds);
    vis.setZonesEnabled(true);
    const float width = 3000.0f / float(zones);
    for (int z = 0; z < zones; ++z) {
        const float x0 = -1500.0f + float(z) * width;
        vis.addZone(boxVolume({{x0, -50, -50}, {x0 + width, 50, 50}}, float3x4::identity()), nullptr);
    }
    for (int z = 0; z + 1 < zones; ++z) {
        const float x = -1500.0f + float(z + 1) * width;
        const std::vector<float3> door{{x, -20, -20}, {x, 20, -20}, {x, 20, 20}, {x, -20, 20}};
        vis.addPortal(z, z + 1, {1, 0, 0, -x}, door);
        vis.addPortal(z + 1, z, {-1, 0, 0, x}, std::vector<float3>(door.rbegin(), door.rend()));
    }
    for (size_t i = 0; i < world.entries.size(); ++i) {
        const float x = -1500.0f + (float(i) + 0.5f) * 3000.0f / float(world.entries.size());
        const float4 sphere{x, float(int(i % 5)) * 10.0f - 20.0f, 0, 2};
        if (traverse)
            vis.place(world.members[i].get(), sphere, nullptr);
        else
            world.entries[i].sphere = sphere;
    }
    auto view = makeCullView({-1500.0f + width * 0.1f, 0, 0}, {1500, 0, 0}, 60.0f, 4000.0f);
    VisibleLists lists;
    uint32_t frame = 0;
    for (auto _ : state) {
        lists.clear();
        if (traverse) {
            vis.advanceKey();
            vis.cull(view.view, view.region, lists, 0, 3);
        } else {
            bruteForceCull(world.entries, view, ++frame, lists);
        }
    }
    state.counters["visible"] = double(lists.instances().size());
    for (auto& m : world.members) vis.remove(m.get());
}
BENCHMARK(BM_PortalTraversal)->ArgsProduct({{10, 100}, {0, 1}})->Unit(benchmark::kMicrosecond);

}  // namespace
