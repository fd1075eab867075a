#include "game/menu/screens/component_animation_functions.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "engine/core/startup/startup_config.h"
#include "engine/movie/movie.h"
#include "engine/sound/sound_channels.h"
#include "game/menu/elements/menu_unit.h"
#include "game/menu/text/localisation_manager.h"
#include "game/menu/text/subtitle_player.h"
#include "tests/game/menu/screens/lua_menu_fixture.h"
#include "tests/support/recording_movie_image.h"

namespace {

using menu_test::LuaMenuTest;
using menu_test::scaleMove;

// A movie that plays until the test ends it.
class FakeMovie : public Ozra::IMovie {
public:
    void play(bool) override { playing = true; }
    void pause() override { playing = false; }
    int currentFrame() override { return 0; }
    bool isPlaying() override { return playing; }
    float framesPerSecond() override { return 25; }
    Ozra::MovieImage& videoFrame() override { return image_; }
    void audioChannel(Ozra::ChannelRef& out) override { out = Ozra::ChannelRef(); }
    bool update() override { return playing; }
    bool playing = false;

private:
    ozra_test::RecordingMovieImage image_;
};

// The main screen with two buttons; P is the play button, U a unit of P made from a layer
// of "group", S the screen. "slide" moves by one unit a frame over four frames; F logs
// who a callback's self is, and its other values.
class AnimationFunctions : public LuaMenuTest {
protected:
    void SetUp() override
    {
        LuaMenuTest::SetUp();
        Ozra::setNoMovies(false);
        put("data/t_menu/!!!controls/button.lua", menu_test::kButtonScript);
        put("data/t_menu/main.lua", "main = {}\nfunction main:OnCreate(n) self.node = n end\n");
        put("movies/intro.ogv", "not really a movie");
        Ozra::LayerTreeWriter tree = twoButtons();
        tree.group("group").layer("first", "1.png", 10, 20, 30, 40).layer("second", "2.png", 0, 0, 8, 8).close();
        screenFolder("main", tree);
        start();
        addAnimation("slide", {scaleMove(1, 0, 0), scaleMove(1, 1, 0), scaleMove(1, 2, 0), scaleMove(1, 3, 0)});
        menu->moviePool().setOpenerForTests([this](const std::string&, int, int) -> Ozra::IMovie* {
            movies.push_back(new FakeMovie);
            return movies.back();
        });
        lua("S = main__0; P = _cpp_GetSubComponent(S, 'T_BUTTON play'); Q = _cpp_GetSubComponent(S, 'T_BUTTON quit'); "
            "G = _cpp_GetChildByName(S.node, 'group'); R = {x = -0.5, y = -0.5, width = 1, height = 0.5}; U = _cpp_CreateChildUnit(P, _cpp_GetChildByNum(G, 1)); "
            "function who(t) if t == P then return 'P' elseif t == S then return 'S' elseif t == Q then return 'Q' "
            "else return tostring(t) end end "
            "function F(self, ...) local rest = {} for i = 1, select('#', ...) do rest[i] = tostring((select(i, ...))) end "
            "log(who(self), select('#', ...), table.concat(rest, ' ')) end");
        play = find("main/T_BUTTON play");
        unit = play->units().back();
        logged();
    }
    void TearDown() override
    {
        Ozra::setNoMovies(false);
        LuaMenuTest::TearDown();
    }
    // Steps until nothing of the screen animates (at most two seconds of menu time).
    void settle()
    {
        for (int i = 0; i < 60 && (play->animationPlaying() || unit->animationPlaying()); ++i) step();
    }
    static void expectSameTransform(const Ozra::float3x4& a, const Ozra::float3x4& b, const std::string& what)
    {
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 4; ++c) EXPECT_NEAR(a(r, c), b(r, c), 1e-5f) << what << " (" << r << ", " << c << ")";
    }

    T_Menu::LuaComponent* play = nullptr;
    T_Menu::Unit* unit = nullptr;
    std::vector<FakeMovie*> movies;  // owned by the movie pool
};

