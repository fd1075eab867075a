/*
 * Checks the functions that menu scripts call to reach nodes, components and units, and the player
 * that puts timed subtitles on such units. One fixture builds a small main screen and leaves
 * handles to its parts in Lua globals; a second adds a subtitle set on top of it. The script
 * functions are driven by snippets of Lua and judged by the string returned or by the C++ elements
 * behind the handles. The subtitle tests call the player directly, its time coming either from
 * summed update steps or from the frame of a fake movie.
 */
#include "game/menu/screens/component_functions.h"

#include "engine/movie/movie.h"
#include "engine/sound/sound_channels.h"

#include "game/menu/text/localisation_manager.h"
#include "game/menu/elements/menu_unit.h"
#include "game/menu/text/subtitle_player.h"
#include "tests/game/menu/screens/lua_menu_fixture.h"

namespace {

using menu_test::LuaMenuTest;

// The Lua globals the tests use: P and Q are the play and quit buttons, G the group node, L1 its
// first layer. U and V are units of P made from the first and second layer; W is made from L1 too
// but belongs to Q, which lets a test pass a unit to the wrong parent.
class ComponentFunctions : public LuaMenuTest {
protected:
    // The scripts and the layer tree have to be in place before start(), and the globals can be
    // looked up only after it, since they come from the running main__0.
    void SetUp() override
    {
        LuaMenuTest::SetUp();
        put("data/t_menu/!!!controls/button.lua", menu_test::kButtonScript);
        put("data/t_menu/main.lua", "main = {}\nfunction main:OnCreate(n) self.node = n end\n");
        Ozra::LayerTreeWriter tree = twoButtons();
        tree.group("group").layer("first", "1.png", 10, 20, 30, 40).layer("second", "2.png", 0, 0, 8, 8).close();
        screenFolder("main", tree);
        start();
        lua("P = _cpp_GetSubComponent(main__0, 'T_BUTTON play'); Q = _cpp_GetSubComponent(main__0, 'T_BUTTON quit'); "
            "G = _cpp_GetChildByName(main__0.node, 'group'); L1 = _cpp_GetChildByNum(G, 1); "
            "U = _cpp_CreateChildUnit(P, L1); V = _cpp_CreateChildUnit(P, _cpp_GetChildByNum(G, 2)); "
            "W = _cpp_CreateChildUnit(Q, L1)");
        // Reading the log empties it, so lines written while the menu started do not reach a
        // test's own expectations.
        logged();
    }
};

TEST_F(ComponentFunctions, CallsGiveWhatTheyShould)
{
    // The rows run in order on one Lua state and one menu, so they depend on each other: the first
    // row that creates 'T_BUTTON quit' under P is why the next finds the name taken and gets nil.
    // select('#', ...) tells a call that returns nothing (0) from one that returns nil (1);
    // tostring around a call needs a value, so "nil" there means a nil really was returned.
    const struct {
        const char* code;
        const char* result;
    } cases[] = {
        // Nodes.
        {"return _cpp_GetChildrenNum(G)", "2"},
        {"return _cpp_GetChildrenNum(L1)", "0"},
        {"return _cpp_GetChildByNum(G, 1).Name", "first"},
        {"return tostring(_cpp_GetChildByNum(G, 0)) .. tostring(_cpp_GetChildByNum(G, 3))", "nilnil"},
        {"return tostring(_cpp_GetChildByNum(L1, 1)) .. tostring(_cpp_GetChildByName(L1, 'first'))", "nilnil"},
        {"return tostring(_cpp_GetChildByName(G, 'FIRST'))", "nil"},
        {"return _cpp_GetParent(L1).Name .. tostring(_cpp_GetParent(main__0.node))", "groupnil"},
        {"return _cpp_GetChildByNum(G, 1) ~= _cpp_GetChildByNum(G, 1) and _cpp_GetChildByNum(G, 1).__CPOINTER == L1.__CPOINTER",
         "true"},
        {"local n = _cpp_GetChildByNum(G, 2); _cpp_SetRect(n, {x = 1}); local r = _cpp_GetRect(n); "
         "return r.x .. ' ' .. r.y .. ' ' .. r.width .. ' ' .. r.height",
         "1 0 0 0"},
        // Sub-components.
        {"return _cpp_GetSubComponentNum(main__0)", "2"},
        {"return _cpp_GetSubComponentByNum(main__0, 0) == P", "true"},
        {"return select('#', _cpp_GetSubComponentByNum(main__0, 2)) .. select('#', _cpp_GetSubComponentByNum(main__0, -1))",
         "00"},
        {"return tostring(_cpp_HasSubComponent(main__0, 'T_BUTTON quit')) .. tostring(_cpp_HasSubComponent(main__0, 'x'))",
         "truefalse"},
        {"return select('#', _cpp_GetSubComponent(main__0, 'group'))", "0"},
        // Children: named after the node or the instance; a taken name gives nil.
        {"local c = _cpp_CreateChildComponent(P, _cpp_GetChildByName(main__0.node, "
         "'T_BUTTON quit'), 'button'); return _cpp_GetSubComponent(P, 'T_BUTTON quit') == c",
         "true"},
        {"return tostring(_cpp_CreateChildComponent(P, _cpp_GetChildByName(main__0.node, 'T_BUTTON quit'), 'button'))",
         "nil"},
        {"local c = _cpp_CreateChildComponent(P, _cpp_GetChildByName(main__0.node, 'T_BUTTON quit'), 'button', 1); "
         "return _cpp_HasSubComponent(P, 'button__5')",
         "true"},
        {"return tostring(_cpp_CreateChildComponent(P, G, 'button'))", "nil"},
        // Appearance, focus, text.
        {"_cpp_SetAlpha(U, 0.25); _cpp_SetZ(P, 3); return _cpp_GetAlpha(U) .. ' ' .. tostring(_cpp_IsVisible(U))",
         "0.25 true"},
        {"_cpp_Show(U, false); return tostring(_cpp_IsVisible(U))", "false"},
        {"_cpp_MakeFocusable(Q, 2); _cpp_SetFocus(Q, 0, 4, true); _cpp_SetFocus(Q, -1, 0, true); "
         "return tostring(_cpp_IsFocused(Q))",
         "false"},
        {"_cpp_MakeFocusable(Q, 2); local a = _cpp_IsFocused(Q); _cpp_SetFocus(Q, 2, 4, true); "
         "return tostring(a) .. tostring(_cpp_IsFocused(Q))",
         "falsetrue"},
        {"_cpp_MakeFocusable(Q, 'x'); _cpp_Enable(Q, false); return tostring(_cpp_IsEnabled(Q))", "false"},
        {"_cpp_SetText(U, 'abc'); return _cpp_GetHeight(P) >= 0", "true"},
        {"return tostring(_cpp_GetHeight(main__0))", "nil"},
        {"return tostring(_cpp_CheckText(P, 'main/T_BUTTON play'))", "false"},
        // Wrong classes, released and node tables, nil: nothing happens.
        {"return select('#', _cpp_IsVisible(nil)) .. select('#', _cpp_IsVisible(G)) .. select('#', _cpp_IsVisible({}))",
         "000"},
        {"_cpp_SetText(P, 'x'); _cpp_SetMask(P, U); _cpp_SetFocus(U, 0, 4, true); return select('#', _cpp_IsFocused(U))",
         "0"},
        {"return tostring(_cpp_CreateChildUnit(U, L1)) .. select('#', _cpp_GetChildrenNum(P))", "nil0"},
        {"return select('#', _cpp_GetSubComponentNum({__CPOINTER = G.__CPOINTER}))", "0"},
    };
    for (const auto& c : cases) EXPECT_EQ(lua(c.code), c.result) << c.code;
    // Pins the number of script functions; adding or removing one means changing this count.
    EXPECT_EQ(componentFunctionCount(), 59);
    // The last _cpp_MakeFocusable call in the table passed 'x', so the 2 set by an earlier row
    // shows that an argument that is no number leaves the index alone.
    EXPECT_EQ(menu->findComponent("main/T_BUTTON quit")->focusIndex(), 2);
}

TEST_F(ComponentFunctions, UnitsAreDeletedOnlyWhenTheirParentGaveThemUp)
{
    T_Menu::Component* play = menu->findComponent("main/T_BUTTON play");
    T_Menu::Component* quit = menu->findComponent("main/T_BUTTON quit");
    // An assertion rather than an expectation, because units()[1] is read next.
    ASSERT_EQ(play->units().size(), 2u);
    T_Menu::Unit* v = play->units()[1];

    // The second mask replaces the first, which is taken from its parent and deleted.
    lua("M1 = _cpp_CreateChildUnit(P, L1); M2 = _cpp_CreateChildUnit(P, L1); _cpp_SetMask(U, M1); _cpp_SetMask(U, M2)");
    // Two units from the fixture plus M1 and M2 make four; replacing M1 as the mask takes it away,
    // leaving three.
    EXPECT_EQ(play->units().size(), 3u);
    // The Lua variable M1 still exists, but its unit is gone, so the call returns no value at all.
    EXPECT_EQ(lua("return select('#', _cpp_IsVisible(M1))"), "0");
    EXPECT_EQ(lua("return tostring(_cpp_IsVisible(M2))"), "true");
    // A unit deleted through a component it does not belong to stays where it is.
    lua("_cpp_DeleteChildUnit(P, W)");
    EXPECT_EQ(quit->units().size(), 1u);
    EXPECT_EQ(lua("return tostring(_cpp_IsVisible(W))"), "true");
    // A deleted unit is no mask of another any more.
    lua("_cpp_SetMask(V, W); _cpp_DeleteChildUnit(Q, W)");
    EXPECT_EQ(v->mask(), nullptr);
    EXPECT_EQ(quit->units().size(), 0u);
    // Runs a whole step and a draw after the deletions, so that elements which had masks or lost
    // units are used once more.
    step();
    menu->draw();
}

// Rows {1, 3} and {4, 6} of "intro".
class Subtitles : public ComponentFunctions {
protected:
    // The rows hold the addresses of first and second, and the menu gets the address of
    // localisation, which is why all three are members and not locals of this function. unit is
    // the same element as the Lua global U.
    void SetUp() override
    {
        ComponentFunctions::SetUp();
        SubtitleSet& set = localisation.getSubtitle("intro");
        set.rows = {{1, 3, &first, "intro#0"}, {4, 6, &second, "intro#1"}};
        menu->setLocalisation(&localisation);
        unit = menu->findComponent("main/T_BUTTON play")->units()[0];
    }
    std::string shown() const { return menuWideToNarrow(unit->text()); }

