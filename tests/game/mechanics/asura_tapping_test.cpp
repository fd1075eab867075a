// The Asura and tapping games of the input listener: bands, points and bonus of an answer, the
// "QTEScore" factor, wrong keys, timeouts with and without "NoQTEFails", two players, the screen's
// band announcements, script-started games and their objects, and the tapping bar.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "game/mechanics/hud/basic_mech.h"
#include "tests/game/mechanics/input_listener_fixture.h"

using qte_test::InputListenerTest;
using qte_test::Lines;

namespace {

constexpr const char* kAsura = "ASURA_GAME(2, KEY_UP, 0.2, p1, 0.4, p2, 0.6, p3, 0.8, p4)";

bool starts(const std::string& line, const std::string& function) { return line.rfind(function, 0) == 0; }

Lines only(const Lines& lines, const std::string& function)
{
    Lines out;
    for (const std::string& line : lines)
        if (starts(line, function + " ") || line == function) out.push_back(line);
    return out;
}

class AsuraTest : public InputListenerTest {
protected:
    int score(int player) { return dynamic_cast<BasicMech*>(system().findMechanic("BasicMech"))->playerScore(player); }
    // Steps until the game's clock reaches the time (as the level's steps add up), then W.
    void answerAt(float seconds, int player = 0, int key = 1)
    {
        while (listener().asuraGame() && listener().asuraGame()->elapsed + 1e-4f < seconds) listener().update();
        pressStep(key, player);
    }
};

}  // namespace

// W at 0.5, 0.96, 1.5 and 1.7 s: bands 1 to 4, their paths, 5250, 10000 with the bonus, 5250, and
// the fail path with 3150. One player: each press ends the game. "QTEScore" 1.5 scales the points.
TEST_F(AsuraTest, TheBandOfTheAnswerPicksPathPointsAndBonus)
{
    const struct {
        float at;
        int qteScoreLevel;
        const char* path;
        int band, points;
        bool bonus;
    } cases[] = {
        {0.5f, 0, "p2", 1, 5250, false},           {0.96f, 0, "p3", 2, 10000, true},
        {1.5f, 0, "p4", 3, 5250, false},           {1.7f, 0, "ASURA_FAIL_PATH", 4, 3150, false},
        {0.5f, 1, "p2", 1, 7875, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.at << " s, perk level " << c.qteScoreLevel);
        levels.qteScore = c.qteScoreLevel;
        start();
        system().timelineSlowMotionId = system().requestSlowMotion(0.5f, true, -1, 0.5f);
        gameFrameTime = 1.0f / 30.0f;
        ASSERT_TRUE(runLine(kAsura));
        EXPECT_EQ(system().timeline.preferredPath(), "ASURA_FAIL_PATH");
        ASSERT_NE(listener().asuraGame(), nullptr);
        EXPECT_EQ(listener().asuraGame()->thresholds, (std::vector<float>{0.4f, 0.8f, 1.2f, 1.6f}));
        const int before = score(0);
        menuLog();
        answerAt(c.at);
        EXPECT_EQ(listener().asuraGame(), nullptr);
        EXPECT_EQ(system().timeline.preferredPath(), c.path);
        EXPECT_EQ(system().timelineSlowMotionId, -1);
        const Lines log = menuLog();
        EXPECT_EQ(only(log, "AsuraPressed"),
                  (Lines{"AsuraPressed 1 " + std::to_string(c.band) + " " + std::to_string(c.points)}));
        EXPECT_EQ(only(log, "GiveBonus"),
                  c.bonus ? Lines{"GiveBonus 0 BONUS_QTE 10000 ico_qt -1"} : Lines{});
        EXPECT_EQ(score(0) - before, c.points);
        ASSERT_FALSE(listener().eventsEnded().empty());
        const QteEventRecord& ended = listener().eventsEnded().back();
        EXPECT_EQ(ended.kind, QteEventRecord::Kind::kAsura);
        EXPECT_EQ(ended.player, 1);
        EXPECT_EQ(ended.band, c.band);
        EXPECT_EQ(ended.path, c.path);
        EXPECT_EQ(ended.points, c.points);
        EXPECT_EQ(ended.bonus, c.bonus);
        EXPECT_TRUE(only(log, "AsuraFail").empty());
        EXPECT_TRUE(system().challengeStats().allPerfectQte);
        // The face buttons are released at the next step.
        keys.reserved.clear();
        listener().update();
        EXPECT_EQ(keys.reserved, (std::vector<std::pair<int, bool>>{{0, false}}));
    }
}

