#include "game/menu/screens/menu_manager.h"

#include <thread>

#include "game/menu/elements/menu_animation.h"
#include "game/menu/text/subtitle_player.h"
#include "tests/game/menu/screens/lua_menu_fixture.h"
#include "tools/writers/model3dn_samples.h"

namespace {

using menu_test::LuaMenuTest;
using T_Menu::InputAction;

std::vector<std::string> lines(std::initializer_list<const char*> l) { return {l.begin(), l.end()}; }

// Screens a and b, b kept and active; a nested button inside play, made by its script.
class MenuScreens : public LuaMenuTest {
protected:
    void SetUp() override
    {
        LuaMenuTest::SetUp();
        put("data/t_menu/!!!controls/button.lua", menu_test::kButtonScript);
        for (const char* name : {"a", "b", "hud", "misc_screen"}) {
            const std::string n = name;
            put("data/t_menu/" + n + ".lua", n + " = {}\nfunction " + n + ":BackToSplash() return ALLOW end\n" +
                                                 "function " + n + ":OnCreate() log('screen " + n +
                                                 "'); _cpp_Connect(self, TMENU, 'BackToSplash', " + n +
                                                 ".BackToSplash) end\n");
            Ozra::LayerTreeWriter tree = twoButtons();
            tree.group("T_BUTTON template").group("T_BUTTON inner").layer("i", "i.png", 0, 0, 10, 10).close().close();
            screenFolder(name, tree);
        }
        put("data/t_menu/empty/readme.txt", "no export here");
        put("data/t_menu/allow.lua", "ALLOW = true\n");
        put("data/essential_screens.lua", "ESSENTIAL_SCREENS = { do_not_unload = { \"b\" } }\n");
        testing::internal::CaptureStdout();
        start("b");
        printed = testing::internal::GetCapturedStdout();
        lua("P = _cpp_GetSubComponent(b__0, 'T_BUTTON play'); Q = _cpp_GetSubComponent(b__0, 'T_BUTTON quit')");
    }
    std::string printed;
};

TEST_F(MenuScreens, FoldersBecomeScreensKeptOnesFirst)
{
    const std::vector<std::string> created = logged();
    ASSERT_FALSE(created.empty());
    EXPECT_EQ(created.front(), "screen b");
    std::vector<std::string> names;
    menu->screenNames(names);
    EXPECT_EQ(names, (std::vector<std::string>{"a", "b", "hud", "misc_screen"}));
    EXPECT_NE(printed.find("data/t_menu/empty: no layer tree, screen skipped"), std::string::npos) << printed;
    EXPECT_TRUE(menu->getScreen("b")->isVisible() && menu->getScreen("b")->isEnabled());
    EXPECT_FALSE(menu->getScreen("a")->isVisible() || menu->getScreen("a")->isEnabled());

    lua("_cpp_CreateChildComponent(P, _cpp_GetChildByName(_cpp_GetParent(P.node), 'T_BUTTON template'), 'button')");
    lua("local t = _cpp_GetSubComponent(P, 'T_BUTTON template'); "
        "_cpp_CreateChildComponent(t, _cpp_GetChildByNum(t.node, 1), 'button')");
    T_Menu::Component* inner = menu->findComponent("b/T_BUTTON play/T_BUTTON template/T_BUTTON inner");
    ASSERT_NE(inner, nullptr);
    const struct {
        const char* path;
        T_Menu::Component* found;
    } cases[] = {
        {"b/", menu->getScreen("b")},
        {"/b", menu->getScreen("b")},
        {"b/T_BUTTON play", menu->getScreen("b")->findChild("T_BUTTON play")},
        {"/b/T_BUTTON play", menu->getScreen("b")->findChild("T_BUTTON play")},
        {"b\\T_BUTTON play", menu->getScreen("b")->findChild("T_BUTTON play")},
        {"b/T_BUTTON play/T_BUTTON template/T_BUTTON inner", inner},
        {"b/t_button play", nullptr},
        {"c/T_BUTTON play", nullptr},
        {"", nullptr},
    };
    for (const auto& c : cases) EXPECT_EQ(menu->findComponent(c.path), c.found) << c.path;

    MenuArgs results;
    results.addInt(42);
    EXPECT_FALSE(menu->callComponentFunction("nowhere/x", "BackToSplash", {}, 1, results));
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].readInt(), 42);
}