TEST_F(AnimationFunctions, StopAndProgressReportWhereTheAnimationIs)
{
    const struct {
        const char* code;
        const char* result;
    } cases[] = {
        {"return _cpp_StopCurrentAnimation(P)", "-1"},
        {"_cpp_StartAnimationInPlace(P, 'slide', 1); return _cpp_StopCurrentAnimation(P) .. ' ' .. "
         "_cpp_StopCurrentAnimation(P)",
         "0 -1"},
        // A part of the animation: the fraction reached counts from its start.
        {"_cpp_AdvancedStartAnimationInPlace(U, 'slide', 1, 0.25, 0.75); return _cpp_StopCurrentAnimation(U)", "0.25"},
        {"_cpp_SetAnimFrame(U, 'slide', 0.5); return _cpp_GetAnimationProgress(U) .. ' ' .. _cpp_StopCurrentAnimation(U)",
         "0 -1"},
        // An unknown name starts nothing.
        {"_cpp_StartAnimation(P, 'none', 1, {x = 0, y = 0, width = 1, height = 1}); return _cpp_StopCurrentAnimation(P)",
         "-1"},
        {"return select('#', _cpp_Reposition(P, {x = 0}))", "0"},
    };
    for (const auto& c : cases) EXPECT_EQ(lua(c.code), c.result) << c.code;

    lua("_cpp_AdvancedStartAnimationInPlace(U, 'slide', 1, 0.25, 0.75)");
    step({}, 0.5f);
    EXPECT_EQ(lua("return _cpp_GetAnimationProgress(U)"), "0.5");
    EXPECT_EQ(lua("return _cpp_StopCurrentAnimation(U)"), "0.5");
}

// What the element ends on: its own layout rectangle brings it back; _cpp_ResetOffset undoes
// _cpp_Reposition; a set frame is the sample itself.
TEST_F(AnimationFunctions, ElementsEndWhereTheirRectanglesSay)
{
    const Ozra::float3x4 playLayout = play->localTransform();
    const Ozra::float3x4 unitLayout = unit->localTransform();
    ASSERT_EQ(lua("local r = _cpp_GetRect(P.node); return r.width > 0"), "true");

    lua("_cpp_Reposition(P, {x = -1, y = -1, width = 0.5, height = 0.25}); "
        "_cpp_StartAnimation(P, 'slide', 0.2, _cpp_GetRect(P.node)); "
        "_cpp_StartAnimation(U, 'slide', 0.2, _cpp_GetRect(_cpp_GetChildByNum(G, 1)))");
    step();
    EXPECT_TRUE(play->animationPlaying());
    settle();
    expectSameTransform(play->localTransform(), playLayout, "component back on its layout");
    expectSameTransform(unit->localTransform(), unitLayout, "unit back on its layout");

    // A rectangle in screen units lands in the parent's frame: the screen spans -1 to 1.
    const MenuRect screen = find("main")->rect();
    lua("_cpp_Reposition(P, {x = " + std::to_string(screen.x) + ", y = " + std::to_string(screen.y) +
        ", width = " + std::to_string(screen.width / 2) + ", height = " + std::to_string(screen.height / 2) + "})");
    expectSameTransform(play->localTransform(), T_Menu::ElemBase::rectTransform({-1, -1, 1, 1}), "placed");
    lua("_cpp_ResetOffset(P); _cpp_Reposition(U, {x = 0, y = 0, width = 1, height = 1}); _cpp_ResetOffset(U)");
    expectSameTransform(play->localTransform(), playLayout, "component reset");
    expectSameTransform(unit->localTransform(), unitLayout, "unit reset");

    lua("_cpp_SetAnimFrame(P, 'slide', 0.5)");
    expectSameTransform(play->localTransform(), scaleMove(1, 1, 0), "frame");
    EXPECT_FALSE(play->animationPlaying());
}

