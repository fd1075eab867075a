// The in-game popups over a small menu whose screens log the calls they get: what each popup
// shows when it starts, that it waits for its screen's function and what that function restores,
// the logoffs, the option argument, and popups without their screens or without a menu.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/core/loop/module.h"
#include "engine/core/startup/upper_layers.h"
#include "game/menu/modules/calibration_module.h"
#include "game/menu/modules/death_popup_module.h"
#include "game/menu/modules/front_end_links.h"
#include "game/menu/modules/in_game_menu_module.h"
#include "game/menu/modules/popup_menu_functions.h"
#include "game/menu/modules/tutorial_module.h"
#include "game/menu/screens/sub_module_2d.h"
#include "platform/os/os.h"
#include "tests/game/menu/screens/lua_menu_fixture.h"

namespace {

using Strings = std::vector<std::string>;

// The nine screens of the in-game menu, less "credits" and "controllers_help" (a logoff hides
// those that exist), and the screens the other popups talk to.
const char* const kScreens[] = {"in_game_menu", "audio_options", "confirm_popup", "controllers_options",
                                "display_options", "options", "select_controller", "hud",
                                "system", "subtitles", "death_popup", "t_tutorials",
                                "calibration"};
const char* const kCalls = R"({"Start", "ShowHud", "ShowCursor", "ShowSub", "HideScreen", "RestoreHudAfterHide",
  "InGameStart"})";

// The players' input: each switch is logged with the screens' calls, as "input game" or
// "input menu".
class LoggingInput : public FrontEndInput {
public:
    explicit LoggingInput(std::function<void(const std::string&)> log) : log_(std::move(log)) {}
    void reassignPlayer(int, int, int) override {}
    void pairController(int, int) override {}
    void setSlotChoice(int, int) override {}
    void setCalibrationStarted(int) override {}
    std::string controllerName(int) override { return "NONE"; }
    std::string preferredControllerName(int) override { return "NONE"; }
    void setGameInput(bool on) override { log_(on ? "game" : "menu"); }
    bool isWindowActive() override { return true; }
    void applyControllerSettings(int, int, const std::map<std::string, int>&) override {}

private:
    std::function<void(const std::string&)> log_;
};

// Hands each step's input pump to the test.
struct PumpLayers : Ozra::UpperLayers {
    std::function<void()> onPump;
    void pumpInput() override
    {
        if (onPump) onPump();
    }
};

// A module that runs a popup over itself at its first step.
class Host : public Ozra::Module {
public:
    explicit Host(Ozra::Module* popup) : Module("Host"), popup_(popup) {}
    void load() override {}
    void onStart() override {}
    void update() override
    {
        if (!popup_) return;
        popupResult = popup_->run(true, false);
        popup_ = nullptr;
    }
    void draw() override {}
    std::string popupResult;

private:
    Ozra::Module* popup_;
};

class PopupModules : public menu_test::LuaMenuTest {
protected:
    static inline int64_t now = 0;

    void SetUp() override
    {
        LuaMenuTest::SetUp();
        now = 0;
        plat::os::setTimeSourceForTests([] { return now; }, [](uint32_t ms) { now += int64_t(ms) * 1000; });
        *Ozra::nextStepTime() = 0;
        Ozra::setUpperLayers(&layers);
        setFrontEndLinks(nullptr, &input);
        setPausedByControllerLoss(false);
        put("data/t_menu/menu.menu", "MENU_INIT_DATA = { activeScreen = \"hud\" }\n");
    }
    void TearDown() override
    {
        layers.onPump = nullptr;
        Ozra::setUpperLayers(nullptr);
        setFrontEndLinks(nullptr, nullptr);
        setPausedByControllerLoss(false);
        SubModule2d::instance(true);
        plat::os::setTimeSourceForTests(nullptr, nullptr);
        LuaMenuTest::TearDown();
    }