// S before W: "WrongKeyPressed" (1), then W still picks the band's path but earns nothing.
// Nobody answers: "AsuraFail" after 2 s, all perfect QTE lost, and the fail path, or the first band
// with "NoQTEFails".
TEST_F(AsuraTest, WrongKeysAndTimeouts)
{
    start();
    runLine(kAsura);
    const int before = score(0);
    menuLog();
    steps(3);
    pressStep(2);
    EXPECT_EQ(only(menuLog(), "WrongKeyPressed"), (Lines{"WrongKeyPressed 1"}));
    answerAt(0.96f);
    EXPECT_EQ(system().timeline.preferredPath(), "p3");
    const Lines log = menuLog();
    EXPECT_EQ(only(log, "AsuraPressed").size(), 1u);
    EXPECT_TRUE(only(log, "GiveBonus").empty());
    EXPECT_EQ(score(0), before);

    for (int perk : {0, 1}) {
        SCOPED_TRACE(perk);
        levels.noQteFails = perk;
        start();
        runLine(kAsura);
        menuLog();
        int updates = 0;
        while (listener().asuraGame() && updates < 200) {
            listener().update();
            ++updates;
        }
        EXPECT_GE(updates, 60);
        EXPECT_LE(updates, 62);
        EXPECT_EQ(only(menuLog(), "AsuraFail"), (Lines{"AsuraFail"}));
        EXPECT_FALSE(system().challengeStats().allPerfectQte);
        EXPECT_EQ(system().timeline.preferredPath(), perk ? "p1" : "ASURA_FAIL_PATH");
        // The timeout's outcome is an event of no player.
        ASSERT_FALSE(listener().eventsEnded().empty());
        EXPECT_EQ(listener().eventsEnded().back().player, 0);
        EXPECT_EQ(listener().eventsEnded().back().path, perk ? "p1" : "ASURA_FAIL_PATH");
    }
}

// Two players: player 1 in band 2 and player 2 never: at the timeout band 2 and all perfect QTE
// stays. Player 1 in band 1 and player 2 in band 3: the second answer's path wins and the game ends
// there. A third player is never read.
TEST_F(AsuraTest, TwoPlayers)
{
    start(2);
    runLine(kAsura);
    answerAt(0.96f, 0);
    ASSERT_NE(listener().asuraGame(), nullptr);
    steps(40);
    EXPECT_EQ(listener().asuraGame(), nullptr);
    EXPECT_EQ(system().timeline.preferredPath(), "p3");
    EXPECT_TRUE(system().challengeStats().allPerfectQte);

    start(2);
    runLine(kAsura);
    answerAt(0.5f, 0);
    EXPECT_EQ(system().timeline.preferredPath(), "p2");
    answerAt(1.5f, 1);
    EXPECT_EQ(listener().asuraGame(), nullptr);
    EXPECT_EQ(system().timeline.preferredPath(), "p4");
    EXPECT_TRUE(system().challengeStats().allPerfectQte);

    // Three players: only the first two are looked at.
    start(3);
    runLine(kAsura);
    menuLog();
    keys.press(1, 2);
    steps(5);
    keys.releaseAll();
    EXPECT_TRUE(only(menuLog(), "AsuraPressed").empty());
    EXPECT_EQ(listener().asuraGame()->pressed[0] || listener().asuraGame()->pressed[1], false);
}

// "AsuraPath" is sent when the band changes, and again right after an answer.
TEST_F(AsuraTest, BandsAreAnnouncedOnChange)
{
    start(2);
    // The last band announced is shared by every game: an answer by both clears it.
    runLine(kAsura);
    pressStep(1, 0);
    pressStep(1, 1);
    ASSERT_EQ(listener().asuraGame(), nullptr);
    runLine(kAsura);
    menuLog();
    answerAt(0.5f, 0);
    steps(1);
    EXPECT_EQ(only(menuLog(), "AsuraPath"), (Lines{"AsuraPath p1 0", "AsuraPath p2 1", "AsuraPath p2 1"}));
}

// Thresholds that put the middle of the third band at 0 give the full points (no division).
TEST_F(AsuraTest, AMiddleAtZeroGivesFullPoints)
{
    start();
    ASSERT_TRUE(runLine("ASURA_GAME(2, KEY_UP, 0, a, 0, b, 0, c, 1, d)"));
    EXPECT_EQ(listener().asuraPoints(0.0f), 10000);
    EXPECT_EQ(listener().asuraPoints(1.5f), 10000);
    ASSERT_TRUE(runLine("ASURA_GAME(2, KEY_UP, 0.2, a, -1, b, -1, c, 1, d)"));
    EXPECT_EQ(listener().asuraPoints(0.5f), 10000);
}

