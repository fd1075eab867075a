#include "game/menu/elements/menu_animation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "engine/core/files/archive_manager.h"
#include "tests/support/archive_fixtures.h"
#include "tests/support/file_fixtures.h"
#include "tests/support/maths_expect.h"
#include "tools/writers/model3dn_samples.h"

using Ozra::float3x4;
using ozra_test::Builder3DN;
using ozra_test::translation3x4;

namespace {

class MenuAnimations : public ::testing::Test {
protected:
    void SetUp() override { MenuAnimationLibrary::resetForTests(); }
    void TearDown() override { MenuAnimationLibrary::resetForTests(); }
    MenuAnimationLibrary& library() { return MenuAnimationLibrary::instance(); }
};

float3x4 scaledAt(float k, float x)
{
    float3x4 m = translation3x4(x, 0, 0);
    m.m[0] = m.m[5] = m.m[10] = k;
    return m;
}

// A pop-in: the first "IGAME_MESH" node scales from 0 to 1 and back (the loop's last key equals
// its first), fading in through its mesh's visibility.
Builder3DN popFile(float frames)
{
    Builder3DN b(frames);
    int node, mesh;
    auto& n = b.node("pop", 0, node).text("type", "IGAME_MESH");
    b.add("mesh", mesh).i32("node", node).floatArray("visibility", {0, 1, 0});
    n.i32("mesh", mesh).matrix3x4Array("matrix4x3", {scaledAt(0, 0), scaledAt(1, 2), scaledAt(0, 0)});
    return b;
}

bool finite(const float3x4& m)
{
    for (float v : m.m)
        if (!std::isfinite(v)) return false;
    return true;
}

}  // namespace

// Key selection: negative times start at 0, a track of n values loops over n - 1 intervals, and a
// one-value track is constant.
TEST(MenuAnimationKeys, LoopedTracks)
{
    const std::vector<float> five = {10, 20, 30, 40, 50}, one = {7};
    struct Case {
        const std::vector<float>* track;
        float time;
        float want;
    };
    const Case cases[] = {
        {&five, -3.0f, 10}, {&five, 3.5f, 45}, {&five, 4.0f, 10}, {&five, 5.25f, 22.5f},
        {&five, 0.5f, 15},  {&one, 0.0f, 7},   {&one, 2.75f, 7},  {&one, -1.0f, 7},
        {&five, std::numeric_limits<float>::quiet_NaN(), 10}, {&five, std::numeric_limits<float>::infinity(), 10},
        {&five, 1e20f, 10},
    };
    for (const Case& c : cases) EXPECT_FLOAT_EQ(sampleLoopedScalarTrack(*c.track, c.time), c.want) << c.time;
    EXPECT_EQ(sampleLoopedScalarTrack({}, 1.0f), 0.0f);
}

TEST(MenuAnimationKeys, OppositeQuaternionsBlendWithoutSpinning)
{
    const float h = std::sqrt(0.5f);
    const Ozra::PosScaleQuat a{{0, 0, 0}, 1, {0, 0, h, h}}, b{{2, 0, 0}, 3, {0, 0, -h, -h}};
    for (float w : {0.25f, 0.5f, 0.75f}) {
        Ozra::PosScaleQuat out;
        interpolatePositionQuat(a, b, w, out);
        EXPECT_NEAR(out.rotation.z, h, 1e-6f);
        EXPECT_NEAR(out.rotation.w, h, 1e-6f);
        EXPECT_NEAR(out.position.x, 2 * w, 1e-6f);
        EXPECT_NEAR(out.scale, 1 + 2 * w, 1e-6f);
    }
}

// A pop-in starts at scale 0: its first key must sample as a zero-size transform, not NaN, and
// half way it is at half size.
TEST_F(MenuAnimations, APopInSamplesFromScaleZero)
{
    ozra_test::TempFolder folder;
    ozra_test::writeBytes(folder.file("pop.3dn"), popFile(3).w.bytes());
    loadMenuAnimations(folder.path());
    const int pop = library().find("pop");
    ASSERT_EQ(pop, 0);
    struct Case {
        float time;
        float scale, x, visibility;
    };
    const Case cases[] = {{0.0f, 0, 0, 0}, {0.5f, 0.5f, 1, 0.5f}, {1.0f, 1, 2, 1}, {1.5f, 0.5f, 1, 0.5f}, {2.0f, 0, 0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.time);
        const float3x4 m = library().sampleTransform(pop, c.time);
        ASSERT_TRUE(finite(m));
        Ozra::testsupport::expectNear(m, scaledAt(c.scale, c.x), 1e-5f);
        EXPECT_NEAR(library().sampleVisibility(pop, c.time), c.visibility, 1e-6f);
    }
}

