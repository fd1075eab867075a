// The level module over a small test level and a test menu whose screens log every call they
// get: the calls of a run in order, the window wait, the pause menu and what its result does,
// the death popup's choices (both popups answered through their screens' functions), the HUD's
// visibility, the run results, a level that does not load, and the menu's difficulty functions.
#include "game/mechanics/tharrow_level_module.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/input/low_entry.h"
#include "engine/core/loop/module.h"
#include "engine/sound/sound_manager.h"
#include "game/mechanics/difficulty_menu_functions.h"
#include "game/mechanics/empty_module.h"
#include "game/mechanics/tharrow_system.h"
#include "game/menu/modules/death_popup_module.h"
#include "game/menu/modules/in_game_menu_module.h"
#include "game/menu/modules/popup_menu_functions.h"
#include "game/menu/screens/menu_lua_vm.h"
#include "game/menu/screens/sub_module_2d.h"
#include "game/player/new_input_sub_module.h"
#include "platform/os/os.h"
#include "platform/platform.h"
#include "platform/win/win.h"
#include "tests/game/mechanics/game_system_fixtures.h"

namespace {

namespace pw = plat::win;

const char* const kLevel = game_system_test::kLevelFolder;

// The screens a level talks to; each logs every call of kCalls it gets as "screen function args",
// and its "Reset" event. (Connection names ignore case, so "SetPlayerNum" also takes
// "setPlayerNum".)
const char* const kScreens[] = {"hud",         "qte_screen",  "misc_screen", "subtitles", "system",
                                "death_popup", "in_game_menu", "summary",     "menu_load"};
const char* const kCalls = R"({"SetPlayerNum", "ShowHud", "RestoreHudAfterHide", "InstantReset",
  "OnLevelFinished", "ShowQTEScreen", "ShowMiscScreen", "ShowSub", "ShowCursor", "SetAdditionalRestarts",
  "SetDeathReason", "Start", "SetCompressor", "SetLimiter"})";

std::string screenScript(const std::string& name)
{
    return name + " = {}\n" + "function " + name + ":OnCreate()\n  for _, f in ipairs(" + kCalls +
           ") do\n    _cpp_Connect(self, TMENU, f, function(self, ...) log('" + name +
           "', f, ...) end)\n  end\nend\n" + "function " + name + ":Reset() log('" + name + "', 'Reset') end\n" +
           "function " + name + ":OnShow(v) log('" + name + "', 'OnShow', v) end\n";
}

// The upper layers of the loop: the object functions, and a pump that hands each step to the test.
struct LoopLayers : script_test::ObjectFunctionLayers {
    std::function<void()> onPump;
    void pumpInput() override
    {
        if (onPump) onPump();
    }
};

class LevelModuleTest : public game_system_test::GameSystemTest {
protected:
    static inline int64_t now = 0;

    void SetUp() override
    {
        GameSystemTest::SetUp();
        // A clock moved by the loop's sleeps, and a headless window that is active.
        now = 0;
        plat::os::setTimeSourceForTests([] { return now; }, [](uint32_t ms) { now += int64_t(ms) * 1000; });
        plat::startPlatform(plat::Backends::Headless);
        pw::null::reset();
        Ozra::resetWindowLayerForTests();
        ASSERT_TRUE(pw::registerClass("render", &Ozra::windowProc));
        window = pw::createWindow("render", "", 0, 0, 0, 1280, 720);
        setWindowActive(true);
        *Ozra::nextStepTime() = 0;
        Ozra::setUpperLayers(&loop);

        // The level for every quality (start-up's is low).
        writeLevel("SETTINGS_LOW = { file_name_3dn = { \"a.3dn\" }, file_name_scnprop = \"day.scnprop\","
                   " file_name_hf3map = \"l.hf3map\", file_name_ls = \"l.ls\" }\n");
        write("data/config.lua", "DATA_SCRIPTTESTER = { weapons = { \"pistol\" } }\n");
        for (const char* name : kScreens) writeScreen(name);
        SubModule2d::instance()->setGameFunctions(popupMenuFunctions());
        startMenu();
        logged();  // the screens' own start

        NewInputSubModule::instance()->clearPlayers();
        NewInputSubModule::instance()->setPauseHooks([this] { module->requestPause(); },
                                                     [this] { module->clearPauseRequest(); });
        module = std::make_unique<TharrowLevelModule>();
        module->setLevelName(kLevel);
        module->assignPlayers(0, -1, 1, 1);
        setPausedByControllerLoss(false);
        setDifficultyLevel(1);
    }
    void TearDown() override
    {
        loop.onPump = nullptr;
        module.reset();
        NewInputSubModule::instance()->setPauseHooks(nullptr, nullptr);
        NewInputSubModule::instance()->setInLevel(false);
        NewInputSubModule::instance()->clearPlayers();
        if (window) pw::destroyWindow(window);
        Ozra::resetWindowLayerForTests();
        plat::os::setTimeSourceForTests(nullptr, nullptr);
        GameSystemTest::TearDown();
    }

