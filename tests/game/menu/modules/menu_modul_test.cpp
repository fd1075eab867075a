#include "game/menu/modules/menu_modul.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "engine/core/files/file.h"
#include "engine/core/loop/extreme_bg_loader.h"
#include "engine/core/scripting/print_tags.h"
#include "engineslowlevel/corelib/common/timer.h"
#include "game/menu/elements/menu_image_cache.h"
#include "game/menu/modules/front_end_links.h"
#include "game/menu/screens/sub_module_2d.h"
#include "tests/game/menu/screens/lua_menu_fixture.h"

namespace {

// A level module: counts its loads, unloads and runs, and finishes each run with the next text
// of its list ("exit" when the list is spent).
class TestLevelModule : public Ozra::Module {
public:
    TestLevelModule() : Ozra::Module("TestLevel") {}
    void load() override { ++loads; }
    void unload() override { ++unloads; }
    void onStart() override { ++runs; }
    void update() override
    {
        std::string text = "exit";
        if (!results.empty()) {
            text = results.front();
            results.erase(results.begin());
        }
        finish(text);
    }
    void draw() override {}

    std::atomic<int> loads{0};
    std::atomic<int> unloads{0};
    int runs = 0;
    std::vector<std::string> results;
};

class TestLevel : public FrontEndLevel {
public:
    Ozra::Module& module() override { return levelModule; }
    void setLevelName(const std::string& name) override { calls.push_back("name " + name); }
    void setWeaponSet(std::vector<std::string> weapons) override
    {
        std::string line = "weapons";
        for (const std::string& w : weapons) line += " " + w;
        calls.push_back(line);
    }
    void assignPlayers(int slot1, int slot2, int layout1, int layout2) override
    {
        calls.push_back("players " + std::to_string(slot1) + " " + std::to_string(slot2) + " " +
                        std::to_string(layout1) + " " + std::to_string(layout2));
    }
    void setStartGameFlag(bool flag) override { calls.push_back(flag ? "start true" : "start false"); }
    void clearPauseRequest() override { calls.push_back("pause cleared"); }

    TestLevelModule levelModule;
    std::vector<std::string> calls;
};

// Only a keyboard and mouse in slot 0.
class TestInput : public FrontEndInput {
public:
    void reassignPlayer(int player, int slot, int layout) override
    {
        calls.push_back("reassign " + std::to_string(player) + " " + std::to_string(slot) + " " +
                        std::to_string(layout));
    }
    void pairController(int slot, int other) override
    {
        calls.push_back("pair " + std::to_string(slot) + " " + std::to_string(other));
    }
    void setSlotChoice(int position, int slot) override
    {
        calls.push_back("choice " + std::to_string(position) + " " + std::to_string(slot));
    }
    void setCalibrationStarted(int value) override { calls.push_back("calibration " + std::to_string(value)); }
    std::string controllerName(int slot) override { return slot == 0 ? "KEYBOARD" : "NONE"; }
    std::string preferredControllerName(int index) override { return index == -1 ? "KEYBOARD" : "?"; }
    void setGameInput(bool on) override { calls.push_back(on ? "game input on" : "game input off"); }
    bool isWindowActive() override { return true; }
    void applyControllerSettings(int player, int slot, const std::map<std::string, int>& settings) override
    {
        std::string line = "settings " + std::to_string(player) + " " + std::to_string(slot);
        for (const auto& [name, value] : settings) line += " " + name + "=" + std::to_string(value);
        calls.push_back(line);
    }

