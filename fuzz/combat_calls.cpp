// Runs sequences decoded from the input against the combat loop of one level: the covers, the rage
// meter and a reload mechanic over the least runtime with one scripted object carrying the nodes
// "c_left", "c_down" and "c_right". Its operations: the three configuration files (covers.lua,
// sounds.lua, the rage's config.lua) and the reload's table written from the input's text and read
// again; lines of the five LS commands with any arguments; calls of the four script functions with
// any arguments (nil, booleans, numbers with NaN, infinities and huge counts, strings, tables with
// and without "cObject", the live object's table and a dead one's); held cover keys, rage presses and
// reload presses, and the HUD's answers to the reload of any kind and count; covers pushed on the
// object's nodes, clears, level starts, checkpoint saves and restores and the object's removal; the
// summary's answers of any kind and count applied to two players' results; and updates between
// them. Nothing may raise a Lua error, crash or leak; the meter stays between 0 and its maximum, the
// clip at 0 or above, and no value the HUD gets is a NaN.
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

#include "engine/core/scripting/script_runner.h"
#include "engine/core/scripting/state_store.h"
#include "fuzz/fuzz_numbers.h"
#include "fuzz/script_target.h"
#include "fuzz/seed_corpus.h"
#include "game/mechanics/combat/cover_manager.h"
#include "game/mechanics/combat/rage_mechanic.h"
#include "game/mechanics/level_report.h"
#include "game/onr/onr_system.h"
#include "game/onr/timeline/command_obj.h"
#include "game/player/avatar/avatar_mechanic.h"
#include "game/player/input_interfaces.h"
#include "game/player/menu_sink.h"
#include "game/scene/level_runtime_links.h"
#include "game/weapons/std_weapon_reload_mechanic.h"

namespace {

const char* const kFunctions[] = {"AddRage", "RegisterForRageInfo", "EnableRage", "SetForCoverProtection"};
constexpr int kFunctionCount = int(sizeof kFunctions / sizeof kFunctions[0]);

// In registration order: the covers' two, then the rage's three.
const char* const kCommands[] = {"COVER", "CLEAR_COVER", "ENABLE_RAGE_ADDITION", "DISABLE_RAGE_ADDITION",
                                 "ENABLE_RAGE"};
constexpr int kCommandCount = int(sizeof kCommands / sizeof kCommands[0]);

const char* const kWords[] = {"c_left", "c_down", "c_right", "NULL", "nothing", "true", "false", "0", "1", "-1",
                              "30", "0.5", "nan", "inf", "1e39", "-2147483649", "", " ", ","};
constexpr int kWordCount = int(sizeof kWords / sizeof kWords[0]);

// Pieces the configuration texts are made of, with runs of the input's own bytes between them.
const char* const kConfigPieces[] = {
    "COVERS = { cover_speed = ", "0.01", "0/0", "1e39", "-1", "'fast'", " }\n",
    "COVERS = { Micromove = { loop = 'breath', left = 1 } }\n",
    "SOUNDS = { left_1 = 'a', down_2 = 'b', right_3 = 3, left_2 = {} }\n",
    "RAGE_MECHANIC = { rage_per_bar = ", "30", "0", "rage_diff_per_second_std = ", "rage_diff_per_second_rage = ",
    "burning_multipliers = { 1, 2, 0/0 }, ", "slowmotion_speed_level_1 = ", "heal_level_1 = ",
    "damge_multiplayer_level_1 = ", "damge_taken_multiplayer_level_1 = ", "infinity_ammo_start_wrtah_level = ",
    "in_ragemode_rage_multiplayer = ", "SOUNDS = { start = 'x' }, ", "}\n", "GUN = { capacity = ",
    "normal_reload_speed = ", "fast_reload_speed = ", "jammed_reload_speed = ", "active_reload_lasting = ",
    "active_reload_zones = { first = 40, second = 20, third = 0/0 }, ",
    "capacity_multiplier = { jam = 0.5, perfect = 1e30 }, ", "error('no') ", "while true do end ", ", ", "= "};
constexpr int kConfigPieceCount = int(sizeof kConfigPieces / sizeof kConfigPieces[0]);

// Keys, presses and the HUD's answers as the input decides them.
struct Controls : CoverInput, RageInputInterface, WeaponInputInterface, MenuSink {
    bool left = false, down = false, right = false;
    int ragePresser = -1;        // this step's rage press, -1 none
    bool reloadNow = false, reloadBefore = false;
    std::vector<MenuSinkValue> answers;  // of the HUD's calls with results
    bool sawNaN = false;