    void setWindowActive(bool active)
    {
        Ozra::windowProc(window, pw::WM_ACTIVATE, active ? pw::WA_ACTIVE : pw::WA_INACTIVE, 0);
    }

    // A screen logging the level's calls (see kCalls) with its name, and its "Reset" and "OnShow".
    void writeScreen(const std::string& name)
    {
        write("data/t_menu/" + name + ".lua", screenScript(name));
        Ozra::LayerTreeWriter tree(1280, 720);
        tree.group("T_PANEL").layer("plate", "plate.png", 0, 0, 10, 10).close();
        const std::vector<uint8_t> bytes = tree.bytes();
        writeBytes("data/t_menu/" + name + "/layers_AMMO.txt", ozra_test::Bytes(bytes.begin(), bytes.end()));
    }

    // The pause menu and the death popup answer as their screens' scripts would: with the
    // choice the test set, at their first step.
    void answerPopup()
    {
        Ozra::Module* current = Ozra::currentModule();
        if (current == InGameMenuModule::instance()) callMenuFunction("ChooseOption", menuChoice);
        if (current == DeathPopupModule::instance()) callMenuFunction("ChooseOptionAfterDeath", deathChoice);
    }
    // Calls the game function the screen "hud" holds with one text.
    static void callMenuFunction(const char* function, const std::string& text)
    {
        lua_State* L = MenuLuaVM::instance()->state();
        const int top = lua_gettop(L);
        lua_getglobal(L, "hud__0");
        lua_getfield(L, -1, function);
        lua_pushstring(L, text.c_str());
        EXPECT_EQ(lua_pcall(L, 1, 0, 0), LUA_OK) << function;
        lua_settop(L, top);
    }

    // The screens' log since the last call, less the "OnShow" the level raises every frame.
    std::vector<std::string> logged()
    {
        std::vector<std::string> lines = menuLog();
        lines.erase(std::remove_if(lines.begin(), lines.end(),
                                   [](const std::string& l) { return l.find(" OnShow ") != std::string::npos; }),
                    lines.end());
        return lines;
    }
    static int count(const std::vector<std::string>& lines, const std::string& line)
    {
        return int(std::count(lines.begin(), lines.end(), line));
    }
    // The pause menu's starts: the "Start" its screen got.
    static int menuStarts(const std::vector<std::string>& lines)
    {
        return int(std::count_if(lines.begin(), lines.end(),
                                 [](const std::string& l) { return l.rfind("in_game_menu Start", 0) == 0; }));
    }
    static bool has(const std::vector<std::string>& lines, const std::string& line) { return count(lines, line) > 0; }
    static bool before(const std::vector<std::string>& lines, const std::string& a, const std::string& b)
    {
        auto ia = std::find(lines.begin(), lines.end(), a), ib = std::find(lines.begin(), lines.end(), b);
        return ia != lines.end() && ib != lines.end() && ia < ib;
    }

    // A front-end run: the module loaded and run; act(n) is called at the pump of each step the
    // level module is the running module (n counts them from 1); it ends the run with "exit" after
    // stepLimit such steps unless it ended before. The result of the run; the module is unloaded.
    std::string frontEndRun(int stepLimit, std::function<void(int)> act = nullptr)
    {
        module->loadNow();
        int pumps = 0;
        loop.onPump = [&] {
            if (Ozra::currentModule() != module.get()) {
                if (onOtherPump) onOtherPump();
                answerPopup();
                return;
            }
            ++pumps;
            if (act) act(pumps);
            if (pumps > stepLimit && !module->isFinished()) module->finish("exit");
        };
        const std::string result = module->run(true, false);
        loop.onPump = nullptr;
        module->unloadNow();
        return result;
    }

    LoopLayers loop;
    // What the pause menu and the death popup answer.
    std::string menuChoice = "RESUME";
    std::string deathChoice = "CHECKPOINT";
    // Called by frontEndRun at the pumps of the modules run over the level, before they answer.
    std::function<void()> onOtherPump;
    pw::Window* window = nullptr;
    std::unique_ptr<TharrowLevelModule> module;
};

