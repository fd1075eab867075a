// Runs sequences decoded from the input against the script extras of one level: the timed damage
// objective, the tutorial offers, the warnings, marks and overhead labels and the sneak breakers,
// over the least runtime with one scripted object carrying the nodes "bulb", "head" and "gun", and
// the hall of fame's menu functions on the leaderboards. Its operations: lines of DEMOLITION,
// DEMOLITION_PAUSE and SHOW_TUTORIAL with any arguments; calls of the eight script functions with
// any arguments (nil, booleans, numbers with NaN and infinities, strings, tables with and without
// "cObject", the live object's table and a dead one's); calls of the nine menu functions with any
// arguments and polls of the leaderboards; updates and draws with the nodes moved; checkpoint
// saves and restores, level starts and the object's removal; data/achievements.lua written from
// the input's text and read. Nothing may raise a Lua error past a call, crash or leak, and neither
// the HUD nor the texts on the screen ever get a NaN.
#include <cmath>
#include <cstdint>
#include <cstdio>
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
#include "game/mechanics/combat/demolition.h"
#include "game/mechanics/combat/sneak_breaker.h"
#include "game/mechanics/hud/warnings_mech.h"
#include "game/mechanics/media/tutorial_mechanic.h"
#include "game/onr/onr_system.h"
#include "game/onr/timeline/command_obj.h"
#include "game/player/achievement_util.h"
#include "game/player/leaderboard_util.h"
#include "game/player/menu_sink.h"
#include "game/player/players_data.h"
#include "game/scene/level_runtime_links.h"

namespace {

const char* const kFunctions[] = {"IncreaseDamageCounter", "PauseDemolition", "SetWarning", "RemovetWarning",
                                  "LeaveMark",             "AddOverheadLabel", "AddSneakBreaker", "RemoveSneakBreaker"};
constexpr int kFunctionCount = int(sizeof kFunctions / sizeof kFunctions[0]);

const char* const kCommands[] = {"DEMOLITION", "DEMOLITION_PAUSE", "SHOW_TUTORIAL"};
constexpr int kCommandCount = int(sizeof kCommands / sizeof kCommands[0]);

const char* const kWords[] = {"cover", "bulb", "head", "gun", "NULL", "true", "false", "0", "1", "-1", "20",
                              "100", "0.5", "nan", "inf", "-inf", "1e39", "-2147483649", "TUT_HINT", "", " "};
constexpr int kWordCount = int(sizeof kWords / sizeof kWords[0]);

const char* const kThresholdPieces[] = {"ACHIEVEMENTS = { thresholds = { ", "1, ", "0/0, ", "1e30, ", "-1e30, ",
                                        "70000, ", "'x', ", "{}, ", "} }\n", "thresholds = 5 ", "error('no') ",
                                        "while true do end ", "ACHIEVEMENTS = nil "};
constexpr int kThresholdPieceCount = int(sizeof kThresholdPieces / sizeof kThresholdPieces[0]);

// Every HUD call and answer is looked at for NaNs; the menu answers nothing.
struct Hud : MenuSink {
    bool sawNaN = false;
    void note(const std::string& path, const std::string& function, const std::vector<MenuSinkValue>& values)
    {
        for (const MenuSinkValue& v : values)
            if (const float* f = std::get_if<float>(&v); f && std::isnan(*f)) {
                std::fprintf(stderr, "%s:%s got a NaN\n", path.c_str(), function.c_str());
                sawNaN = true;
            }
    }
    void sendToComponent(const std::string& path, const std::string& function,
                         const std::vector<MenuSinkValue>& values) override
    {
        note(path, function, values);
    }
    std::vector<MenuSinkValue> callComponentFunction(const std::string& path, const std::string& function,
                                                     const std::vector<MenuSinkValue>& values, int) override
    {
        note(path, function, values);
        return {};
    }
    bool hasScreen(const std::string&) override { return true; }
    void notifyControllerChange(const std::string&, bool) override {}
};

// Texts and labels land nowhere; their places and opacities must be numbers.
struct Warnings : WarningsMech {
    explicit Warnings(OnRSystem* system) : WarningsMech(system) {}
    bool sawNaN = false;
    int labels = 0;
    void drawText(const std::string&, float x, float y, float alpha) override
    {
        if (std::isnan(x) || std::isnan(y) || !(alpha >= 0.0f && alpha <= 1.0001f)) {
            std::fprintf(stderr, "a text at (%g, %g) with opacity %g\n", x, y, alpha);
            sawNaN = true;
        }
    }
    int addLabel(const std::string&, float time, float x, float y) override
    {
        if (std::isnan(time) || std::isnan(x) || std::isnan(y)) sawNaN = true;
        return labels++ % 1000;
    }
    void endDraw() override {}
};

struct World {
    fuzz_support::ScriptTarget target{"bulb", "head", "gun"};
    Hud hud;
    LeaderboardCallbacks callbacks;
    std::unique_ptr<OnRSystem> runtime;
    Demolition* demolition = nullptr;  // the runtime's
    TutorialMechanic* tutorials = nullptr;
    Warnings* warnings = nullptr;
    SneakBreaker* sneak = nullptr;
    std::vector<CommandObj*> parsers;
    lua_State* L = nullptr;