    bool coverLeftHeld() override { return left; }
    bool coverRightHeld() override { return right; }
    bool coverDownHeld() override { return down; }
    bool ragePressedBy(int& player) override
    {
        if (ragePresser < 0) return false;
        player = ragePresser;
        return true;
    }
    bool weaponActionDown(int, int) override { return reloadNow; }
    bool weaponActionWasDown(int, int) override { return reloadBefore; }
    void cursorPosition(int, float& x, float& y) override { x = y = 0; }
    void setSnapTargets(const AimSnapTargetList*) override {}
    void forgetSnapTarget(uintptr_t) override {}
    bool debugTogglePressed() override { return false; }
    bool fireHeld(int) override { return false; }

    void note(const std::vector<MenuSinkValue>& values)
    {
        for (const MenuSinkValue& v : values)
            if (const float* f = std::get_if<float>(&v); f && std::isnan(*f)) sawNaN = true;
    }
    void sendToComponent(const std::string&, const std::string&, const std::vector<MenuSinkValue>& values) override
    {
        note(values);
    }
    std::vector<MenuSinkValue> callComponentFunction(const std::string&, const std::string&,
                                                     const std::vector<MenuSinkValue>& values, int) override
    {
        note(values);
        return answers;
    }
    bool hasScreen(const std::string&) override { return true; }
    void notifyControllerChange(const std::string&, bool) override {}
};

struct World {
    fuzz_support::ScriptTarget target{"c_left", "c_down", "c_right"};
    Controls controls;
    std::unique_ptr<OnRSystem> runtime;
    CoverManager* covers = nullptr;  // the runtime's
    RageMechanic* rage = nullptr;    // the runtime's
    std::vector<CommandObj*> parsers;
    StdWeaponReloadMechanic_Intr interpreter{nullptr, nullptr};
    std::unique_ptr<StdWeaponFunctionType> reloadType;
    std::unique_ptr<StdWeaponReloadMechanic_Inst> reload;
    lua_State* L = nullptr;

    World()
    {
        const std::filesystem::path folder =
            std::filesystem::temp_directory_path() / ("fuzz_combat_calls_" + std::to_string(::getpid()));
        std::filesystem::create_directories(folder / "data/mechanics/covers");
        std::filesystem::create_directories(folder / "data/mechanics/rage");
        std::filesystem::current_path(folder);
        L = Ozra::getLuaState();
        AvatarMechanic::setMenuSink(&controls);
        gameFrameTime = 1.0f / 30.0f;

        runtime = std::make_unique<OnRSystem>();
        auto madeCovers = std::make_unique<CoverManager>(runtime.get(), &controls, nullptr);
        auto madeRage = std::make_unique<RageMechanic>(2, &controls, nullptr, runtime.get(), nullptr, nullptr);
        covers = madeCovers.get();
        rage = madeRage.get();
        runtime->mechanics.push_back(std::move(madeCovers));
        runtime->mechanics.push_back(std::move(madeRage));
        const size_t before = runtime->parsers.size();
        for (auto& mechanic : runtime->mechanics) mechanic->registerCommands(*runtime);
        for (size_t i = before; i < runtime->parsers.size(); ++i) parsers.push_back(runtime->parsers[i].get());
        loadReload("GUN = { capacity = 30 }");
        covers->onLevelLoaded();
        rage->onLevelLoaded();
        covers->restore(nullptr);
        rage->restore(nullptr);
    }

