/*
 * Tests a texture loader that collects requests in a batch and reads the files later in one pass.
 * Between beginBatch() and loadPending(), getTexture() hands out one counted placeholder per name,
 * 8 pixels wide. loadPending() closes the batch and fills those same objects with the real
 * textures, so the pointers callers hold stay good. releaseTexture() gives back one use, and the
 * last use of a loaded texture prints its size and the total that remains.
 */
#include "engine/render/textures/my_texture_loader.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "engine/core/files/archive_manager.h"
#include "engine/core/scripting/print_tags.h"
#include "tests/support/archive_fixtures.h"
#include "tests/support/image_fixtures.h"
#include "tests/support/texture_fixtures.h"

using namespace Ozra_render;

namespace {

// The packer takes file contents as text. Each texture in the archive has its own side length, so
// a loaded width tells which file was read.
std::string ddsText(uint32_t side)
{
    const std::vector<uint8_t> b = test_support::makeDds({side, side});
    return std::string(b.begin(), b.end());
}

// Textures packed in data/assets.blb of a working folder, in path order: a.dds, b.dds, z.dds.
class MyTextureLoaderTest : public test_support::TextureTest {
protected:
    void SetUp() override
    {
        test_support::TextureTest::SetUp();
        // The archive manager is shared by the process, so mounts left by earlier tests go first.
        // The index is rebuilt only once the archive is on disk, or it would not be found.
        Ozra::ArchiveManager::instance().unmountAllForTests();
        working.write("data/assets.blb", ozra_test::packArchive({{"textures/z.dds", ddsText(32)},
                                                                 {"textures/a.dds", ddsText(16)},
                                                                 {"textures/b.dds", ddsText(64)}}));
        testing::internal::CaptureStdout();
        Ozra::ArchiveManager::instance().rebuildIndex();
        testing::internal::GetCapturedStdout();
        loader.setBasePath("textures/");
    }
    void TearDown() override
    {
        // Unmounted here, while the working folder with the archive still exists; the folder goes
        // with the fixture's members afterwards.
        Ozra::ArchiveManager::instance().unmountAllForTests();
        test_support::TextureTest::TearDown();
    }

    ozra_test::WorkingFolder working;
    MyTextureLoader loader;
};

TEST_F(MyTextureLoaderTest, BatchHandsOutPlaceholdersAndLoadsInArchiveOrder)
{
    EXPECT_EQ(loader.getTexture("a.dds", 0), nullptr);  // outside a batch
    loader.beginBatch();
    IRenderTexture* z = loader.getTexture("z.dds", 0);
    IRenderTexture* a = loader.getTexture("a.dds", 0);
    IRenderTexture* again = loader.getTexture("a.dds", 0);
    IRenderTexture* missing = loader.getTexture("missing.dds", 0);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a, again);
    // Both calls for a.dds share one object, and each counts as a use that needs its own release.
    EXPECT_EQ(loader.userCount(a), 2);
    EXPECT_EQ(a->width(), 8u);
    EXPECT_EQ(a->format(), 1u);
    EXPECT_EQ(dynamic_cast<RenderTexture*>(a)->creationFlags(), uint32_t(kTexturePlaceholder));
    EXPECT_EQ(loader.loadedBytes(), 0u);

    // The first load (a.dds, first in the archive though asked for last) fails on the
    // device: it keeps its placeholder.
    plat::d3d::nullControls().failCreations = 1;
    loader.loadPending();
    EXPECT_FALSE(loader.batchOpen());
    EXPECT_EQ(a->width(), 8u);
    EXPECT_EQ(z->width(), 32u);
    EXPECT_EQ(z->format(), 1u);
    EXPECT_EQ(missing->width(), 8u);
    // Only z.dds counts: a.dds failed on the device and missing.dds has no file. 32 x 32 pixels of
    // 4 bytes are 4096 bytes, printed below as 4KB.
    EXPECT_EQ(loader.loadedBytes(), 32u * 32 * 4);
    EXPECT_EQ(loader.getTexture("b.dds", 0), nullptr);  // never requested in the batch

