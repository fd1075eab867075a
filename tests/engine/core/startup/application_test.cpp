/*
 * Drives runApplication from its arguments to its return code, in a temporary folder that holds
 * the data files it reads. The fake upper layers note the calls the core makes, and the tests
 * compare those notes and the process-wide state once the run is over. One test follows a full run
 * in call order; the other two make the window or the device fail and expect code 1 with no call
 * of the game. Render-system and null-device state is reset before and after each test, because
 * tests in one process share it.
 */
#include "engine/core/startup/application.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/core/input/low_entry.h"
#include "engine/core/loop/extreme_bg_loader.h"
#include "engine/core/startup/upper_layers.h"
#include "engine/render/render_system.h"
#include "platform/d3d/d3d_null.h"
#include "platform/platform.h"
#include "tests/support/file_fixtures.h"
#include "tests/support/input_fixture.h"
#include "tests/support/scoped_state.h"

using namespace Ozra;

namespace {

// A fake of the layers above the core, wired through setUpperLayers: it
// starts the real render system on the null device and records what the core
// called, and on which thread.
struct RecordingLayers : UpperLayers {
    void startRenderSystem(const RenderStartSettings& settings) override
    {
        record("startRenderSystem");
        // mainThread is taken when the fixture builds this object, on the thread that later calls
        // runApplication, so the comparison tells a start on that thread from a start on another.
        startedOnMainThread = std::this_thread::get_id() == mainThread;
        // The qualified name picks the namespace function; unqualified, the call would find this
        // method and recurse.
        Ozra::startRenderSystem(settings);
    }
    void stopSoundSystem() override { record("stopSoundSystem"); }
    bool rendererReady() override
    {
        record("rendererReady");
        return renderSystem().renderer != nullptr;
    }
    void gameMain() override
    {
        record("gameMain");
        // Sampled while the game runs, since the renderer is gone again by the time runApplication
        // returns.
        rendererDuringGame = Ozra_render::getRender() != nullptr;
        flagsDuringGame = renderSystem().flags();
        Ozra::beginFrame(&screenView(0), 1);
        Ozra::endFrame(14);
    }
    void stopRendering() override
    {
        record("stopRendering");
        stopRenderSystem();
    }
    void record(const char* call)
    {
        std::lock_guard lock(mutex);
        calls.push_back(call);
    }

    std::mutex mutex;  // guards calls
    std::vector<std::string> calls;
    std::thread::id mainThread = std::this_thread::get_id();
    // Starts as true so that a renderer start that never happens also fails the check for false.
    bool startedOnMainThread = true;
    bool rendererDuringGame = false;
    uint32_t flagsDuringGame = 0;
};

// The whole start-up and shut-down on the headless window and the null device.
// Start-up unmutes the program log and shut-down stops the process-wide
// background loader: both are put back for the tests that follow.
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
            << "DATA_SCRIPTTESTER = { level_path = 'l' }\nTEXTURES_PATH = { SETTINGS_LOW = 't' }\n"
            << "SOUND_ENGINE = { doppler_amount = 0.5 }";
        // The configuration is read by paths relative to the working directory, so this must come
        // before runApplication.
        ASSERT_EQ(chdir(folder_.path().c_str()), 0);
        plat::startPlatform(plat::Backends::Headless);
        plat::d3d::resetNullControls();
        resetRenderSystemForTests();
        screenView(0).setRenderWindow(nullptr);
        lowEntry().resetForRun();
        setUpperLayers(&layers_);
    }
    // Reads calls without taking the mutex, so call it only after runApplication has returned.
    int gameRuns() { return int(std::count(layers_.calls.begin(), layers_.calls.end(), "gameMain")); }
    void TearDown() override
    {
        ASSERT_EQ(chdir(cwd_.c_str()), 0);
        plat::d3d::resetNullControls();
        resetRenderSystemForTests();
        ExtremeBgLoader::resetInstanceForTests();
        HeadlessInputTest::TearDown();
    }

    test_support::ProgramLogGuard logGuard_;
    ozra_test::TempFolder folder_;
    std::string cwd_;
    RecordingLayers layers_;
    const char* argv_[2] = {"tharrow", nullptr};
};

TEST_F(ApplicationTest, LevelOnlyPathRunsTheGameAndShutsDownInOrder)
{
    EXPECT_EQ(runApplication(argv_), 0);
    EXPECT_EQ(layers_.calls,
              (std::vector<std::string>{"startRenderSystem", "rendererReady", "gameMain", "stopRendering",
                                        "stopSoundSystem"}));
    EXPECT_FLOAT_EQ(startupConfig().dopplerAmount, 0.5f);
    EXPECT_FALSE(layers_.startedOnMainThread);  // the window thread starts the renderer
    EXPECT_TRUE(layers_.rendererDuringGame);
    // The quality file above gives only settings, so this is the word for absent fullscreen,
    // v_sync and preload_shaders keys.
    EXPECT_EQ(layers_.flagsDuringGame, 0x102u);  // the word start-up computed, read by the render system
    EXPECT_EQ(startupConfig().levelPath, "l");
    EXPECT_EQ(startupConfig().bringUpSteps, 90);
    EXPECT_EQ(Ozra_render::getRender(), nullptr);
    EXPECT_FALSE(lowEntry().isRunning());
    EXPECT_EQ(mainWindow(), nullptr);
}

TEST_F(ApplicationTest, WindowThatCannotBeMadeReturnsOneWithoutGameCode)
{
    plat::win::null::failNextWindow(false, true);
    EXPECT_EQ(runApplication(argv_), 1);
    EXPECT_EQ(gameRuns(), 0);
}

TEST_F(ApplicationTest, RendererThatCannotBeMadeReturnsOneWithoutGameCode)
{
    plat::d3d::nullControls().failDeviceCreation = true;
    testing::internal::CaptureStderr();
    EXPECT_EQ(runApplication(argv_), 1);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("No renderer: the program stops"), std::string::npos) << err;
    EXPECT_EQ(gameRuns(), 0);
    EXPECT_FALSE(lowEntry().isRunning());
}

}  // namespace