// Who gets the callback, with what, and when.
TEST_F(AnimationFunctions, AnimationCallbacksRunOnceWithTheirSelfAndArgument)
{
    const struct {
        const char* code;
        std::vector<std::string> log;
    } cases[] = {
        // A component's own table, or the seventh argument; a unit's parent's table.
        {"_cpp_StartAnimation(P, 'slide', 0.1, R, F)", {"P 1 slide"}},
        {"_cpp_StartAnimation(P, 'slide', 0.1, R, F, 7)", {"P 2 slide 7"}},
        {"_cpp_StartAnimation(P, 'slide', 0.1, R, F, nil, Q)", {"Q 2 slide nil"}},
        {"_cpp_StartAnimation(U, 'slide', 0.1, R, F, 'a', Q)", {"P 2 slide a"}},
        // In place: the sixth argument for either, else the component's own or the unit's parent's.
        {"_cpp_StartAnimationInPlace(U, 'slide', 0.1, F)", {"P 1 slide"}},
        {"_cpp_StartAnimationInPlace(U, 'slide', 0.1, F, 1, Q)", {"Q 2 slide 1"}},
        {"_cpp_StartAnimationInPlace(P, 'slide', 0.1, F, true)", {"P 2 slide true"}},
        // Advanced: always the parent's table; a component's parent is the screen.
        {"_cpp_AdvancedStartAnimationInPlace(P, 'slide', 0.1, 0, 1, F, 'x', Q)", {"S 2 slide x"}},
        {"_cpp_AdvancedStartAnimationInPlace(U, 'slide', 0.1, -1, -1, F)", {"P 1 slide"}},
        // Duration 0 is one step; a NaN or negative one too, rather than never ending.
        {"_cpp_StartAnimation(U, 'slide', 0, R, F)", {"P 1 slide"}},
        {"_cpp_StartAnimation(U, 'slide', 0/0, R, F)", {"P 1 slide"}},
        {"_cpp_StartAnimationInPlace(U, 'slide', -2, F)", {"P 1 slide"}},
        // A new record replaces the old; a start without one leaves it for the new end.
        {"_cpp_StartAnimation(U, 'slide', 1, R, F, 'old'); _cpp_StartAnimation(U, 'slide', 0.1, R, F, 'new')",
         {"P 2 slide new"}},
        {"_cpp_StartAnimation(U, 'slide', 1, R, F, 'kept'); _cpp_StartAnimationInPlace(U, 'slide', 0.1)",
         {"P 2 slide kept"}},
        // An unknown animation starts nothing; its callback waits for the next finished one.
        {"_cpp_StartAnimation(U, 'none', 0.1, R, F, 'waits')", {}},
        {"_cpp_StartAnimationInPlace(U, 'slide', 0)", {"P 2 slide waits"}},
    };
    for (const auto& c : cases) {
        lua(c.code);
        step();
        settle();
        EXPECT_EQ(logged(), c.log) << c.code;
    }

    // Duration 0 ends in the first step, not before.
    lua("_cpp_StartAnimation(P, 'slide', 0, R, F)");
    EXPECT_TRUE(logged().empty());
    step();
    EXPECT_EQ(logged(), std::vector<std::string>{"P 1 slide"});
    EXPECT_FALSE(play->animationPlaying());
}

// Calls that cannot be made change nothing, return nil and say why in one line.
TEST_F(AnimationFunctions, CallsThatCannotBeMadeReturnNilAndSaySo)
{
    lua("D = _cpp_CreateChildUnit(P, _cpp_GetChildByNum(G, 2)); _cpp_DeleteChildUnit(P, D)");
    Ozra::enablePrintfTag("menu_lua");
    const char* const calls[] = {
        "_cpp_StopCurrentAnimation(G)",                                // a node, no element
        "_cpp_GetAnimationProgress(D)",                                // a deleted unit
        "_cpp_StartAnimation({}, 'slide', 1, {})",                     // a table without an element
        "_cpp_PlayMovieFromBegin(P, 'movies/intro.ogv')",              // a component for a unit
        "_cpp_PauseMovie(Q, true)",
        "_cpp_PlayStopMotionAnimation(P, 1)",
        "_cpp_DoOnlyAnimations(U, true)",                              // a unit for a component
        "_cpp_ReleaseMovie(P, P, 'intro')",
        "_cpp_StartSubtitles(P, U, P, 'intro')",
        "_cpp_StartAnimation(S, 'slide', 0, {}, F)",                   // no Lua component keeps it
        "_cpp_StartAnimationInPlace(S, 'slide', 0, F)",
    };
    for (const char* call : calls) {
        testing::internal::CaptureStdout();
        const std::string result = lua(std::string("return select('#', ") + call + ") .. tostring((" + call + "))");
        const std::string said = testing::internal::GetCapturedStdout();
        EXPECT_EQ(result, "1nil") << call;
        EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 2) << call << ": " << said;  // one line per call
        EXPECT_EQ(said.rfind("test:1: ", 0), 0u) << said;
    }
    step();
    settle();
    EXPECT_FALSE(find("main")->animationPlaying());
    EXPECT_FALSE(play->doOnlyAnimations());
    EXPECT_TRUE(logged().empty());
    EXPECT_TRUE(movies.empty());
}

TEST_F(AnimationFunctions, ImageSequencesAndInputFreeComponents)
{
    lua("V = _cpp_CreateChildUnit(P, G)");  // a group: both its layers as a sequence
    T_Menu::Unit* sequence = play->units().back();
    ASSERT_EQ(sequence->imageFiles().size(), 2u);
    lua("_cpp_PlayStopMotionAnimation(V, 0.5)");
    step({}, 0.25f);
    step({}, 0.125f);
    EXPECT_FLOAT_EQ(sequence->imagePosition(), 0.5f);
    step({}, 0.25f);
    EXPECT_EQ(sequence->imagePosition(), 0.0f);  // played once, back to the first image

    lua("_cpp_DoOnlyAnimations(P, true)");
    EXPECT_TRUE(play->doOnlyAnimations());
    lua("_cpp_StartAnimationInPlace(P, 'slide', 0, F)");
    step({action(T_Menu::InputAction::kPointer, play->rect().x + 0.01f, play->rect().y + 0.01f),
          action(T_Menu::InputAction::kPointerPress, 0, play->rect().x + 0.01f, play->rect().y + 0.01f)});
    EXPECT_EQ(logged(), std::vector<std::string>{"P 1 slide"});  // animated, but no "in" or "down"
    lua("_cpp_DoOnlyAnimations(P, false)");
    EXPECT_FALSE(play->doOnlyAnimations());
}