// A script's Asura game sends its outcome to the object; once the object dies, to the timeline.
TEST_F(AsuraTest, ScriptGamesAnswerTheirObject)
{
    start();
    const std::string obj = modelTable();
    lua("StartAsuraQTE(" + obj + ", 2, 1, 0.2, s1, 0.4, s2, 0.6, s3, s4, 100, 'B', 'I')");
    ASSERT_NE(listener().asuraGame(), nullptr);
    EXPECT_EQ(listener().asuraGame()->paths, (Lines{"", "", "", "", "ASURA_FAIL_PATH"}));
    lua("StartAsuraQTE(" + obj + ", 2, 1, 0.2, 's1', 0.4, 's2', 0.6, 's3', 's4', 100, 'B', 'I', true)");
    answerAt(0.5f);
    EXPECT_EQ(scriptLog(), "s2 ");
    EXPECT_EQ(listener().asuraObject(), nullptr);

    lua("StartAsuraQTE(" + obj + ", 2, 1, 0.2, 's1', 0.4, 's2', 0.6, 's3', 's4', 100, 'B', 'I')");
    EXPECT_EQ(listener().asuraObject(), modelObject());
    listener().objectRemoved(modelObject());
    EXPECT_EQ(listener().asuraObject(), nullptr);
    system().timeline.setPreferredPath("");
    answerAt(0.5f);
    EXPECT_EQ(scriptLog(), "");
    EXPECT_EQ(system().timeline.preferredPath(), "s2");

    // forgetObject only forgets the Asura object.
    lua("StartAsuraQTE(" + obj + ", 2, 1, 0.2, 's1', 0.4, 's2', 0.6, 's3', 's4', 100, 'B', 'I')");
    listener().forgetObject(nullptr);
    EXPECT_NE(listener().asuraObject(), nullptr);
    listener().forgetObject(static_cast<ScriptedObjInstance*>(modelObject()));
    EXPECT_EQ(listener().asuraObject(), nullptr);

    // Wrong counts and numbers that are not numbers start nothing.
    listener().restore(nullptr);
    lua("StartAsuraQTE(" + obj + ", 2, 1, 0.2, 's1', 0.4, 's2', 0.6, 's3', 's4', 100, 'B')");
    lua("StartAsuraQTE(" + obj + ", 0/0, 1, 0.2, 's1', 0.4, 's2', 0.6, 's3', 's4', 100, 'B', 'I')");
    lua("StartAsuraQTE(" + obj + ", 2, 'x', 0.2, 's1', 0.4, 's2', 0.6, 's3', 's4', 100, 'B', 'I')");
    EXPECT_EQ(listener().asuraGame(), nullptr);
}

// StartTappingQTE(obj, 0, 1, 0.1, 0.05, 0.5, 100, name, icon): ten new presses fill the bar, a
// held key counts once, idle half-seconds drain it; the player sees success, gets the bonus and
// obj "FinishMiniGame" with success true.
TEST_F(AsuraTest, TheTappingBarFillsByNewPresses)
{
    levels.qteScore = 1;
    start();
    const std::string obj = modelTable();
    lua("StartTappingQTE(" + obj + ", 0, 1, 0.1, 0.05, 0.5, 100, 'BONUS_TAP', 'ico_tap')");
    ASSERT_NE(listener().tappingGame(), nullptr);
    EXPECT_EQ(listener().tappingGame()->points, 150);
    keys.press(1, 0);
    steps(5);
    keys.releaseAll();
    EXPECT_FLOAT_EQ(listener().tappingGame()->progress[0], 0.1f);
    steps(16);
    EXPECT_NEAR(listener().tappingGame()->progress[0], 0.05f, 1e-6f);
    steps(100);
    EXPECT_FLOAT_EQ(listener().tappingGame()->progress[0], 0.0f);
    menuLog();
    for (int i = 0; i < 9; ++i) {
        pressStep(1);
        EXPECT_NE(listener().tappingGame(), nullptr);
        listener().update();
    }
    pressStep(1);
    EXPECT_EQ(listener().tappingGame(), nullptr);
    const Lines log = menuLog();
    EXPECT_EQ(only(log, "TappingFinish"), (Lines{"TappingFinish 1 true"}));
    EXPECT_EQ(only(log, "GiveBonus"), (Lines{"GiveBonus 0 BONUS_TAP 150 ico_tap -1"}));
    EXPECT_EQ(scriptLog(), "FinishMiniGametrue ");
    EXPECT_EQ(listener().finishMiniGameMessages(), 1);
    EXPECT_TRUE(listener().lastFinishMiniGameSuccess());
    ASSERT_FALSE(listener().eventsEnded().empty());
    EXPECT_TRUE(listener().eventsEnded().back().success);
    EXPECT_EQ(listener().eventsEnded().back().points, 150);
    EXPECT_TRUE(system().challengeStats().allPerfectQte);
}