// Scenes the converter would never make, added straight: a node without transforms, a mesh
// index outside the meshes, and frame counts without an int.
TEST_F(MenuAnimations, DamagedEntriesSampleNeutralValues)
{
    struct Case {
        float frames;
        int wantFrames;
    };
    const Case cases[] = {{12.7f, 12}, {-2.5f, -2}, {std::nanf(""), 0}, {1e20f, 0}, {-1e20f, 0},
                          {std::numeric_limits<float>::infinity(), 0}};
    for (const Case& c : cases) {
        auto scene = std::make_unique<MenuScene3DN>();
        scene->frames = c.frames;
        scene->nodes.resize(2);
        scene->nodes[1].type = "IGAME_MESH";
        scene->nodes[1].mesh = 5;
        library().add({std::move(scene), "damaged", 1});
        const int i = library().size() - 1;
        EXPECT_EQ(library().frameCount(i), c.wantFrames) << c.frames;
        Ozra::testsupport::expectNear(library().sampleTransform(i, 3.5f), float3x4::identity(), 0.0f);
        EXPECT_EQ(library().sampleVisibility(i, 3.5f), 1.0f);
    }
}

// Files load in bytewise name order; only names with ".3dn" count, a file without an
// "IGAME_MESH" node is dropped, and a damaged one is named in a message.
TEST_F(MenuAnimations, LoadingAFolder)
{
    ozra_test::TempFolder folder;
    ozra_test::writeBytes(folder.file("zoom.3dn"), popFile(3).w.bytes());
    ozra_test::writeBytes(folder.file("intro.3dn.bak"), popFile(5).w.bytes());
    ozra_test::writeBytes(folder.file("notes.txt"), popFile(3).w.bytes());
    Builder3DN still(4);
    int index;
    still.node("helper", 0, index).text("type", "IGAME_HELPER").matrix3x4Array("matrix4x3", {translation3x4(9, 0, 0)});
    ozra_test::writeBytes(folder.file("still.3dn"), still.w.bytes());
    Builder3DN fourth(4);
    fourth.node("a", 0, index).text("type", "IGAME_HELPER").matrix3x4Array("matrix4x3", {translation3x4(1, 0, 0)});
    fourth.node("b", 1, index).text("type", "IGAME_BONE").matrix3x4Array("matrix4x3", {translation3x4(2, 0, 0)});
    fourth.node("c", 0, index).text("type", "IGAME_MESH").matrix3x4Array("matrix4x3", {translation3x4(0, 3, 0)});
    fourth.node("d", 0, index).text("type", "IGAME_MESH").matrix3x4Array("matrix4x3", {translation3x4(0, 4, 0)});
    ozra_test::writeBytes(folder.file("a_fourth.3dn"), fourth.w.bytes());
    auto cut = popFile(3).w.bytes();
    cut.resize(cut.size() / 2);
    ozra_test::writeBytes(folder.file("broken.3dn"), cut);

    testing::internal::CaptureStdout();
    loadMenuAnimations(folder.path());
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("broken.3dn"), std::string::npos) << out;

    ASSERT_EQ(library().size(), 3);
    EXPECT_EQ(library().name(0), "a_fourth");
    EXPECT_EQ(library().name(1), "intro.3dn");
    EXPECT_EQ(library().name(2), "zoom");
    EXPECT_EQ(library().frameCount(1), 5);
    EXPECT_EQ(library().entry(0).node, 3);
    Ozra::testsupport::expectNear(library().sampleTransform(0, 0.5f), translation3x4(0, 3, 0), 1e-6f);
    EXPECT_EQ(library().find("still"), -1);
    EXPECT_EQ(library().find("Zoom"), -1);
    EXPECT_EQ(library().find("zoom"), 2);
}

// A name both on disk and in an archive gives two entries of that name: the disk's first, then
// the archive's, after every other name on disk; find answers the first.
TEST_F(MenuAnimations, ANameOnDiskAndInAnArchiveGivesTwoEntries)
{
    Ozra::ArchiveManager::instance().unmountAllForTests();
    {
        ozra_test::WorkingFolder working;
        const auto pop = popFile(3).w.bytes(), longer = popFile(7).w.bytes();
        working.write("data/anims/pop.3dn", pop);
        working.write("data/anims/zz.3dn", pop);
        working.write("data/assets.blb", ozra_test::packArchive({{"data/anims/pop.3dn", std::string(longer.begin(), longer.end())}}));
        testing::internal::CaptureStdout();
        Ozra::ArchiveManager::instance().rebuildIndex();
        testing::internal::GetCapturedStdout();
        loadMenuAnimations("data/anims");
        ASSERT_EQ(library().size(), 3);
        EXPECT_EQ(library().name(0), "pop");
        EXPECT_EQ(library().name(1), "zz");
        EXPECT_EQ(library().name(2), "pop");
        EXPECT_EQ(library().find("pop"), 0);
    }
    Ozra::ArchiveManager::instance().unmountAllForTests();
}
