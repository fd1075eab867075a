// Damage rumbles the pad of the player the script names: an SDL virtual pad (SDL's offscreen
// driver under ctest) plays player 0's controller, and "SubbHp" (0, 30) makes it vibrate with
// the power and time that the HP table gives 30 points of damage.
#include <gtest/gtest.h>

#include <lua.hpp>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <thread>

#include "engine/core/input/input.h"
#include "engine/core/input/input_devices.h"
#include "engine/core/input/low_entry.h"
#include "engine/core/input/screen_view.h"
#include "engine/core/scripting/script_runner.h"
#include "engine/core/startup/upper_layers.h"
#include "game/mechanics/hud/basic_mech_visualizer.h"
#include "game/onr/onr_system.h"
#include "game/player/new_input_sub_module.h"
#include "platform/input/input.h"
#include "platform/platform.h"
#include "platform/win/win.h"
#include "tests/support/fake_render_window.h"
#include "tests/support/file_fixtures.h"

using namespace Ozra;
namespace pw = plat::win;

namespace {

OzraTest::FakeRenderWindow g_renderWindow(640, 360);

struct BindRenderWindow : UpperLayers {
    void startRenderSystem(const RenderStartSettings&) override { screenView(0).setRenderWindow(&g_renderWindow); }
};

// Pumps input (unless told not to) until the condition holds; false after 10 s. The wait for the
// window thread pumps nothing: its start-up sets up the devices that a pump reads.
bool waitFor(const std::function<bool()>& done, bool pump = true)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
        if (pump) pumpInput();
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
}

class BasicMechPadTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(plat::startPlatform(plat::Backends::Real));
        resetWindowLayerForTests();
        resetInputForTests();
        resetDevicesForTests();
        screenView(0).setVirtualSize(640, 360);
        setUpperLayers(&layers_);
        ASSERT_TRUE(lowEntry().start());
        ASSERT_TRUE(waitFor([] { return lowEntry().ready || lowEntry().hasEnded(); }, false));
        ASSERT_TRUE(lowEntry().ready);
    }
    void TearDown() override
    {
        mech.reset();
        runtime.reset();
        NewInputSubModule::instance()->setInLevel(false);
        NewInputSubModule::instance()->clearPlayers();
        if (lowEntry().isRunning()) {
            lowEntry().keepRunning = 0;
            pw::postMessage(mainWindow(), pw::WM_COMMAND, 0, -1);
            EXPECT_EQ(lowEntry().join(), 0);
        }
        lowEntry().closeWindow();
        plat::input::resetVirtualPads();
        plat::input::closeDevices();
        resetDevicesForTests();
        pw::shutdown();
        plat::stopPlatform();
        plat::startPlatform(plat::Backends::Headless);
        screenView(0).setRenderWindow(nullptr);
        setUpperLayers(nullptr);
        NewInputSubModule::instance()->update();
        Ozra::closeLuaState();
    }

    BindRenderWindow layers_;
    ozra_test::TempFolder folder;
    std::unique_ptr<OnRSystem> runtime;
    std::unique_ptr<BasicMechVisualizer> mech;
};

}  // namespace

TEST_F(BasicMechPadTest, SubbHpRumblesTheNamedPlayersPadByTheHpTable)
{
    ASSERT_TRUE(plat::input::plugVirtualPad(0));
    ASSERT_TRUE(waitFor([] { return deviceId(0) == 3; }));

    // The pad fills controller slot 1 and becomes player 0 in the level.
    NewInputSubModule* input = NewInputSubModule::instance();
    input->clearPlayers();
    input->update();
    ASSERT_EQ(input->controllerName(1), "X360_PAD");
    input->assignPlayer(1, 1);
    input->setInLevel(true);

    // Damage 30 lies halfway between 10 and 50: power 0.6, time 0.3 s.
    std::filesystem::create_directories(folder.file("data/mechanics/basic_mech"));
    std::ofstream(folder.file(BasicMech::kConfig))
        << "HP = { MIN_DMG_VIB_POWER = 0.2, MAX_DMG_VIB_POWER = 1.0, MIN_DMG_VIB_TIME = 0.1,"
           " MAX_DMG_VIB_TIME = 0.5, MIN_VIB_DMG = 10, MAX_VIB_DMG = 50 }\n";
    const std::filesystem::path previous = std::filesystem::current_path();
    std::filesystem::current_path(folder.path());
    runtime = std::make_unique<OnRSystem>();
    mech = std::make_unique<BasicMechVisualizer>(runtime.get(), 1, nullptr, nullptr, nullptr, nullptr, nullptr);
    mech->onLevelLoaded();
    std::filesystem::current_path(previous);

    const int before = plat::input::virtualPadRumble(0).calls;
    lua_State* L = Ozra::getLuaState();
    ASSERT_EQ(luaL_dostring(L, "SubbHp(0, 30)"), LUA_OK) << lua_tostring(L, -1);
    EXPECT_FLOAT_EQ(mech->healthRecord()->health(), 70.0f);
    plat::input::VirtualPadRumble r = plat::input::virtualPadRumble(0);
    EXPECT_TRUE(r.plugged);
    EXPECT_EQ(r.calls, before + 2);  // both motors
    EXPECT_EQ(r.low, 39321);
    EXPECT_EQ(r.high, 39321);
    // The motors stop when the time is over: together, or a call apart on a busy machine.
    ASSERT_TRUE(waitFor([&] { return !plat::input::virtualPadRumble(0).running; }));
    r = plat::input::virtualPadRumble(0);
    EXPECT_TRUE(r.calls == before + 3 || r.calls == before + 4) << r.calls - before;
    EXPECT_GE(r.heldMicroseconds, 290'000);
    EXPECT_LT(r.heldMicroseconds, 2'000'000);

    // A player the level does not have rumbles nothing, while the health still falls.
    ASSERT_EQ(luaL_dostring(L, "SubbHp(1, 30)"), LUA_OK);
    EXPECT_EQ(plat::input::virtualPadRumble(0).calls, r.calls);
    EXPECT_FLOAT_EQ(mech->healthRecord()->health(), 40.0f);
}