// Rows {1, 3} and {4, 6} of the subtitle set "intro".
class MovieFunctions : public AnimationFunctions {
protected:
    void SetUp() override
    {
        AnimationFunctions::SetUp();
        SubtitleSet& set = localisation.getSubtitle("intro");
        set.rows = {{1, 3, &first, "intro#0"}, {4, 6, &second, "intro#1"}};
        menu->setLocalisation(&localisation);
    }
    LocalisationManager localisation;
    std::u16string first = u"one", second = u"two";
};

TEST_F(MovieFunctions, AMovieCallbackRunsOnceAfterTheMovieStops)
{
    const struct {
        const char* code;
        uint8_t keepsProportions;
        const char* log;
    } cases[] = {
        {"_cpp_PlayMovieFromBegin(U, 'movies/intro.ogv', F, true)", 1, "P 1 true"},
        {"_cpp_PlayMovieFromBegin(U, 'movies/intro.ogv', F, true, 'more')", 1, "P 0 "},
        {"_cpp_PlayMovieFromBegin(U, 'movies/intro.ogv', F)", 0, "P 0 "},
    };
    for (const auto& c : cases) {
        lua(c.code);
        ASSERT_GE(unit->movieSlot(), 0) << c.code;
        EXPECT_EQ(menu->moviePool().flag(unit->movieSlot()), c.keepsProportions) << c.code;
        step();
        EXPECT_TRUE(logged().empty()) << c.code;
        movies.back()->playing = false;
        step();
        step();
        EXPECT_EQ(logged(), std::vector<std::string>{c.log}) << c.code;
    }
}

// A unit deleted from its own movie-end callback (and the unit after it, from the same
// callback) is deleted when the update ends, not while it is still being updated.
TEST_F(MovieFunctions, AUnitDeletedFromItsOwnMovieEndIsDeletedAfterTheUpdate)
{
    lua("V = _cpp_CreateChildUnit(P, _cpp_GetChildByNum(G, 2)); _cpp_PlayMovieFromBegin(U, 'movies/intro.ogv', "
        "function(s) _cpp_DeleteChildUnit(s, U); _cpp_DeleteChildUnit(s, V); log('gone') end)");
    ASSERT_EQ(movies.size(), 1u);
    const size_t units = play->units().size();
    ASSERT_EQ(play->units()[units - 2], unit);
    movies.back()->playing = false;
    step();
    step();
    EXPECT_EQ(logged(), std::vector<std::string>{"gone"});
    EXPECT_EQ(play->units().size(), units - 2);
    step();
}

// A file that is not there, or movies switched off, open nothing: the callback asked for is
// dropped at once, so no later movie's end runs it.
TEST_F(MovieFunctions, ACallbackForAMovieThatNeverOpenedIsDropped)
{
    for (bool moviesOff : {false, true}) {
        Ozra::setNoMovies(moviesOff);
        lua(moviesOff ? "_cpp_PlayMovieFromBegin(U, 'movies/intro.ogv', F, 'off')"
                      : "_cpp_PlayMovieFromBegin(U, 'movies/none.ogv', F, 'missing')");
        EXPECT_EQ(unit->movieSlot(), -1);
        Ozra::setNoMovies(false);
        lua("_cpp_PlayMovieFromBegin(U, 'movies/intro.ogv')");
        ASSERT_FALSE(movies.empty());
        movies.back()->playing = false;
        step();
        EXPECT_TRUE(logged().empty()) << moviesOff;
        lua("_cpp_ReleaseMovie(P, U, '')");
    }
}

