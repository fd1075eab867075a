#include "engine/renderscene/loose_octree.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <random>
#include <vector>

#include "tests/engine/renderscene/brute_force_visibility.h"
#include "tests/engine/renderscene/cull_fixture.h"

using namespace Ozra;
using namespace Ozra::RenderScene;
using renderscene_test::makeView;
using renderscene_test::ownerId;
using renderscene_test::sorted;

namespace {

const AABB kBounds{{-2000, -2000, -2000}, {2000, 2000, 2000}};

// Entries with owners 1, 2, 3, ... that stay put while the test runs.
struct Entries {
    std::vector<CullEntry> entries;
    explicit Entries(size_t n) : entries(n)
    {
        for (size_t i = 0; i < n; ++i) entries[i] = CullEntry{{0, 0, 0, 0}, CullEntry::kMeshInstance, 0, 1, 0, 0, nullptr, ownerId(i)};
    }
    CullEntry* at(size_t i) { return &entries[i]; }
};

const LooseOctree::Node* cell(const LooseOctree& tree, int octant) { return tree.root().children[octant]; }

int listCount(const LooseOctree::Node* n) { return n->block->count; }

TEST(LooseOctreeTest, SixteenthFittingEntrySplitsTheCellAndFacesBelongToTheLowerCell)
{
    LooseOctree tree(kBounds);
    Entries e(20);
    // Cell 7 spans 0..2000 on every axis; all these fit its child at octant 7 (centre 1500) but are
    // too large for any cell below that.
    for (size_t i = 0; i < 15; ++i) {
        e.at(i)->sphere = {1500.0f + float(i), 1500, 1500, 400};
        tree.insert(e.at(i));
    }
    const LooseOctree::Node* c7 = cell(tree, 7);
    EXPECT_EQ(listCount(c7), 15);
    for (const auto* child : c7->children) EXPECT_EQ(child, nullptr);
    e.at(15)->sphere = {1600, 1600, 1600, 400};
    tree.insert(e.at(15));
    ASSERT_NE(c7->children[7], nullptr);
    EXPECT_EQ(listCount(c7), 0);
    EXPECT_EQ(listCount(c7->children[7]), 16);
    EXPECT_EQ(c7->children[7]->depth, 2);
    EXPECT_TRUE(tree.checkConsistency());

    // A centre on x = 0 lies on cell 3's upper face and cell 7's lower face: it belongs to cell 3.
    e.at(16)->sphere = {0, 500, 500, 1};
    tree.insert(e.at(16));
    EXPECT_EQ(e.at(16)->node, cell(tree, 3));
    // A sphere straddling the face by more than half the cell's size stays in the root.
    e.at(17)->sphere = {10, 500, 500, 600};
    tree.insert(e.at(17));
    EXPECT_EQ(e.at(17)->node, &tree.root());
    EXPECT_EQ(tree.size(), 18);
    EXPECT_TRUE(tree.checkConsistency());
}

TEST(LooseOctreeTest, ErasingMergesAtSevenWithASmallParentListButNeverACell)
{
    LooseOctree tree(kBounds);
    Entries e(16);
    for (size_t i = 0; i < 16; ++i) {
        e.at(i)->sphere = {1500.0f + float(i), 1500, 1500, 1};
        tree.insert(e.at(i));
    }
    const LooseOctree::Node* c7 = cell(tree, 7);
    ASSERT_NE(c7->children[7], nullptr);
    for (size_t i = 0; i < 8; ++i) tree.erase(e.at(i));
    EXPECT_NE(c7->children[7], nullptr) << "8 entries keep the node";
    tree.erase(e.at(8));
    EXPECT_EQ(c7->children[7], nullptr);
    EXPECT_EQ(listCount(c7), 7);
    for (size_t i = 9; i < 16; ++i) EXPECT_EQ(e.at(i)->node, c7);
    for (size_t i = 9; i < 16; ++i) tree.erase(e.at(i));
    EXPECT_EQ(cell(tree, 7), c7);
    EXPECT_EQ(tree.size(), 0);
    EXPECT_TRUE(tree.checkConsistency());
    tree.erase(e.at(0));  // in no node: nothing happens
    EXPECT_EQ(tree.size(), 0);
}

// A moved entry keeps its cell while the cell's loose cube holds its sphere and no existing child
// takes it; the move is placed by the next call that reads the tree.
TEST(LooseOctreeTest, AMovedEntryStaysInItsCellWhileTheLooseCubeHoldsIt)
{
    LooseOctree tree(kBounds);
    Entries e(17);
    for (size_t i = 0; i < 16; ++i) {
        e.at(i)->sphere = {1500.0f + float(i), 1500, 1500, 1};
        tree.insert(e.at(i));
    }
    const LooseOctree::Node* c7 = cell(tree, 7);
    const LooseOctree::Node* child = c7->children[7];  // centre 1500, half 500, loose cube 750 each way
    ASSERT_NE(child, nullptr);
    for (size_t i = 10; i < 16; ++i) tree.erase(e.at(i));  // ten left: moves back in split nothing
    e.at(16)->sphere = {500, 500, 500, 1};
    tree.insert(e.at(16));
    ASSERT_EQ(e.at(16)->node, c7);
    struct Case {
        size_t entry;
        float4 to;
        const LooseOctree::Node* node;
    };
    const Case cases[] = {
        {0, {950, 1500, 1500, 1}, child},   // out of the cell's own cube, inside its loose cube
        {0, {751, 1500, 1500, 1}, child},   // the loose cube's face, less the radius
        {0, {749, 1500, 1500, 1}, c7},      // beyond it: the parent, which has no child there
        {0, {1500, 1500, 1500, 1}, c7},     // fits the child again, but the parent's loose cube holds it
        {1, {1500, 1500, 1500, 760}, c7},   // too large for the child
        {1, {1500, 1500, 1500, 2}, c7},     // small again: kept as well
        {0, {-500, -500, -500, 1}, cell(tree, 0)},
        {0, {1500, 1500, 1500, 1}, child},  // out of its cell's cube, it goes as deep as it fits
        {16, {-500, -500, -500, 1}, cell(tree, 0)},
        {16, {500, 500, 500, 1200}, &tree.root()},
        {16, {500, 500, 500, 1}, c7},
    };
    for (const Case& c : cases) {
        e.at(c.entry)->sphere = c.to;
        tree.update(e.at(c.entry));
        EXPECT_EQ(e.at(c.entry)->moved, 1) << c.to.x << " kept until the next query";
        EXPECT_TRUE(tree.checkConsistency()) << c.to.x;
        EXPECT_EQ(e.at(c.entry)->node, c.node) << c.to.x << ", " << c.to.w;
        EXPECT_EQ(e.at(c.entry)->moved, 0) << c.to.x;
    }
    EXPECT_EQ(tree.size(), 11);
}

// A move within the node writes an endless radius into the entry's copy once; a query that
// tests the node then tests the entry by its own sphere and makes the copy tight again.
TEST(LooseOctreeTest, AMoveWithinItsNodeIsTestedByItsOwnSphereUntilAQueryTightensTheCopy)
{
    LooseOctree tree(kBounds);
    Entries e(3);
    const float4 before[3] = {{0, 0, -100, 5}, {0, 0, 100, 5}, {30, 0, -100, 5}};
    for (size_t i = 0; i < 3; ++i) {
        e.at(i)->sphere = before[i];
        tree.insert(e.at(i));
    }
    const void* first = e.at(0)->node;
    auto v = makeView({0, 0, 50}, {0, 0, -100});
    VisibleLists lists;
    tree.queryWithOccluders(1, v.view, v.view.viewProjection, v.frustum, lists, 0, 1);
    ASSERT_EQ(sorted(lists.instances()), (std::vector<void*>{ownerId(0), ownerId(2)}));

    // The first moves behind the eye and the second in front of it, each within its cell.
    e.at(0)->sphere = {0, 0, 120, 5};
    e.at(1)->sphere = {0, 0, -80, 5};
    tree.update(e.at(0));
    tree.update(e.at(1));
    ASSERT_TRUE(tree.checkConsistency());
    EXPECT_EQ(e.at(0)->node, first);
    EXPECT_EQ(e.at(0)->wideCopy, 1);
    EXPECT_EQ(e.at(1)->wideCopy, 1);
    EXPECT_EQ(e.at(2)->wideCopy, 0);
    // Moved again before a query: the copy is not written again, the sphere is what counts.
    e.at(0)->sphere = {0, 0, 110, 5};
    tree.update(e.at(0));
    lists.clear();
    tree.queryWithOccluders(2, v.view, v.view.viewProjection, v.frustum, lists, 0, 1);
    EXPECT_EQ(sorted(lists.instances()), (std::vector<void*>{ownerId(1), ownerId(2)}));
    EXPECT_EQ(e.at(0)->wideCopy, 0);
    EXPECT_EQ(e.at(1)->wideCopy, 0);
    EXPECT_TRUE(tree.checkConsistency());
    lists.clear();
    tree.queryWithOccluders(3, v.view, v.view.viewProjection, v.frustum, lists, 0, 1);
    EXPECT_EQ(sorted(lists.instances()), (std::vector<void*>{ownerId(1), ownerId(2)}));

    // A wide copy behind an occluder is hidden by the entry's own sphere.
    const int wall = tree.addOccluder(boxVolume({{-60, -60, -41}, {60, 60, -39}}, float3x4::identity()));
    e.at(2)->sphere = {20, 0, -120, 5};
    tree.update(e.at(2));
    lists.clear();
    tree.queryWithOccluders(4, v.view, v.view.viewProjection, v.frustum, lists, 0, 1);
    EXPECT_TRUE(lists.instances().empty());
    tree.removeOccluder(wall);
}

// Kept moves against testing every entry: every query of a frame sees the frame's last spheres,
// whatever moved, how often and how far, and whatever was taken out meanwhile.
TEST(LooseOctreeTest, KeptMovesMatchBruteForceAtEveryQuery)
{
    constexpr size_t kCount = 400;
    SlotPool pool;
    SceneVisibility tree(&pool, kBounds);
    renderscene_test::BruteForceVisibility reference;
    std::vector<CullEntry> treeEntries(kCount), refEntries(kCount);
    std::vector<std::unique_ptr<ZoneMembership>> treeMembers, refMembers;
    for (size_t i = 0; i < kCount; ++i) {
        treeEntries[i] = refEntries[i] = CullEntry{{0, 0, 0, 0}, CullEntry::kMeshInstance, 0, 1, 0, 0, nullptr, ownerId(i)};
        treeMembers.push_back(std::make_unique<ZoneMembership>(&treeEntries[i], false));
        refMembers.push_back(std::make_unique<ZoneMembership>(&refEntries[i], false));
    }
    auto place = [&](size_t i, const float4& s) {
        tree.place(treeMembers[i].get(), s, nullptr);
        reference.place(refMembers[i].get(), s);
    };
    auto remove = [&](size_t i) {
        tree.remove(treeMembers[i].get());
        reference.remove(refMembers[i].get());
    };
    // A crowd around (600, 600, 600), deep in the tree, and the rest spread out.
    std::mt19937 rng(77);
    std::uniform_real_distribution<float> near(-60.0f, 60.0f), far(-1900.0f, 1900.0f), unit(0.0f, 1.0f);
    auto crowd = [&]() -> float4 { return {600 + near(rng), 600 + near(rng), 600 + near(rng), 1 + 4 * unit(rng)}; };
    for (size_t i = 0; i < kCount; ++i) place(i, i < 300 ? crowd() : float4{far(rng), far(rng), far(rng), 5});

    struct Step {
        const char* name;
        std::function<void()> run;
    };
    const Step steps[] = {
        {"one entry far out of its cell", [&] { place(0, {-1500, -1500, -1500, 3}); }},
        {"and back", [&] { place(0, {600, 600, 600, 3}); }},
        {"moved five times in one frame",
         [&] {
             for (int k = 0; k < 5; ++k) place(1, {float(-300 * k), 900, 600, 2});
         }},
        {"every entry moved a little", [&] {
             for (size_t i = 0; i < kCount; ++i) {
                 const float4 s = treeEntries[i].sphere;
                 place(i, {s.x + near(rng) * 0.3f, s.y + near(rng) * 0.3f, s.z, s.w});
             }
         }},
        {"the crowd moved away and grown, each twice",
         [&] {
             for (int pass = 0; pass < 2; ++pass)
                 for (size_t i = 0; i < 300; i += 3) place(i, {-600 + near(rng), 600 + near(rng), 600, 1 + 100 * unit(rng)});
         }},
        {"moved, then removed in the same frame",
         [&] {
             for (size_t i = 2; i < 40; ++i) place(i, crowd());
             for (size_t i = 2; i < 40; i += 2) remove(i);
         }},
        {"removed ones placed again among moves",
         [&] {
             for (size_t i = 2; i < 80; ++i) place(i, crowd());
         }},
        {"the crowd spread over the world", [&] {
             for (size_t i = 0; i < 300; ++i) place(i, {far(rng), far(rng), far(rng), 2});
         }},
    };
    const float3 eyes[][2] = {{{600, 600, 900}, {600, 600, 600}},
                              {{-1900, 0, 0}, {0, 0, 0}},
                              {{-600, 600, 1000}, {-600, 600, 600}},
                              {{0, 0, 1900}, {-1500, -1500, -1500}}};
    for (const Step& step : steps) {
        step.run();
        for (const auto& eye : eyes) {
            auto v = makeView(eye[0], eye[1], 60.0f, 3000.0f);
            VisibleLists got, want;
            tree.advanceKey();
            reference.advanceKey();
            tree.cull(v.view, v.region, got, 1, 3);
            reference.cull(v.view, v.region, want, 1, 3);
            ASSERT_EQ(sorted(got.instances()), sorted(want.instances())) << step.name;
        }
        ASSERT_TRUE(tree.tree().checkConsistency()) << step.name;
    }
    for (size_t i = 0; i < kCount; ++i) remove(i);
    EXPECT_EQ(tree.tree().size(), 0);
}

TEST(LooseOctreeTest, EntriesPiledOnOnePointKeepTheDepthBounded)
{
    LooseOctree tree(kBounds);
    Entries e(2000);
    for (size_t i = 0; i < e.entries.size(); ++i) {
        e.at(i)->sphere = {123, 456, 789, 0};
        tree.insert(e.at(i));
    }
    int depth = 0;
    for (auto* n = static_cast<const LooseOctree::Node*>(e.at(0)->node); n; n = n->parent) ++depth;
    EXPECT_LE(depth, LooseOctree::kMaxDepth + 1);
    EXPECT_TRUE(tree.checkConsistency());
    VisibleLists lists;
    tree.querySphere(1, {123, 456, 789, 1}, lists, 1);
    EXPECT_EQ(lists.instances().size(), e.entries.size());
    for (size_t i = 0; i < e.entries.size(); ++i) tree.erase(e.at(i));
    EXPECT_TRUE(tree.checkConsistency());
    EXPECT_EQ(tree.size(), 0);
}

TEST(LooseOctreeTest, OneNodeHoldsMoreThanSixteenBitsOfEntries)
{
    LooseOctree tree(kBounds);
    Entries e(40000);
    // Spheres too large for any cell stay in the root's own list.
    for (size_t i = 0; i < e.entries.size(); ++i) {
        e.at(i)->sphere = {float(i % 100), 0, 0, 1600};
        tree.insert(e.at(i));
    }
    EXPECT_EQ(listCount(&tree.root()), 40000);
    EXPECT_TRUE(tree.checkConsistency());
    VisibleLists lists;
    tree.collectAll(1, lists, 1);
    EXPECT_EQ(lists.instances().size(), 40000u);
    for (size_t i = 0; i < e.entries.size(); i += 2) tree.erase(e.at(i));
    EXPECT_EQ(tree.size(), 20000);
    EXPECT_TRUE(tree.checkConsistency());
}

TEST(LooseOctreeTest, SameKeyListsAnEntryOnceWithBothViewBits)
{
    LooseOctree tree(kBounds);
    Entries e(2);
    e.at(0)->sphere = {0, 0, -100, 5};
    e.at(1)->sphere = {0, 0, 100, 5};
    tree.insert(e.at(0));
    tree.insert(e.at(1));
    auto a = makeView({0, 0, 50}, {0, 0, -100});
    auto b = makeView({0, 0, -50}, {0, 0, -200});
    VisibleLists lists;
    tree.queryWithOccluders(7, a.view, a.view.viewProjection, a.frustum, lists, 1, 1);
    tree.queryWithOccluders(7, b.view, b.view.viewProjection, b.frustum, lists, 2, 1);
    ASSERT_EQ(lists.instances(), std::vector<void*>{ownerId(0)});
    EXPECT_EQ(e.at(0)->viewBits, 3);
    // Disabled entries are skipped by frustum queries but not by collectAll or querySphere.
    e.at(1)->enabled = 0;
    lists.clear();
    auto c = makeView({0, 0, 300}, {0, 0, 0});
    tree.queryWithOccluders(8, c.view, c.view.viewProjection, c.frustum, lists, 0, 1);
    EXPECT_EQ(lists.instances(), std::vector<void*>{ownerId(0)});
    lists.clear();
    tree.querySphere(9, {0, 0, 100, 1}, lists, 1);
    EXPECT_EQ(lists.instances(), std::vector<void*>{ownerId(1)});
}

TEST(LooseOctreeTest, OccludersHideWhatLiesBehindThem)
{
    LooseOctree tree(kBounds);
    Entries e(4);
    const float4 spheres[4] = {{0, 0, -100, 5}, {0, 0, 50, 5}, {150, 0, -100, 5}, {0, 0, -100, 200}};
    for (size_t i = 0; i < 4; ++i) {
        e.at(i)->sphere = spheres[i];
        tree.insert(e.at(i));
    }
    const int wall = tree.addOccluder(boxVolume({{-50, -50, -1}, {50, 50, 1}}, float3x4::identity()));
    auto v = makeView({0, 0, 100}, {0, 0, 0});
    VisibleLists lists;
    tree.queryWithOccluders(1, v.view, v.view.viewProjection, v.frustum, lists, 0, 1);
    // Behind the wall: hidden; in front, beside its shadow, or larger than it: seen.
    EXPECT_EQ(sorted(lists.instances()), (std::vector<void*>{ownerId(1), ownerId(2), ownerId(3)}));

    // The eye inside a large occluder sees nothing.
    tree.setOccluder(wall, boxVolume({{-400, -400, -400}, {400, 400, 400}}, float3x4::identity()));
    auto inside = makeView({0, 0, 20}, {0, 0, -100});
    lists.clear();
    tree.queryWithOccluders(2, inside.view, inside.view.viewProjection, inside.frustum, lists, 0, 1);
    EXPECT_TRUE(lists.instances().empty());

    // One that is tiny on screen hides nothing.
    tree.setOccluder(wall, boxVolume({{-0.1f, -0.1f, -0.1f}, {0.1f, 0.1f, 0.1f}}, float3x4::identity()));
    lists.clear();
    tree.queryWithOccluders(3, v.view, v.view.viewProjection, v.frustum, lists, 0, 1);
    EXPECT_EQ(lists.instances().size(), 4u);
    tree.removeOccluder(wall);
    EXPECT_EQ(tree.occluderCount(), 0);
}

// The tree's answers equal the brute-force ones through inserts, moves and removals.
TEST(LooseOctreeTest, RandomisedQueriesMatchBruteForce)
{
    constexpr size_t kCount = 10000;
    std::mt19937 rng(1234);
    std::uniform_real_distribution<float> coord(-2200.0f, 2200.0f), unit(0.0f, 1.0f);
    auto randomSphere = [&]() -> float4 {
        float u = unit(rng);
        float r = u < 0.7f ? unit(rng) * 20.0f : u < 0.95f ? unit(rng) * 200.0f : unit(rng) * 1500.0f;
        if (u < 0.05f) return {float(int(unit(rng) * 4)) * 10.0f, 100, 100, 0};  // piles on a few points
        return {coord(rng), coord(rng), coord(rng), r};
    };
    SlotPool pool;
    SceneVisibility tree(&pool, kBounds);
    renderscene_test::BruteForceVisibility reference;
    std::vector<CullEntry> treeEntries(kCount), refEntries(kCount);
    std::vector<std::unique_ptr<ZoneMembership>> treeMembers, refMembers;
    std::vector<bool> placed(kCount, false);
    for (size_t i = 0; i < kCount; ++i) {
        const uint8_t kind = i % 3 == 0 ? CullEntry::kLight : CullEntry::kMeshInstance;
        treeEntries[i] = refEntries[i] = CullEntry{{0, 0, 0, 0}, kind, 0, uint8_t(i % 17 != 0), 0, 0, nullptr, ownerId(i)};
        const bool global = i % 251 == 0;
        treeMembers.push_back(std::make_unique<ZoneMembership>(&treeEntries[i], global));
        refMembers.push_back(std::make_unique<ZoneMembership>(&refEntries[i], global));
    }
    auto place = [&](size_t i) {
        const float4 s = randomSphere();
        tree.place(treeMembers[i].get(), s, nullptr);
        reference.place(refMembers[i].get(), s);
        placed[i] = true;
    };
    for (size_t i = 0; i < kCount; i += 2) place(i);
    for (int frame = 0; frame < 100; ++frame) {
        for (int op = 0; op < 300; ++op) {
            const size_t i = size_t(unit(rng) * float(kCount)) % kCount;
            if (placed[i] && unit(rng) < 0.3f) {
                tree.remove(treeMembers[i].get());
                reference.remove(refMembers[i].get());
                placed[i] = false;
            } else {
                place(i);
            }
        }
        const float3 eye{coord(rng), coord(rng), coord(rng)};
        const float3 target{coord(rng), coord(rng), coord(rng)};
        auto v = makeView(eye, target, 30.0f + unit(rng) * 70.0f, 100.0f + unit(rng) * 4000.0f);
        VisibleLists got, want;
        tree.advanceKey();
        reference.advanceKey();
        tree.cull(v.view, v.region, got, 1, 3);
        reference.cull(v.view, v.region, want, 1, 3);
        for (int l = 0; l < 2; ++l) ASSERT_EQ(sorted(got.lists[l]), sorted(want.lists[l])) << "frame " << frame;
        ASSERT_TRUE(tree.tree().checkConsistency()) << "frame " << frame;
    }
    for (size_t i = 0; i < kCount; ++i) tree.remove(treeMembers[i].get());
    EXPECT_EQ(tree.tree().size(), 0);
}

}  // namespace