// A bar at exactly 0.98 when the time is up: the player sees success, the script gets false.
// A tapping object that dies gets nothing.
TEST_F(AsuraTest, TheTappingTimeoutAndADeadObject)
{
    start(2);
    const std::string obj = modelTable();
    lua("StartTappingQTE(" + obj + ", 0.1, 2, 0.49, 0, 1, 100, 'n', 'i')");
    pressStep(2);
    listener().update();
    pressStep(2);
    // Make it exact: two adds of 0.49 in float may not be 0.98 to the bit.
    listener().tappingGame()->progress[0] = 0.98f;
    menuLog();
    steps(5);
    EXPECT_EQ(listener().tappingGame(), nullptr);
    EXPECT_EQ(only(menuLog(), "TappingFinish"), (Lines{"TappingFinish 1 true", "TappingFinish 2 false"}));
    EXPECT_EQ(scriptLog(), "FinishMiniGamefalse ");
    EXPECT_FALSE(system().challengeStats().allPerfectQte);

    lua("StartTappingQTE(" + obj + ", 0.1, 2, 0.5, 0, 1, 100, 'n', 'i')");
    listener().objectRemoved(modelObject());
    EXPECT_EQ(listener().tappingObject(), nullptr);
    steps(10);
    EXPECT_EQ(listener().tappingGame(), nullptr);
    EXPECT_EQ(scriptLog(), "");
    // Both games ended; only the first sent its message.
    EXPECT_EQ(listener().eventsEnded().size(), 2u);
    EXPECT_EQ(listener().finishMiniGameMessages(), 1);
    EXPECT_FALSE(listener().lastFinishMiniGameSuccess());
}

// An object that answers its game's outcome by starting the next game of the same kind: the
// ended game is not touched after the message and the new one runs on (with its own outcome).
TEST_F(AsuraTest, AnObjectStartingTheNextGameInItsAnswer)
{
    start(2);
    const std::string obj = modelTable();
    lua("QTE_ANSWER = function(self, params)\n"
        "  if params.type == 's2' then StartAsuraQTE(self, 2, 1, 0.2, 'n1', 0.4, 'n2', 0.6, 'n3', 'n4', 100, 'B', 'I') end\n"
        "end");
    lua("StartAsuraQTE(" + obj + ", 2, 1, 0.2, 's1', 0.4, 's2', 0.6, 's3', 's4', 100, 'B', 'I')");
    answerAt(0.5f);
    EXPECT_EQ(scriptLog(), "s2 ");
    ASSERT_NE(listener().asuraGame(), nullptr);
    EXPECT_EQ(listener().asuraGame()->paths.front(), "n1");
    EXPECT_EQ(listener().asuraObject(), modelObject());
    answerAt(0.96f);
    pressStep(1, 1);
    EXPECT_EQ(scriptLog().substr(0, 3), "n3 ");
    EXPECT_EQ(listener().asuraGame(), nullptr);

    // The timeout's path starts the next game the same way.
    lua("StartAsuraQTE(" + obj + ", 0.1, 1, 0.2, 's1', 0.4, 's2', 0.6, 's3', 's4', 100, 'B', 'I')");
    listener().asuraGame()->paths = {"s2", "s2", "s2", "s2", "s2"};
    steps(10);
    EXPECT_EQ(scriptLog(), "s2 ");
    ASSERT_NE(listener().asuraGame(), nullptr);
    EXPECT_EQ(listener().asuraGame()->paths.front(), "n1");
    lua("QTE_ANSWER = nil");
    steps(200);
    EXPECT_EQ(listener().asuraGame(), nullptr);
    scriptLog();

    lua("QTE_ANSWER = function(self, params)\n"
        "  if params.type == 'FinishMiniGame' and not TAPPED then TAPPED = true StartTappingQTE(self, 0.1, 2, 0.5, 0, 1, 100, 'n', 'i') end\n"
        "end");
    lua("StartTappingQTE(" + obj + ", 0.1, 2, 0.5, 0, 1, 100, 'n', 'i')");
    for (int i = 0; i < 10 && listener().finishMiniGameMessages() == 0; ++i) listener().update();
    EXPECT_EQ(scriptLog(), "FinishMiniGamefalse ");
    ASSERT_NE(listener().tappingGame(), nullptr);
    EXPECT_EQ(listener().tappingObject(), modelObject());
    steps(10);
    EXPECT_EQ(listener().tappingGame(), nullptr);
    EXPECT_EQ(scriptLog(), "FinishMiniGamefalse ");
    lua("QTE_ANSWER = nil TAPPED = nil");
}