TEST_F(MenuScreens, DeletionsAndShowsWaitForTheNextUpdateAndHappenOnce)
{
    T_Menu::Component* play = menu->findComponent("b/T_BUTTON play");
    // Queued twice, and a child queued after its parent: each goes once.
    lua("_cpp_CreateChildComponent(P, _cpp_GetChildByName(_cpp_GetParent(P.node), 'T_BUTTON template'), 'button')");
    lua("kept = _cpp_GetSubComponent(P, 'T_BUTTON template')");
    lua("_cpp_DeleteChildComponent(a__0, P); _cpp_DeleteChildComponent(b__0, P); "
        "_cpp_DeleteChildComponent(b__0, P); _cpp_DeleteChildComponent(P, kept)");
    lua("_cpp_Show(kept, false); _cpp_Show(P, false)");
    EXPECT_EQ(menu->findComponent("b/T_BUTTON play"), play);  // still there until the update
    step();
    EXPECT_EQ(menu->findComponent("b/T_BUTTON play"), nullptr);
    EXPECT_EQ(lua("return tostring(kept.__CPOINTER)"), "nil");
    step();

    // Shows: deferred, both flags; at once with three arguments, the last false.
    lua("_cpp_Show(Q, false)");
    EXPECT_TRUE(menu->findComponent("b/T_BUTTON quit")->isVisible());
    step();
    EXPECT_FALSE(menu->findComponent("b/T_BUTTON quit")->isVisible());
    EXPECT_FALSE(menu->findComponent("b/T_BUTTON quit")->isEnabled());
    lua("_cpp_Show(Q, true, false)");
    EXPECT_TRUE(menu->findComponent("b/T_BUTTON quit")->isVisible());
    EXPECT_FALSE(menu->findComponent("b/T_BUTTON quit")->isEnabled());

    // Clones: two independent ones; a show queued for one released before the update.
    // A path looked up before a clone takes its name, and after, finds what is there now.
    EXPECT_EQ(menu->findComponent("hud/T_BUTTON bar1"), nullptr);
    MenuElementHandle* one = menu->cloneComponent("hud/T_BUTTON bar1", "a/T_BUTTON play");
    ASSERT_TRUE(one);
    EXPECT_EQ(menu->findComponent("hud/T_BUTTON bar1"), one->element());
    MenuElementHandle* two = menu->cloneComponent("hud/T_BUTTON bar2", "a/T_BUTTON play");
    ASSERT_TRUE(one && two);
    EXPECT_EQ(menu->cloneComponent("hud/T_BUTTON bar1", "a/T_BUTTON play"), nullptr);
    EXPECT_EQ(menu->cloneComponent("hud/x", "a/T_BUTTON none"), nullptr);
    EXPECT_NE(one->element(), two->element());
    menu->queueShow(static_cast<T_Menu::Component*>(one->element()), false);
    one->release();
    step();
    EXPECT_EQ(menu->findComponent("hud/T_BUTTON bar1"), nullptr);
    EXPECT_EQ(menu->findComponent("hud/T_BUTTON bar2"), two->element());
    two->release();
    step();
    MenuElementHandle* again = menu->cloneComponent("hud/T_BUTTON bar1", "a/T_BUTTON play");
    ASSERT_TRUE(again);
    EXPECT_EQ(menu->findComponent("hud/T_BUTTON bar1"), again->element());
    again->release();
}

TEST_F(MenuScreens, ThePointerEntersAndLeavesComponents)
{
    T_Menu::Component* play = menu->findComponent("b/T_BUTTON play");
    T_Menu::Component* quit = menu->findComponent("b/T_BUTTON quit");
    lua("_cpp_MakeFocusable(P, true); _cpp_MakeFocusable(Q, true)");
    logged();
    // Focus from the pointer first takes the player's focus from every component of the
    // screen: each focusable one hears it.
    step({pointerAt(*play)});
    EXPECT_EQ(logged(), lines({"in T_BUTTON play", "focus T_BUTTON play false -1", "focus T_BUTTON quit false -1",
                               "focus T_BUTTON play true -1"}));
    step({pointerAt(*play)});
    EXPECT_EQ(logged(), lines({}));
    step({pointerAt(*quit)});
    EXPECT_EQ(logged(), lines({"in T_BUTTON quit", "focus T_BUTTON play false -1", "focus T_BUTTON quit false -1",
                               "focus T_BUTTON quit true -1", "out T_BUTTON play"}));
    step({action(InputAction::kPointer, 0, -0.9f, 0)});
    EXPECT_EQ(logged(), lines({}));
    // A deleted hovered component is not left.
    lua("_cpp_DeleteChildComponent(b__0, Q)");
    step();
    step({pointerAt(*play)});
    EXPECT_EQ(logged(), lines({"in T_BUTTON play", "focus T_BUTTON play false -1", "focus T_BUTTON play true -1"}));
}