Ozra::SoundGroup& levelSounds() { return Ozra::soundManager()->group(TharrowSystem::kLevelSoundGroup); }

}  // namespace

// The run's calls in order, then a blur: the window wait runs with the level's sounds paused and
// the focus ends it with the sounds playing again.
TEST_F(LevelModuleTest, LevelLoopCallsTheScreensInOrderAndWaitsForTheWindow)
{
    std::vector<std::string> seen;
    loop.onPump = [&] {
        Ozra::Module* current = Ozra::currentModule();
        if (current == EmptyModule::instance()) {
            seen.push_back(std::string("wait, sounds ") + (levelSounds().paused ? "paused" : "playing"));
            setWindowActive(true);
        } else if (current == module.get()) {
            seen.push_back(std::string("level, sounds ") + (levelSounds().paused ? "paused" : "playing"));
            if (module->stepsRun() == 2 && module->windowWaits() == 0) setWindowActive(false);
            if (module->stepsRun() == 4) module->finish("exit");
        }
    };
    module->runLevelLoop();

    const std::vector<std::string> lines = logged();
    std::vector<std::string> start;
    for (const std::string& line : lines) {
        for (const char* call : {"SetPlayerNum", "setPlayerNum", "ShowHud", "ShowQTEScreen", "ShowMiscScreen", "ShowSub"})
            if (line.find(std::string(" ") + call + " ") != std::string::npos) start.push_back(line);
    }
    start.resize(std::min<size_t>(start.size(), 6));
    // The menu's connection names ignore case: the begin's "setPlayerNum" reaches the handler
    // connected as "SetPlayerNum". The HUD display's restore at the level's start shows the HUD.
    EXPECT_EQ(start, (std::vector<std::string>{"hud SetPlayerNum 1", "hud ShowHud true", "qte_screen ShowQTEScreen true",
                                               "misc_screen ShowMiscScreen true", "subtitles ShowSub true",
                                               "hud ShowHud true"}));
    for (const char* screen : {"hud", "qte_screen", "misc_screen", "subtitles"})
        EXPECT_TRUE(before(lines, std::string(screen) + " Reset", "hud ShowHud true")) << screen;
    EXPECT_TRUE(has(lines, "death_popup SetAdditionalRestarts 0"));
    EXPECT_TRUE(has(lines, "qte_screen ShowQTEScreen false true true"));
    EXPECT_FALSE(has(lines, "system ShowCursor true"));  // "exit" leaves the cursor alone

    EXPECT_EQ(seen, (std::vector<std::string>{"level, sounds playing", "level, sounds playing", "level, sounds playing",
                                              "wait, sounds paused", "level, sounds playing", "level, sounds playing"}));
    EXPECT_EQ(module->windowWaits(), 1);
    EXPECT_EQ(module->stepsRun(), 4);
    EXPECT_EQ(module->lastResult(), "exit");
    EXPECT_FALSE(module->loadFailed());
    EXPECT_EQ(module->system(), nullptr);
    EXPECT_EQ(TharrowSystem::current(), nullptr);
}

// The pause request raised at construction opens the pause menu at the first step of a front-end
// run, for a controller lost; once cleared (the front end's "ControllersSet") it does not.
TEST_F(LevelModuleTest, FrontEndRunOpensThePauseMenuForALostControllerUntilCleared)
{
    std::vector<int> stepsAtMenu;
    bool lossFlag = false, qteFrozen = false;
    T_Menu::ScreenComponent* qte = SubModule2d::instance()->manager().getScreen("qte_screen");
    ASSERT_NE(qte, nullptr);
    onOtherPump = [&] {
        if (Ozra::currentModule() != InGameMenuModule::instance()) return;
        stepsAtMenu.push_back(module->stepsRun());
        lossFlag = pausedByControllerLoss();
        qteFrozen = qte->isFrozen();
        EXPECT_TRUE(levelSounds().paused);
    };
    EXPECT_EQ(frontEndRun(2), "exit");
    EXPECT_TRUE(lossFlag);
    EXPECT_TRUE(qteFrozen);
    EXPECT_FALSE(qte->isFrozen());
    EXPECT_EQ(stepsAtMenu, std::vector<int>{0});  // in the first step, before the level advanced
    EXPECT_FALSE(pausedByControllerLoss());
    EXPECT_FALSE(module->pauseRequested());
    const std::vector<std::string> lines = logged();
    EXPECT_EQ(menuStarts(lines), 1);
    EXPECT_TRUE(has(lines, "in_game_menu Start true"));  // the menu's screen is told of the lost controller
    EXPECT_TRUE(before(lines, "system ShowCursor true", "hud RestoreHudAfterHide"));
    EXPECT_TRUE(has(lines, "qte_screen ShowQTEScreen false false true"));
    EXPECT_TRUE(has(lines, "qte_screen ShowQTEScreen true true"));
    EXPECT_TRUE(has(lines, "system ShowCursor false"));

    module->requestPause();
    module->clearPauseRequest();
    frontEndRun(2);
    EXPECT_EQ(menuStarts(logged()), 0);
}

