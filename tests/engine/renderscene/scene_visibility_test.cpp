#include "engine/renderscene/scene_visibility.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <utility>
#include <vector>

#include "tests/engine/renderscene/cull_fixture.h"

using namespace Ozra;
using namespace Ozra::RenderScene;
using renderscene_test::makeView;
using renderscene_test::ownerId;
using renderscene_test::sorted;

namespace {

const AABB kBounds{{-2000, -2000, -2000}, {2000, 2000, 2000}};

ConvexVolume box(const float3& lo, const float3& hi) { return boxVolume({lo, hi}, float3x4::identity()); }

// Objects with owners 1, 2, 3, ... and their memberships.
struct Objects {
    std::vector<CullEntry> entries;
    std::vector<std::unique_ptr<ZoneMembership>> members;
    explicit Objects(size_t n, bool global = false) : entries(n)
    {
        for (size_t i = 0; i < n; ++i) {
            entries[i] = CullEntry{{0, 0, 0, 0}, CullEntry::kMeshInstance, 0, 1, 0, 0, nullptr, ownerId(i)};
            members.push_back(std::make_unique<ZoneMembership>(&entries[i], global));
        }
    }
    ZoneMembership* operator[](size_t i) { return members[i].get(); }
};

std::vector<int32_t> zonesOf(const ZoneMembership* m)
{
    std::vector<int32_t> out;
    for (int i = 0; i < 6; ++i) {
        out.push_back(m->zone[i]);
        if (m->zone[i] < 0) break;
    }
    return out;
}

TEST(SceneVisibilityTest, PlacementKeepsObjectsInZonesTheTreeOrTheGlobalTable)
{
    SlotPool pool;
    SceneVisibility vis(&pool, kBounds);
    vis.setZonesEnabled(true);
    // Seven slabs along x, 100 wide, from x = 0; zone 7 lies inside zone 0's right half.
    for (int i = 0; i < 7; ++i) vis.addZone(box({float(i) * 100, -100, -100}, {float(i + 1) * 100, 100, 100}), nullptr);
    EXPECT_EQ(vis.addZone(box({40, -50, -50}, {90, 50, 50}), nullptr), 7);
    Objects o(5);
    Objects g(1, true);
    struct Case {
        float4 sphere;
        std::vector<int32_t> zones;
        bool inTree;
    } cases[] = {
        {{50, 0, 0, 5}, {0, -2}, false},          // inside zone 0 (and inside zone 7, later)
        {{95, 0, 0, 10}, {0, 1, -1}, true},       // crossing 0 and 1; 7 is crossed too
        {{350, 0, 0, 300}, {-3}, true},           // crossing all seven slabs: global
        {{1500, 0, 0, 5}, {-1}, true},            // in no zone
        {{88, 0, 0, 1}, {7, -2}, false},          // crossing nothing but inside zone 0 first... and 7
    };
    cases[1].zones = {0, 1, 7, -1};
    cases[4].zones = {0, -2};
    for (size_t i = 0; i < 5; ++i) {
        vis.place(o[i], cases[i].sphere, nullptr);
        EXPECT_EQ(zonesOf(o[i]), cases[i].zones) << i;
        EXPECT_EQ(o.entries[i].node != nullptr, cases[i].inTree) << i;
    }
    EXPECT_EQ(o[2]->zone[1], ZoneMembership::kManyZones);
    EXPECT_GE(o[2]->slot[0], 0);
    // Moved without a volume it stays global and in its tree node, which takes its new sphere.
    vis.place(o[2], {360, 0, 0, 300}, nullptr);
    EXPECT_EQ(o[2]->zone[1], ZoneMembership::kManyZones);
    EXPECT_TRUE(vis.tree().checkConsistency());
    EXPECT_EQ(vis.zone(0)->members.count(), 3);
    // Moving the object out of every zone takes it out of the member tables.
    vis.place(o[1], {1500, 500, 0, 5}, nullptr);
    EXPECT_EQ(zonesOf(o[1]), std::vector<int32_t>{-1});
    EXPECT_EQ(vis.zone(1)->members.count(), 0);
    // Always-global objects stay out of the tree and the zones.
    vis.place(g[0], {50, 0, 0, 1}, nullptr);
    EXPECT_EQ(g.entries[0].node, nullptr);
    EXPECT_EQ(zonesOf(g[0]), (std::vector<int32_t>{-4}));
    // Removing zone 0 places its members again: into the tree or zone 7.
    vis.removeZone(0);
    EXPECT_EQ(vis.zone(0), nullptr);
    EXPECT_EQ(zonesOf(o[0]), (std::vector<int32_t>{7, -2}));
    EXPECT_EQ(zonesOf(o[4]), (std::vector<int32_t>{7, -2}));
    for (size_t i = 0; i < 5; ++i) vis.remove(o[i]);
    vis.remove(g[0]);
    EXPECT_EQ(vis.zone(7)->members.count(), 0);
    EXPECT_EQ(vis.tree().size(), 7);  // the remaining zones' entries
    // Unknown ids are ignored.
    vis.removeZone(0);
    vis.removeZone(99);
    EXPECT_EQ(vis.addPortal(0, 1, {1, 0, 0, 0}, {{0, 0, 0}}), nullptr);
}

// Point lights, and any object after its first placement, move with a sphere only.
TEST(SceneVisibilityTest, AnObjectOfManyZonesMovedWithoutAVolumeIsFoundWhereItIs)
{
    SlotPool pool;
    SceneVisibility vis(&pool, kBounds);
    vis.setZonesEnabled(true);
    // Seven slabs 2 wide along x, all crossed by a small sphere: it goes deep into the tree.
    for (int i = 0; i < 7; ++i) vis.addZone(box({float(2 * i), -5, -5}, {float(2 * i + 2), 5, 5}), nullptr);
    Objects o(1);
    vis.place(o[0], {7, 0, 0, 7.5f}, nullptr);
    ASSERT_EQ(o[0]->zone[0], ZoneMembership::kManyZones);
    ASSERT_NE(o.entries[0].node, nullptr);
    const float4 moves[] = {{-1500, -1500, -1500, 1}, {1500, 20, -700, 2}, {8, 1, 0, 7.5f}};
    for (const float4& to : moves) {
        vis.place(o[0], to, nullptr);
        EXPECT_EQ(o[0]->zone[0], ZoneMembership::kManyZones);
        EXPECT_TRUE(vis.tree().checkConsistency()) << to.x;
        // A camera outside every zone sees it through the tree.
        auto v = makeView({to.x, to.y, to.z + 50}, to.xyz());
        VisibleLists lists;
        vis.advanceKey();
        vis.cull(v.view, v.region, lists, 0, 3);
        EXPECT_EQ(lists.instances(), std::vector<void*>{ownerId(0)}) << to.x;
    }
    vis.remove(o[0]);
}

// Two rooms along x joined by a door at x = 0, with portals both ways.
struct TwoRooms {
    Objects o{4};  // memberships outlive the visibility, which detaches them
    SlotPool pool;
    SceneVisibility vis{&pool, kBounds};
    TwoRooms()
    {
        vis.setZonesEnabled(true);
        const int32_t a = vis.addZone(box({-100, -50, -50}, {0, 50, 50}), nullptr);
        const int32_t b = vis.addZone(box({0, -50, -50}, {100, 50, 50}), nullptr);
        const std::vector<float3> door{{0, -10, -10}, {0, 10, -10}, {0, 10, 10}, {0, -10, 10}};
        vis.addPortal(a, b, {1, 0, 0, 0}, door);
        vis.addPortal(b, a, {-1, 0, 0, 0}, std::vector<float3>(door.rbegin(), door.rend()));
        vis.place(o[0], {-50, 0, 10, 2}, nullptr);  // room A
        vis.place(o[1], {50, 0, 0, 2}, nullptr);    // room B, behind the door
        vis.place(o[2], {50, 40, 40, 2}, nullptr);  // room B, out of the door's sight
        vis.place(o[3], {500, 0, 0, 2}, nullptr);   // outside
    }
    std::vector<void*> seen(const float3& eye, const float3& target, bool orthographic = false)
    {
        auto v = makeView(eye, target);
        v.view.orthographic = orthographic;
        VisibleLists lists;
        vis.advanceKey();
        vis.cull(v.view, v.region, lists, 0, 3);
        return sorted(lists.instances());
    }
};

TEST(SceneVisibilityTest, PortalsShowTheNextRoomOnlyThroughTheDoor)
{
    TwoRooms r;
    EXPECT_EQ(r.seen({-80, 0, 0}, {0, 0, 0}), (std::vector<void*>{ownerId(0), ownerId(1)}));
    // Looking away from the door: room A only.
    EXPECT_EQ(r.seen({-20, 0, 0}, {-20, 0, -100}), (std::vector<void*>{}));
    EXPECT_EQ(r.seen({-20, 0, 0}, {-50, 0, 10}), (std::vector<void*>{ownerId(0)}));
    // From room B back into room A (the traversal does not re-enter B).
    EXPECT_EQ(r.seen({80, 0, 0}, {0, 0, 0}), (std::vector<void*>{ownerId(0), ownerId(1)}));
    // From outside (or orthographic) only the tree is asked: rooms' members are not in it.
    EXPECT_EQ(r.seen({800, 0, 0}, {0, 0, 0}), (std::vector<void*>{ownerId(3)}));
    EXPECT_EQ(r.seen({-80, 0, 0}, {1000, 0, 0}, true), (std::vector<void*>{ownerId(3)}));
}

// Moves in and out of rooms, through the door and back out, with tree moves kept in between:
// each view sees every object where its last placement put it.
TEST(SceneVisibilityTest, ObjectsMovedAcrossRoomsAndTheDoorAreSeenWhereTheyAre)
{
    TwoRooms r;
    const float3 inA{-80, 0, 0}, inB{80, 0, 0}, outside{800, 0, 0}, origin{0, 0, 0};
    using Owners = std::vector<void*>;
    struct Step {
        const char* name;
        std::vector<std::pair<size_t, float4>> moves;  // in order, all before the views
        Owners fromA, fromB, fromOutside;
    };
    const Step steps[] = {
        {"outside, moved twice, then into room B", {{3, {600, 0, 0, 2}}, {3, {700, 5, 0, 2}}, {3, {50, 0, -5, 2}}},
         {ownerId(0), ownerId(1), ownerId(3)}, {ownerId(0), ownerId(1), ownerId(3)}, {}},
        {"into the door: both rooms and the tree", {{3, {0, 0, 0, 2}}},
         {ownerId(0), ownerId(1), ownerId(3)}, {ownerId(0), ownerId(1), ownerId(3)}, {ownerId(3)}},
        {"out of the rooms, moved on in the tree", {{3, {300, 0, 0, 2}}, {3, {400, 0, 0, 2}}},
         {ownerId(0), ownerId(1)}, {ownerId(0), ownerId(1)}, {ownerId(3)}},
        {"room A's object out and room B's into A", {{0, {500, 0, 0, 2}}, {1, {-50, 0, -10, 2}}, {0, {450, 0, 0, 2}}},
         {ownerId(1)}, {ownerId(1)}, {ownerId(0), ownerId(3)}},
        {"all back", {{0, {-50, 0, 10, 2}}, {1, {50, 0, 0, 2}}, {3, {500, 0, 0, 2}}},
         {ownerId(0), ownerId(1)}, {ownerId(0), ownerId(1)}, {ownerId(3)}},
    };
    for (const Step& step : steps) {
        for (const auto& [i, sphere] : step.moves) r.vis.place(r.o[i], sphere, nullptr);
        EXPECT_EQ(r.seen(inA, origin), step.fromA) << step.name;
        EXPECT_EQ(r.seen(inB, origin), step.fromB) << step.name;
        EXPECT_EQ(r.seen(outside, origin), step.fromOutside) << step.name;
        EXPECT_TRUE(r.vis.tree().checkConsistency()) << step.name;
    }
    for (size_t i = 0; i < 4; ++i) r.vis.remove(r.o[i]);
    EXPECT_EQ(r.vis.tree().size(), 2) << "the rooms' own entries are left";
}

bool insideConvex(const std::vector<float3>& poly, const float3& p)
{
    float sign = 0.0f;
    for (size_t i = 0; i < poly.size(); ++i) {
        const float3 a = poly[i], b = poly[(i + 1) % poly.size()];
        const float c = (b.x - a.x) * (p.y - a.y) - (b.y - a.y) * (p.x - a.x);
        if (std::fabs(c) < 1e-4f) continue;
        if (sign == 0.0f) sign = c;
        if (c * sign < 0.0f) return false;
    }
    return true;
}

TEST(SceneVisibilityTest, RegionsAreReducedToSixVerticesThatContainTheOldOnes)
{
    std::vector<float3> seven;
    for (int i = 0; i < 7; ++i) {
        const float a = float(i) * 6.2831853f / 7.0f;
        seven.push_back({0.8f * std::cos(a), 0.8f * std::sin(a), 1.0f});
    }
    std::vector<float3> reduced = seven;
    reducePolygon(reduced);
    ASSERT_EQ(reduced.size(), 6u);
    for (const float3& p : seven) EXPECT_TRUE(insideConvex(reduced, p)) << p.x << ", " << p.y;

    // A polygon no pair of which qualifies falls back to its bounding rectangle.
    const std::vector<float3> tangled{{0.4f, 0.6f, 1}, {0.4f, -0.9f, 1}, {-0.5f, -0.8f, 1}, {0.0f, 0.2f, 1},
                                      {0.7f, -0.5f, 1}, {0.3f, -1.0f, 1}, {-0.3f, 0.4f, 1}};
    std::vector<float3> odd = tangled;
    reducePolygon(odd);
    ASSERT_EQ(odd.size(), 4u);
    for (const float3& p : tangled) EXPECT_TRUE(insideConvex(odd, p)) << p.x << ", " << p.y;
}

}  // namespace
