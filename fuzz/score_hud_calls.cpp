// Runs sequences decoded from the input against the score and health mechanic and the HUD display
// of one level (the least runtime, one scripted object with the nodes "head" and "snap_helper",
// and the demo menu's level screens): calls of their script functions and of the menu's three
// score functions with any arguments (nil, booleans, numbers with NaN, infinities and huge counts,
// strings, position tables with and without numbers, tables with and without "cObject", the live
// object's table and a dead one's), lines of their twelve LS commands with any arguments, and
// between them updates, draws, pauses, deaths, level starts, checkpoint saves and restores and the
// object's removal. No function may raise a Lua error, nothing may crash or leak, the Lua stacks
// come back as they were and the health stays a number.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

#include "engine/core/scripting/script_runner.h"
#include "engine/core/scripting/state_store.h"
#include "fuzz/fuzz_numbers.h"
#include "fuzz/script_target.h"
#include "fuzz/seed_corpus.h"
#include "game/mechanics/camera/micro_move_manager.h"
#include "game/mechanics/hud/basic_mech_visualizer.h"
#include "game/mechanics/hud/hud_display.h"
#include "game/menu/elements/menu_image_cache.h"
#include "game/menu/screens/menu_lua_vm.h"
#include "game/menu/screens/sub_module_2d.h"
#include "game/onr/onr_system.h"
#include "game/onr/timeline/command_obj.h"
#include "tools/writers/bundled_menu.h"

namespace {

const char* const kFunctions[] = {
    // score and health
    "SubbHp", "Burn", "AddHp", "GiveBonus", "CountChainCombo", "AddPoints", "Defeat", "Vibrations",
    // the HUD
    "SetControlVisibility", "SetControlValue", "SendMsgToComponent", "ShowHpBar", "UpdateHpBar", "HideHpBar",
    "ShowControl", "HideControl", "AddToDirIndicator", "AddSpotEye", "RemoveSpotEye", "ShowHud", "ShowHint"};
constexpr int kFunctionCount = int(sizeof kFunctions / sizeof kFunctions[0]);

const char* const kMenuFunctions[] = {"AddScore", "ProposeAchievement", "GetAchievementThreshold"};

const char* const kCommands[] = {"GIVE_BONUS", "END_LEVEL", "DEFEAT", "VIBRATE", "PAUSE_MULTIPLIER", "SET_HP",
                                 "SET_SUPER_CONTROL_VISIBILITY", "SHOW_HINT", "SHOW_HUD", "START_RAIN",
                                 "STOP_RAIN", "SHOW_HUD_ELEMENT"};
constexpr int kCommandCount = int(sizeof kCommands / sizeof kCommands[0]);

// Words the arguments are made of besides the input's own bytes.
const char* const kWords[] = {"hud", "ammo", "misc_screen/x", "misc_screen/T_BAR enemy_hp", "head", "snap_helper",
                              "true", "false", "0", "1", "-1", "2", "30", "100", "0.5", "nan", "inf", "1e39",
                              "-2147483649", "99999999", "KILL", "", " ", "hint", "/", "hud/", "SetValue"};
constexpr int kWordCount = int(sizeof kWords / sizeof kWords[0]);

struct World {
    fuzz_support::ScriptTarget target{"head", "snap_helper"};
    std::unique_ptr<OnRSystem> runtime;
    BasicMechVisualizer* score = nullptr;  // the runtime's
    HudDisplay* hud = nullptr;             // the runtime's
    std::vector<CommandObj*> parsers;      // theirs, in registration order
    lua_State* L = nullptr;
    lua_State* menuL = nullptr;