    // Only sizes that were added are taken off; placeholders print nothing.
    testing::internal::CaptureStdout();
    loader.releaseTexture(z);
    loader.releaseTexture(missing);
    loader.releaseTexture(a);
    loader.releaseTexture(again);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Releasing textures/z.dds (4KB, 0KB total)\n");
    EXPECT_EQ(loader.loadedBytes(), 0u);
}

TEST_F(MyTextureLoaderTest, ReleasedBeforeLoadPendingIsNeverLoaded)
{
    loader.beginBatch();
    IRenderTexture* b = loader.getTexture("b.dds", 0);
    IRenderTexture* a = loader.getTexture("a.dds", 0);
    testing::internal::CaptureStdout();
    // This was the only use of b.dds, so it leaves the batch before anything is read. No size was
    // ever added for it, hence no message.
    loader.releaseTexture(b);
    loader.loadPending();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(loader.loadedBytes(), 16u * 16 * 4);
    testing::internal::CaptureStdout();
    loader.releaseTexture(a);
    // The first call gave back the only use, so this one finds no entry and is answered with a
    // message.
    loader.releaseTexture(a);  // no longer held
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Releasing textures/a.dds (1KB, 0KB total)\nMyTextureLoader: released a texture it does not hold\n");
}

TEST_F(MyTextureLoaderTest, TotalsPrintAs64BitCounts)
{
    loader.beginBatch();
    IRenderTexture* b = loader.getTexture("b.dds", 0);
    IRenderTexture* z = loader.getTexture("z.dds", 0);
    loader.loadPending();
    testing::internal::CaptureStdout();
    // The printed total is what remains after the release: 4KB + 16KB are loaded, so z.dds leaves
    // 16KB and b.dds leaves 0.
    loader.releaseTexture(z);
    loader.releaseTexture(b);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Releasing textures/z.dds (4KB, 16KB total)\nReleasing textures/b.dds (16KB, 0KB total)\n");
}

// A lower quality's folder: what it holds loads from it; what it lacks from the high folder, said
// once under "load_errors"; what neither holds keeps its placeholder.
TEST_F(MyTextureLoaderTest, ATextureTheLowFolderLacksIsReadFromTheHighFolder)
{
    // Both rounds must load the same textures; the print tag decides only whether the fallback is
    // reported.
    for (const bool tagged : {true, false}) {
        SCOPED_TRACE(tagged);
        if (tagged) Ozra::enablePrintfTag("load_errors");
        MyTextureLoader low;
        // b.dds is 16 wide here and 64 in the archive, so its width shows which folder won. a.dds
        // exists only in the archive.
        working.write("textures_low/b.dds", ddsText(16));
        low.setBasePath("textures_low/");
        low.setFallbackPath("textures/");
        low.beginBatch();
        IRenderTexture* a = low.getTexture("a.dds", 0);
        IRenderTexture* b = low.getTexture("b.dds", 0);
        IRenderTexture* none = low.getTexture("none.dds", 0);
        testing::internal::CaptureStdout();
        low.loadPending();
        const std::string said = testing::internal::GetCapturedStdout();
        EXPECT_EQ(a->width(), 16u);
        EXPECT_EQ(b->width(), 16u);  // its own, not the high folder's 64
        EXPECT_EQ(none->width(), 8u);
        // Only a.dds is reported: b.dds needed no fallback, and none.dds was not read from
        // anywhere.
        EXPECT_EQ(said, tagged ? "Texture a.dds is not in textures_low/: read from textures/a.dds\n" : "");
        // The tag would otherwise stay on for the next round, which expects silence.
        Ozra::clearPrintfTagsForTests();
        testing::internal::CaptureStdout();
        for (IRenderTexture* t : {a, b, none}) low.releaseTexture(t);
        testing::internal::GetCapturedStdout();
    }
}

}  // namespace