    std::vector<std::string> calls;
};

// Holds the background loader until released.
class BlockingLoad : public Ozra::Loadable {
public:
    void load() override
    {
        started = true;
        while (!released) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    void unload() override {}
    std::atomic<bool> started{false};
    std::atomic<bool> released{false};
};

void waitIdle()
{
    Ozra::ExtremeBgLoader& loader = Ozra::ExtremeBgLoader::instance();
    while (loader.isBusy()) Ozra::sleepMs(1);
}

// A small menu through the bridge with the main menu's functions: "splash", "main", "options",
// "loading_screen", "menu_load" and "summary", whose scripts log what the game tells them.
class MainMenu : public menu_test::LuaMenuTest {
protected:
    void SetUp() override
    {
        LuaMenuTest::SetUp();
        put("data/t_menu/!!!controls/button.lua", menu_test::kButtonScript);
        for (const char* name : {"splash", "main", "options", "loading_screen", "menu_load", "summary"}) {
            const std::string n = name;
            put("data/t_menu/" + n + ".lua", n + " = {}\nfunction " + n + ":OnCreate()\n" +
                                                 "  for _, f in ipairs({'LoadingFinished', 'LevelLoaded', 'Start'}) do\n" +
                                                 "    _cpp_Connect(self, TMENU, f, function(_, a) if a then log('" + n + "', f, a) else log('" +
                                                 n + "', f) end end)\n  end\nend\n");
            screenFolder(n, twoButtons());
        }
        put("data/t_menu/menu.menu", "MENU_INIT_DATA = { activeScreen = \"main\" }\n");
        setFrontEndLinks(&level, &input);
    }
    void TearDown() override
    {
        waitIdle();
        MenuModul::resetInstanceForTests();
        setFrontEndLinks(nullptr, nullptr);
        SubModule2d::instance(true);
        LuaMenuTest::TearDown();
    }
    // The bridge loaded, and a fresh main-menu module over its screens.
    MenuModul& build()
    {
        loadBridge();
        return *MenuModul::instance();
    }
    void loadBridge()
    {
        MenuModul::resetInstanceForTests();
        SubModule2d* bridge = SubModule2d::instance();
        bridge->setGameFunctions(mainMenuFunctions());
        bridge->load();
        logged();
    }
    // Updates until every load was reported.
    void settle(MenuModul& menu)
    {
        for (int i = 0; i < 100 && !menu.pendingLoads().empty(); ++i) {
            waitIdle();
            menu.update();
        }
        ASSERT_TRUE(menu.pendingLoads().empty());
    }
    TestLevel level;
    TestInput input;
};

// Essential screens: what the file lists stays loaded; a missing, failing or malformed file makes
// every screen but "splash" unloadable, and only the failing or malformed one is said.
TEST_F(MainMenu, EssentialScreensFileDecidesWhatMayBeUnloaded)
{
    const std::vector<std::string> all = {"loading_screen", "main", "menu_load", "options", "summary"};
    struct Case {
        const char* text;  // null: no file
        std::vector<std::string> unloadable;
        bool said;
    };
    const Case cases[] = {
        {nullptr, all, false},
        {"ESSENTIAL_SCREENS = { do_not_unload = { 'main', 'summary', 'nowhere' } }",
         {"loading_screen", "menu_load", "options"}, false},
        {"ESSENTIAL_SCREENS = { do_not_unload = { 'main', ", all, true},
        {"ESSENTIAL_SCREENS = { do_not_unload = 'main' }", all, true},
        {"ESSENTIAL_SCREENS = { do_not_unload = { 'main', 7 } }", all, true},
        {"ESSENTIAL_SCREENS = 3", all, true},
        {"while true do end", all, true},
    };
    for (const Case& c : cases) {
        if (c.text) put("data/essential_screens.lua", c.text);
        else std::remove("data/essential_screens.lua");
        loadBridge();
        testing::internal::CaptureStderr();
        MenuModul& menu = *MenuModul::instance();
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(menu.unloadableScreens(), c.unloadable) << (c.text ? c.text : "no file");
        if (c.said) {
            EXPECT_NE(err.find("data/essential_screens.lua"), std::string::npos) << c.text;
            EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
        } else {
            EXPECT_EQ(err.find("essential_screens"), std::string::npos) << err;
        }
        // The load task covers every screen but the splash, the essential ones as well.
        ASSERT_NE(menu.loadTask(), nullptr);
        EXPECT_EQ(menu.loadTask()->screens(), all);
        SubModule2d::instance(true);
    }
}

// The start loads the menu on the loader and tells "splash" once it ran; a label is reported
// only when its batch ran, also when the loader first refused it.
TEST_F(MainMenu, LoadsAreReportedOnlyOnceTheirBatchRan)
{
    MenuModul& menu = build();
    menu.begin();
    EXPECT_EQ(menu.pendingLoads(), std::vector<std::string>{"MENU"});
    settle(menu);
    EXPECT_EQ(logged(), std::vector<std::string>{"splash LoadingFinished"});

    // The loader is busy with someone else's batch: the level's load is refused at first.
    BlockingLoad blocker;
    Ozra::ExtremeBgLoader& loader = Ozra::ExtremeBgLoader::instance();
    loader.clearPending();
    loader.enqueue(&blocker, true);
    ASSERT_TRUE(loader.flush());
    while (!blocker.started) Ozra::sleepMs(1);
    lua("main__0.LoadLevel('levels/first')");
    for (int i = 0; i < 3; ++i) menu.update();
    EXPECT_TRUE(logged().empty());
    blocker.released = true;
    waitIdle();
    // The blocker's batch is over; the level's is handed over now and reported once it ran.
    menu.update();
    waitIdle();
    menu.update();
    EXPECT_EQ(level.levelModule.loads, 1);
    EXPECT_EQ(logged(), std::vector<std::string>{"loading_screen LevelLoaded"});
    loader.clearPending();
}

// Labels of one batch come in the order they were appended; "StartGame" runs the level at the
// next update, "exit" loads nothing.
TEST_F(MainMenu, LevelLoadThenStartGameRunsTheLevel)
{
    MenuModul& menu = build();
    menu.begin();
    lua("main__0.LoadLevel('levels/first', 0, -1, {'gun', 'sword', x = 3, 4})");
    EXPECT_EQ(menu.pendingLoads(), (std::vector<std::string>{"MENU", "LEVEL"}));
    settle(menu);
    EXPECT_EQ(logged(), (std::vector<std::string>{"splash LoadingFinished", "loading_screen LevelLoaded"}));
    EXPECT_EQ(level.levelModule.loads, 1);
    EXPECT_EQ(level.levelModule.runs, 0);
    ASSERT_EQ(level.calls.size(), 3u);
    EXPECT_EQ(level.calls[0], "weapons gun sword");
    EXPECT_EQ(level.calls[1], "players 0 -1 1 1");
    EXPECT_EQ(level.calls[2], "name levels/first");
    level.calls.clear();

    lua("loading_screen__0.StartGame(true)");
    EXPECT_EQ(level.calls, std::vector<std::string>{"start true"});
    menu.update();
    EXPECT_EQ(level.levelModule.runs, 1);
    EXPECT_EQ(level.levelModule.result(), "exit");
    EXPECT_TRUE(menu.pendingLoads().empty());
    EXPECT_FALSE(Ozra::ExtremeBgLoader::instance().isBusy());
    EXPECT_EQ(level.levelModule.unloads, 0);
    EXPECT_TRUE(logged().empty());
}

// "LoadLevel"'s argument lists.
TEST_F(MainMenu, LoadLevelArgumentLists)
{
    build();
    struct Case {
        const char* call;
        std::vector<std::string> calls;
    };
    const Case cases[] = {
        // One argument: no players, the request list kept.
        {"LoadLevel('a')", {"name a"}},
        // Three: player 2 plays layout 1.
        {"LoadLevel('a', 1, 2)", {"players 1 2 1 1", "name a"}},
        {"LoadLevel('a', 1, 2, {}, 3, 4)", {"weapons", "players 1 2 3 4", "name a"}},
        {"LoadLevel('a', 1, 2, 'none', 'x', 4)", {"players 1 2 1 4", "name a"}},
        {"LoadLevel(7)", {}},
        {"LoadLevel()", {}},
    };
    for (const Case& c : cases) {
        level.calls.clear();
        lua(std::string("main__0.") + c.call);
        EXPECT_EQ(level.calls, c.calls) << c.call;
        waitIdle();
    }
}

// A level outside the game folder is refused with one line naming it.
TEST_F(MainMenu, LoadLevelRefusesPathsOutsideTheGame)
{
    MenuModul& menu = build();
    for (const char* name : {"/etc/level", "../level", "levels/../../level", "levels\\..\\..\\x", "c:/level", "\\x"}) {
        testing::internal::CaptureStderr();
        lua(std::string("main__0.LoadLevel([[") + name + "]], 0, 1)");
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_NE(err.find(name), std::string::npos) << name;
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    }
    EXPECT_TRUE(level.calls.empty());
    EXPECT_TRUE(menu.pendingLoads().empty());
    for (const char* name : {"levels/a..b/c", "level..", "levels/demo"}) EXPECT_TRUE(isLevelNameInsideGame(name)) << name;
}

// "StartGame" before any load still runs the level; "reload" loads it again and starts it without
// a "StartGame"; "menu_load" and "summary" unload it and reload the menu screens.
TEST_F(MainMenu, LevelResultsDecideWhatComesNext)
{
    MenuModul& menu = build();
    level.levelModule.results = {"reload", "summary"};
    lua("main__0.StartGame(false)");
    menu.update();
    EXPECT_EQ(level.levelModule.runs, 1);
    EXPECT_EQ(level.levelModule.unloads, 0);  // never loaded: nothing to unload
    EXPECT_EQ(menu.pendingLoads(), std::vector<std::string>{"LEVEL"});
    EXPECT_TRUE(menu.startAfterLoad());
    settle(menu);
    EXPECT_EQ(level.levelModule.loads, 1);
    EXPECT_EQ(logged(), std::vector<std::string>{"loading_screen LevelLoaded"});
    EXPECT_TRUE(menu.startRequested());
    // The level starts by itself and ends with "summary".
    menu.update();
    EXPECT_EQ(level.levelModule.runs, 2);
    settle(menu);
    EXPECT_EQ(level.levelModule.unloads, 1);
    EXPECT_EQ(logged(), std::vector<std::string>{"summary LoadingFinished"});
    EXPECT_EQ(menu.loadTask()->screens(), menu.unloadableScreens());

    // "ReturnToSplash": "menu_load" starts towards the splash, the level goes.
    level.levelModule.loadNow();
    lua("options__0.ReturnToSplash()");
    menu.update();
    settle(menu);
    EXPECT_EQ(logged(), (std::vector<std::string>{"menu_load Start splash", "menu_load LoadingFinished"}));
    EXPECT_EQ(level.levelModule.unloads, 2);
    EXPECT_EQ(level.levelModule.runs, 2);
}

// The input functions, read by position; "ChangeController" short of three arguments does nothing.
TEST_F(MainMenu, ControllerFunctionsReachTheInput)
{
    build();
    struct Case {
        const char* call;
        std::vector<std::string> calls;
    };
    const Case cases[] = {
        {"ChangeController(1, 2)", {}},
        {"ChangeController()", {}},
        {"ChangeController(1, 2, 3)", {"reassign 1 2 3"}},
        {"ChangeController(main__0, 1, 2, 'x')", {"reassign 1 2 1"}},
        {"PairController(2, 3)", {"pair 2 3"}},
        {"ChooseSlot(1, 3)", {"choice 0 3"}},
        {"CalibrationStarted(2)", {"calibration 1"}},
        {"CalibrationStarted(-1e300)", {"calibration -2147483648"}},
        {"ChangeControllerSettings(1, 0, {sens = 5.7, [3] = 1, inv = 'x'})", {"settings 1 0 sens=5"}},
        {"ChangeControllerSettings(1, 0, 5)", {}},
    };
    for (const Case& c : cases) {
        input.calls.clear();
        lua(std::string("main__0.") + c.call);
        EXPECT_EQ(input.calls, c.calls) << c.call;
    }
    // One argument, only a keyboard and mouse: its name; two: the slot's controller.
    EXPECT_EQ(lua("return main__0:GetControllerName()"), "KEYBOARD");
    EXPECT_EQ(lua("return main__0:GetControllerName(3)"), "NONE");
    EXPECT_EQ(lua("return main__0:GetControllerName(0)"), "KEYBOARD");
    lua("main__0.ControllersSet()");
    EXPECT_EQ(level.calls, std::vector<std::string>{"pause cleared"});

    // Without the links nothing is reached and nothing raises.
    setFrontEndLinks(nullptr, nullptr);
    EXPECT_EQ(lua("main__0.ChangeController(1, 2, 3) main__0.StartGame(true) main__0.LoadLevel('a', 1, 2) "
                  "return main__0:GetControllerName()"),
              "");
    EXPECT_FALSE(MenuModul::instance()->startRequested());
    setFrontEndLinks(&level, &input);
}

// The logoff goes back to the splash and leaves the module running; the print tag says each
// report and each level result.
TEST_F(MainMenu, LogoffKeepsRunningAndTheTagSaysReports)
{
    MenuModul& menu = build();
    menu.begin();
    menu.logoff();
    EXPECT_FALSE(menu.isFinished());
    Ozra::enablePrintfTag("front_end");
    testing::internal::CaptureStdout();
    settle(menu);
    lua("main__0.StartGame(true)");
    menu.update();
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("front_end: reported MENU\n"), std::string::npos) << out;
    EXPECT_NE(out.find("front_end: level result exit\n"), std::string::npos) << out;
}

size_t countOf(const std::string& text, const std::string& part)
{
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

// A splash whose script is missing or fails, while it loads, in an entry point or in a handler
// the game calls later, is said once (the failure's own line, or one for the missing file) and
// given up on: the main menu shows in its place once the menu has loaded, with the sign-in the
// splash would have asked for. Later requests for the splash (shown by a script, kept by the way
// back to it) show the main menu, and the splash says nothing more.
TEST_F(MainMenu, ASplashWhoseScriptIsMissingOrFailsGivesWayToTheMainMenu)
{
    struct Case {
        const char* name;
        const char* script;  // null: no file
        const char* said;
    };
    const Case cases[] = {
        {"missing", nullptr, "Script data/t_menu/splash.lua failed: no such file\n"},
        {"syntax error", "splash = {\n", "Script data/t_menu/splash.lua failed: data/t_menu/splash.lua:2: "},
        {"runaway main chunk", "splash = {}\nwhile true do end\n",
         "ran past 10000000 instructions in the script's main chunk\n"},
        {"error in Reset", "splash = {}\nfunction splash:Reset() error('no reset') end\n",
         "Script data/t_menu/splash.lua failed: data/t_menu/splash.lua:2: no reset\n"},
        {"error in OnCreate", "splash = {}\nfunction splash:OnCreate() error('no create') end\n",
         "data/t_menu/splash.lua:2: no create\n"},
        {"error in the handler of the loaded menu",
         "splash = {}\nfunction splash:OnCreate() _cpp_Connect(self, TMENU, 'LoadingFinished', function() "
         "error('late') end) end\nfunction splash:Reset() if TRIPPED then error('again') end end\n",
         "Script data/t_menu/splash.lua failed: data/t_menu/splash.lua:2: late\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.script)
            put("data/t_menu/splash.lua", c.script);
        else
            std::remove("data/t_menu/splash.lua");
        put("data/t_menu/menu.menu", "MENU_INIT_DATA = { activeScreen = \"splash\" }\n");
        testing::internal::CaptureStderr();
        loadBridge();
        SubModule2d* bridge = SubModule2d::instance();
        int logins = 0;
        bridge->setProfileLogin([&logins] { ++logins; });
        MenuModul& menu = *MenuModul::instance();
        MenuManager& manager = bridge->manager();
        T_Menu::ScreenComponent* splash = manager.getScreen("splash");
        T_Menu::ScreenComponent* mainScreen = manager.getScreen("main");
        ASSERT_TRUE(splash && mainScreen);
        menu.begin();
        settle(menu);
        for (int i = 0; i < 3; ++i) {
            bridge->update();
            menu.update();
        }
        EXPECT_TRUE(menu.splashSkipped());
        EXPECT_FALSE(menu.mainMenuFailed());
        EXPECT_FALSE(menu.isFinished());
        EXPECT_FALSE(splash->isVisible());
        EXPECT_FALSE(splash->isEnabled());
        EXPECT_TRUE(mainScreen->isVisible());
        EXPECT_TRUE(mainScreen->isEnabled());
        EXPECT_EQ(logins, 1);

        // Shown again by a script, then on the way back: the main menu each time.
        if (c.script) lua("TRIPPED = true");
        mainScreen->setVisible(false);
        lua("local s = main__0:GetScreen('splash') if s then _cpp_Show(s, true, false) end");
        manager.queueShow(splash, true);
        bridge->update();
        bridge->update();
        EXPECT_FALSE(splash->isVisible());
        EXPECT_TRUE(mainScreen->isVisible());
        menu.logoff();
        bridge->update();
        menu.update();
        EXPECT_FALSE(splash->isVisible());
        EXPECT_TRUE(mainScreen->isVisible());
        EXPECT_EQ(logins, 1);
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(countOf(err, c.said), 1u) << err;
        EXPECT_EQ(countOf(err, "\n"), 1u) << err;
        EXPECT_EQ(countOf(err, "data/t_menu/splash.lua"), c.script ? 2u : 1u) << err;
        waitIdle();
        MenuModul::resetInstanceForTests();
        SubModule2d::instance(true);
    }
}

// Without a main menu's screen, or with its script missing or failing (while it loads, in an
// entry point, or in a handler called later), the module finishes with one line said, and the
// menu path ends with status 1.
TEST_F(MainMenu, AMainMenuThatCannotRunEndsTheModuleWithOneLine)
{
    struct Case {
        const char* name;
        const char* script;  // null: no file; "-": no screen folder either
        const char* said;
        bool later;          // fails in a handler the game calls after the start
    };
    const Case cases[] = {
        {"missing", nullptr, "Script data/t_menu/main.lua failed: no such file\n", false},
        {"no screen", "-", "data/t_menu/main: no such screen: the main menu cannot run\n", false},
        {"syntax error", "main = {\n", "Script data/t_menu/main.lua failed: data/t_menu/main.lua:2: ", false},
        {"error in Reset", "main = {}\nfunction main:Reset() error('no reset') end\n",
         "Script data/t_menu/main.lua failed: data/t_menu/main.lua:2: no reset\n", false},
        {"error in a later handler",
         "main = {}\nfunction main:OnCreate() _cpp_Connect(self, TMENU, 'Start', function() error('late') end) end\n",
         "Script data/t_menu/main.lua failed: data/t_menu/main.lua:2: late\n", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.script && std::string(c.script) != "-") put("data/t_menu/main.lua", c.script);
        else std::remove("data/t_menu/main.lua");
        if (c.script && std::string(c.script) == "-") std::filesystem::remove_all("data/t_menu/main");
        testing::internal::CaptureStderr();
        loadBridge();
        MenuModul& menu = *MenuModul::instance();
        menu.begin();
        EXPECT_EQ(menu.isFinished(), !c.later);
        if (c.later) {
            SubModule2d::instance()->manager().sendToComponent("main", "Start", {});
            menu.update();
        }
        EXPECT_TRUE(menu.isFinished());
        EXPECT_TRUE(menu.mainMenuFailed());
        EXPECT_EQ(menu.result(), "");
        if (!c.later) {
            EXPECT_TRUE(menu.pendingLoads().empty());
        }
        menu.update();
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(countOf(err, c.said), 1u) << err;
        EXPECT_EQ(countOf(err, "\n"), 1u) << err;
        waitIdle();
        MenuModul::resetInstanceForTests();
        SubModule2d::instance(true);
        screenFolder("main", twoButtons());
    }
}

// The menu's image load and a level load run on the background loader while this thread steps
// the menu and opens files (a run for the thread checker).
TEST_F(MainMenu, BackgroundLoadsRunBesideTheMenuSteps)
{
    MenuModul& menu = build();
    put("levels/demo.txt", "level");
    menu.begin();
    lua("main__0.LoadLevel('levels/demo', 0, -1)");
    SubModule2d* bridge = SubModule2d::instance();
    for (int i = 0; i < 200 && !menu.pendingLoads().empty(); ++i) {
        bridge->update();
        menu.update();
        std::unique_ptr<Ozra::IFile> file(Ozra::globalFileSystem().open("levels/demo.txt", Ozra::kFileRead));
        EXPECT_NE(file, nullptr);
        Ozra::sleepMs(1);
    }
    settle(menu);
    EXPECT_EQ(level.levelModule.loads, 1);
    EXPECT_EQ(logged(), (std::vector<std::string>{"splash LoadingFinished", "loading_screen LevelLoaded"}));
}

}  // namespace
