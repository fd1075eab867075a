#include "game/menu/screens/lua_component.h"

#include "tests/game/menu/screens/lua_menu_fixture.h"

namespace {

using menu_test::LuaMenuTest;
using T_Menu::InputAction;

std::vector<std::string> lines(std::initializer_list<const char*> l) { return {l.begin(), l.end()}; }

TEST_F(LuaMenuTest, TypesRecogniseNodesInNameOrderAndInstancesAreNumbered)
{
    put("data/t_menu/!!!controls/button.lua", menu_test::kButtonScript);
    // Tried before "button": an error and a number are no acceptance.
    put("data/t_menu/!!!controls/aaa.lua", "aaa = {}\nfunction aaa:Recognize(n) error('no') end\n");
    put("data/t_menu/!!!controls/aab.lua", "aab = {}\nfunction aab:Recognize(n) return 1 end\n");
    put("data/t_menu/!!!controls/Upper.lua",
        "Upper = {}\nfunction Upper:Recognize(n) return n.Name == 'upper' end\n");
    put("data/t_menu/main.lua",
        "main = {}\nfunction main:OnCreate(n) log('screen', n.Name, _cpp_GetSubComponentNum(self)) end\n");
    Ozra::LayerTreeWriter tree = twoButtons();
    tree.group("upper").layer("x", "x.png", 0, 0, 10, 10).close();
    tree.group("holder").group("T_BUTTON inner").layer("y", "y.png", 0, 0, 10, 10).close().close();
    screenFolder("main", tree);
    start();

    // The screen's OnCreate runs before it has elements; a group no type takes is searched.
    EXPECT_EQ(logged(), lines({"screen main 0", "create T_BUTTON play", "create T_BUTTON quit", "create T_BUTTON inner"}));
    EXPECT_EQ(find("main")->tableName(), "main__0");
    EXPECT_EQ(find("main/T_BUTTON play")->tableName(), "button__1");
    EXPECT_EQ(find("main/T_BUTTON quit")->tableName(), "button__2");
    EXPECT_EQ(find("main/T_BUTTON inner")->tableName(), "button__3");
    EXPECT_EQ(find("main/upper")->tableName(), "Upper__1");
    EXPECT_EQ(find("main/holder"), nullptr);
    EXPECT_EQ(lua("return _cpp_GetSubComponentNum(main__0)"), "4");

    // By name the type is looked up lower-cased: "Upper" is never found, "BUTTON" is.
    EXPECT_EQ(menu->createComponentByTypeName("Upper", find("main/upper")->node(), find("main")), nullptr);
    T_Menu::Component* made = menu->createComponentByTypeName("BUTTON", find("main/T_BUTTON play")->node(), find("main"));
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(static_cast<T_Menu::LuaComponent*>(made)->tableName(), "button__4");
    delete made;
    logged();

    // A table a script kept no longer leads to the destroyed component.
    lua("kept = button__1; _cpp_DeleteChildComponent(main__0, button__1)");
    step();
    EXPECT_EQ(find("main/T_BUTTON play"), nullptr);
    EXPECT_EQ(lua("return tostring(kept.__CPOINTER)"), "nil");
    EXPECT_EQ(lua("return tostring(button__1)"), "nil");
    EXPECT_EQ(lua("return select('#', _cpp_IsVisible(kept))"), "0");
}

TEST_F(LuaMenuTest, InputReachesTheComponentsItConcerns)
{
    put("data/t_menu/!!!controls/button.lua", menu_test::kButtonScript);
    screenFolder("main", twoButtons());
    start();
    T_Menu::LuaComponent* play = find("main/T_BUTTON play");
    T_Menu::LuaComponent* quit = find("main/T_BUTTON quit");
    ASSERT_TRUE(play && quit);
    logged();
    const InputAction overPlay = pointerAt(*play), overQuit = pointerAt(*quit);
    const auto press = [](const InputAction& at) {
        return action(InputAction::kPointerPress, 0, at.value[0], at.value[1]);
    };

    // A press of a player whose cursor is over neither raises nothing.
    step({press(overPlay)});
    EXPECT_EQ(logged(), lines({}));
    // Over play: its OnPressedDown; a second press in the update is removed for everyone
    // (play is not focusable), quit's included.
    step({overPlay, press(overPlay), press(overQuit), action(InputAction::kPointerRelease)});
    const std::vector<std::string> pressed = logged();
    ASSERT_EQ(pressed.size(), 4u) << ::testing::PrintToString(pressed);
    EXPECT_EQ(pressed[0].rfind("down T_BUTTON play ", 0), 0u) << pressed[0];
    EXPECT_EQ(pressed[0].substr(pressed[0].size() - 2), " 0");
    EXPECT_EQ(pressed[1], "up T_BUTTON play");
    EXPECT_EQ(pressed[2], "up T_BUTTON quit");
    EXPECT_EQ(pressed[3], "in T_BUTTON play");  // the manager's hover tracking

    // Accept reaches every button whose focus owner matches (the script decides), but
    // not one in the update it gained the focus in.
    lua("_cpp_MakeFocusable(button__1, true); _cpp_SetFocus(button__1, -1, 4, true)");
    logged();
    step({action(InputAction::kAccept, -1)});
    EXPECT_EQ(logged(), lines({"accept T_BUTTON quit -1"}));
    step({action(InputAction::kAccept, -1)});
    EXPECT_EQ(logged(), lines({"accept T_BUTTON play -1", "accept T_BUTTON quit -1"}));

    // Down moves the focus as player -1: focus events on both, with the direction.
    lua("_cpp_SetDown(button__1, button__2); _cpp_SetUp(button__2, button__1); _cpp_MakeFocusable(button__2, true)");
    step({action(InputAction::kDown, 0), action(InputAction::kDown, -1)});
    EXPECT_EQ(logged(), lines({"focusdown T_BUTTON play false -1", "focusdown T_BUTTON quit true -1"}));
    EXPECT_TRUE(quit->isFocusedBy(-1));
    EXPECT_FALSE(play->isFocused());

    // Enabled during an update: that update's input is ignored, the next one's is not.
    lua("_cpp_Enable(button__2, false)");
    step();
    lua("_cpp_Enable(button__2, true)");
    step({action(InputAction::kBack, 3)});
    EXPECT_EQ(logged(), lines({"back T_BUTTON play 3"}));
    step({action(InputAction::kBack, 3)});
    EXPECT_EQ(logged(), lines({"back T_BUTTON play 3", "back T_BUTTON quit 3"}));
}

// A button's box is its pointer area: an empty group inside it adds nothing to it, so a pointer
// between the plate and the layout's centre (where the empty group's "nothing" box would stretch
// it) neither enters nor focuses the button.
TEST_F(LuaMenuTest, APointerFarFromAButtonWithAnEmptyGroupLeavesItAlone)
{
    put("data/t_menu/!!!controls/button.lua", menu_test::kButtonScript);
    Ozra::LayerTreeWriter tree(1280, 720);
    tree.group("T_BUTTON corner").layer("plate", "corner.png", 40, 40, 200, 80).group("empty").close().close();
    screenFolder("main", tree);
    start();
    T_Menu::LuaComponent* corner = find("main/T_BUTTON corner");
    ASSERT_NE(corner, nullptr);
    lua("_cpp_MakeFocusable(button__1, true)");
    logged();
    step({action(InputAction::kPointer, -0.5f, -0.3f, 0)});
    EXPECT_EQ(logged(), lines({}));
    EXPECT_FALSE(corner->isFocused());
    step({pointerAt(*corner)});
    EXPECT_EQ(logged(), lines({"in T_BUTTON corner", "focus T_BUTTON corner false -1", "focus T_BUTTON corner true -1"}));
    EXPECT_TRUE(corner->isFocused());
}

TEST_F(LuaMenuTest, AHeldPressRepeatsWhileTheCursorStaysOver)
{
    put("data/t_menu/!!!controls/button.lua",
        "button = {}\nfunction button:Recognize(n) return n.IsGroup end\n"
        "function button:OnPressedAuto(v) log('auto') end\n");
    Ozra::LayerTreeWriter tree(1280, 720);
    tree.group("held").layer("plate", "p.png", 490, 300, 300, 80).close();
    screenFolder("main", tree);
    start();
    T_Menu::LuaComponent* held = find("main/held");
    ASSERT_NE(held, nullptr);
    const InputAction over = pointerAt(*held);
    const InputAction off = action(InputAction::kPointer, -1.7f, -0.99f, 0);
    const InputAction press = action(InputAction::kPointerPress, 0, over.value[0], over.value[1]);
    constexpr float kStep = 0.02f;
    // The increments (one per action while held and over) after which OnPressedAuto ran.
    const auto hold = [&](int steps, int offFrom = -1, int offTo = -1) {
        std::vector<int> autos;
        step({over, press}, kStep);
        int increments = 1;
        for (int i = 0; i < steps; ++i) {
            const bool away = i >= offFrom && i < offTo;
            step({away ? off : over}, kStep);
            if (!away) ++increments;
            if (!logged().empty()) autos.push_back(increments);
        }
        step({action(InputAction::kPointerRelease)}, kStep);
        logged();
        return autos;
    };
    logged();
    // The first hold of a script with OnPressedAuto repeats at the short interval at once.
    EXPECT_EQ(hold(6), (std::vector<int>{2, 4, 6}));
    // Later holds wait 0.45 s first (23 steps of 0.02 s), then every 0.035 s (2 steps).
    EXPECT_EQ(hold(28), (std::vector<int>{25, 27, 29}));
    // With the cursor off the component the timer stands still.
    EXPECT_EQ(hold(38, 5, 15), (std::vector<int>{25, 27, 29}));
}

TEST_F(LuaMenuTest, CallbacksConnectionsAndSignals)
{
    put("data/t_menu/!!!controls/button.lua", menu_test::kButtonScript);
    put("data/t_menu/main.lua", R"(
main = {}
function main:Ping(a, b) log("ping", a, b); return a + b end
function main:Pong(a) log("pong", a) end
function main:OnCreate() _cpp_Connect(self, TMENU, "Ping", main.Ping); _cpp_Connect(self, TMENU, "PING", main.Pong) end
)");
    screenFolder("main", twoButtons());
    start();
    logged();

    // The game reaches the first handler of a name, in any case; a signal reaches all.
    MenuArgs args, results;
    args.addInt(2).addInt(3);
    EXPECT_FALSE(menu->callComponentFunction("main", "ping", args, 1, results));
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].readInt(), 5);
    menu->sendToComponent("main", "nobody", args);
    menu->sendToComponent("elsewhere", "Ping", args);
    EXPECT_EQ(logged(), lines({"ping 2 3"}));
    lua("_cpp_Signal(main__0, 'Ping', 7, 8, 9)");
    EXPECT_EQ(logged(), lines({"ping 7 8", "pong 7"}));
    lua("_cpp_Connect(button__1, button__2, 'clicked', function(self, a, b, c) log('clicked', self.label, a, b, c) end)"
        "; _cpp_Signal(button__2, 'Clicked', 1, 'two', true); _cpp_Signal(button__2, 'unknown', 1)");
    EXPECT_EQ(logged(), lines({"clicked T_BUTTON play 1 two true"}));

    // Time callbacks: with and without a self, an argument; zero delays are not kept; one
    // removing all callbacks from inside runs to its end, the others never run.
    lua(R"(
_cpp_AddTimeCallback(button__1, function(s, a) log("half", s.label, a) end, 0.5, "arg")
_cpp_AddTimeCallback(button__1, function(s, a) log("own", s.name, a) end, 0.5, "x", {name = "s"})
_cpp_AddTimeCallback(button__1, function(s) log("never") end, 0)
_cpp_AddTimeCallback(button__2, function(s) log("stopper"); _cpp_RemoveAllCallbacks(s); log("still") end, 0.1)
_cpp_AddTimeCallback(button__2, function(s) log("cancelled") end, 0.2)
_cpp_AddTimeCallback(button__2, function(s) log("cancelled too") end, 0.05)
)");
    EXPECT_EQ(find("main/T_BUTTON play")->timeCallbackCount(), 2);
    step({}, 0.07f);
    EXPECT_EQ(logged(), lines({"cancelled too"}));
    step({}, 0.07f);
    EXPECT_EQ(logged(), lines({"stopper", "still"}));
    EXPECT_EQ(find("main/T_BUTTON quit")->timeCallbackCount(), 0);
    step({}, 0.3f);
    EXPECT_EQ(logged(), lines({}));
    step({}, 0.1f);
    EXPECT_EQ(logged(), lines({"half T_BUTTON play arg", "own s x"}));
    step({}, 1.0f);
    EXPECT_EQ(logged(), lines({}));

    // A movie-end callback runs once.
    T_Menu::LuaComponent* play = find("main/T_BUTTON play");
    lua("_cpp_CreateChildUnit(button__1, _cpp_GetChildByNum(button__1.node, 1))");
    ASSERT_EQ(play->units().size(), 1u);
    T_Menu::Unit* plate = play->units()[0];
    lua_State* state = L();
    lua_getglobal(state, "button__1");
    const int self = luaL_ref(state, LUA_REGISTRYINDEX);
    lua("function movieDone(s) log('movie', s.label) end");
    lua_getglobal(state, "movieDone");
    const int function = luaL_ref(state, LUA_REGISTRYINDEX);
    play->setMovieCallback(plate, {self, function, -2});
    play->onMovieFinished(plate);
    play->onMovieFinished(plate);
    EXPECT_EQ(logged(), lines({"movie T_BUTTON play"}));

    // Show: OnShow also for an unchanged value; a sound table of index -1 plays nothing.
    lua("_cpp_Show(button__1, true, false); _cpp_Show(button__1, true, false)");
    EXPECT_EQ(logged(), lines({"show T_BUTTON play true", "show T_BUTTON play true"}));
    EXPECT_EQ(lua("local s = _cpp_LoadSound(button__1, 'click.wav', false); s.__SOUND_ID = -1; s:Play(function() end); "
                  "return s.__SOUND_ID"),
              "-1");
}

