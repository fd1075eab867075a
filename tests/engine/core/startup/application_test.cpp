#include "engine/core/startup/application.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "engine/core/input/low_entry.h"
#include "engine/render/render_system.h"
#include "platform/d3d/d3d_null.h"
#include "platform/platform.h"
#include "tests/support/file_fixtures.h"
#include "tests/support/input_fixture.h"

using namespace Ozra;

namespace {

int g_gameRuns = 0;
bool g_rendererDuringGame = false;

uint32_t flags() { return renderSystem().flags; }
void setFlags(unsigned f) { renderSystem().setFlags(f); }
bool rendererReady() { return renderSystem().renderer != nullptr; }
void gameMain()
{
    ++g_gameRuns;
    g_rendererDuringGame = Ozra_render::getRender() != nullptr;
    beginFrame(&screenView(0), 1);
    endFrame(14);
}

// The whole start-up and shut-down on the headless window and the null device.
class ApplicationTest : public OzraTest::HeadlessInputTest {
protected:
    void SetUp() override
    {
        HeadlessInputTest::SetUp();
        char buffer[4096];
        ASSERT_NE(getcwd(buffer, sizeof buffer), nullptr);
        cwd_ = buffer;
        std::filesystem::create_directories(folder_.file("data"));
        std::ofstream(folder_.file("data/quality_settings.lua")) << "QUALITY_SETTINGS = { settings = 'SETTINGS_LOW' }";
        std::ofstream(folder_.file("data/config.lua"))
            << "DATA_SCRIPTTESTER = { level_path = 'l' }\nTEXTURES_PATH = { SETTINGS_LOW = 't' }";
        ASSERT_EQ(chdir(folder_.path().c_str()), 0);
        plat::startPlatform(plat::Backends::Headless);
        plat::d3d::resetNullControls();
        resetRenderSystemForTests();
        screenView(0).setRenderWindow(nullptr);
        setRenderSystemHooks({&startRenderSystem, &flags});
        lowEntry().resetForRun();
        g_gameRuns = 0;
        g_rendererDuringGame = false;
        parts_.setRenderFlags = &setFlags;
        parts_.rendererReady = &rendererReady;
        parts_.gameMain = &gameMain;
        parts_.stopRendering = &stopRenderSystem;
    }
    void TearDown() override
    {
        ASSERT_EQ(chdir(cwd_.c_str()), 0);
        plat::d3d::resetNullControls();
        resetRenderSystemForTests();
        HeadlessInputTest::TearDown();
    }

    ozra_test::TempFolder folder_;
    std::string cwd_;
    ApplicationParts parts_;
    const char* argv_[2] = {"tharrow", nullptr};
};

TEST_F(ApplicationTest, LevelOnlyPathRunsTheGameAndShutsDownInOrder)
{
    EXPECT_EQ(runApplication(argv_, parts_), 0);
    EXPECT_EQ(g_gameRuns, 1);
    EXPECT_TRUE(g_rendererDuringGame);
    EXPECT_EQ(renderSystem().flags, 0x102u);
    EXPECT_EQ(Ozra_render::getRender(), nullptr);
    EXPECT_FALSE(lowEntry().isRunning());
    EXPECT_EQ(mainWindow(), nullptr);
}

TEST_F(ApplicationTest, WindowThatCannotBeMadeReturnsOneWithoutGameCode)
{
    plat::win::null::failNextWindow(false, true);
    EXPECT_EQ(runApplication(argv_, parts_), 1);
    EXPECT_EQ(g_gameRuns, 0);
}

TEST_F(ApplicationTest, RendererThatCannotBeMadeReturnsOneWithoutGameCode)
{
    plat::d3d::nullControls().failDeviceCreation = true;
    testing::internal::CaptureStderr();
    EXPECT_EQ(runApplication(argv_, parts_), 1);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("No renderer: the program stops"), std::string::npos) << err;
    EXPECT_EQ(g_gameRuns, 0);
    EXPECT_FALSE(lowEntry().isRunning());
}

}  // namespace
