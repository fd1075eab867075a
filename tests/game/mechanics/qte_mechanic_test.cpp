#include "game/mechanics/qte/qte_mechanic.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/scripting/print_tags.h"
#include "game/menu/values/menu_value.h"
#include "tests/game/mechanics/qte_fixtures.h"

namespace {

using Lines = std::vector<std::string>;

class QteMechanicTest : public qte_test::QteMenuTest {
protected:
    void SetUp() override
    {
        QteMenuTest::SetUp();
        setPlayers(1);
        startMenu();
    }
    void TearDown() override
    {
        Ozra::clearPrintfTagsForTests();
        QteMenuTest::TearDown();
    }

    qte_test::FakeQteInput input;
};

// Pressing D answers every interactive prompt of the player at once: success to the right-key
// prompt, failure to the left-key one; both go in the same update and the face buttons stay
// reserved.
TEST_F(QteMechanicTest, OnePressAnswersEveryPromptAndKeepsTheReservation)
{
    QTEMechanic qte(&input);
    qte.showPrompt(3, "qte_screen", 5.0f, true);
    qte.showPrompt(4, "qte_screen", 5.0f, true);
    EXPECT_EQ(log(), (Lines{"ShowQTE right PC KM 1 1", "ShowQTE left PC KM 1 1"}));
    // Before any Asura or tapping display both players' buttons are reserved, even with one player.
    EXPECT_EQ(input.reserved, (std::map<int, bool>{{0, true}, {1, true}}));

    qte.update();
    EXPECT_EQ(log(), Lines{});
    EXPECT_EQ(qte.promptCount(), 2u);

    input.press(0, 3);
    input.names[0] = "X360_PAD";  // the player took a pad meanwhile
    input.reserveCalls.clear();
    qte.update();
    EXPECT_EQ(log(), (Lines{"SuccessQTE right PC X360_PAD 1 1", "FailQTE left PC X360_PAD 1 1"}));
    EXPECT_EQ(qte.promptCount(), 0u);
    EXPECT_TRUE(input.reserveCalls.empty());
    EXPECT_EQ(qte.promptsShown(), 2);
    EXPECT_EQ(qte.promptsSucceeded(), 1);
    EXPECT_EQ(qte.promptsFailed(), 1);
}

// The limit against the level frame time: 0 fails in the first update whatever is pressed (the press
// is not looked at), a huge one never runs out; a key outside 1..4 can only fail; a non-interactive
// prompt ignores presses and time until it is hidden.
TEST_F(QteMechanicTest, LimitsKeysAndNonInteractivePrompts)
{
    struct Case {
        int key;
        float limit;
        bool interactive;
        int press;  // 0: none
        int updates;
        Lines expected;
    };
    const Case cases[] = {
        {3, 0.0f, true, 3, 1, {"FailQTE right PC KM 1 1"}},
        {3, 0.12f, true, 0, 4, {}},
        {3, 0.12f, true, 0, 5, {"FailQTE right PC KM 1 1"}},
        {1, 100000.0f, true, 0, 3000, {}},
        {5, 5.0f, true, 3, 1, {"FailQTE NULL PC KM 1 1"}},
        {0, 5.0f, true, 1, 1, {"FailQTE NULL PC KM 1 1"}},
        {2, 0.0f, false, 2, 100, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.key) + " " + std::to_string(c.limit) + " " + std::to_string(c.updates));
        QTEMechanic qte(&input);
        input.releaseAll();
        if (c.press) input.press(0, c.press);
        qte.showPrompt(c.key, "qte_screen", c.limit, c.interactive);
        log();
        for (int i = 0; i < c.updates; ++i) qte.update();
        EXPECT_EQ(log(), c.expected);
        EXPECT_EQ(qte.promptCount(), c.expected.empty() ? 1u : 0u);
    }
    // The non-interactive prompt lasts until it is hidden.
    QTEMechanic qte(&input);
    qte.showPrompt(2, "qte_screen", 0.0f, false);
    qte.update();
    qte.hidePrompt(2);
    EXPECT_EQ(log(), (Lines{"ShowQTE down PC KM 1 1", "HideQTE down PC KM 1 1"}));
    EXPECT_EQ(qte.promptCount(), 0u);
}

