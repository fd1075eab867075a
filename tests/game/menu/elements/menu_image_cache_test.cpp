/*
 * Checks how the menu image cache shares, frees and defers images referenced by file name. One
 * group of tests swaps in a loader that fails on purpose and notes file names, so that the tests
 * can compare what was loaded and in which order. The other keeps the real loader and writes small
 * files, to see what good, damaged and absent images leave behind. Both work on the one cache
 * behind instance(), so each fixture resets it before and after a test.
 */
#include "game/menu/elements/menu_image_cache.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/scripting/print_tags.h"
#include "tests/support/file_fixtures.h"
#include "tests/support/image_fixtures.h"
#include "tests/support/texture_fixtures.h"

namespace {

// The cache over a loader that records what it loads (and loads nothing).
class MenuImageCacheTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        MenuImageCache::resetForTests();
        cache().setLoaderForTests([this](Image&, const std::string& name) {
            // Only the part after the last slash is kept, so the expected lists do not depend on
            // the temporary folder. Without a slash, npos + 1 wraps to 0 and the whole name stays.
            loaded.push_back(name.substr(name.rfind('/') + 1));
            return false;
        });
    }
    void TearDown() override { MenuImageCache::resetForTests(); }
    MenuImageCache& cache() { return MenuImageCache::instance(); }
    std::string put(const std::string& name, std::size_t bytes)
    {
        // The content is never decoded here; the byte count matters, because deferred loading is
        // ordered by it.
        ozra_test::writeBytes(folder.file(name), std::vector<uint8_t>(bytes, 1));
        return folder.file(name);
    }

    ozra_test::TempFolder folder;
    std::vector<std::string> loaded;
};

}  // namespace

TEST_F(MenuImageCacheTest, UnitsShareAnEntryUntilTheLastReferenceGoes)
{
    const std::string plate = put("plate.png", 10);
    const int a = cache().takeReference(plate);
    const int other = cache().takeReference(put("other.png", 10));
    EXPECT_EQ(cache().takeReference(plate), a);
    EXPECT_EQ(loaded, (std::vector<std::string>{"plate.png", "other.png"}));
    cache().dropReference(a);
    // One of two references is left, so the image is still there, even though the loader returned
    // false for it.
    EXPECT_NE(cache().image(a), nullptr);
    cache().dropReference(a);
    EXPECT_EQ(cache().image(a), nullptr);
    EXPECT_EQ(cache().entry(a).count, 0);
    // A drop too many leaves the count at 0.
    cache().dropReference(a);
    EXPECT_EQ(cache().entry(a).count, 0);
    // The freed entry is found again by its file name: same index, a third load, and a size that
    // stays at 2.
    EXPECT_EQ(cache().takeReference(plate), a);
    EXPECT_NE(cache().image(a), nullptr);
    EXPECT_EQ(loaded.size(), 3u);
    EXPECT_EQ(cache().size(), 2);
    EXPECT_NE(cache().image(other), nullptr);
}

TEST_F(MenuImageCacheTest, DeferredImagesLoadSmallestFirst)
{
    cache().requestLoad();
    const int big = cache().takeReference(put("big.png", 300));
    cache().takeReference(put("small.png", 10));
    cache().takeReference(folder.file("missing.png"));
    cache().takeReference(put("mid.png", 100));
    cache().takeReference(put("mid2.png", 100));
    const int dropped = cache().takeReference(put("dropped.png", 1));
    // With 1 byte this file would come before small.png, so a drop that left it queued would show
    // in the list and in the count of 5.
    cache().dropReference(dropped);
    EXPECT_TRUE(loaded.empty());
    EXPECT_TRUE(cache().entry(big).pending);
    EXPECT_FALSE(cache().entry(dropped).pending);

    EXPECT_EQ(cache().loadPending(), 5);
    // The file that does not exist sorts ahead of the 10-byte one, and the two of 100 bytes keep
    // the order in which they were taken.
    EXPECT_EQ(loaded, (std::vector<std::string>{"missing.png", "small.png", "mid.png", "mid2.png", "big.png"}));
    EXPECT_FALSE(cache().deferred());
    EXPECT_FALSE(cache().entry(big).pending);

    // Nothing pending: 0, and deferring ends.
    cache().requestLoad();
    EXPECT_EQ(cache().loadPending(), 0);
    EXPECT_FALSE(cache().deferred());
    cache().takeReference(put("late.png", 5));
    // Deferring has ended, so this load happened inside takeReference.
    EXPECT_EQ(loaded.back(), "late.png");
}

// The real loader on the null device: a file that does not read leaves an empty image.
class MenuImageCacheLoading : public test_support::TextureTest {
protected:
    void SetUp() override
    {
        TextureTest::SetUp();
        MenuImageCache::resetForTests();
    }
    void TearDown() override
    {
        // The reverse of SetUp: cached images hold textures, so they go before the base fixture is
        // taken down.
        MenuImageCache::resetForTests();
        TextureTest::TearDown();
    }
    ozra_test::TempFolder folder;
};

TEST_F(MenuImageCacheLoading, AnImageThatDoesNotLoadStaysEmpty)
{
    MenuImageCache& cache = MenuImageCache::instance();
    // 2 x 2 pixels of 4 channels need the 16 bytes given.
    ozra_test::writeBytes(folder.file("red.png"), test_support::makePng(2, 2, 4, std::vector<uint8_t>(16, 200)));
    ozra_test::writeBytes(folder.file("junk.png"), std::vector<uint8_t>(40, 7));
    testing::internal::CaptureStdout();
    const int red = cache.takeReference(folder.file("red.png"));
    const int junk = cache.takeReference(folder.file("junk.png"));
    const int missing = cache.takeReference(folder.file("missing.png"));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    ASSERT_NE(cache.image(red), nullptr);
    EXPECT_NE(cache.image(red)->texture(), nullptr);
    EXPECT_EQ(cache.image(red)->width(), 2);
    for (int empty : {junk, missing}) {
        // A failed load still yields an image object; only its texture is null, so callers must
        // test the texture too.
        ASSERT_NE(cache.image(empty), nullptr);
        EXPECT_EQ(cache.image(empty)->texture(), nullptr);
    }
    cache.dropReference(red);
    EXPECT_EQ(cache.image(red), nullptr);
}

// With the print tag "load_errors" on, each image that does not load is named once on
// standard error; the menu goes on without it either way.
TEST_F(MenuImageCacheLoading, AnImageThatDoesNotLoadIsSaidUnderLoadErrors)
{
    MenuImageCache& cache = MenuImageCache::instance();
    ozra_test::writeBytes(folder.file("red.png"), test_support::makePng(2, 2, 4, std::vector<uint8_t>(16, 200)));
    Ozra::enablePrintfTag("load_errors");
    testing::internal::CaptureStderr();
    const int red = cache.takeReference(folder.file("red.png"));
    const int missing = cache.takeReference(folder.file("missing.png"));
    const std::string said = testing::internal::GetCapturedStderr();
    // The tag is not part of the fixture, so it is cleared here to keep it from reaching later
    // tests.
    Ozra::clearPrintfTagsForTests();
    EXPECT_EQ(said, folder.file("missing.png") + ": the menu image did not load (missing or damaged); nothing is drawn in its place\n");
    EXPECT_NE(cache.image(red)->texture(), nullptr);
    EXPECT_EQ(cache.image(missing)->texture(), nullptr);
}