    // A reload mechanic made from the table text (the default clip of 30 when it makes none).
    void loadReload(const std::string& text)
    {
        reload.reset();
        reloadType.reset();
        lua_State* state = luaL_newstate();
        // The weapon loader runs its files under a limit; so does this one.
        lua_sethook(state, [](lua_State* L, lua_Debug*) { luaL_error(L, "instruction limit"); }, LUA_MASKCOUNT,
                    100000);
        if (luaL_dostring(state, text.c_str()) == LUA_OK) {
            lua_getglobal(state, "GUN");
            if (lua_istable(state, -1)) reloadType = interpreter.parse(state, 0);
        }
        lua_close(state);
        if (!reloadType) {
            auto fallback = std::make_unique<StdWeaponReloadMechanic_Type>();
            fallback->capacity = 30;
            reloadType = std::move(fallback);
        }
        reload = std::make_unique<StdWeaponReloadMechanic_Inst>(
            nullptr, &controls, static_cast<StdWeaponReloadMechanic_Type*>(reloadType.get()), runtime.get());
        reload->reset();
        reload->unhide(0);
    }
};

// A configuration text: pieces and runs of the input's bytes, at most a few hundred bytes.
std::string configText(const uint8_t* data, size_t size, size_t& at)
{
    auto next = [&]() -> uint8_t { return at < size ? data[at++] : 0; };
    std::string text;
    const int count = next() % 24;
    for (int i = 0; i < count; ++i) {
        const uint8_t pick = next();
        if (pick < 0xD0) {
            text += kConfigPieces[pick % kConfigPieceCount];
        } else {
            const size_t length = std::min<size_t>(next() % 16, size - at);
            text.append(reinterpret_cast<const char*>(data + at), length);
            at += length;
        }
    }
    return text;
}

void writeFile(const char* path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

// A HUD or summary answer of any kind.
MenuSinkValue sinkAnswer(uint8_t kind, uint8_t value)
{
    switch (kind % 5) {
    case 0: return int(value % 5);
    case 1: return float(fuzz_numbers::special(value));
    case 2: return float(value) / 32.0f;
    case 3: return bool(value & 1);
    default: return std::string(value & 1 ? "2" : "");
    }
}

MenuValue summaryAnswer(uint8_t kind, uint8_t value)
{
    switch (kind % 5) {
    case 0: return MenuValue::fromFloat(float(fuzz_numbers::special(value)));
    case 1: return MenuValue::fromFloat(float(int(value) - 128) * 1000.0f);
    case 2: return MenuValue::fromInt(int(value));
    case 3: return MenuValue::fromBool(value & 1);
    default: return MenuValue::constructString("1");
    }
}

// The states a step must leave.
void checkInvariants(World& world)
{
    const RageMechanicPlayerData& meter = world.rage->meter();
    if (!(meter.rage >= 0.0f) || !std::isfinite(meter.rage)) std::abort();
    if (meter.maximum > 0.0f && meter.rage > meter.maximum * 1.0001f) std::abort();
    if (world.reload && world.reload->clip < 0) std::abort();
    for (int d = 0; d < 4; ++d) {
        const float weight = world.covers->currentWeight(d);
        if (std::isnan(weight) || weight > 1.0001f) std::abort();
    }
    if (world.controls.sawNaN) std::abort();
}

std::vector<std::vector<uint8_t>> seeds()
{
    const std::vector<std::string> texts = {
        // A cover pushed on the nodes, left held for 60 updates, a checkpoint, a clear.
        std::string("\xd0\x07\xd1\x01\x00\x00\xd3\x3c\xd8\xd2", 10),
        // The rage config written with 30 a bar, two kills' worth of rage, a press, updates.
        std::string("\xc2\x06\x09\x0a\x13\x01\x15\x16\xc5\x00\x02\x02\x06\x00\x02\x02\x06\xd4\x00\xd3\x1e", 21),
        // A reload pressed, the HUD answering 2 (a perfect reload), updates.
        std::string("\xd5\x01\xd6\x00\x02\xd3\x40\xd7\x01\x02\xd3\x40", 12),
        // COVER(c_left, NULL, c_right), CLEAR_COVER(), ENABLE_RAGE(false).
        std::string("\xa0\x03\x00\x01\x03\x01\x02\xa1\x00\xa4\x01\x06", 12),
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
    Controls& controls = world->controls;
    CoverManager& covers = *world->covers;
    RageMechanic& rage = *world->rage;
    lua_settop(L, 0);
    controls.sawNaN = false;
    size_t at = 0;
    auto next = [&]() -> uint8_t { return at < size ? data[at++] : 0; };
    for (int step = 0; at < size && step < 64; ++step) {
        const uint8_t op = next();
        if (op < 0x60) {
            // A script function call; none may raise.
            lua_getglobal(L, kFunctions[op % kFunctionCount]);
            const int argCount = next() % 4;
            for (int i = 0; i < argCount; ++i) fuzz_support::pushAnyArgument(L, data, size, at, kWords, kWordCount);
            if (lua_pcall(L, argCount, LUA_MULTRET, 0) != LUA_OK) std::abort();
        } else if (op < 0xC0) {
            // An LS line of one of the commands, run at once when it parses.
            const int command = op % kCommandCount;
            const std::string line = std::string(kCommands[command]) + "(" +
                                     fuzz_support::argumentText(data, size, at, kWords, kWordCount) + ")";
            if (size_t(command) < world->parsers.size())
                if (std::unique_ptr<CommandObjInstance> instance{world->parsers[size_t(command)]->parse(line)})
                    instance->execute();
        } else {
            switch (op & 31) {
            case 0: {
                // A cover on the object's nodes, each present or absent.
                std::array<CoverPointSpec, 3> points{};
                const uint8_t mask = next();
                const char* names[] = {"c_left", "c_down", "c_right"};
                for (int d = 0; d < 3; ++d)
                    if (mask & (1 << d)) {
                        points[size_t(d)].node = world->target.live->findNode(names[d]);
                        if (mask & 8) points[size_t(d)].pointObject = world->target.live.get();
                    }
                covers.pushCover(points);
                break;
            }
            case 1: {
                const uint8_t keys = next();
                controls.left = keys & 1, controls.down = keys & 2, controls.right = keys & 4;
                break;
            }
            case 2: {
                StateStore store;
                covers.save(store);
                rage.save(store);
                world->reload->save(store);
                store.rewind();
                if (next() & 1)
                    store.setLink(uintptr_t(static_cast<PhysicalObjInstance*>(world->target.live.get())),
                                  uintptr_t(static_cast<PhysicalObjInstance*>(world->target.live.get())));
                covers.restore(&store);
                rage.restore(&store);
                break;
            }
            case 3: {
                // Updates with the keys held.
                const int count = next() % 64;
                for (int i = 0; i < count; ++i) {
                    covers.update();
                    rage.update();
                    world->reload->update({0, 1, 0}, Ozra::float3x4::identity(), true);
                    controls.reloadBefore = controls.reloadNow;
                    controls.ragePresser = -1;
                }
                break;
            }
            case 4: controls.ragePresser = int(next() % 3) - 1; break;
            case 5: controls.reloadNow = next() & 1; break;
            case 6: {
                // The HUD's answers to the reload: any kinds, any count.
                controls.answers.clear();
                const int count = next() % 4;
                for (int i = 0; i < count; ++i) {
                    const uint8_t kind = next();
                    controls.answers.push_back(sinkAnswer(kind, next()));
                }
                break;
            }
            case 7: world->reload->onMessage(int32_t(next() % 20), {}); break;
            case 8: covers.clearCover(); break;
            case 9: covers.restore(nullptr), rage.restore(nullptr); break;
            case 10: covers.setPaused(next() & 1), rage.setPaused(next() & 1); break;
            case 11: rage.addRage(float(fuzz_numbers::special(next()))); break;
            case 12: rage.addRage(float(int(next()) - 64)); break;
            case 13: rage.objectRemoved(world->target.live.get()); break;
            case 14: rage.setEnabled(next() & 1); break;
            case 15: {
                int direction = 0, index = 0;
                covers.currentCover(direction);
                covers.forcedTarget(index);
                covers.takenDirection();
                covers.isPointUnprotected(int(next() % 5) - 1);
                covers.coverDamage(int(next() % 5) - 1, float(next()), (next() & 1) ? world->target.live.get() : nullptr);
                break;
            }
            case 16:
                covers.forceTarget(nullptr, world->target.live->findNode("c_down"), int(next() % 5) - 1);
                break;
            case 17: covers.releaseForcedTarget(); break;
            case 18: writeFile("data/mechanics/covers/covers.lua", configText(data, size, at)); break;
            case 19: writeFile("data/mechanics/covers/sounds.lua", configText(data, size, at)); break;
            case 20: writeFile("data/mechanics/rage/config.lua", configText(data, size, at)); break;
            case 21: covers.onLevelLoaded(), rage.onLevelLoaded(); break;
            case 22: world->loadReload(configText(data, size, at)); break;
            case 23: world->reload->hide(0); break;
            case 24: world->reload->unhide(0); break;
            default: {
                // The summary's answers applied to two players' results.
                std::vector<LevelStats> players(2);
                players[0].score = int32_t(int(next()) * 100000 - 10000000);
                players[1].score = int32_t(next());
                const std::vector<float> kpm = {float(fuzz_numbers::special(next())), float(next())};
                MenuArgs answers;
                const int count = next() % 5;
                for (int i = 0; i < count; ++i) {
                    const uint8_t kind = next();
                    answers.push_back(summaryAnswer(kind, next()));
                }
                applySummaryAnswers(players, kpm, answers);
                break;
            }
            }
        }
        lua_settop(L, 0);
        checkInvariants(*world);
    }
    return 0;
}
