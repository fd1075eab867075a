// Calls the front end's fourteen module functions (the main menu's ten and the in-game popups'
// four), by name from the bridge's table as the demo menu's screens call them, with argument lists
// decoded from the input: none, nil, booleans, numbers of any bits with NaN and infinities,
// strings (level names with "..", absolute ones), tables of strings, numbers and nested tables.
// Between the calls the main-menu module steps, which runs a small level module (whose result
// text comes from the input) and reports the background loads. No call may raise a Lua error,
// crash or leave the menu's stack below where it was.
#include <lua.hpp>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include "engine/core/loop/extreme_bg_loader.h"
#include "engine/core/loop/module.h"
#include "fuzz/fuzz_numbers.h"
#include "fuzz/front_end_fakes.h"
#include "fuzz/seed_corpus.h"
#include "game/menu/elements/menu_image_cache.h"
#include "game/menu/modules/front_end_links.h"
#include "game/menu/modules/menu_modul.h"
#include "game/menu/modules/popup_menu_functions.h"
#include "game/menu/screens/menu_lua_vm.h"
#include "game/menu/screens/sub_module_2d.h"
#include "tools/writers/bundled_menu.h"

namespace {

const char* const kFunctions[] = {"ReturnToSplash",   "ControllersSet",           "ChangeController",
                                  "PairController",   "ChooseSlot",               "CalibrationStarted",
                                  "StartGame",        "GetControllerName",        "ChangeControllerSettings",
                                  "LoadLevel",        "ChooseOption",             "ChooseOptionAfterDeath",
                                  "FinishCalibration", "FinishTutorial"};
constexpr int kFunctionCount = int(sizeof kFunctions / sizeof kFunctions[0]);

const char* const kWords[] = {"levels/demo", "../up", "/abs", "c:\\x", "a/../../b", "", "MENU", "RESUME",
                              "gun", "sens", "1", "nan"};
constexpr int kWordCount = int(sizeof kWords / sizeof kWords[0]);

const char* const kResults[] = {"exit", "reload", "menu_load", "summary", "", "main_menu"};

const char* const kScreens[] = {"splash__0", "hud__0", "system__0", "subtitles__0"};

using fuzz_front_end::FuzzInput;
using fuzz_front_end::FuzzLevel;

using fuzz_front_end::waitForLoader;

struct World {
    FuzzLevel level;
    FuzzInput input;
    SubModule2d* bridge = nullptr;
    lua_State* L = nullptr;

    World()
    {
        const std::filesystem::path folder =
            std::filesystem::temp_directory_path() / ("fuzz_front_end_calls_" + std::to_string(::getpid()));
        std::filesystem::create_directories(folder / "data");
        if (!ozra_writers::writeBundledMenu(OZRA_SOURCE_DIR_PATH "/data", folder / "data", "fuzz")) std::abort();
        std::filesystem::current_path(folder);
        MenuImageCache::instance().setLoaderForTests([](Image&, const std::string&) { return false; });
        bridge = SubModule2d::instance();
        MenuGameFunctions functions = mainMenuFunctions();
        const MenuGameFunctions popups = popupMenuFunctions();
        functions.insert(functions.end(), popups.begin(), popups.end());
        bridge->setGameFunctions(functions);
        bridge->load();
        L = MenuLuaVM::instance() ? MenuLuaVM::instance()->state() : nullptr;
        if (!L) std::abort();
        setFrontEndLinks(&level, &input);
        MenuModul::instance()->begin();
    }
};

void pushArgument(lua_State* L, const uint8_t* data, size_t size, size_t& at, int depth = 0)
{
    auto next = [&]() -> uint8_t { return at < size ? data[at++] : 0; };
    switch (next() % 9) {
    case 0: lua_pushnil(L); break;
    case 1: lua_pushboolean(L, next() & 1); break;
    case 2: lua_pushnumber(L, lua_Number(fuzz_numbers::anyBits(next))); break;
    case 3: lua_pushnumber(L, lua_Number(fuzz_numbers::special(next()))); break;
    case 4: {
        const size_t length = std::min<size_t>(next() % 12, size - at);
        lua_pushlstring(L, reinterpret_cast<const char*>(data + at), length);
        at += length;
        break;
    }
    case 5: lua_pushstring(L, kWords[next() % kWordCount]); break;
    case 6: {
        lua_newtable(L);
        const int count = next() % 4;
        for (int i = 0; i < count; ++i) {
            if (depth < 2)
                pushArgument(L, data, size, at, depth + 1);
            else
                lua_pushnumber(L, next());
            if (next() & 1)
                lua_rawseti(L, -2, i + 1);
            else
                lua_setfield(L, -2, kWords[next() % kWordCount]);
        }
        break;
    }
    case 7: lua_getglobal(L, kScreens[next() % 4]); break;
    default: lua_pushnumber(L, lua_Number(int(next()) - 128) / 4); break;
    }
}

std::vector<std::vector<uint8_t>> seeds()
{
    const std::vector<std::string> texts = {
        // LoadLevel("levels/demo", 0, -1), steps, StartGame(true), a step.
        std::string("\x09\x04\x03\x05\x00\x0a\x00\x0a\x7f\xf0\xf0\x06\x04\x01\x01\x01\xf0", 17),
        // ChangeController(1, 2), GetControllerName(splash), ReturnToSplash, steps.
        std::string("\x02\x04\x02\x0a\x81\x0a\x82\x07\x00\x00\x00\x00\x00\xf0\xf0", 15),
    };
    std::vector<std::vector<uint8_t>> out;
    for (const std::string& t : texts) out.emplace_back(t.begin(), t.end());
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    ozra_fuzz::seedEmptyCorpus(*argc, *argv, seeds(), ".bin");
    ozra_fuzz::makeFoldersAbsolute(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static World* world = new World();
    lua_State* L = world->L;
    MenuModul& menu = *MenuModul::instance();
    lua_settop(L, 0);
    size_t at = 0;
    auto next = [&]() -> uint8_t { return at < size ? data[at++] : 0; };
    int levelRuns = 0;
    for (int step = 0; at < size && step < 48; ++step) {
        const uint8_t op = next();
        if (op < 0xE0) {
            const char* name = kFunctions[op % kFunctionCount];
            const int top = lua_gettop(L);
            const uint8_t how = next();
            lua_getglobal(L, kScreens[how % 4]);
            if (!lua_istable(L, -1)) {
                lua_pop(L, 1);
                lua_getglobal(L, "splash__0");
            }
            lua_getfield(L, -1, name);
            if (!lua_isfunction(L, -1)) std::abort();
            lua_insert(L, -2);
            // With the screen's table first (':') or with the arguments alone.
            if (how & 4) lua_pop(L, 1);
            const int argCount = next() % 7;
            for (int i = 0; i < argCount; ++i) pushArgument(L, data, size, at);
            if (lua_pcall(L, lua_gettop(L) - top - 1, LUA_MULTRET, 0) != LUA_OK) std::abort();
            if (lua_gettop(L) < top) std::abort();
            lua_settop(L, top);
        } else {
            // A step; the level run it may start ends with the input's result. Runs wait for the
            // loop's clock, so an input starts only a few of them.
            world->level.levelModule.nextResult = kResults[next() % 6];
            if (menu.startRequested() && ++levelRuns > 3) continue;
            waitForLoader();
            world->bridge->update();
            menu.update();
        }
    }
    waitForLoader();
    return 0;
}
