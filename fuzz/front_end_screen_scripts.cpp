// Builds the demo menu with one screen script of the way in, "splash.lua" or "main.lua", replaced by
// the input's text (or taken away), starts the main-menu module and steps the menu with Enter
// presses until its load is reported and a little after. Whatever the script does, nothing may
// crash and the menu's stack comes back empty, and the way in holds: a main menu whose script is
// missing or failed finishes the module; a splash whose script is missing or failed is given up
// on, hidden and disabled for good; without a splash script the main menu shows once the menu has
// loaded.
//
// The first byte chooses the screen (bit 0: the main menu) and whether its file is taken away (bit
// 1, with nothing after it); the rest is the script's text.
#include <lua.hpp>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include "engine/core/loop/extreme_bg_loader.h"
#include "fuzz/front_end_fakes.h"
#include "fuzz/seed_corpus.h"
#include "game/menu/elements/menu_image_cache.h"
#include "game/menu/modules/front_end_links.h"
#include "game/menu/modules/menu_modul.h"
#include "game/menu/screens/lua_component.h"
#include "game/menu/screens/menu_lua_vm.h"
#include "game/menu/screens/sub_module_2d.h"
#include "tools/writers/bundled_menu.h"

namespace {

namespace fs = std::filesystem;

using fuzz_front_end::FuzzInput;
using fuzz_front_end::FuzzLevel;

// Runs first among the menu's root scripts: the script under test reaches no file, no process
// and no other library of the host.
constexpr const char* kSandbox = "os = nil io = nil package = nil require = nil debug = nil dofile = nil loadfile = nil\n";

const char* const kScreens[] = {"splash", "main"};

std::string readText(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

using fuzz_front_end::waitForLoader;

struct World {
    FuzzLevel level;
    FuzzInput input;
    std::string bundled[2];  // the demo's splash.lua and main.lua

    World()
    {
        const fs::path folder = fs::temp_directory_path() / ("fuzz_front_end_screen_scripts_" + std::to_string(::getpid()));
        fs::create_directories(folder / "data");
        if (!ozra_writers::writeBundledMenu(OZRA_SOURCE_DIR_PATH "/data", folder / "data", "fuzz")) std::abort();
        fs::current_path(folder);
        std::ofstream("data/t_menu/!fuzz_sandbox.lua", std::ios::binary) << kSandbox;
        for (int i = 0; i < 2; ++i) bundled[i] = readText(std::string("data/t_menu/") + kScreens[i] + ".lua");
        MenuImageCache::instance().setLoaderForTests([](Image&, const std::string&) { return false; });
        setFrontEndLinks(&level, &input);
    }
};

T_Menu::InputAction enter()
{
    T_Menu::InputAction a;
    a.kind = T_Menu::InputAction::kAccept;
    return a;
}

std::vector<std::vector<uint8_t>> seeds(const World& world)
{
    std::vector<std::string> texts = {
        std::string(1, '\x00') + world.bundled[0],
        std::string(1, '\x01') + world.bundled[1],
        std::string(1, '\x02'),
        std::string(1, '\x03'),
        std::string(1, '\x00') + "splash = {\nfunction splash:Reset()\n",
        std::string(1, '\x00') + world.bundled[0] + "function splash:Reset() error('no reset') end\n",
        std::string(1, '\x01') + world.bundled[1] + "function main:Reset() error('no reset') end\n",
        std::string(1, '\x00') + "splash = {}\nwhile true do end\n",
        std::string(1, '\x00') + world.bundled[0] + "function splash:OnAccept() error('no accept') end\n",
    };
    std::vector<std::vector<uint8_t>> out;
    for (const std::string& t : texts) out.emplace_back(t.begin(), t.end());
    return out;
}

World& world()
{
    static World* made = new World();
    return *made;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    ozra_fuzz::makeFoldersAbsolute(*argc, *argv);
    ozra_fuzz::seedEmptyCorpus(*argc, *argv, seeds(world()), ".bin");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    World& w = world();
    const uint8_t how = size ? data[0] : 0;
    const int screen = how & 1;
    const bool takenAway = (how & 2) && size <= 1;
    const std::string own = size > 1 ? std::string(reinterpret_cast<const char*>(data + 1), size - 1) : std::string();
    const std::string path = std::string("data/t_menu/") + kScreens[screen] + ".lua";
    std::ofstream(std::string("data/t_menu/") + kScreens[1 - screen] + ".lua", std::ios::binary) << w.bundled[1 - screen];
    if (takenAway)
        fs::remove(path);
    else
        std::ofstream(path, std::ios::binary) << own;

    SubModule2d* bridge = SubModule2d::instance();
    bridge->setGameFunctions(mainMenuFunctions());
    bridge->load();
    lua_State* L = MenuLuaVM::instance() ? MenuLuaVM::instance()->state() : nullptr;
    if (!L) std::abort();
    MenuManager& manager = bridge->manager();
    T_Menu::ScreenComponent* splash = manager.getScreen("splash");
    T_Menu::ScreenComponent* mainScreen = manager.getScreen("main");
    if (!splash || !mainScreen) std::abort();
    MenuModul& menu = *MenuModul::instance();

    using Script = MenuManager::ScreenScript;
    const auto checkWayIn = [&](bool mainRan, bool splashRan) {
        if (!mainRan && !menu.mainMenuFailed()) std::abort();
        if (!menu.mainMenuFailed() && !splashRan && !menu.splashSkipped()) std::abort();
        if (menu.splashSkipped() && (splash->isVisible() || splash->isEnabled() || !splash->retired())) std::abort();
    };
    bool mainRan = manager.screenScript("main") == Script::Runs;
    bool splashRan = manager.screenScript("splash") == Script::Runs;
    menu.begin();
    checkWayIn(mainRan, splashRan);
    const std::vector<T_Menu::InputAction> none, press = {enter()};
    int afterReport = 0;
    bool mainShown = false;
    for (int step = 0; step < 40 && !menu.isFinished() && afterReport < 4; ++step) {
        waitForLoader();
        manager.update(step % 2 ? press : none, 1.0f / 30.0f, 1.0f / 30.0f);
        if (lua_gettop(L) != 0) std::abort();
        mainShown = mainShown || mainScreen->isVisible();
        mainRan = manager.screenScript("main") == Script::Runs;
        splashRan = manager.screenScript("splash") == Script::Runs;
        menu.update();
        if (menu.isFinished()) break;
        checkWayIn(mainRan, splashRan);
        if (menu.pendingLoads().empty()) ++afterReport;
    }
    // Without a splash script the main menu comes once the load is reported (Enter may take the
    // way on from it).
    if (takenAway && screen == 0 && !menu.isFinished() && afterReport >= 2 && !mainShown) std::abort();

    waitForLoader();
    MenuModul::resetInstanceForTests();
    SubModule2d::instance(true);
    return 0;
}