    // The bridge with the popups' functions over these screens; each logs the calls of kCalls
    // as "screen function args" and its "OnShow".
    void loadMenu(const std::vector<std::string>& screens)
    {
        Ozra::LayerTreeWriter tree(1280, 720);
        tree.group("T_PANEL").layer("plate", "plate.png", 0, 0, 10, 10).close();
        for (const std::string& name : screens) {
            put("data/t_menu/" + name + ".lua",
                name + " = {}\nfunction " + name + ":OnCreate()\n  for _, f in ipairs(" + kCalls +
                    ") do\n    _cpp_Connect(self, TMENU, f, function(self, ...) log('" + name +
                    "', f, ...) end)\n  end\nend\nfunction " + name + ":OnShow(v) log('" + name +
                    "', 'OnShow', v) end\n");
            screenFolder(name, tree);
        }
        SubModule2d* bridge = SubModule2d::instance();
        bridge->setGameFunctions(popupMenuFunctions());
        bridge->load();
        // Every screen shown and enabled, as while the level plays.
        for (const std::string& name : screens) {
            screen(name)->setVisible(true);
            screen(name)->setEnabled(true);
        }
        logged();
    }
    T_Menu::ScreenComponent* screen(const std::string& name)
    {
        return SubModule2d::instance()->manager().getScreen(name);
    }

    // Runs the popup; act(n) is called at the input pump of its step n (from 1); a popup still
    // running after stepLimit steps is finished with "timeout".
    std::string runPopup(Ozra::Module& popup, int stepLimit, const std::function<void(int)>& act)
    {
        int steps = 0;
        layers.onPump = [&] {
            if (Ozra::currentModule() != &popup) return;
            ++steps;
            act(steps);
            if (steps > stepLimit && !popup.isFinished()) popup.finish("timeout");
        };
        const std::string result = popup.run(true, false);
        layers.onPump = nullptr;
        return result;
    }

    PumpLayers layers;
    LoggingInput input{[this](const std::string& mode) { lua("log('input', '" + mode + "')"); }};
};

struct PopupCase {
    const char* name;
    std::function<Ozra::Module&()> popup;
    std::function<void()> prepare;
    const char* call;  // the screen's function call that ends it
    Strings atStart, atEnd;
    const char* result;
};

// Each popup shows its screen as it starts, keeps running until its function is called (here at
// its fourth step), and finishes with what the function gives; "MENU" after a death restores
// nothing, any other choice restores the play view before the popup ends.
TEST_F(PopupModules, EachPopupShowsItsScreenAndWaitsForItsFunction)
{
    loadMenu({std::begin(kScreens), std::end(kScreens)});
    const Strings deathStart = {"hud ShowHud false", "system ShowCursor true", "subtitles ShowSub false", "input menu",
                                "death_popup Start"};
    const Strings restored = {"hud RestoreHudAfterHide", "system ShowCursor false", "subtitles ShowSub true",
                              "input game"};
    const PopupCase cases[] = {
        {"menu", []() -> Ozra::Module& { return *InGameMenuModule::instance(); }, nullptr,
         "in_game_menu__0.ChooseOption('RESTART')", {"in_game_menu Start false"}, {}, "RESTART"},
        {"menu for a lost controller", []() -> Ozra::Module& { return *InGameMenuModule::instance(); },
         [] { setPausedByControllerLoss(true); }, "options__0.ChooseOption('MENU')", {"in_game_menu Start true"}, {},
         "MENU"},
        {"death, checkpoint", []() -> Ozra::Module& { return *DeathPopupModule::instance(); }, nullptr,
         "death_popup__0.ChooseOptionAfterDeath('CHECKPOINT')", deathStart, restored, "CHECKPOINT"},
        {"death, menu", []() -> Ozra::Module& { return *DeathPopupModule::instance(); }, nullptr,
         "death_popup__0.ChooseOptionAfterDeath('MENU')", deathStart, {}, "MENU"},
        {"tutorial", []() -> Ozra::Module& { return *TutorialModule::instance(); }, nullptr,
         "t_tutorials__0.FinishTutorial()", {"t_tutorials OnShow true", "system ShowCursor true", "input menu"},
         {"t_tutorials OnShow false", "system ShowCursor false", "input game"}, ""},
        {"calibration", []() -> Ozra::Module& { return *CalibrationModule::instance(); },
         [] { CalibrationModule::instance()->setJoiningPlayer(2, 5); }, "calibration__0.FinishCalibration()",
         {"hud ShowHud false", "calibration InGameStart 2 5", "input menu"}, {"hud RestoreHudAfterHide", "input game"},
         ""},
    };
    for (const PopupCase& c : cases) {
        SCOPED_TRACE(c.name);
        setPausedByControllerLoss(false);
        if (c.prepare) c.prepare();
        Strings atStart, atEnd;
        const std::string result = runPopup(c.popup(), 10, [&](int step) {
            if (step == 1) atStart = logged();
            if (step < 4) return;
            EXPECT_TRUE(logged().empty());  // waiting changes nothing
            lua(c.call);
            atEnd = logged();
        });
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(atStart, c.atStart);
        EXPECT_EQ(atEnd, c.atEnd);
    }
}