    World()
    {
        const std::filesystem::path folder =
            std::filesystem::temp_directory_path() / ("fuzz_extras_calls_" + std::to_string(::getpid()));
        std::filesystem::create_directories(folder / "data");
        std::filesystem::current_path(folder);
        L = Ozra::getLuaState();
        gameFrameTime = 1.0f / 30.0f;
        setLeaderboardLogMuted(true);
        callbacks.setMenuSink(&hud);
        leaderboardUtil().setCallbacks(&callbacks);
        for (const auto& [name, function] : leaderboardMenuFunctions()) lua_register(L, name.c_str(), function);
        // The tutorial page itself runs a menu module: the profile keeps it shut, the offers and
        // hints still run.
        PlayersData::instance().settings["TUTORIALS"] = 0;

        runtime = std::make_unique<OnRSystem>();
        runtime->setTutorialFlag(true);
        auto madeDemolition = std::make_unique<Demolition>(runtime.get(), 1);
        auto madeTutorials = std::make_unique<TutorialMechanic>(runtime.get(), nullptr);
        auto madeWarnings = std::make_unique<Warnings>(runtime.get());
        auto madeSneak = std::make_unique<SneakBreaker>(runtime.get());
        madeDemolition->setMenuSink(&hud);
        madeTutorials->setMenuSink(&hud);
        demolition = madeDemolition.get();
        tutorials = madeTutorials.get();
        warnings = madeWarnings.get();
        sneak = madeSneak.get();
        runtime->mechanics.push_back(std::move(madeDemolition));
        runtime->mechanics.push_back(std::move(madeTutorials));
        runtime->mechanics.push_back(std::move(madeWarnings));
        runtime->mechanics.push_back(std::move(madeSneak));
        const size_t before = runtime->parsers.size();
        for (auto& mechanic : runtime->mechanics) mechanic->registerCommands(*runtime);
        for (size_t i = before; i < runtime->parsers.size(); ++i) parsers.push_back(runtime->parsers[i].get());
        for (auto& mechanic : runtime->mechanics) {
            mechanic->onLevelLoaded();
            mechanic->restore(nullptr);
        }
    }
};

std::string thresholdsText(const uint8_t* data, size_t size, size_t& at)
{
    auto next = [&]() -> uint8_t { return at < size ? data[at++] : 0; };
    std::string text;
    const int count = next() % 16;
    for (int i = 0; i < count; ++i) {
        const uint8_t pick = next();
        if (pick < 0xD0) {
            text += kThresholdPieces[pick % kThresholdPieceCount];
        } else {
            const size_t length = std::min<size_t>(next() % 12, size - at);
            text.append(reinterpret_cast<const char*>(data + at), length);
            at += length;
        }
    }
    return text;
}

void checkInvariants(World& world)
{
    if (world.hud.sawNaN || world.warnings->sawNaN) std::abort();
    const DemolitionCounter& counter = world.demolition->counter();
    if (std::isnan(counter.damage) || std::isnan(counter.timeLeft) || counter.pauseCount < 0) std::abort();
}

std::vector<std::vector<uint8_t>> seeds()
{
    const std::vector<std::string> texts = {
        // DEMOLITION(100, 20, 1, true), damage calls with the live object, updates.
        std::string("\x80\x04\x00\x0b\x00\x0a\x00\x08\x00\x05\x00\x05\x02\x09\x03\xc4\x40", 17),
        // SHOW_TUTORIAL(cover), updates past the hint.
        std::string("\x82\x01\x00\x00\xc4\x3f\xc4\x3f\xc4\x3f\xc4\x3f\xc4\x3f", 14),
        // AddSneakBreaker(LIVE, "bulb", 20), a mark on the head, draws and a checkpoint.
        std::string("\x06\x03\x06\x04\x01\x09\x0c\x04\x03\x06\x04\x02\x04\x14\xc4\x10\xc5\xc6\x01", 19),
        // StartHighscoreQuery(), polls, GetQueryResults(0, false), GetPlayerPosition(0).
        std::string("\x60\x00\xc9\x10\x61\x02\x09\x00\x01\x00\x63\x01\x09\x00", 14),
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
    OnRSystem& runtime = *world->runtime;
    lua_settop(L, 0);
    world->hud.sawNaN = world->warnings->sawNaN = false;
    TutorialMechanic::forgetShownTutorialsForTests();
    size_t at = 0;
    auto next = [&]() -> uint8_t { return at < size ? data[at++] : 0; };
    const auto& menuFunctions = leaderboardMenuFunctions();
    for (int step = 0; at < size && step < 64; ++step) {
        const uint8_t op = next();
        if (op < 0x60) {
            // A script function call; none may raise.
            lua_getglobal(L, kFunctions[op % kFunctionCount]);
            const int argCount = next() % 7;
            for (int i = 0; i < argCount; ++i) fuzz_support::pushAnyArgument(L, data, size, at, kWords, kWordCount);
            if (lua_pcall(L, argCount, 0, 0) != LUA_OK) std::abort();
        } else if (op < 0x80) {
            // A hall-of-fame menu function; none may raise either.
            lua_getglobal(L, menuFunctions[op % menuFunctions.size()].first.c_str());
            const int argCount = next() % 4;
            for (int i = 0; i < argCount; ++i) fuzz_support::pushAnyArgument(L, data, size, at, kWords, kWordCount);
            if (lua_pcall(L, argCount, 0, 0) != LUA_OK) std::abort();
        } else if (op < 0xC0) {
            // An LS line of one of the commands, run at once when it parses.
            const int command = op % kCommandCount;
            const std::string line = std::string(kCommands[command]) + "(" +
                                     fuzz_support::argumentText(data, size, at, kWords, kWordCount) + ")";
            if (size_t(command) < world->parsers.size())
                if (std::unique_ptr<CommandObjInstance> instance{world->parsers[size_t(command)]->parse(line)})
                    instance->execute();
        } else {
            switch (op & 15) {
            case 4: {
                // Updates, then a draw.
                const int count = next() % 64;
                for (int i = 0; i < count; ++i)
                    for (auto& mechanic : runtime.mechanics) mechanic->update();
                for (auto& mechanic : runtime.mechanics) mechanic->draw();
                break;
            }
            case 5: {
                // A checkpoint round trip, with or without the object's link.
                StateStore store;
                for (auto& mechanic : runtime.mechanics) mechanic->save(store);
                store.rewind();
                if (next() & 1)
                    store.setLink(uintptr_t(static_cast<PhysicalObjInstance*>(world->target.live.get())),
                                  uintptr_t(static_cast<PhysicalObjInstance*>(world->target.live.get())));
                for (auto& mechanic : runtime.mechanics) mechanic->restore(&store);
                break;
            }
            case 6:
                // A level start.
                for (auto& mechanic : runtime.mechanics) mechanic->restore(nullptr);
                break;
            case 7:
                world->warnings->objectRemoved(world->target.live.get());
                world->sneak->objectRemoved(world->target.live.get());
                break;
            case 8: {
                // One of the nodes moved near the camera, far from it or to no place at all.
                Ozra::float3x4 place = Ozra::float3x4::identity();
                place(2, 3) = -float(next() % 24);
                place(0, 3) = float(fuzz_numbers::special(next()));
                const char* names[] = {"bulb", "head", "gun"};
                world->target.live->findNode(names[next() % 3]).node->nodeMatrix = place;
                break;
            }
            case 9: leaderboardUtil().poll(); break;
            case 10: runtime.setTutorialFlag(next() & 1); break;
            case 11: {
                std::ofstream("data/achievements.lua", std::ios::binary) << thresholdsText(data, size, at);
                AchievementThresholds thresholds;
                loadAchievementThresholds(thresholds, "data/achievements.lua");
                break;
            }
            case 12: world->demolition->addDamage(float(fuzz_numbers::special(next()))); break;
            case 13: world->demolition->pause(next() & 1, next() & 1); break;
            default: gameFrameTime = (next() & 1) ? 1.0f / 30.0f : float(next()) / 256.0f; break;
            }
        }
        checkInvariants(*world);
    }
    for (auto& mechanic : runtime.mechanics) mechanic->restore(nullptr);
    leaderboardUtil().poll();
    gameFrameTime = 1.0f / 30.0f;
    lua_settop(L, 0);
    return 0;
}