// An answer stays on the screen for its time, then the prompt is hidden; a failure by finishing
// too. A new prompt of a direction takes the place of an answer still shown there, which then
// hides nothing; a restore hides every prompt, answered or not. Each prompt shown is hidden once.
TEST_F(QteMechanicTest, AnswersGoAfterTheirTimeAndARestoreHidesEveryPrompt)
{
    QTEMechanic qte(&input);
    qte.showPrompt(3, "qte_screen", 5.0f, true);
    qte.showPrompt(4, "qte_screen", 5.0f, true);
    input.press(0, 3);
    qte.update();
    input.releaseAll();
    EXPECT_EQ(log(), (Lines{"ShowQTE right PC KM 1 1", "ShowQTE left PC KM 1 1", "SuccessQTE right PC KM 1 1",
                            "FailQTE left PC KM 1 1"}));
    // Half a second of level steps (1/30 s each): 15, give or take the last step's rounding.
    int steps = 0;
    Lines said;
    while (steps < 30 && said.empty()) {
        qte.update();
        ++steps;
        said = log();
    }
    EXPECT_GE(steps, 15);
    EXPECT_LE(steps, 16);
    EXPECT_EQ(said, (Lines{"HideQTE right PC KM 1 1", "HideQTE left PC KM 1 1"}));
    EXPECT_EQ(qte.promptsHidden(), 2);
    qte.update();
    EXPECT_EQ(log(), Lines{});

    qte.showPrompt(1, "qte_screen", 5.0f, true);
    qte.finishPrompt(1);
    qte.update();
    qte.showPrompt(1, "qte_screen", 5.0f, false);
    for (int i = 0; i < 20; ++i) qte.update();
    EXPECT_EQ(log(), (Lines{"ShowQTE up PC KM 1 1", "FailQTE up PC KM 1 1", "ShowQTE up PC KM 1 1"}));
    EXPECT_EQ(qte.promptsHidden(), 3);

    qte.showPrompt(2, "qte_screen", 0.0f, true);
    qte.update();  // out of time at once
    log();
    qte.hideAll();
    EXPECT_EQ(log(), (Lines{"HideQTE up PC KM 1 1", "HideQTE down PC KM 1 1"}));
    EXPECT_EQ(qte.promptCount(), 0u);
    for (int i = 0; i < 20; ++i) qte.update();
    EXPECT_EQ(log(), Lines{});
    EXPECT_EQ(qte.promptsShown(), 5);
    EXPECT_EQ(qte.promptsHidden(), 5);
}

// Hide and finish take the oldest prompt of the key and release the buttons; a key without a prompt
// does nothing at all. The destructor sends nothing.
TEST_F(QteMechanicTest, HideAndFinishTakeTheOldestPromptOfTheKey)
{
    {
        QTEMechanic qte(&input);
        qte.showPrompt(1, "qte_screen", 1.0f, true);
        qte.showPrompt(1, "qte_screen", 0.0f, true);
        input.names[0] = "X360_PAD";
        qte.showPrompt(1, "qte_screen", 9.0f, true);
        log();
        input.reserveCalls.clear();

        qte.hidePrompt(2);
        qte.finishPrompt(4);
        EXPECT_EQ(log(), Lines{});
        EXPECT_TRUE(input.reserveCalls.empty());

        // The oldest (limit 1 s) is hidden; the next (limit 0) then fails by itself in the update
        // without releasing anything; finishing takes the last.
        qte.hidePrompt(1);
        EXPECT_EQ(input.reserveCalls, (Lines{"0-", "1-"}));
        qte.update();
        EXPECT_EQ(qte.promptCount(), 1u);
        qte.finishPrompt(1);
        EXPECT_EQ(log(), (Lines{"HideQTE up PC KM 1 1", "FailQTE up PC X360_PAD 1 1", "FailQTE up PC X360_PAD 1 1"}));
        EXPECT_EQ(input.reserveCalls, (Lines{"0-", "1-", "0-", "1-"}));
        // Counted: three shown, one hidden, two failed (by time and by finishing).
        EXPECT_EQ(qte.promptsShown(), 3);
        EXPECT_EQ(qte.promptsHidden(), 1);
        EXPECT_EQ(qte.promptsFailed(), 2);
        EXPECT_EQ(qte.promptsSucceeded(), 0);
        qte.showPrompt(2, "qte_screen", 1.0f, true);
        log();
    }
    EXPECT_EQ(log(), Lines{});
}