TEST_F(MenuScreens, SlowMotionBackToSplashAndLookups)
{
    // "misc_screen" runs on the scaled step, "hud" on the fixed one.
    menu->hideScreens({"b"});
    for (const char* s : {"hud", "misc_screen"}) menu->getScreen(s)->setEnabled(true);
    lua("_cpp_AddTimeCallback(hud__0, function() log('hud') end, 0.1); "
        "_cpp_AddTimeCallback(misc_screen__0, function() log('misc') end, 0.1)");
    logged();
    menu->update({}, 0.0f, 0.2f);
    EXPECT_EQ(logged(), lines({"hud"}));
    menu->update({}, 0.2f, 0.2f);
    EXPECT_EQ(logged(), lines({"misc"}));

    // One enabled screen refusing keeps everything as it is.
    lua("ALLOW = false");
    EXPECT_FALSE(menu->backToSplash());
    EXPECT_TRUE(menu->getScreen("hud")->isEnabled());
    lua("ALLOW = true");
    EXPECT_TRUE(menu->backToSplash());
    EXPECT_FALSE(menu->getScreen("hud")->isEnabled());

    MenuElementHandle* handle = menu->findElementHandle("a/T_BUTTON quit");
    ASSERT_NE(handle, nullptr);
    EXPECT_FALSE(handle->owned());
    EXPECT_EQ(handle->element(), menu->findComponent("a/T_BUTTON quit"));
    handle->release();
    EXPECT_EQ(menu->findComponent("a/T_BUTTON quit")->kind(), 10);
    EXPECT_EQ(menu->findElementHandle("a/T_BUTTON none"), nullptr);
    EXPECT_EQ(lua("return b__0.GetScreen(P, 'hud') == hud__0 and tostring(b__0.GetScreen(P, 'zz'))"), "nil");
}

// A frozen screen skips the menu's update (its time callbacks wait) until it is thawed.
TEST_F(MenuScreens, FrozenScreenIsNotUpdated)
{
    menu->getScreen("hud")->setEnabled(true);
    lua("_cpp_AddTimeCallback(hud__0, function() log('hud') end, 0.1)");
    logged();
    menu->getScreen("hud")->setFrozen(true);
    menu->update({}, 0.2f, 0.2f);
    EXPECT_TRUE(logged().empty());
    menu->getScreen("hud")->setFrozen(false);
    menu->update({}, 0.2f, 0.2f);
    EXPECT_EQ(logged(), lines({"hud"}));
}

TEST_F(LuaMenuTest, ScriptFailuresLeaveTheMenuRunningWithNothingShown)
{
    put("data/t_menu/!!!controls/button.lua", "button = {\n");
    put("data/t_menu/main.lua", "error('broken screen script')\n");
    put("data/essential_screens.lua", "ESSENTIAL_SCREENS = 3 +\n");
    screenFolder("main", twoButtons());
    put("data/t_menu/menu.menu", "MENU_INIT_DATA = { activeScreen = nil + 1 }\n");
    testing::internal::CaptureStderr();
    menu = std::make_unique<MenuManager>(nullptr, nullptr);
    menu->init("data/t_menu/");
    const std::string printed = testing::internal::GetCapturedStderr();
    EXPECT_NE(printed.find("menu.menu"), std::string::npos) << printed;
    EXPECT_NE(printed.find("essential_screens.lua"), std::string::npos) << printed;
    ASSERT_NE(menu->getScreen("main"), nullptr);
    EXPECT_FALSE(menu->getScreen("main")->isVisible());
    EXPECT_EQ(menu->getScreen("main")->children().size(), 0u);
    step({action(InputAction::kAccept, 0)});
    menu->draw();
}

