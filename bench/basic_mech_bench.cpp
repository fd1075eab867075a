// The score and health mechanic against plain code doing the same work: "AddPoints" from an
// object script to "SetScore" on the "hud" screen, against a C function of the same Lua state
// that reads the same arguments, adds the points and sends the same call; and the mechanic's
// step with two players, running multiplier timers and 20 popups, against a plain loop doing
// the same arithmetic and sends.
#include <benchmark/benchmark.h>

#include <lua.hpp>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

#include "engine/core/scripting/script_runner.h"
#include "game/mechanics/game_menu.h"
#include "game/mechanics/hud/basic_mech_visualizer.h"
#include "game/mechanics/tharrow_level_module.h"
#include "game/menu/screens/lua_component.h"
#include "game/menu/screens/menu_manager.h"
#include "game/menu/screens/sub_module_2d.h"
#include "game/onr/onr_system.h"
#include "game/player/menu_lua_args.h"
#include "game/scene/level_runtime_links.h"
#include "tools/writers/layer_tree_writer.h"

namespace {

namespace fs = std::filesystem;

constexpr int kCalls = 1000;
constexpr int kPopups = 20;

constexpr const char* kHud = R"(
hud = {}
function hud:SetScore(player, score) self.score = score end
function hud:SetScoreMultiplier(player, m, raised) self.m = m end
function hud:AnimatePoints(amount, text, second, x, y, player) self.points = amount end
function hud:OnCreate()
  _cpp_Connect(self, TMENU, "SetScore", hud.SetScore)
  _cpp_Connect(self, TMENU, "SetScoreMultiplier", hud.SetScoreMultiplier)
  _cpp_Connect(self, TMENU, "AnimatePoints", hud.AnimatePoints)
end
)";

constexpr const char* kConfig =
    "SCORE_MULTIPLIER = { time_of_active_mul = 1000000, decrease_time_step = 0.5, mul_decrease_in_step = 0.1 }\n";

// The object script's hit: kCalls points for player 0 through the named function.
constexpr const char* kScript = R"(
function HitMany(add)
  for i = 1, 1000 do add(0, 100, "KILL", nil, 0.0) end
end
)";

// A menu with the "hud" screen, a bare runtime and the mechanic for two players.
struct ScoreLevel {
    fs::path root = fs::temp_directory_path() / ("ozra_bench_score_" + std::to_string(::getpid()));
    std::unique_ptr<OnRSystem> runtime;
    std::unique_ptr<BasicMechVisualizer> mech;