// Without a front end pausing is never allowed: a request is counted as ignored.
TEST_F(LevelModuleTest, LevelLoopNeverPauses)
{
    loop.onPump = [&] {
        if (Ozra::currentModule() != module.get()) return;
        if (module->stepsRun() == 1) module->requestPause();
        if (module->stepsRun() == 3) module->finish("exit");
    };
    module->runLevelLoop();
    EXPECT_EQ(menuStarts(logged()), 0);
    EXPECT_EQ(module->ignoredPausePresses(), 1);
    EXPECT_EQ(module->stepsRun(), 3);
}

// "reload" unloads the level, sets the sound system up again and plays the level once more.
TEST_F(LevelModuleTest, LevelLoopReloadPlaysAgainWithANewSoundSystem)
{
    Ozra::soundManager()->group(5).volume = 0.5f;  // a mark the new sound system does not have
    int runs = 0;
    std::vector<float> marks;
    loop.onPump = [&] {
        if (Ozra::currentModule() != module.get() || module->stepsRun() == 0) return;
        ++runs;
        marks.push_back(Ozra::soundManager()->group(5).volume);
        module->finish(runs == 1 ? "reload" : "exit");
    };
    module->runLevelLoop();
    EXPECT_EQ(marks, (std::vector<float>{0.5f, 1.0f}));
    EXPECT_EQ(count(logged(), "hud SetPlayerNum 1"), 4);  // each load's and each begin's
    EXPECT_EQ(module->lastResult(), "exit");
}

// A pause asked for while the window is inactive: the wait comes first and the menu opens in
// the same step.
TEST_F(LevelModuleTest, PauseWhileTheWindowIsInactiveWaitsForTheWindowFirst)
{
    module->clearPauseRequest();
    std::vector<std::string> order;
    loop.onPump = nullptr;
    module->loadNow();
    loop.onPump = [&] {
        Ozra::Module* current = Ozra::currentModule();
        if (current == EmptyModule::instance()) {
            order.push_back("wait at " + std::to_string(module->stepsRun()));
            setWindowActive(true);
        } else if (current == InGameMenuModule::instance()) {
            order.push_back("menu at " + std::to_string(module->stepsRun()));
            answerPopup();
        } else if (current == module.get()) {
            if (module->stepsRun() == 1 && order.empty()) {
                setWindowActive(false);
                module->requestPause();
            }
            if (module->stepsRun() == 3) module->finish("exit");
        }
    };
    module->run(true, false);
    loop.onPump = nullptr;
    module->unloadNow();
    EXPECT_EQ(order, (std::vector<std::string>{"wait at 1", "menu at 1"}));
}

// What the pause menu's result does to the run: "MENU" restores nothing and ends in "menu_load"
// after "Start" ("main_menu"); "RESTART" begins the level again; "RESUME" plays on.
TEST_F(LevelModuleTest, PauseMenuResults)
{
    struct Case {
        const char* choice;
        const char* result;
        bool restored;
        int playerNums;  // "SetPlayerNum" of the load and "setPlayerNum" of each begin
    } cases[] = {
        {"MENU", "menu_load", false, 2},
        {"RESTART", "exit", true, 3},
        {"RESUME", "exit", true, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.choice);
        menuChoice = c.choice;
        module->requestPause();
        logged();
        EXPECT_EQ(frontEndRun(3), c.result);
        const std::vector<std::string> lines = logged();
        EXPECT_EQ(has(lines, "hud RestoreHudAfterHide"), c.restored);
        EXPECT_EQ(has(lines, "system ShowCursor false"), c.restored);
        EXPECT_EQ(has(lines, "menu_load Start main_menu"), std::string(c.result) == "menu_load");
        EXPECT_EQ(count(lines, "hud SetPlayerNum 1"), c.playerNums);
    }
}

