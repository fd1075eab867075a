// The subtitle mechanic over a subtitle table of two sets: SET_SUBTITLES, the level clock, the
// sets kept across checkpoints and the menu's "ShowSubtitles".
#include "game/mechanics/media/subtitle_mechanic.h"

#include <gtest/gtest.h>

#include <lua.hpp>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/scripting/state_store.h"
#include "game/menu/screens/sub_module_2d.h"
#include "game/menu/text/localisation_manager.h"
#include "game/menu/text/subtitle_player.h"
#include "tests/game/mechanics/media/media_fixtures.h"

namespace {

class SubtitleMechanicTest : public media_test::MediaRuntimeTest {
protected:
    SubtitleMechanicTest()
    {
        localisation.subtitles()["radio"].rows = {{0, 1, nullptr, "radio_1"}, {1, 3, nullptr, "radio_2"}};
        localisation.subtitles()["intro"].rows = {{0, 2, nullptr, "intro_1"}};
        subtitles = std::make_unique<SubtitleMechanic>(runtime.get(),
                                                       std::make_unique<SubtitlePlayer>(&localisation, nullptr, true));
        registerCommands(*subtitles, {"SET_SUBTITLES"});
    }
    ~SubtitleMechanicTest() override
    {
        subtitles.reset();
        SubModule2d::instance(true);
    }

    const std::vector<SubtitlePlayer::Record>& sets() { return subtitles->player().activeList(); }
    void updates(int n)
    {
        for (int i = 0; i < n; ++i) subtitles->update();
    }

    LocalisationManager localisation;
    std::unique_ptr<SubtitleMechanic> subtitles;
};

}  // namespace

// SET_SUBTITLES takes exactly one key; a key the table lacks starts nothing. Sets run on the level
// clock and are counted by key when they start.
TEST_F(SubtitleMechanicTest, SetSubtitlesStartsTheSetsTheTableHolds)
{
    EXPECT_EQ(parse("SET_SUBTITLES()"), nullptr);
    EXPECT_EQ(parse("SET_SUBTITLES(radio, intro)"), nullptr);
    execute("SET_SUBTITLES(unknown)");
    EXPECT_TRUE(sets().empty());

    execute("SET_SUBTITLES(radio)");
    subtitles->startSet("data/movies/intro.ogv");
    ASSERT_EQ(sets().size(), 2u);
    EXPECT_EQ(sets()[0].key, "radio");
    EXPECT_EQ(sets()[0].source, nullptr);
    updates(30);
    EXPECT_NEAR(sets()[0].time, 1.0f, 1e-4f);
    subtitles->stop("data/movies/intro.ogv");
    ASSERT_EQ(sets().size(), 1u);
    EXPECT_EQ(subtitles->counters().started, (std::vector<std::string>{"radio", "data/movies/intro.ogv"}));
}

// A checkpoint keeps each running set's key, row, time and paused flag; the restore starts them
// again as they were (a set paused at the save stays paused). A saved key the table no longer
// holds is passed over with its values; the level's start ends every set, and a store without the
// mechanic's entry changes nothing.
TEST_F(SubtitleMechanicTest, CheckpointsBringTheRunningSetsBack)
{
    execute("SET_SUBTITLES(intro)");
    execute("SET_SUBTITLES(radio)");
    updates(45);
    subtitles->player().pause("intro", nullptr, true);
    const std::vector<SubtitlePlayer::Record> saved = sets();
    ASSERT_EQ(saved.size(), 2u);
    EXPECT_EQ(saved[1].row, 1);
    StateStore store;
    subtitles->save(store);

    subtitles->restore(nullptr);
    EXPECT_TRUE(sets().empty());

    const auto same = [](const SubtitlePlayer::Record& got, const SubtitlePlayer::Record& want) {
        EXPECT_EQ(got.key, want.key);
        EXPECT_EQ(got.row, want.row);
        EXPECT_EQ(got.time, want.time);
        EXPECT_EQ(got.paused, want.paused);
        EXPECT_EQ(got.source, nullptr);
    };
    store.rewind();
    subtitles->restore(&store);
    ASSERT_EQ(sets().size(), 2u);
    same(sets()[0], saved[0]);
    same(sets()[1], saved[1]);
    EXPECT_TRUE(sets()[0].paused);
    updates(3);
    EXPECT_EQ(sets()[0].time, saved[0].time);

    StateStore foreign;
    foreign.pushObject("Other", uintptr_t(1));
    foreign.rewind();
    subtitles->restore(&foreign);
    EXPECT_EQ(sets().size(), 2u);

    localisation.subtitles().erase("intro");
    store.rewind();
    subtitles->restore(&store);
    ASSERT_EQ(sets().size(), 1u);
    same(sets()[0], saved[1]);
}

// "ShowSubtitles" is on only for exactly one argument that is true; it switches the level's
// player and the menu's own display, and with no mechanic only the menu's.
TEST_F(SubtitleMechanicTest, ShowSubtitlesIsOnOnlyForOneTrueArgument)
{
    SubModule2d* bridge = SubModule2d::instance();
    ASSERT_EQ(SubtitleMechanic::menuFunctions().size(), 1u);
    EXPECT_EQ(SubtitleMechanic::menuFunctions()[0].first, "ShowSubtitles");
    const lua_CFunction function = SubtitleMechanic::menuFunctions()[0].second;
    lua_State* L = luaL_newstate();
    const struct {
        const char* args;
        bool on;
    } cases[] = {{"true", true}, {"", false}, {"true, true", false}, {"false", false}, {"'true'", false}, {"1", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args);
        subtitles->player().setEnabled(!c.on);
        bridge->setSubtitlesEnabled(!c.on);
        lua_pushcfunction(L, function);
        lua_setglobal(L, "ShowSubtitles");
        ASSERT_EQ(luaL_dostring(L, (std::string("ShowSubtitles(") + c.args + ")").c_str()), 0);
        EXPECT_EQ(subtitles->player().isEnabled(), c.on);
        EXPECT_EQ(bridge->manager().subtitlePlayer().isEnabled(), c.on);
    }

    EXPECT_EQ(SubtitleMechanic::current(), subtitles.get());
    subtitles.reset();
    EXPECT_EQ(SubtitleMechanic::current(), nullptr);
    ASSERT_EQ(luaL_dostring(L, "ShowSubtitles(true)"), 0);
    EXPECT_TRUE(bridge->manager().subtitlePlayer().isEnabled());
    lua_close(L);
}
