// The bundled menu as the tests make it: the text files of the repository's data folder copied
// unchanged (again over an earlier copy), the pictures drawn beside them, a missing source said.
#include "tools/writers/bundled_menu.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/support/file_fixtures.h"

namespace {

const std::filesystem::path kSourceData = std::filesystem::path(OZRA_SOURCE_DIR_PATH) / "data";

}  // namespace

TEST(BundledMenu, CopiesTheTextAsInDataAndDrawsThePictures)
{
    ozra_test::TempFolder folder;
    const std::filesystem::path data = std::filesystem::path(folder.path()) / "data";
    // The second round finds the files of the first in place, so writing over an existing copy has
    // to succeed as well.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round == 0 ? "into an empty folder" : "over the first copy");
        ASSERT_TRUE(ozra_writers::writeBundledMenu(kSourceData, data, "test"));
        for (const char* file : {"essential_screens.lua", "t_menu/menu.menu", "t_menu/!!!controls/button.lua",
                                 "t_menu/hud/layers_AMMO.txt", "t_menu/select_level.lua"})
            EXPECT_EQ(ozra_test::readBytes((data / file).string()), ozra_test::readBytes((kSourceData / file).string()))
                << file;
        // The pictures are drawn, not copied, so there is no source file to compare them with and
        // only their presence is checked.
        EXPECT_TRUE(std::filesystem::is_regular_file(data / "t_menu" / "hud" / "hp.png"));
        EXPECT_TRUE(std::filesystem::is_regular_file(data / "t_menu" / "background" / "backdrop.png"));
    }
}

TEST(BundledMenu, AMissingSourceIsSaidWithTheToolsName)
{
    ozra_test::TempFolder folder;
    // This folder is never made, so the copy fails at its t_menu. The check on the message stops
    // at the colon after that path and leaves the reason open.
    const std::filesystem::path nowhere = std::filesystem::path(folder.path()) / "nowhere";
    testing::internal::CaptureStderr();
    EXPECT_FALSE(ozra_writers::writeBundledMenu(nowhere, std::filesystem::path(folder.path()) / "data", "test"));
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(said.rfind("test: cannot copy " + (nowhere / "t_menu").string() + ": ", 0), 0u) << said;
    // The first newline must be the last character, which makes the message exactly one line. An
    // empty text would pass here, as both sides wrap to the same value, but the check before it
    // fails on one.
    EXPECT_EQ(said.find('\n'), said.size() - 1) << said;
}
