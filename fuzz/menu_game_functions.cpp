// Calls the menu's 74 game functions (the bridge's own, the stand-ins of the functions no owner has
// handed in yet, and "GetScreen") as the demo menu's screens call them, with argument lists decoded
// from the input: none, nil, booleans, numbers of any bits with NaN and infinities, strings, tables
// (empty, nested, numbered), a live element's table and the table of a clone that was released;
// between the calls the bridge and the main-menu module step and draw and the sound manager runs.
// No call may raise a Lua error, crash or leave the menu's stack below where it was, and the
// remembered music volume stays a finite number that is not negative.
#include <lua.hpp>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

#include "engine/core/files/mem_file.h"
#include "engine/sound/sound_channels.h"
#include "engine/sound/sound_manager.h"
#include "fuzz/fuzz_numbers.h"
#include "fuzz/seed_corpus.h"
#include "game/menu/elements/menu_image_cache.h"
#include "game/menu/modules/menu_modul.h"
#include "game/menu/screens/menu_lua_vm.h"
#include "game/menu/screens/sub_module_2d.h"
#include "tools/writers/bundled_menu.h"
#include "tools/writers/sound_writer.h"

namespace {

// Words the string arguments are made of besides the input's own bytes.
const char* const kWords[] = {"splash", "hud", "main", "misc_screen", "hud/", "/", "", "GetScreen", "nan", "1",
                              "-1", "0.5", "LoggedOn", "T_BAR enemy_hp"};
constexpr int kWordCount = int(sizeof kWords / sizeof kWords[0]);

// The screens whose tables the calls are made through.
const char* const kScreens[] = {"hud__0", "misc_screen__0", "system__0", "subtitles__0"};

struct World {
    std::vector<uint8_t> wav = Ozra::wavPcm16(1, 8000, std::vector<int16_t>(400, 1000));
    std::unique_ptr<Ozra::MemFile> menuFile, creditsFile;
    std::unique_ptr<Ozra::SoundSample> menuMusic, creditsMusic;
    Ozra::SoundManager sounds{0, 0};
    SubModule2d* bridge = nullptr;
    lua_State* L = nullptr;
    std::vector<std::string> names;

