// Tests of the menu's language data: a working folder with an empty archive
// manager on the null renderer, so that language images and fonts load.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/core/files/archive_manager.h"
#include "game/menu/text/localisation_manager.h"
#include "tests/support/archive_fixtures.h"
#include "tests/support/image_fixtures.h"
#include "tests/support/scoped_state.h"
#include "tests/support/texture_fixtures.h"

namespace test_support {

class LocalisationTest : public test_support::TextureTest {
protected:
    void SetUp() override
    {
        TextureTest::SetUp();
        folder = std::make_unique<ozra_test::WorkingFolder>();
        Ozra::ArchiveManager::instance().unmountAllForTests();
    }
    void TearDown() override
    {
        Ozra::ArchiveManager::instance().unmountAllForTests();
        folder.reset();
        TextureTest::TearDown();
    }
    void write(const std::string& path, const std::string& text) { folder->write(path, text); }
    void write(const std::string& path, const std::vector<uint8_t>& bytes) { folder->write(path, bytes); }
    // A white PNG of the given size.
    void image(const std::string& path, int width, int height = 4)
    {
        write(path, test_support::makePng(width, height, 4, std::vector<uint8_t>(size_t(width * height * 4), 255)));
    }
    // A font of one glyph, 'A', in its folder.
    void font(const std::string& folderPath)
    {
        image(folderPath + "/font.png", 16, 16);
        write(folderPath + "/font.data", std::string("v3 1 0 12 4 0 8 0 16\n65 0 0 0 8 16 0 -12 8\n"));
    }
    // Initialises the manager under a locale; what it printed.
    std::string init(LocalisationManager& manager, const char* lang)
    {
        test_support::ScopedEnv all("LC_ALL", nullptr), messages("LC_MESSAGES", nullptr), language("LANG", lang);
        testing::internal::CaptureStdout();
        manager.init("data/localisation");
        return testing::internal::GetCapturedStdout();
    }

    std::unique_ptr<ozra_test::WorkingFolder> folder;
};

}  // namespace test_support