// Menu files and screen scripts that never end stop at their instruction budget with one
// message each, naming the file (and the function for a call); the menu starts and runs on
// the active screen menu.menu named before it looped.
TEST_F(LuaMenuTest, LoopingMenuFilesAndScreenHandlersStopWithTheirMessage)
{
    put("data/t_menu/!!!controls/button.lua", menu_test::kButtonScript);
    put("data/t_menu/main.lua", "main = {}\n"
                                "function main:OnCreate() while true do end end\n"
                                "function main:OnShow() error('main screen broken') end\n");
    put("data/essential_screens.lua", "ESSENTIAL_SCREENS = {}\nwhile true do end\n");
    put("data/t_menu/menu.menu", "MENU_INIT_DATA = { activeScreen = 'main' }\nwhile true do end\n");
    screenFolder("main", twoButtons());
    testing::internal::CaptureStderr();
    menu = std::make_unique<MenuManager>(nullptr, nullptr);
    menu->init("data/t_menu/");
    const std::string printed = testing::internal::GetCapturedStderr();
    for (const char* line :
         {"Script data/t_menu/menu.menu failed: data/t_menu/menu.menu:2: ",
          "ran past 10000000 instructions; a menu file only sets a table\n",
          "Script data/essential_screens.lua failed: data/essential_screens.lua:2: ",
          "Script data/t_menu/main.lua failed: data/t_menu/main.lua:2: ", "ran past 10000000 instructions in main__0.OnCreate\n"})
        EXPECT_NE(printed.find(line), std::string::npos) << line << "\n" << printed;
    ASSERT_NE(menu->getScreen("main"), nullptr);
    EXPECT_EQ(menu->getScreen("main")->children().size(), 2u);
    EXPECT_TRUE(menu->getScreen("main")->isVisible());
    EXPECT_TRUE(menu->getScreen("main")->isEnabled());

    // A run-time error in a screen's handler is said with its file and message.
    testing::internal::CaptureStderr();
    menu->getScreen("main")->setVisible(true);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Script data/t_menu/main.lua failed: data/t_menu/main.lua:3: main screen broken\n");
    logged();
    step({action(InputAction::kAccept, 0)});
}

// A screen's script runs, is missing, or failed: while it ran, or in a call of one of its
// functions since. The failures of control and root scripts are no screen's.
TEST_F(LuaMenuTest, ScreenScriptsRunAreMissingOrFailed)
{
    put("data/t_menu/!!!controls/button.lua", "button = {\n");
    put("data/t_menu/helpers.lua", "error('helpers broken')\n");
    put("data/t_menu/fine.lua", "fine = {}\n"
                                "function fine:OnCreate() _cpp_Connect(self, TMENU, 'Later', function() error('later') end) end\n");
    put("data/t_menu/syntax.lua", "syntax = {\n");
    put("data/t_menu/loops.lua", "loops = {}\nwhile true do end\n");
    put("data/t_menu/reset.lua", "reset = {}\nfunction reset:Reset() error('no reset') end\n");
    for (const char* name : {"fine", "none", "syntax", "loops", "reset"}) screenFolder(name, twoButtons());
    testing::internal::CaptureStderr();
    start("fine");
    const std::string printed = testing::internal::GetCapturedStderr();
    using Script = MenuManager::ScreenScript;
    const std::pair<const char*, Script> states[] = {
        {"fine", Script::Runs}, {"none", Script::Missing}, {"syntax", Script::Failed},
        {"loops", Script::Failed}, {"reset", Script::Failed}};
    for (const auto& [name, state] : states) EXPECT_EQ(menu->screenScript(name), state) << name << "\n" << printed;
    EXPECT_EQ(menu->menuFolder(), "data/t_menu/");

    // A handler of the screen's own script that fails later makes it failed too.
    testing::internal::CaptureStderr();
    menu->sendToComponent("fine", "Later", {});
    EXPECT_EQ(testing::internal::GetCapturedStderr().find("Script data/t_menu/fine.lua failed: "), 0u);
    EXPECT_EQ(menu->screenScript("fine"), Script::Failed);

    // A later manager hears its own menu's failures.
    menu.reset();
    put("data/t_menu/fine.lua", "fine = {}\n");
    testing::internal::CaptureStderr();
    start("fine");
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(menu->screenScript("fine"), Script::Runs);
    EXPECT_EQ(menu->screenScript("syntax"), Script::Failed);
}

