// The input listener's step against plain code doing the same work: InputListener::update with a
// gesture game, an Asura game, a tapping game and 20 prompts running for two players, against a
// loop making the same "qte_screen" calls with the same arguments; and a registration of 50
// listeners fired by a held key, against a loop of the same 50 "OnInput" sendObjectMessage calls.
#include <benchmark/benchmark.h>

#include <lua.hpp>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

#include "bench/physics_only_scene.h"
#include "engine/core/files/mem_file.h"
#include "engine/core/scripting/script_runner.h"
#include "game/mechanics/game_menu.h"
#include "game/mechanics/qte/input_listener.h"
#include "game/menu/screens/menu_manager.h"
#include "game/menu/screens/sub_module_2d.h"
#include "game/menu/values/menu_value.h"
#include "game/onr/onr_object.h"
#include "game/onr/onr_system.h"
#include "game/player/input_interfaces.h"
#include "game/player/new_input_sub_module.h"
#include "game/scene/level_runtime_links.h"
#include "game/scene/objects/object_messages.h"
#include "tools/writers/layer_tree_writer.h"
#include "tools/writers/xdn_writer.h"

namespace {

namespace fs = std::filesystem;

constexpr int kPrompts = 20;
constexpr int kListeners = 50;
constexpr float kForever = 1e9f;
constexpr int64_t kRestartSteps = 200000;

constexpr const char* kQteFunctions[] = {"ShowQTE",    "SuccessQTE", "FailQTE",       "HideQTE",
                                         "StartAsura", "AsuraPath",  "AsuraPoints",   "AsuraPressed",
                                         "WrongKeyPressed", "AsuraFail", "TappingStart", "TappingUpdate",
                                         "TappingFinish", "ResetControls"};

// Player 0 holds the key given (0: none); both players have pads.
struct HeldKey : CGInput {
    bool directionPressed(int direction, int player) override { return player == 0 && direction == held; }
    bool anyDirectionPressed(int player) override { return player == 0 && held != 0; }
    void controllerName(int player, std::string& name) override { name = player == 0 ? "KM" : "X360_PAD"; }
    void setFaceButtonsReserved(int, bool) override {}
    int held = 0;
};

// A menu whose "qte_screen" keeps the last value each function got, two players, a bare runtime
// and its listener, and kListeners scripted objects of the class "Listener".
struct QteLevel {
    fs::path root = fs::temp_directory_path() / ("ozra_bench_qte_" + std::to_string(::getpid()));
    bench_support::PhysicsOnlyScene scene;
    DummyResourceManager textures;
    std::unique_ptr<ScriptedObj> type;
    HeldKey input;
    std::unique_ptr<OnRSystem> runtime;
    InputListener* listener = nullptr;
    std::vector<OnRObjectInstance*> objects;  // the runtime's
    float savedFrameTime = gameFrameTime;