// The tutorial page takes the HUD's place while it runs and gives it back at its end.
TEST_F(PopupModules, TutorialDisablesTheHudWhileItRuns)
{
    loadMenu({"hud", "system", "t_tutorials"});
    screen("t_tutorials")->setVisible(false);
    screen("t_tutorials")->setEnabled(false);
    bool hudEnabled = true, pageVisible = false, pageEnabled = false;
    runPopup(*TutorialModule::instance(), 10, [&](int step) {
        if (step != 2) return;
        hudEnabled = screen("hud")->isEnabled();
        pageVisible = screen("t_tutorials")->isVisible();
        pageEnabled = screen("t_tutorials")->isEnabled();
        lua("hud__0.FinishTutorial()");
    });
    EXPECT_FALSE(hudEnabled);
    EXPECT_TRUE(pageVisible);
    EXPECT_TRUE(pageEnabled);
    EXPECT_TRUE(screen("hud")->isEnabled());
    EXPECT_FALSE(screen("t_tutorials")->isVisible());
    EXPECT_FALSE(screen("t_tutorials")->isEnabled());
}

// A logoff during a popup ends it and goes on to the module it runs over. The in-game menu
// hides and disables the screens of its nine that exist and answers "RESUME"; the death popup
// and the tutorial hide their screen and answer "logoff"; the calibration page only answers.
TEST_F(PopupModules, LogoffEndsThePopupAndPassesOn)
{
    loadMenu({std::begin(kScreens), std::end(kScreens)});
    struct Case {
        std::function<Ozra::Module&()> popup;
        const char* result;
        Strings log;
    } cases[] = {
        {[]() -> Ozra::Module& { return *InGameMenuModule::instance(); }, "RESUME",
         {"in_game_menu OnShow false", "audio_options OnShow false", "confirm_popup OnShow false",
          "controllers_options OnShow false", "display_options OnShow false", "options OnShow false",
          "select_controller OnShow false"}},
        {[]() -> Ozra::Module& { return *DeathPopupModule::instance(); }, "logoff", {"death_popup HideScreen"}},
        {[]() -> Ozra::Module& { return *TutorialModule::instance(); }, "logoff", {"t_tutorials HideScreen"}},
        {[]() -> Ozra::Module& { return *CalibrationModule::instance(); }, "logoff", {}},
    };
    for (const Case& c : cases) {
        Ozra::Module& popup = c.popup();
        SCOPED_TRACE(popup.name());
        Host host(&popup);
        Strings log;
        layers.onPump = [&] {
            if (Ozra::currentModule() != &popup) return;
            logged();
            popup.logoff();
            log = logged();
        };
        EXPECT_EQ(host.run(false, false), "logoff");
        layers.onPump = nullptr;
        EXPECT_EQ(host.popupResult, c.result);
        EXPECT_EQ(log, c.log);
        if (&popup != InGameMenuModule::instance()) continue;
        for (const char* name : {"in_game_menu", "options", "select_controller"}) {
            EXPECT_FALSE(screen(name)->isVisible()) << name;
            EXPECT_FALSE(screen(name)->isEnabled()) << name;
        }
        EXPECT_TRUE(screen("hud")->isVisible());
        EXPECT_TRUE(screen("hud")->isEnabled());
    }
}