    World()
    {
        // The demo menu's level screens, which say every call they get (quietly here).
        const std::filesystem::path folder =
            std::filesystem::temp_directory_path() / ("fuzz_score_hud_calls_" + std::to_string(::getpid()));
        std::filesystem::create_directories(folder / "data");
        if (!ozra_writers::writeBundledMenu(OZRA_SOURCE_DIR_PATH "/data", folder / "data", "fuzz")) std::abort();
        std::filesystem::current_path(folder);
        MenuImageCache::instance().setLoaderForTests([](Image&, const std::string&) { return false; });
        SubModule2d* menu = SubModule2d::instance();
        menu->manager().addGameFunctions(BasicMech::menuFunctions());
        menu->load();
        menuL = MenuLuaVM::instance() ? MenuLuaVM::instance()->state() : nullptr;

        L = Ozra::getLuaState();
        luaL_dostring(L, "POS = {x = 1, y = 2, z = -10} BADPOS = {x = 'a', y = {}, z = 0/0}");
        lua_settop(L, 0);

        runtime = std::make_unique<OnRSystem>();
        auto micro = std::make_unique<MicroMoveManager>(runtime.get(), nullptr, nullptr);
        auto madeScore = std::make_unique<BasicMechVisualizer>(runtime.get(), 2, std::make_unique<PlayerDataFactory>(),
                                                               micro.get(), nullptr, nullptr, nullptr);
        auto madeHud = std::make_unique<HudDisplay>(runtime.get(), std::make_unique<HudElementFactory>());
        score = madeScore.get();
        hud = madeHud.get();
        runtime->mechanics.push_back(std::move(micro));
        runtime->mechanics.push_back(std::move(madeScore));
        runtime->mechanics.push_back(std::move(madeHud));
        const size_t before = runtime->parsers.size();
        for (auto& mechanic : runtime->mechanics) mechanic->registerCommands(*runtime);
        for (size_t i = before; i < runtime->parsers.size(); ++i) parsers.push_back(runtime->parsers[i].get());
        score->onLevelLoaded();
        score->restore(nullptr);
        hud->restore(nullptr);
    }
};

void pushArgument(lua_State* L, const uint8_t* data, size_t size, size_t& at, bool objects)
{
    auto next = [&]() -> uint8_t { return at < size ? data[at++] : 0; };
    switch (next() % 12) {
    case 0: lua_pushnil(L); break;
    case 1: lua_pushboolean(L, next() & 1); break;
    case 2: lua_pushnumber(L, fuzz_numbers::anyBits(next)); break;
    case 3: lua_pushnumber(L, fuzz_numbers::special(next())); break;
    case 4: {
        const size_t length = std::min<size_t>(next() % 12, size - at);
        lua_pushlstring(L, reinterpret_cast<const char*>(data + at), length);
        at += length;
        break;
    }
    case 5: lua_pushstring(L, kWords[next() % kWordCount]); break;
    case 6: {
        // A table with a "cObject" of the wrong kind, or none.
        lua_newtable(L);
        switch (next() % 3) {
        case 0: lua_pushnumber(L, next()); break;
        case 1: lua_pushstring(L, "head"); break;
        default: lua_pushboolean(L, 1); break;
        }
        lua_setfield(L, -2, (next() & 1) ? "cObject" : "x");
        break;
    }
    case 7: lua_getglobal(L, objects ? "LIVE" : "POS"); break;
    case 8: lua_getglobal(L, objects ? "DEAD" : "BADPOS"); break;
    case 9: lua_getglobal(L, "POS"); break;
    case 10: lua_pushinteger(L, int(next() % 4) - 1); break;
    default: lua_pushnumber(L, double(next()) * 16.0); break;
    }
}

std::vector<std::vector<uint8_t>> seeds()
{
    const std::vector<std::string> texts = {
        // AddPoints(0, 100, "KILL", POS, 0.5), updates, SubbHp(0, 30), a checkpoint.
        std::string("\x05\x05\x0a\x00\x0b\x08\x05\x14\x09\x02\x20\xc0\xc0\x00\x02\x0a\x00\x0b\x07\xc6\x01", 21),
        // ShowHpBar(LIVE, "head", 100), UpdateHpBar(LIVE, "head", 50), AddToDirIndicator(LIVE), updates and draws.
        std::string("\x0b\x03\x07\x05\x04\x0b\x00\x0c\x03\x07\x05\x04\x0b\x80\x10\x01\x07\xc0\xc1\xc0\xc1", 21),
        // SHOW_HINT, START_RAIN, STOP_RAIN, a restore.
        std::string("\x77\x03\x17\x00\x0e\x00\x17\x79\x01\x02\x7a\x00\xc0\xc6\x00\xc0", 16),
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
    BasicMechVisualizer& score = *world->score;
    HudDisplay& hud = *world->hud;
    lua_settop(L, 0);
    size_t at = 0;
    auto next = [&]() -> uint8_t { return at < size ? data[at++] : 0; };
    for (int step = 0; at < size && step < 64; ++step) {
        const uint8_t op = next();
        if (op < 0x60) {
            // A script function call; none may raise. Object functions take object tables more often.
            const int function = op % kFunctionCount;
            lua_getglobal(L, kFunctions[function]);
            const int argCount = next() % 7;
            for (int i = 0; i < argCount; ++i) pushArgument(L, data, size, at, function >= 8);
            if (lua_pcall(L, argCount, LUA_MULTRET, 0) != LUA_OK) std::abort();
        } else if (op < 0x70) {
            // A menu function, a field of the "hud" screen's table, called as a screen calls it (the
            // screen's table first) or with anything in its place; the menu's stack comes back as it was.
            lua_State* M = world->menuL;
            if (!M) continue;
            const int top = lua_gettop(M);
            lua_getglobal(M, "hud__0");
            lua_getfield(M, -1, kMenuFunctions[op % 3]);
            lua_insert(M, -2);
            if (next() & 1) {
                lua_pop(M, 1);
                pushArgument(M, data, size, at, false);
            }
            const int argCount = next() % 5;
            for (int i = 0; i < argCount; ++i) pushArgument(M, data, size, at, false);
            if (lua_pcall(M, argCount + 1, LUA_MULTRET, 0) != LUA_OK) std::abort();
            if (lua_gettop(M) < top) std::abort();
            lua_settop(M, top);
        } else if (op < 0xC0) {
            // An LS line of one of the commands, run at once when it parses.
            const int command = op % kCommandCount;
            std::string line = std::string(kCommands[command]) + "(" + fuzz_support::argumentText(data, size, at, kWords, kWordCount) + ")";
            if (size_t(command) < world->parsers.size())
                if (std::unique_ptr<CommandObjInstance> instance{world->parsers[size_t(command)]->parse(line)})
                    instance->execute();
        } else {
            switch (op & 15) {
            case 0:
            case 1: score.update(), hud.update(); break;
            case 2: hud.draw(); break;
            case 3: score.setPaused(next() & 1); break;
            case 4: hud.setPaused(next() & 1); break;
            case 5: score.restore(nullptr), hud.restore(nullptr); break;
            case 6: {
                StateStore store;
                score.save(store);
                hud.save(store);
                store.rewind();
                // The object plays its part again, or has no part.
                if (next() & 1)
                    store.setLink(uintptr_t(static_cast<PhysicalObjInstance*>(world->target.live.get())),
                                  uintptr_t(static_cast<PhysicalObjInstance*>(world->target.live.get())));
                score.restore(&store);
                hud.restore(&store);
                break;
            }
            case 7: score.hitPlayer(int(next() % 4) - 1, int(int8_t(next())), (next() & 1) ? "death_cam" : ""); break;
            case 8: hud.objectRemoved(world->target.live.get()); break;
            case 9: score.takeLevelEnd(); break;
            default: score.addPoints(int(next() % 4) - 1, int(int8_t(next())) * 100, float(next()) / 64.0f,
                                     std::nullopt, "", "", next() & 1);
                break;
            }
        }
        lua_settop(L, 0);
        if (const BasicMechPlayerData* health = score.healthRecord(); health && !std::isfinite(health->health()))
            std::abort();
    }
    return 0;
}