// A unit deleted from its own animation-end callback (and the unit after it, from the same
// callback) is deleted when the update ends, not while it is still being updated.
TEST_F(LuaMenuTest, AUnitDeletedFromItsOwnAnimationEndIsDeletedAfterTheUpdate)
{
    put("data/t_menu/!!!controls/button.lua", menu_test::kButtonScript);
    screenFolder("main", twoButtons());
    start();
    addAnimation("blink", std::vector<Ozra::float3x4>(3, Ozra::float3x4::identity()));
    lua("A = _cpp_CreateChildUnit(button__1, _cpp_GetChildByNum(button__1.node, 1))\n"
        "B = _cpp_CreateChildUnit(button__1, _cpp_GetChildByNum(button__1.node, 1))\n"
        "function gone(s, name) _cpp_DeleteChildUnit(s, A); _cpp_DeleteChildUnit(s, B); log('gone', name) end");
    T_Menu::LuaComponent* play = find("main/T_BUTTON play");
    ASSERT_EQ(play->units().size(), 2u);
    T_Menu::Unit* a = play->units()[0];
    lua_State* state = L();
    lua_getglobal(state, "button__1");
    const int self = luaL_ref(state, LUA_REGISTRYINDEX);
    lua_getglobal(state, "gone");
    const int function = luaL_ref(state, LUA_REGISTRYINDEX);
    play->setAnimationCallback(a, {self, function, -2});
    logged();
    a->startAnimationInPlace("blink", 1.0f / 30.0f, -1, -1);
    for (int i = 0; i < 3; ++i) step();
    EXPECT_EQ(logged(), lines({"gone blink"}));
    EXPECT_TRUE(play->units().empty());
    step();
}

}  // namespace