    ScoreLevel()
    {
        fs::create_directories(root / "data/t_menu/hud");
        fs::create_directories(root / "data/mechanics/basic_mech");
        std::ofstream(root / "data/t_menu/hud.lua") << kHud;
        std::ofstream(root / "data/t_menu/menu.menu") << "MENU_INIT_DATA = { activeScreen = \"hud\" }\n";
        std::ofstream(root / "data/mechanics/basic_mech/config.lua") << kConfig;
        const std::vector<uint8_t> bytes = Ozra::LayerTreeWriter(1280, 720).bytes();
        std::ofstream(root / "data/t_menu/hud/layers_AMMO.txt", std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        const fs::path previous = fs::current_path();
        fs::current_path(root);
        SubModule2d::instance()->load();
        runtime = std::make_unique<OnRSystem>();
        mech = std::make_unique<BasicMechVisualizer>(runtime.get(), 2, nullptr, nullptr, nullptr, nullptr, nullptr);
        mech->onLevelLoaded();
        fs::current_path(previous);
        TharrowLevelModule::instance();
        luaL_dostring(Ozra::getLuaState(), kScript);
    }
    ~ScoreLevel()
    {
        mech.reset();
        runtime.reset();
        SubModule2d::instance(true);
        std::error_code ignored;
        fs::remove_all(root, ignored);
    }
    bool ready(benchmark::State& state) const
    {
        const bool ok = gameMenu() && gameMenu()->getScreen("hud") && gameMenu()->getScreen("hud")->isVisible();
        if (!ok) state.SkipWithError("the bench menu has no visible \"hud\"");
        return ok;
    }
};

// The script's loop with the given global function as add.
void runScript(const char* function)
{
    lua_State* L = Ozra::getLuaState();
    lua_getglobal(L, "HitMany");
    lua_getglobal(L, function);
    if (lua_pcall(L, 1, 0, 0) != LUA_OK) lua_pop(L, 1);
}

void BM_BasicMechAddPoints(benchmark::State& state)
{
    ScoreLevel level;
    if (!level.ready(state)) return;
    for (auto _ : state) runScript("AddPoints");
    if (level.mech->playerScore(0) <= 0) state.SkipWithError("the script gave no points");
    state.SetItemsProcessed(state.iterations() * kCalls);
}
BENCHMARK(BM_BasicMechAddPoints);

// The plain side: the same argument reads, the points added and the same call to the "hud".
int32_t g_plainScore = 0;
int plainAddPoints(lua_State* L)
{
    int32_t player = 0, points = 0;
    std::string text;
    float increase = 0;
    if (lua_gettop(L) != 5 || !intArg(L, 1, player) || !intArg(L, 2, points) || !textArg(L, 3, text) ||
        lua_type(L, 5) != LUA_TNUMBER)
        return 0;
    increase = float(lua_tonumber(L, 5));
    benchmark::DoNotOptimize(increase);
    g_plainScore = int32_t(std::min<int64_t>(int64_t(g_plainScore) + points, INT32_MAX));
    if (MenuManager* menu = gameMenu()) menu->sendToComponent("hud", "SetScore", MenuArgs().addInt(player).addInt(g_plainScore));
    return 0;
}

void BM_BasicMechAddPointsPlain(benchmark::State& state)
{
    ScoreLevel level;
    if (!level.ready(state)) return;
    lua_register(Ozra::getLuaState(), "PlainAddPoints", &plainAddPoints);
    for (auto _ : state) runScript("PlainAddPoints");
    if (g_plainScore <= 0) state.SkipWithError("the script gave no points");
    state.SetItemsProcessed(state.iterations() * kCalls);
}
BENCHMARK(BM_BasicMechAddPointsPlain);

ScorePopup popup(int i)
{
    return {"KILL", "", float(100 * i), 0.1f * float(i), -0.2f, i % 2};
}

// One round: 20 popups queued (ten a player), then ten steps that send them all.
void BM_BasicMechUpdate(benchmark::State& state)
{
    ScoreLevel level;
    if (!level.ready(state)) return;
    gameFrameTime = 1.0f / 30.0f;
    for (int p = 0; p < 2; ++p) level.mech->addPoints(p, 0, 1.0f, std::nullopt, "", "", true);
    for (auto _ : state) {
        for (int i = 0; i < kPopups; ++i)
            level.mech->players()[size_t(i % 2)]->queuePopup(popup(i));
        for (int step = 0; step < kPopups / 4; ++step) level.mech->update();
    }
    if (!(level.mech->players()[0]->activeTimer() > 0.0f)) state.SkipWithError("the multiplier timer is not running");
    state.SetItemsProcessed(state.iterations() * kPopups / 4);
}
BENCHMARK(BM_BasicMechUpdate);

// The same records as plain structs: the active timer runs, the decrease timer is idle, two
// popups a player a step go to the "hud" while it is shown.
struct PlainRecord {
    int32_t index;
    float multiplier = 2.0f, active = 1000000.0f, decrease = -1.0f;
    std::vector<ScorePopup> popups;
};

void BM_BasicMechUpdatePlain(benchmark::State& state)
{
    ScoreLevel level;
    if (!level.ready(state)) return;
    gameFrameTime = 1.0f / 30.0f;
    PlainRecord records[2] = {{0}, {1}};
    for (auto _ : state) {
        for (int i = 0; i < kPopups; ++i) records[i % 2].popups.push_back(popup(i));
        for (int step = 0; step < kPopups / 4; ++step) {
            MenuManager* menu = gameMenu();
            const bool wanted = TharrowLevelModule::instance().hudWanted();
            const auto* hud = menu ? menu->getScreen("hud") : nullptr;
            const bool visible = hud && hud->isVisible();
            for (PlainRecord& r : records) {
                if (wanted) {
                    if (r.active > 0.0f) r.active -= gameFrameTime;
                    if (r.decrease > 0.0f) r.decrease -= gameFrameTime;
                }
                const size_t handled = std::min<size_t>(r.popups.size(), 2);
                if (visible && menu)
                    for (size_t i = 0; i < handled; ++i) {
                        const ScorePopup& p = r.popups[i];
                        menu->sendToComponent("hud", "AnimatePoints",
                                              MenuArgs().addFloat(p.amount).addString(p.text).addString(p.secondText)
                                                  .addFloat(p.x).addFloat(p.y).addInt(p.player));
                    }
                r.popups.erase(r.popups.begin(), r.popups.begin() + std::ptrdiff_t(handled));
            }
        }
    }
    benchmark::DoNotOptimize(records[0].active);
    state.SetItemsProcessed(state.iterations() * kPopups / 4);
}
BENCHMARK(BM_BasicMechUpdatePlain);

}  // namespace