    QteLevel()
    {
        fs::create_directories(root / "data/t_menu/qte_screen");
        std::string script = "qte_screen = {}\nfunction qte_screen:OnCreate()\n";
        for (const char* f : kQteFunctions)
            script += std::string("  _cpp_Connect(self, TMENU, '") + f + "', function(self, a, b) self.last = b end)\n";
        std::ofstream(root / "data/t_menu/qte_screen.lua") << script << "end\n";
        std::ofstream(root / "data/t_menu/menu.menu") << "MENU_INIT_DATA = { activeScreen = \"qte_screen\" }\n";
        const std::vector<uint8_t> bytes = Ozra::LayerTreeWriter(1280, 720).bytes();
        std::ofstream(root / "data/t_menu/qte_screen/layers_AMMO.txt", std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        const fs::path previous = fs::current_path();
        fs::current_path(root);
        SubModule2d::instance()->load();
        fs::current_path(previous);
        NewInputSubModule::instance()->clearPlayers();
        NewInputSubModule::instance()->assignPlayer(0, 0);
        NewInputSubModule::instance()->assignPlayer(1, 0);
        gameFrameTime = 1.0f / 30.0f;

        lua_State* L = Ozra::getLuaState();
        luaL_dostring(L, R"(
            Listener = {} Listener.__index = Listener
            function Listener:Create(name) return setmetatable({ n = 0 }, Listener) end
            function Listener:OnMessage(sender, p) self.n = self.n + p.Key end
        )");
        lua_settop(L, 0);
        ozra_test::WriterXDN model;
        model.onLayer(std::vector<LoaderProperty>{LoaderProperty("name", "body")});
        std::vector<uint8_t> modelBytes = model.bytes();
        type = std::make_unique<ScriptedObj>(&textures, nullptr);
        Ozra::MemFile file(modelBytes.data(), uint32_t(modelBytes.size()), Ozra::kFileRead, "listener.xdn");
        type->ObjectLoader::load(&file, false);
        type->scriptName = "listener";
        type->animations.resize(1);
        type->animations[0].name = "ALL";
        type->addAiScriptType("listener_l", "l", new OnRAiScripType("data/ai/bench_listener_not_on_disk.lua", "Listener"));

        runtime = std::make_unique<OnRSystem>();
        listener = new InputListener(runtime.get(), &input, nullptr);
        runtime->mechanics.emplace_back(listener);
        runtime->cleaners.push_back(listener);
        listener->onLevelLoaded();
        listener->restore(nullptr);
        const OnRAiParam param{nullptr, runtime.get()};
        for (int i = 0; i < kListeners; ++i) {
            objects.push_back(new OnRObjectInstance(&scene, type.get(), runtime->cleaners, "", "l", &param));
            runtime->objects.push_back(objects.back());
        }
    }
    ~QteLevel()
    {
        runtime.reset();
        SubModule2d::instance(true);
        NewInputSubModule::instance()->clearPlayers();
        gameFrameTime = savedFrameTime;
        std::error_code ignored;
        fs::remove_all(root, ignored);
    }
    bool ready(benchmark::State& state) const
    {
        const bool ok = gameMenu() && gameMenu()->getScreen("qte_screen");
        if (!ok) state.SkipWithError("the bench menu has no \"qte_screen\"");
        return ok;
    }

    // A gesture game of four choices, 16 more prompts, an Asura game and a tapping game that
    // outlast the run; one step sends the first band's "AsuraPath".
    void startGames()
    {
        listener->startGestureGame({{-1, "default"}, {1, "up"}, {2, "down"}, {3, "right"}, {4, "left"}}, kForever);
        for (int i = int(listener->qte().promptCount()); i < kPrompts; ++i)
            listener->qte().showPrompt(1 + i % 4, InputListener::kScreen, kForever, i % 2 == 0);
        listener->startAsura(1, kForever, {kForever / 4, kForever / 2, kForever * 0.75f}, {"a1", "a2", "a3", "a4"},
                             true, 10000, "BONUS_QTE", "ico_qt");
        listener->startTapping(nullptr, 3, 0, 0.1f, 0.05f, 0.5f, 100, "BONUS_TAP", "ico_tap");
        listener->update();
    }
    // The games and prompts go (the gesture game without a word to the screen) and start again.
    void restartGames()
    {
        listener->clearLevelData();
        listener->restore(nullptr);
        while (listener->qte().promptCount() != 0)
            for (int key = 1; key <= 4; ++key) listener->qte().hidePrompt(key);
        startGames();
    }
    bool gamesRunning() const
    {
        return listener->gestureGame() && listener->asuraGame() && listener->tappingGame() &&
               listener->qte().promptCount() == size_t(kPrompts);
    }

    // Every object listens to the key 1; the prompts the registrations showed are hidden.
    void registerAll()
    {
        for (OnRObjectInstance* object : objects) listener->registerInput(object, 1, false);
        while (listener->qte().promptCount() != 0) listener->qte().hidePrompt(1);
        input.held = 1;
    }
    // The count the objects' scripts summed.
    double delivered() const
    {
        lua_State* L = Ozra::getLuaState();
        double total = 0;
        for (OnRObjectInstance* object : objects) {
            lua_getglobal(L, object->ai->name.c_str());
            lua_getfield(L, -1, "n");
            total += lua_tonumber(L, -1);
            lua_pop(L, 2);
        }
        return total;
    }
};

void BM_InputListenerUpdate(benchmark::State& state)
{
    QteLevel level;
    if (!level.ready(state)) return;
    level.startGames();
    if (!level.gamesRunning()) return state.SkipWithError("the games did not start");
    int64_t steps = 0;
    for (auto _ : state) {
        level.listener->update();
        // The gesture game's prompts run out after 10,000 s (300,000 steps): the games start
        // again well before.
        if (++steps % kRestartSteps == 0) {
            state.PauseTiming();
            level.restartGames();
            state.ResumeTiming();
        }
    }
    if (!level.gamesRunning()) state.SkipWithError("a game ended during the run");
}
BENCHMARK(BM_InputListenerUpdate);

// The work of one such step: each prompt's clock, and for an interactive one whether its player
// pressed a direction (the first four, the gesture game's, and every second of the others); each
// player's Asura points, then each player's tapping bar.
void BM_InputListenerUpdatePlain(benchmark::State& state)
{
    QteLevel level;
    if (!level.ready(state)) return;
    level.startGames();
    MenuManager& menu = *gameMenu();
    const std::string screen = InputListener::kScreen;
    struct Prompt {
        float elapsed = 0, limit = kForever;
        bool interactive = false;
    };
    std::vector<Prompt> prompts(kPrompts);
    for (int i = 0; i < kPrompts; ++i) prompts[size_t(i)].interactive = i < 4 || i % 2 == 0;
    CGInput* input = &level.input;
    benchmark::DoNotOptimize(input);
    const float dt = gameFrameTime;
    int answered = 0;
    for (auto _ : state) {
        for (Prompt& prompt : prompts) {
            if (prompt.interactive) {
                if (prompt.limit <= prompt.elapsed) ++answered;
                else if (input->anyDirectionPressed(0)) ++answered;
            }
            prompt.elapsed += dt;
        }
        benchmark::DoNotOptimize(answered);
        for (int p = 0; p < 2; ++p) menu.sendToComponent(screen, "AsuraPoints", MenuArgs().addInt(1).addInt(0));
        for (int p = 0; p < 2; ++p)
            menu.sendToComponent(screen, "TappingUpdate", MenuArgs().addInt(p + 1).addFloat(0.0f));
    }
}
BENCHMARK(BM_InputListenerUpdatePlain);

void BM_InputRegistrationFire(benchmark::State& state)
{
    QteLevel level;
    level.registerAll();
    if (level.listener->registrations().empty() ||
        level.listener->registrations()[0].listeners.size() != size_t(kListeners))
        return state.SkipWithError("the registration has not every listener");
    for (auto _ : state) level.listener->update();
    if (level.delivered() != double(state.iterations()) * kListeners)
        state.SkipWithError("not every listener got every \"OnInput\"");
    state.SetItemsProcessed(state.iterations() * kListeners);
}
BENCHMARK(BM_InputRegistrationFire);

void BM_InputRegistrationFirePlain(benchmark::State& state)
{
    QteLevel level;
    level.registerAll();
    for (auto _ : state) {
        const ScriptParams params = {makeScriptMessageParam("Key", Ozra::ScriptValue::makeInteger(1)).copy()};
        for (OnRObjectInstance* object : level.objects) sendObjectMessage(object, "OnInput", params, -1);
    }
    if (level.delivered() != double(state.iterations()) * kListeners)
        state.SkipWithError("not every listener got every \"OnInput\"");
    state.SetItemsProcessed(state.iterations() * kListeners);
}
BENCHMARK(BM_InputRegistrationFirePlain);

}  // namespace