namespace {

TEST_F(LuaMenuTest, FailingCallsNameTheirFileAndFunctionAndLeaveTheStackAsItWas)
{
    put("data/t_menu/!!!controls/button.lua", menu_test::kButtonScript);
    put("data/t_menu/main.lua", R"(main = {}
function main:Broken(a) error("broken " .. a) end
function main:Endless() while true do end end
function main:Sum(a, b) return a + b end
function main:OnMousePos(v) if v[1] < 0 then error("left of the screen") end end
function main:OnCreate()
  _cpp_Connect(self, TMENU, "Broken", main.Broken)
  _cpp_Connect(self, TMENU, "Endless", main.Endless)
  _cpp_Connect(self, TMENU, "Sum", main.Sum)
end
)");
    screenFolder("main", twoButtons());
    start();
    lua_settop(L(), 0);
    lua_pushliteral(L(), "the game's own");
    MenuArgs args;
    args.addInt(4).addInt(5);
    struct Case {
        const char* function;
        int results;
        std::string said;
    };
    const Case cases[] = {
        {"Broken", 0, "Script data/t_menu/main.lua failed: data/t_menu/main.lua:2: broken 4\n"},
        {"Broken", 1, "Script data/t_menu/main.lua failed: data/t_menu/main.lua:2: broken 4\n"},
        {"Endless", 0,
         "Script data/t_menu/main.lua failed: data/t_menu/main.lua:3: ran past 10000000 instructions in main__0 "
         "handler of \"Endless\"\n"},
        {"Sum", 1, ""},
        {"Sum", 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.function) + " with " + std::to_string(c.results) + " results");
        MenuArgs results;
        testing::internal::CaptureStderr();
        if (c.results)
            menu->callComponentFunction("main", c.function, args, c.results, results);
        else
            menu->sendToComponent("main", c.function, args);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.said);
        EXPECT_EQ(results.size(), c.said.empty() ? std::size_t(c.results) : 0u);
        if (!results.empty()) {
            EXPECT_EQ(results[0].readInt(), 9);
        }
        ASSERT_EQ(lua_gettop(L()), 1);
        EXPECT_STREQ(lua_tostring(L(), 1), "the game's own");
    }

    // An event handler's failure names its file too.
    lua_settop(L(), 0);
    testing::internal::CaptureStderr();
    step({action(InputAction::kPointer, -5, 100, 0)});
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Script data/t_menu/main.lua failed: data/t_menu/main.lua:5: left of the screen\n");
}

}  // namespace