    LocalisationManager localisation;
    std::u16string first = u"one", second = u"two";
    T_Menu::Unit* unit = nullptr;
};

// The steps add up to 0.5, 2.0, 3.5 and 6.5 s: before the first row, inside it, in the gap, and
// past the last end at 6 s, where the record is removed. The set "intro" is found from
// "movies/intro.ogv", while "other" has no set and adds no record.
TEST_F(Subtitles, RowsShowAtTheirTimes)
{
    SubtitlePlayer& player = menu->subtitlePlayer();
    player.start("movies/intro.ogv", unit, nullptr);
    player.start("other", unit, nullptr);
    ASSERT_EQ(player.activeList().size(), 1u);
    const struct {
        float step;
        const char* text;
        std::size_t active;
    } steps[] = {{0.5f, "", 1}, {1.5f, "one", 1}, {1.5f, "", 1}, {3.0f, "", 0}};
    for (const auto& s : steps) {
        // Without this text, an empty result could not be told from an update that never wrote to
        // the unit.
        unit->setText(u"stale");
        player.update(s.step);
        EXPECT_EQ(shown(), s.text) << s.step;
        EXPECT_EQ(player.activeList().size(), s.active) << s.step;
    }

    // Stopped only by the whole key; disabling clears once and then shows nothing.
    player.start("movies/intro.ogv", unit, nullptr);
    player.stop("intro");
    EXPECT_EQ(player.activeList().size(), 1u);
    player.update(2.0f);
    EXPECT_EQ(shown(), "one");
    player.setEnabled(false);
    EXPECT_EQ(shown(), "");
    unit->setText(u"kept");
    player.update(0.1f);
    EXPECT_EQ(shown(), "kept");
    player.setEnabled(true);
    player.stop("movies/intro.ogv");
    EXPECT_TRUE(player.activeList().empty());

    // Two records, the first finishing: the second is still advanced in that step.
    player.start("intro", unit, nullptr);
    // Takes the first record to 5.5 s, inside the second row. The next step of 1 s brings it to
    // 6.5 s and ends it, while the record started in between must read exactly 1 s: removing one
    // during the update must not skip its neighbour.
    player.update(5.5f);
    player.start("intro", nullptr, nullptr);
    player.update(1.0f);
    ASSERT_EQ(player.activeList().size(), 1u);
    EXPECT_EQ(player.activeList()[0].target, nullptr);
    EXPECT_EQ(player.activeList()[0].time, 1.0f);
    EXPECT_EQ(shown(), "");

    // A record whose unit goes away finishes without touching it.
    player.start("intro", unit, nullptr);
    // From here on unit points to a deleted element, so this part stays last and does not call
    // shown().
    lua("_cpp_DeleteChildUnit(P, U)");
    EXPECT_EQ(player.activeList().size(), 1u);
    player.stop("intro");
    EXPECT_TRUE(player.activeList().empty());
}

// A movie standing still on a frame chosen by the test.
class FrameMovie : public Ozra::IMovie {
public:
    void play(bool) override {}
    void pause() override {}
    int currentFrame() override { return frame; }
    bool isPlaying() override { return true; }
    // Ten frames a second make a frame number a time in tenths of a second: frame 35 is 3.5 s.
    float framesPerSecond() override { return 10.0f; }
    // There is no image to return a reference to, so a test that asks for the picture stops at
    // once.
    Ozra::MovieImage& videoFrame() override { std::abort(); }
    void audioChannel(Ozra::ChannelRef&) override {}
    bool update() override { return true; }
    int frame = -1;
};

TEST_F(Subtitles, ARecordFollowingAMovieShowsTheRowOfItsTimeAndEndsWithIt)
{
    SubtitlePlayer& player = menu->subtitlePlayer();
    FrameMovie movie;
    player.start("intro", unit, &movie);
    // Frame -1 (not started) reads 0 s; the step does not count.
    const struct {
        int frame;
        const char* text;
    } frames[] = {{-1, ""}, {20, "one"}, {35, ""}, {20, ""}, {45, "two"}};
    // Frame 20 appears twice with different results. The first time, 2.0 s shows "one"; after
    // frame 35 has moved past that row, going back to 2.0 s shows nothing, since a row already
    // left does not return. Frame 45 then reaches the second row.
    for (const auto& f : frames) {
        movie.frame = f.frame;
        // If this step were counted, the record would be past its last end at 6 s on the first
        // update.
        player.update(100.0f);
        EXPECT_EQ(shown(), f.text) << f.frame;
    }
    // Closing the movie finishes the record, which clears its text.
    SubtitlePlayer::movieGone(&movie);
    EXPECT_TRUE(player.activeList().empty());
    EXPECT_EQ(shown(), "");
}

// A row shows from its start to its end time, both included: at exactly 3 s the first row
// still shows, just after it the gap before the second; past the last row's end the record ends.
TEST_F(Subtitles, ARowShowsUpToAndIncludingItsEndTime)
{
    SubtitlePlayer& player = menu->subtitlePlayer();
    FrameMovie movie;
    player.start("intro", unit, &movie);
    const struct {
        int frame;  // tenths of a second
        const char* text;
        std::size_t active;
    } frames[] = {{9, "", 1}, {10, "one", 1}, {30, "one", 1}, {31, "", 1}, {40, "two", 1}, {60, "two", 1}, {61, "", 0}};
    // The last entry, 6.1 s, also ends the record, so none is left pointing to the local movie
    // when the test returns.
    for (const auto& f : frames) {
        movie.frame = f.frame;
        // A zero step leaves the movie's frame as the only source of time.
        player.update(0.0f);
        EXPECT_EQ(shown(), f.text) << f.frame;
        EXPECT_EQ(player.activeList().size(), f.active) << f.frame;
    }
}

TEST_F(Subtitles, WithoutAUnitTheSubtitlesScreenGetsTheKeyText)
{
    put("data/t_menu/subtitles.lua",
        "subtitles = {}\nfunction subtitles:Set(t) log('subtitle', t) end\n"
        "function subtitles:OnCreate() _cpp_Connect(self, TMENU, 'SetSubtitle', subtitles.Set) end\n");
    Ozra::LayerTreeWriter tree(1280, 720);
    tree.group("text").layer("t", "t.png", 0, 0, 10, 10).close();
    screenFolder("subtitles", tree);
    // The menu is built again so that it starts with the subtitles screen present. The new one has
    // to be given the localisation again, and unit, taken from the old menu, must not be used in
    // this test.
    menu.reset();
    start();
    menu->setLocalisation(&localisation);
    logged();
    menu->subtitlePlayer().start("intro", nullptr, nullptr);
    // The times reached are 1.5, 4.5 and 7.5 s: first row, second row, past the end. The screen
    // receives the key "intro#0" rather than the text "one", and an empty string when the record
    // finishes.
    for (float step : {1.5f, 3.0f, 3.0f}) menu->update({}, step, step);
    EXPECT_EQ(logged(), (std::vector<std::string>{"subtitle intro#0", "subtitle intro#1", "subtitle "}));
}

}  // namespace
