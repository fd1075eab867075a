/*
 * Mounts the archives packed by the build and checks them against the MD5 digests compiled into
 * the program. The environment variable gives the folder to work in, and without it the test is
 * skipped. Success is judged from the captured log of rebuildIndex, then each archive is hashed
 * again from disk.
 */
#include "engine/core/files/bundled_blob_digests.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "engine/core/files/archive_manager.h"
#include "engine/core/files/md5.h"
#include "tests/support/file_fixtures.h"
#include "tests/support/scoped_state.h"

using namespace Ozra;

// Run by the build's own test when it packed archives (OZRA_BUNDLED_ARCHIVE_DIR names
// the build folder, the program's working folder).
TEST(BundledArchives, MountWithTheirBuiltInDigests)
{
    const char* folder = std::getenv("OZRA_BUNDLED_ARCHIVE_DIR");
    if (!folder) GTEST_SKIP() << "run by the build when it packs archives";
    test_support::ScopedCurrentPath inFolder(folder);
    // With an empty table the loop below would check nothing and the test would pass.
    ASSERT_FALSE(bundledBlobDigests().empty());
    {
        ArchiveManager manager;
        testing::internal::CaptureStdout();
        manager.rebuildIndex();
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(out.find("mismatch"), std::string::npos) << out;
        EXPECT_EQ(out.find("damaged"), std::string::npos) << out;
        for (const BundledBlobDigest& d : bundledBlobDigests()) {
            EXPECT_NE(out.find(std::string("Loaded BlobFile: ") + d.archivePath + "\n"), std::string::npos) << d.archivePath;
            EXPECT_EQ(md5Hex(ozra_test::readBytes(d.archivePath)), d.md5) << d.archivePath;
        }
    }
}