// The option is argument 1, taken off the stack: a number reads as its text, anything else as
// the empty text.
TEST_F(PopupModules, OptionArgumentIsReadAndPopped)
{
    loadMenu({"hud"});
    const std::pair<const char*, const char*> cases[] = {
        {"'RESUME'", "RESUME"}, {"7", "7"}, {"", ""}, {"nil", ""}, {"{}", ""}, {"true", ""}};
    const std::pair<const char*, Ozra::Module*> functions[] = {
        {"ChooseOption", InGameMenuModule::instance()}, {"ChooseOptionAfterDeath", DeathPopupModule::instance()}};
    for (const auto& [function, module] : functions) {
        const Ozra::Module& popup = *module;
        for (const auto& [argument, option] : cases) {
            SCOPED_TRACE(std::string(function) + "(" + argument + ")");
            EXPECT_EQ(lua(std::string("return select('#', hud__0.") + function + "(" + argument + "))"), "0");
            EXPECT_EQ(popup.result(), option);
            EXPECT_TRUE(popup.isFinished());
        }
    }
    // Called from C with the option on the stack: nothing is left behind.
    lua_State* state = L();
    const int top = lua_gettop(state);
    lua_pushstring(state, "RESTART");
    popupMenuFunctions().front().second(state);
    EXPECT_EQ(lua_gettop(state), top);
    EXPECT_EQ(InGameMenuModule::instance()->result(), "RESTART");
}

// Without its screens a popup sends nothing and still waits for its function; without a menu
// and without the input's link the functions only finish their popups and the starts do nothing.
TEST_F(PopupModules, MissingScreensLeaveThePopupWaiting)
{
    loadMenu({"hud"});
    const std::pair<Ozra::Module*, const char*> cases[] = {
        {DeathPopupModule::instance(), "hud__0.ChooseOptionAfterDeath('RESTART')"},
        {InGameMenuModule::instance(), "hud__0.ChooseOption('RESTART')"},
        {TutorialModule::instance(), "hud__0.FinishTutorial()"},
        {CalibrationModule::instance(), "hud__0.FinishCalibration()"}};
    for (const auto& [popup, call] : cases) {
        SCOPED_TRACE(popup->name());
        int steps = 0;
        const std::string result = runPopup(*popup, 20, [&](int step) {
            steps = step;
            if (step == 5) lua(call);
        });
        EXPECT_EQ(result, std::string(call).find("RESTART") != std::string::npos ? "RESTART" : "");
        EXPECT_EQ(steps, 5);
    }

    SubModule2d::instance(true);
    setFrontEndLinks(nullptr, nullptr);
    for (const auto& [popup, call] : cases) {
        popup->begin();
        EXPECT_FALSE(popup->isFinished()) << popup->name();
    }
    lua_State* bare = luaL_newstate();
    for (const auto& [name, function] : popupMenuFunctions()) {
        lua_pushstring(bare, "RESUME");
        EXPECT_EQ(function(bare), 0) << name;
        lua_settop(bare, 0);
    }
    lua_close(bare);
    for (const auto& [popup, call] : cases) {
        EXPECT_TRUE(popup->isFinished()) << popup->name();
        EXPECT_EQ(popup->result(), popup == DeathPopupModule::instance() || popup == InGameMenuModule::instance()
                                       ? "RESUME"
                                       : "")
            << popup->name();
    }
}

}  // namespace