    World()
    {
        // The demo menu's screens, which say every call they get (quietly here).
        const std::filesystem::path folder =
            std::filesystem::temp_directory_path() / ("fuzz_menu_game_functions_" + std::to_string(::getpid()));
        std::filesystem::create_directories(folder / "data");
        if (!ozra_writers::writeBundledMenu(OZRA_SOURCE_DIR_PATH "/data", folder / "data", "fuzz")) std::abort();
        std::filesystem::current_path(folder);
        MenuImageCache::instance().setLoaderForTests([](Image&, const std::string&) { return false; });

        menuFile = std::make_unique<Ozra::MemFile>(wav.data(), uint32_t(wav.size()), Ozra::kFileRead, "menu");
        creditsFile = std::make_unique<Ozra::MemFile>(wav.data(), uint32_t(wav.size()), Ozra::kFileRead, "credits");
        menuMusic.reset(Ozra::SoundSample::loadDecoded(menuFile.get(), nullptr));
        creditsMusic.reset(Ozra::SoundSample::loadDecoded(creditsFile.get(), nullptr));
        if (!menuMusic || !creditsMusic) std::abort();

        bridge = SubModule2d::instance();
        bridge->setSoundManager(&sounds);
        bridge->setMusicSamples(menuMusic.get(), creditsMusic.get());
        bridge->setProfileLogin([] {});
        bridge->setGameSfxVolume([](float v) {
            if (std::isnan(v)) std::abort();
        });
        bridge->load();
        L = MenuLuaVM::instance() ? MenuLuaVM::instance()->state() : nullptr;
        if (!L) std::abort();
        for (const auto& entry : bridge->manager().gameFunctions()) names.push_back(entry.first);
        if (names.size() != size_t(kGameFunctionCount) + 1) std::abort();
        lua_getglobal(L, "hud__0");
        if (!lua_istable(L, -1)) std::abort();
        lua_pop(L, 1);

        // A live element's table, and the table of a clone that is gone.
        luaL_dostring(L, "LIVE = _cpp_GetSubComponent(misc_screen__0, 'T_BAR enemy_hp')");
        if (MenuElementHandle* clone = bridge->cloneComponent("misc_screen/T_BAR enemy_hp", "hud/T_BAR gone")) {
            luaL_dostring(L, "DEAD = _cpp_GetSubComponent(hud__0, 'T_BAR gone')");
            clone->release();
        }
        bridge->update();
        lua_settop(L, 0);
        MenuModul::instance()->begin();
    }
};

void pushArgument(lua_State* L, const uint8_t* data, size_t size, size_t& at, int depth = 0)
{
    auto next = [&]() -> uint8_t { return at < size ? data[at++] : 0; };
    switch (next() % 11) {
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
        // A table of a few values under numbers or words, nested a little.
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
    case 7: lua_getglobal(L, "LIVE"); break;
    case 8: lua_getglobal(L, "DEAD"); break;
    case 9: lua_getglobal(L, kScreens[next() % 4]); break;
    default: lua_pushnumber(L, lua_Number(int(next()) - 128) / 16); break;
    }
}

std::vector<std::vector<uint8_t>> seeds()
{
    const std::vector<std::string> texts = {
        // tmp_PlayMenuMusic twice, SetMusicVolume(0.5), a step, ExitGame.
        std::string("\x01\x00\x00\x01\x00\x00\x38\x00\x01\x0a\xa0\xf0\x30\x00\x00", 15),
        // PopupFinished(NaN), IsProfileLoggedIn(), GetProfileName(hud), GetScreen(hud, "splash"), ProfileLogin.
        std::string("\x48\x00\x01\x03\x00\x2b\x00\x00\x2e\x00\x01\x09\x00\x49\x01\x01\x05\x00\x2c\x00\x00", 21),
        // A stand-in with a live and a dead table, steps and draws.
        std::string("\x07\x00\x02\x07\x08\xf0\xf1\xf2\xf3", 9),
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
    SubModule2d& bridge = *world->bridge;
    MenuModul& menu = *MenuModul::instance();
    lua_settop(L, 0);
    size_t at = 0;
    auto next = [&]() -> uint8_t { return at < size ? data[at++] : 0; };
    for (int step = 0; at < size && step < 64; ++step) {
        const uint8_t op = next();
        if (op < 0xE0) {
            // A game function, a field of a screen's table, called with that table first (as a
            // screen's script does with ':') or with arguments alone.
            const std::string& name = world->names[size_t(op) % world->names.size()];
            const int top = lua_gettop(L);
            const uint8_t how = next();
            lua_getglobal(L, kScreens[how % 4]);
            if (!lua_istable(L, -1)) {
                lua_pop(L, 1);
                lua_getglobal(L, "hud__0");
            }
            lua_getfield(L, -1, name.c_str());
            if (!lua_isfunction(L, -1)) std::abort();
            lua_insert(L, -2);
            if (how & 4) lua_pop(L, 1);
            const int argCount = next() % 6;
            for (int i = 0; i < argCount; ++i) pushArgument(L, data, size, at);
            if (lua_pcall(L, lua_gettop(L) - top - 1, LUA_MULTRET, 0) != LUA_OK) std::abort();
            if (lua_gettop(L) < top) std::abort();
            lua_settop(L, top);
        } else {
            switch (op & 7) {
            case 0:
            case 1: bridge.update(); break;
            case 2: bridge.draw(); break;
            case 3: menu.update(); break;
            case 4: menu.draw(); break;
            case 5: menu.begin(); break;
            case 6: world->sounds.update(); break;
            default: bridge.stopMusic(); break;
            }
        }
        const float music = bridge.musicVolume();
        if (!std::isfinite(music) || music < 0) std::abort();
    }
    return 0;
}