// A call whose arguments do not fit the declaration is said and still made, each argument read
// by its conversion: a rectangle that is no table has every field 0, a missing text is empty.
TEST_F(MovieFunctions, ArgumentsThatDoNotFitAreSaidAndReadByTheirConversions)
{
    Ozra::enablePrintfTag("menu_lua");
    lua("_cpp_PlayMovieFromBegin(U, 'movies/intro.ogv')");
    ASSERT_GE(unit->movieSlot(), 0);
    const struct {
        const char* call;
        const char* declaration;
    } cases[] = {
        {"_cpp_ReleaseMovie(P, U, nil)", "_cpp_ReleaseMovie (T,T,S)"},
        {"_cpp_StartAnimation(P, 'slide', 0.2, 5)", "_cpp_StartAnimation (T,S,N,T,*)"},
        {"_cpp_SetRect(_cpp_GetChildByNum(G, 2), 'no rectangle')", "_cpp_SetRect (T,T)"},
        {"_cpp_StopCurrentAnimation(nil)", "_cpp_StopCurrentAnimation (T)"},
    };
    for (const auto& c : cases) {
        testing::internal::CaptureStdout();
        lua(c.call);
        const std::string said = testing::internal::GetCapturedStdout();
        EXPECT_EQ(said.rfind(std::string("test:1: wrong arguments for ") + c.declaration + "\n", 0), 0u) << said;
    }
    EXPECT_EQ(unit->movieSlot(), -1);
    step();
    EXPECT_TRUE(play->animationPlaying());
    EXPECT_EQ(lua("local r = _cpp_GetRect(_cpp_GetChildByNum(G, 2)) return r.x + r.y + r.width + r.height"), "0");
}

TEST_F(MovieFunctions, PauseVolumeAndRelease)
{
    lua("_cpp_PlayMovieFromBegin(U, 'movies/intro.ogv')");
    ASSERT_EQ(movies.size(), 1u);
    FakeMovie* movie = movies[0];
    const int slot = unit->movieSlot();
    lua("_cpp_PauseMovie(U, true)");
    EXPECT_FALSE(movie->playing);
    lua("_cpp_PauseMovie(U, false)");
    EXPECT_TRUE(movie->playing);
    lua("_cpp_SetMovieVolume(U, 0.25)");
    EXPECT_EQ(menu->moviePool().volume(slot), 0.25f);

    // With movies switched off the unit's movie is left alone.
    Ozra::setNoMovies(true);
    lua("_cpp_PauseMovie(U, true)");
    EXPECT_TRUE(movie->playing);
    Ozra::setNoMovies(false);

    lua("_cpp_ReleaseMovie(P, U, 'whatever.ogv')");
    EXPECT_EQ(unit->movieSlot(), -1);
    EXPECT_FALSE(menu->moviePool().isUsed(slot));
    lua("_cpp_PauseMovie(U, false); _cpp_SetMovieVolume(U, 1)");  // no movie: nothing
}

TEST_F(MovieFunctions, SubtitlesGoByTheMovieNameUpToItsFirstDot)
{
    SubtitlePlayer& player = menu->subtitlePlayer();
    lua("_cpp_PlayMovieFromBegin(U, 'movies/intro.ogv'); _cpp_StartSubtitles(P, U, U, 'intro.ogv')");
    ASSERT_EQ(player.activeList().size(), 1u);
    EXPECT_EQ(player.activeList()[0].key, "intro");
    EXPECT_EQ(player.activeList()[0].target, unit);
    EXPECT_EQ(player.activeList()[0].source, movies[0]);

    lua("_cpp_PauseSubtitles(P, U, 'intro.more.ogv', true)");
    EXPECT_TRUE(player.activeList()[0].paused);
    lua("W = _cpp_CreateChildUnit(Q, _cpp_GetChildByNum(G, 2)); _cpp_PauseSubtitles(P, U, 'outro', false); "
        "_cpp_PauseSubtitles(P, W, 'intro', false)");
    EXPECT_TRUE(player.activeList()[0].paused);  // another key, another target: not this record
    lua("_cpp_PauseSubtitles(P, U, 'intro', false)");
    EXPECT_FALSE(player.activeList()[0].paused);

    // Unknown sets start nothing; the release stops the subtitles and frees the movie.
    lua("_cpp_StartSubtitles(P, U, U, 'outro.ogv')");
    EXPECT_EQ(player.activeList().size(), 1u);
    lua("_cpp_ReleaseMovie(P, U, 'intro.ogv')");
    EXPECT_TRUE(player.activeList().empty());
    EXPECT_EQ(unit->movieSlot(), -1);

    // A unit without a movie gives the subtitles their own clock.
    lua("_cpp_StartSubtitles(P, U, U, 'intro')");
    ASSERT_EQ(player.activeList().size(), 1u);
    EXPECT_EQ(player.activeList()[0].source, nullptr);
    step({}, 2.0f);
    EXPECT_EQ(menuWideToNarrow(unit->text()), "one");
}

}  // namespace