// The run's result for the front end: "reload" and "exit" unchanged without "ShowCursor" or
// "Start"; a logoff finishes this module only and becomes "menu_load" after "Start" ("splash").
TEST_F(LevelModuleTest, RunResultsAreMappedForTheFrontEnd)
{
    module->clearPauseRequest();
    struct Case {
        std::function<void(TharrowLevelModule&)> end;
        const char* result;
        const char* start;  // the "Start" sent to "menu_load", or null
    } cases[] = {
        {[](TharrowLevelModule& m) { m.finish("reload"); }, "reload", nullptr},
        {[](TharrowLevelModule& m) { m.finish("exit"); }, "exit", nullptr},
        {[](TharrowLevelModule& m) { m.logoff(); }, "menu_load", "menu_load Start splash"},
        {[](TharrowLevelModule& m) { m.finish("main_menu"); }, "menu_load", "menu_load Start main_menu"},
        {[](TharrowLevelModule& m) { m.finish("other"); }, "other", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.result);
        logged();
        EXPECT_EQ(frontEndRun(5, [&](int n) {
                      if (n == 2) c.end(*module);
                  }),
                  c.result);
        const std::vector<std::string> lines = logged();
        const bool mapped = std::string(c.result) != "reload" && std::string(c.result) != "exit";
        EXPECT_EQ(has(lines, "system ShowCursor true"), mapped);
        EXPECT_EQ(c.start != nullptr, std::any_of(lines.begin(), lines.end(), [](const std::string& l) {
                      return l.rfind("menu_load Start", 0) == 0;
                  }));
        if (c.start) {
            EXPECT_TRUE(before(lines, "system ShowCursor true", c.start));
        }
        EXPECT_EQ(module->lastResult(), c.result);
    }
}

// The death popup's choice acts at the next step: "CHECKPOINT" without a checkpoint restarts
// from the level's start, "RESTART" begins the level again, an unknown text is dropped.
TEST_F(LevelModuleTest, DeathPopupChoices)
{
    module->clearPauseRequest();
    struct Case {
        const char* choice;
        int fullResets;  // "InstantReset false" after the popup
        int begins;      // "setPlayerNum" (which reaches "SetPlayerNum") after the popup
        const char* result;
    } cases[] = {
        {"CHECKPOINT", 1, 0, "exit"},
        {"RESTART", 1, 1, "exit"},
        {"MENU", 0, 0, "menu_load"},
        {"MAYBE", 0, 0, "exit"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.choice);
        deathChoice = c.choice;
        const std::string result = frontEndRun(4, [&](int n) {
            if (n != 2) return;
            logged();  // the log from the popup on
            module->showDeathPopup("shot");
        });
        EXPECT_EQ(result, c.result);
        const std::vector<std::string> lines = logged();
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines.front(), "death_popup SetDeathReason shot");
        EXPECT_EQ(count(lines, "hud InstantReset false"), c.fullResets);
        EXPECT_EQ(count(lines, "hud SetPlayerNum 1"), c.begins);
        // The popup hid the play view; any choice but "MENU" shows it again before the level goes on.
        EXPECT_TRUE(before(lines, "death_popup SetDeathReason shot", "death_popup Start"));
        EXPECT_EQ(has(lines, "hud RestoreHudAfterHide"), std::string(c.choice) != "MENU");
        EXPECT_EQ(has(lines, "subtitles ShowSub true"), std::string(c.choice) != "MENU");
    }
    // No reason: no "SetDeathReason".
    deathChoice = "MAYBE";
    frontEndRun(3, [&](int n) {
        if (n == 2) module->showDeathPopup("");
    });
    for (const std::string& line : logged()) EXPECT_EQ(line.find("SetDeathReason"), std::string::npos) << line;
}

// The HUD's visibility without force: a change is sent once, by the next draw; with force at once.
TEST_F(LevelModuleTest, HudVisibilityIsSentOncePerChange)
{
    module->draw();  // shown false, wanted true at construction
    EXPECT_EQ(logged(), (std::vector<std::string>{"hud ShowHud true"}));
    EXPECT_TRUE(module->setHudVisible(false, false));
    EXPECT_TRUE(module->setHudVisible(false, false));
    module->draw();
    module->draw();
    EXPECT_EQ(logged(), (std::vector<std::string>{"hud ShowHud false"}));
    EXPECT_TRUE(module->setHudVisible(true, true));
    EXPECT_EQ(logged(), (std::vector<std::string>{"hud ShowHud true false true"}));
    module->draw();
    EXPECT_TRUE(logged().empty());
}