// The controller table: one entry per player by number, the last player's name as the second
// argument, every player's buttons reserved; the player count taken then also bounds the later
// releases.
TEST_F(QteMechanicTest, AsuraAndTappingCarryTheControllerTable)
{
    setPlayers(2);
    input.names = {"KM", "X360_PAD"};
    QTEMechanic qte(&input);
    qte.startAsura(2, 3.5f, true);
    qte.startTapping(4, 2.0f);
    EXPECT_EQ(qte.playerCount(), 2);
    EXPECT_EQ(log(), (Lines{"StartAsura 2 X360_PAD 3.5 {1=KM,2=X360_PAD} true",
                            "TappingStart 4 X360_PAD 2 {1=KM,2=X360_PAD}"}));
    EXPECT_EQ(input.reserveCalls, (Lines{"0+", "1+", "0+", "1+"}));

    // One player: one entry and one reservation; a release then covers that player only.
    setPlayers(1);
    input.reserveCalls.clear();
    qte.startTapping(1, 1.0f);
    EXPECT_EQ(log(), (Lines{"TappingStart 1 KM 1 {1=KM}"}));
    qte.showPrompt(1, "qte_screen", 1.0f, true);
    qte.hidePrompt(1);
    EXPECT_EQ(input.reserveCalls, (Lines{"0+", "0+", "0-"}));

    // No players: an empty table and an empty name; more than two: only two are asked.
    setPlayers(0);
    log();
    qte.startAsura(1, 1.0f, false);
    setPlayers(3);
    input.reserveCalls.clear();
    qte.startTapping(1, 1.0f);
    EXPECT_EQ(log(), (Lines{"StartAsura 1  1 {} false", "TappingStart 1 X360_PAD 1 {1=KM,2=X360_PAD}"}));
    EXPECT_EQ(input.reserveCalls, (Lines{"0+", "1+"}));

    qte.resetControls(true, false);
    MenuArgs args;
    args.addInt(7);
    qte.sendToScreen("AsuraFail", args);
    EXPECT_EQ(log(), (Lines{"ResetControls true false", "AsuraFail 7"}));
}

// The Asura start says on the "asura_tag" print tag how many players it starts for.
TEST_F(QteMechanicTest, AsuraStartIsPrintedUnderItsTag)
{
    QTEMechanic qte(&input);
    testing::internal::CaptureStdout();
    qte.startAsura(1, 1.0f, false);
    Ozra::enablePrintfTag("asura_tag");
    qte.startAsura(1, 1.0f, false);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "odpalam asure na 1 graczy.\n");
}

}  // namespace

// A prompt's calls carry its player's controller name as the prompt's last step read it (or its
// showing, before any step), through changes back and forth and for prompts shown between them.
TEST_F(QteMechanicTest, PromptsCarryTheControllerNameOfTheirLastStep)
{
    QTEMechanic qte(&input);
    qte.showPrompt(1, "qte_screen", 9.0f, true);
    qte.update();
    input.names[0] = "X360_PAD";
    qte.update();
    qte.showPrompt(2, "qte_screen", 9.0f, true);
    input.names[0] = "KM";
    qte.hidePrompt(1);  // no step since the change
    qte.update();
    input.names[0] = "X360_PAD";
    qte.showPrompt(3, "qte_screen", 9.0f, true);
    input.names[0] = "KM";
    qte.finishPrompt(2);
    qte.update();
    qte.finishPrompt(3);
    EXPECT_EQ(log(), (Lines{"ShowQTE up PC KM 1 1", "ShowQTE down PC X360_PAD 1 1", "HideQTE up PC X360_PAD 1 1",
                            "ShowQTE right PC X360_PAD 1 1", "FailQTE down PC KM 1 1", "FailQTE right PC KM 1 1"}));
}
