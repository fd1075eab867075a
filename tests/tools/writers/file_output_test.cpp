// The content tools' file writing: folders made on the way, a file that cannot be written said.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/support/file_fixtures.h"
#include "tools/writers/file_output.h"

namespace {

std::string contents(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

TEST(FileOutput, WritesTheWholeFileAndMakesItsFolders)
{
    ozra_test::TempFolder folder;
    const std::filesystem::path nested = std::filesystem::path(folder.path()) / "a" / "b" / "out.bin";
    const std::vector<uint8_t> bytes = {0, 1, 2, 0xFF, 0};
    EXPECT_TRUE(ozra_writers::writeFile(nested, bytes, "tool"));
    EXPECT_EQ(contents(nested), std::string("\0\1\2\xFF\0", 5));
    // Written again, the file is replaced, not added to.
    EXPECT_TRUE(ozra_writers::writeFile(nested, std::string("text"), "tool"));
    EXPECT_EQ(contents(nested), "text");
}

TEST(FileOutput, APathThatCannotBeWrittenIsSaidWithTheToolsName)
{
    ozra_test::TempFolder folder;
    // A file stands where the folder would be.
    const std::filesystem::path blocker = std::filesystem::path(folder.path()) / "plain";
    ASSERT_TRUE(ozra_writers::writeFile(blocker, std::string("x"), "tool"));
    testing::internal::CaptureStderr();
    EXPECT_FALSE(ozra_writers::writeFile(blocker / "out.bin", std::string("y"), "menugen"));
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(said, "menugen: cannot write " + (blocker / "out.bin").string() + "\n");
    EXPECT_EQ(contents(blocker), "x");
}