// A retired screen stays hidden and disabled whoever asks, runs no more of its script (no event,
// no connected handler, no time callback), and a request to show it shows its stand-in at the
// next update; one without a stand-in shows nothing.
TEST_F(LuaMenuTest, ARetiredScreenGivesWayToItsStandIn)
{
    put("data/t_menu/!!!controls/button.lua", menu_test::kButtonScript);
    put("data/t_menu/gone.lua", "gone = {}\n"
                                "function gone:OnCreate() _cpp_Connect(self, TMENU, 'Ping', function() log('ping') end)\n"
                                "  _cpp_AddTimeCallback(self, function() log('timer') end, 0.1) end\n"
                                "function gone:OnShow(v) log('gone show', v) end\n"
                                "function gone:Reset() error('no reset') end\n");
    put("data/t_menu/after.lua", "after = {}\nfunction after:OnShow(v) log('after show', v) end\n");
    screenFolder("gone", twoButtons());
    screenFolder("after", twoButtons());
    testing::internal::CaptureStderr();
    start("gone");
    testing::internal::GetCapturedStderr();
    T_Menu::ScreenComponent* gone = menu->getScreen("gone");
    T_Menu::ScreenComponent* after = menu->getScreen("after");
    ASSERT_TRUE(gone && after);
    ASSERT_TRUE(gone->isVisible());
    logged();

    menu->retireScreen("gone", "after");
    EXPECT_TRUE(gone->retired());
    EXPECT_FALSE(gone->isVisible());
    EXPECT_FALSE(gone->isEnabled());
    testing::internal::CaptureStderr();
    gone->setEnabled(true);
    gone->setVisible(true);
    gone->reset();
    menu->sendToComponent("gone", "Ping", {});
    EXPECT_FALSE(gone->isVisible());
    EXPECT_FALSE(gone->isEnabled());
    EXPECT_FALSE(after->isVisible());
    step({}, 0.5f);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_TRUE(after->isVisible());
    EXPECT_TRUE(after->isEnabled());
    EXPECT_FALSE(gone->isVisible());
    EXPECT_EQ(logged(), lines({"after show true"}));

    // Shown through the queue, or kept by the way back to the splash: the stand-in again.
    after->setVisible(false);
    menu->queueShow(gone, true);
    step();
    step();
    EXPECT_TRUE(after->isVisible());
    EXPECT_FALSE(gone->isVisible());

    // Without a stand-in nothing shows.
    menu->retireScreen("after", "");
    menu->queueShow(after, true);
    step();
    step();
    EXPECT_FALSE(after->isVisible());
    EXPECT_FALSE(gone->isVisible());
    logged();
}

// The first initialisation, the one that makes the menu's Lua state, fills the animation
// library from the menu's animation folder; a later one leaves it as it is.
TEST_F(LuaMenuTest, InitLoadsTheAnimationsWithTheLuaState)
{
    ozra_test::Builder3DN pop(3);
    int node = 0, mesh = 0;
    auto& n = pop.node("pop", 0, node).text("type", "IGAME_MESH");
    pop.add("mesh", mesh).i32("node", node).floatArray("visibility", {0, 1, 0});
    n.i32("mesh", mesh);
    put("data/t_menu/!!!animations/pop.3dn", pop.w.bytes());
    put("data/t_menu/!!!animations/readme.txt", "not an animation");
    screenFolder("main", twoButtons());
    start();
    const MenuAnimationLibrary& library = MenuAnimationLibrary::instance();
    ASSERT_EQ(library.size(), 1);
    EXPECT_EQ(library.find("pop"), 0);
    EXPECT_FLOAT_EQ(library.sampleVisibility(0, 1.0f), 1.0f);
    menu->init("data/t_menu/");
    EXPECT_EQ(library.size(), 1);
}

}  // namespace

namespace {

// The menu loader thread builds the menu while the game thread waits; the game thread
// updates and draws it afterwards.
TEST_F(MenuScreens, BuiltOnAnotherThreadUpdatedOnThisOne)
{
    menu.reset();
    std::thread loader([this] {
        menu = std::make_unique<MenuManager>(nullptr, nullptr);
        menu->init("data/t_menu/");
    });
    loader.join();
    ASSERT_NE(menu->getScreen("b"), nullptr);
    lua("P = _cpp_GetSubComponent(b__0, 'T_BUTTON play'); _cpp_MakeFocusable(P, true)");
    logged();
    step({pointerAt(*menu->findComponent("b/T_BUTTON play"))});
    EXPECT_EQ(logged().front(), "in T_BUTTON play");
    menu->draw();
}

}  // namespace

// Functions the game adds before the screens are built are fields of every screen's table, as
// the profile's functions are in the program.
TEST_F(LuaMenuTest, GameFunctionsAddedBeforeTheScreensAreFieldsOfEachScreen)
{
    put("data/t_menu/main.lua", "main = {}\n");
    put("data/t_menu/hud.lua", "hud = {}\n");
    screenFolder("main", twoButtons());
    screenFolder("hud", twoButtons());
    put("data/t_menu/menu.menu", "MENU_INIT_DATA = { activeScreen = \"main\" }\n");
    menu = std::make_unique<MenuManager>(nullptr, nullptr);
    menu->addGameFunctions({{"Answer", [](lua_State* state) {
                                 lua_pushnumber(state, 42);
                                 return 1;
                             }}});
    menu->init("data/t_menu/");
    EXPECT_EQ(lua("return main__0.Answer() + hud__0.Answer()"), "84");
    EXPECT_EQ(lua("return tostring(main__0.GetScreen ~= nil)"), "true");
}