// A level that does not load: one line naming the folder, the run ends with "exit" at once and
// the unload leaves no game system.
TEST_F(LevelModuleTest, LevelThatDoesNotLoadEndsTheRunWithExit)
{
    module->setLevelName("data/levels/none");
    testing::internal::CaptureStderr();
    module->runLevelLoop();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("data/levels/none/: the level did not load"), std::string::npos) << err;
    EXPECT_TRUE(module->loadFailed());
    EXPECT_EQ(module->lastResult(), "exit");
    EXPECT_EQ(module->stepsRun(), 0);
    EXPECT_EQ(module->system(), nullptr);
    EXPECT_EQ(TharrowSystem::current(), nullptr);
    for (const std::string& line : logged()) EXPECT_EQ(line.find("ShowHud"), std::string::npos) << line;

    // The next load of a good level plays again; its folder may come without a separator.
    module->setLevelName("data/levels/l");
    module->clearPauseRequest();
    EXPECT_EQ(frontEndRun(1), "exit");
    EXPECT_FALSE(module->loadFailed());
}

// The front end's players: a negative slot ends the list; the input sub-module gets the same.
TEST_F(LevelModuleTest, AssignPlayersStopsAtTheFirstNegativeSlot)
{
    struct Case {
        int slot1, slot2;
        std::vector<int> players;
    } cases[] = {{0, 1, {0, 1}}, {0, -1, {0}}, {-1, 1, {}}, {2, 0, {2, 0}}};
    for (const Case& c : cases) {
        module->assignPlayers(c.slot1, c.slot2, 1, 1);
        EXPECT_EQ(module->players(), c.players);
        EXPECT_EQ(NewInputSubModule::instance()->players(), std::vector<int32_t>(c.players.begin(), c.players.end()));
    }
}

// "SetDifficultyLevel" and "GetDifficultyLevel" with and without a game system, with wrong
// calls; the start flag reaches the game system only when there is one.
TEST_F(LevelModuleTest, DifficultyFunctionsAndStartFlag)
{
    lua_State* L = luaL_newstate();
    for (const auto& [name, function] : difficultyMenuFunctions()) {
        lua_pushcfunction(L, function);
        lua_setglobal(L, name.c_str());
    }
    const auto run = [&](const std::string& code) {
        EXPECT_EQ(luaL_dostring(L, ("R = " + code).c_str()), LUA_OK) << lua_tostring(L, -1);
        lua_getglobal(L, "R");
        std::string out = lua_isnil(L, -1) ? "nil" : lua_tostring(L, -1);
        lua_pop(L, 1);
        return out;
    };
    struct Case {
        const char* call;
        int stored;
    } cases[] = {
        {"SetDifficultyLevel({}, 3)", 3},        {"SetDifficultyLevel({}, 2.9)", 2},
        {"SetDifficultyLevel({}, 'x')", 2},      {"SetDifficultyLevel({})", 2},
        {"SetDifficultyLevel()", 2},             {"SetDifficultyLevel({}, 4, 1)", 2},
        {"SetDifficultyLevel({}, -7)", -7},      {"SetDifficultyLevel({}, 1/0)", -7},
        {"SetDifficultyLevel({}, 3e12)", 2147483647},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(run(c.call), "nil") << c.call;
        EXPECT_EQ(difficultyLevel(), c.stored) << c.call;
    }
    // Without a game system the stored level answers; the start flag goes nowhere.
    EXPECT_EQ(run("GetDifficultyLevel()"), "2147483647");
    module->setStartGameFlag(true);

    // A game system takes the stored level, held to 1..4, and answers for it.
    setDifficultyLevel(9);
    module->loadNow();
    ASSERT_NE(TharrowSystem::current(), nullptr);
    EXPECT_EQ(run("GetDifficultyLevel()"), "4");
    EXPECT_EQ(run("SetDifficultyLevel({}, 2)"), "nil");
    EXPECT_EQ(run("GetDifficultyLevel()"), "2");
    run("SetDifficultyLevel()");  // re-applies the stored level
    EXPECT_EQ(TharrowSystem::current()->difficulty, 2);
    module->setStartGameFlag(true);
    EXPECT_TRUE(TharrowSystem::current()->tutorialFlag());
    module->setStartGameFlag(false);
    EXPECT_FALSE(TharrowSystem::current()->tutorialFlag());
    module->unloadNow();
    EXPECT_EQ(run("GetDifficultyLevel()"), "2");
    lua_close(L);
}
