#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/core/scripting/script_runner.h"
#include "engine/core/scripting/state_store.h"
#include "engine/render/render_system.h"
#include "game/mechanics/game_menu.h"
#include "game/mechanics/minigames/gesture_blocker.h"
#include "game/mechanics/minigames/path_chooser.h"
#include "game/mechanics/minigames/wait_for_accept.h"
#include "game/mechanics/qte/qte_mechanic.h"
#include "game/menu/screens/lua_component.h"
#include "game/menu/screens/menu_manager.h"
#include "game/onr/onr_system.h"
#include "game/onr/timeline/command_obj.h"
#include "tests/game/mechanics/qte_fixtures.h"

namespace {

using Lines = std::vector<std::string>;

// The accept and the two path choices pressed this step.
struct FakeChoiceInput : PathChooserInput, WaitForAcceptInput {
    bool chooseLeftPressed() override { return left; }
    bool chooseRightPressed() override { return right; }
    bool anyAcceptPressed() override { return accept; }
    bool left = false, right = false, accept = false;
};

// REC(x) writes "rec x" to the list when it runs.
struct RecordCO : CommandObj {
    struct Instance : CommandObjInstance {
        Instance(Lines* l, std::string t) : log(l), text(std::move(t)) {}
        void execute() override { log->push_back("rec " + text); }
        Lines* log;
        std::string text;
    };
    explicit RecordCO(Lines* l) : log(l) {}
    CommandObjInstance* parse(const std::string& text) override
    {
        const std::vector<std::string> args = splitCommandArgs(text);
        return new Instance(log, args.empty() ? "" : args[0]);
    }
    Lines* log;
};

// A bare runtime holding the three mini-games in the game's order (over the fake inputs) with their
// commands, the built-in ones and REC; the menu has "qte_screen", "hud" and "path_chooser".
class MiniGamesTest : public qte_test::QteMenuTest {
protected:
    void SetUp() override
    {
        QteMenuTest::SetUp();
        setPlayers(1);
        startMenu({{"hud", {"SetVisibility"}}, {"path_chooser", {"SetNames"}}});
        runtime = std::make_unique<OnRSystem>();
        auto blocker = std::make_unique<GestureBlocker>(runtime.get(), &input);
        auto chooser = std::make_unique<PathChooser>(runtime.get(), &choices);
        auto wait = std::make_unique<WaitForAccept>(runtime.get(), nullptr, &choices);
        this->blocker = blocker.get();
        this->chooser = chooser.get();
        this->wait = wait.get();
        runtime->miniGames.push_back(std::move(blocker));
        runtime->miniGames.push_back(std::move(chooser));
        runtime->miniGames.push_back(std::move(wait));
        runtime->registerBuiltinCommands();
        runtime->registerCommand("REC", new RecordCO(&recorded));
    }
    void TearDown() override
    {
        runtime.reset();
        Ozra::closeLuaState();
        Ozra::renderSystem().timeScale = 1.0f;
        QteMenuTest::TearDown();
    }

    void load(const Lines& lines) { runtime->timeline.loadLines("t.ls", lines); }
    size_t entries() const { return runtime->timeline.root()->entries.size(); }
    // Level frames until a mini-game is active (at most 100); false when none starts.
    bool runUntilActive()
    {
        for (int i = 0; i < 100; ++i) {
            runtime->frame();
            if (runtime->activeMiniGame()) return true;
        }
        return false;
    }
    // Frames with the current presses; then the presses are let go.
    void frames(int n)
    {
        for (int i = 0; i < n; ++i) runtime->frame();
        input.releaseAll();
        choices = FakeChoiceInput{};
    }
    T_Menu::ScreenComponent* screen(const char* name) { return gameMenu()->getScreen(name); }

    qte_test::FakeQteInput input;
    FakeChoiceInput choices;
    std::unique_ptr<OnRSystem> runtime;
    GestureBlocker* blocker = nullptr;
    PathChooser* chooser = nullptr;
    WaitForAccept* wait = nullptr;
    Lines recorded;
};

// Lines with an argument count the command does not take, or a direction no press can answer,
// are dropped when the script is read.
TEST_F(MiniGamesTest, LinesTheCommandsRefuseAreDropped)
{
    const struct {
        const char* line;
        bool kept;
    } cases[] = {
        {"GESTURE_BLOCK(1)", true},          {"GESTURE_BLOCK(4)", true},        {"GESTURE_BLOCK()", false},
        {"GESTURE_BLOCK(1, 2)", false},      {"GESTURE_BLOCK(0)", false},       {"GESTURE_BLOCK(5)", false},
        {"GESTURE_BLOCK(-1)", false},        {"GESTURE_BLOCK(up)", false},      {"PATHCHOOSER(a, b)", true},
        {"PATHCHOOSER(a, b, c, d)", true},   {"PATHCHOOSER(a,b,c,d,e,f)", true}, {"PATHCHOOSER(a)", false},
        {"PATHCHOOSER(a, b, c)", false},     {"PATHCHOOSER(a,b,c,d,e)", false}, {"PATHCHOOSER(a,b,c,d,e,f,g)", false},
        {"WAIT_FOR_ACCEPT(a)", false},       {"WAIT_FOR_ACCEPT()", false},      {"WAIT_FOR_ACCEPT(a, b)", true},
        {"WAIT_FOR_ACCEPT(a, b, c)", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        load({std::string("00.00.10 ") + c.line});
        EXPECT_EQ(entries(), c.kept ? 1u : 0u);
    }
}

// One player: the prompt shows "down"; a wrong key fails on the prompt and the blocker waits; the
// right key succeeds and ends the blocker and the slow motion in that update; the rest of the
// timeline waits for the next frame.
TEST_F(MiniGamesTest, GestureBlockerWaitsForTheRightDirection)
{
    load({"00.00.00 SLOW_MOTION(0.5)", "00.00.10 GESTURE_BLOCK(2)", "00.00.10 REC(after)"});
    ASSERT_TRUE(runUntilActive());
    EXPECT_EQ(runtime->activeMiniGame(), blocker);
    EXPECT_NE(runtime->timelineSlowMotionId, -1);
    EXPECT_EQ(recorded, Lines{});  // the command stopped the frame
    EXPECT_EQ(log(), Lines{"ShowQTE down PC KM 1 1"});

    frames(3);
    input.press(0, 4);
    frames(1);
    frames(2);
    EXPECT_EQ(log(), Lines{"FailQTE down PC KM 1 1"});
    EXPECT_EQ(runtime->activeMiniGame(), blocker);

    input.press(0, 2);
    frames(1);
    EXPECT_EQ(log(), (Lines{"SuccessQTE down PC KM 1 1", "SuccessQTE down PC KM 1 1"}));
    EXPECT_EQ(runtime->activeMiniGame(), nullptr);
    EXPECT_EQ(blocker->prompt(0), nullptr);
    EXPECT_EQ(blocker->kind(), 0);
    EXPECT_EQ(runtime->timelineSlowMotionId, -1);
    EXPECT_EQ(recorded, Lines{});
    frames(1);
    EXPECT_EQ(recorded, Lines{"rec after"});
    EXPECT_EQ(log(), Lines{});
    EXPECT_TRUE(input.reserveCalls.empty());
    EXPECT_EQ(blocker->wrongPresses(), 1);
    EXPECT_EQ(blocker->gesturesMade(), 1);
}

// Two players share the result: the second player's gesture shows on both prompts, and both go.
// More players than two still get two prompts.
TEST_F(MiniGamesTest, GestureBlockerWithTwoPlayers)
{
    for (int players : {2, 3}) {
        SCOPED_TRACE(players);
        setPlayers(players);
        input.names = {"KM", "X360_PAD"};
        load({"00.00.10 GESTURE_BLOCK(3)"});
        ASSERT_TRUE(runUntilActive());
        const std::string n = std::to_string(players);
        EXPECT_EQ(log(), (Lines{"ShowQTE right PC KM 1 " + n, "ShowQTE right PC X360_PAD 2 " + n}));
        ASSERT_NE(blocker->prompt(0), nullptr);
        EXPECT_EQ(blocker->prompt(0)->partner(), blocker->prompt(1));

        input.press(1, 3);
        frames(1);
        EXPECT_EQ(log(), (Lines{"SuccessQTE right PC X360_PAD 2 " + n, "SuccessQTE right PC KM 1 " + n,
                                "SuccessQTE right PC X360_PAD 2 " + n}));
        EXPECT_EQ(runtime->activeMiniGame(), nullptr);
        EXPECT_EQ(blocker->prompt(0), nullptr);
        EXPECT_EQ(blocker->prompt(1), nullptr);
    }
}

// A checkpoint taken while the blocker waits brings back its direction but no prompts: restored,
// it ends at its first update. A level start hides the prompts of a running blocker.
TEST_F(MiniGamesTest, GestureBlockerCheckpointAndLevelStart)
{
    load({"00.00.10 GESTURE_BLOCK(1)", "00.00.10 REC(after)"});
    ASSERT_TRUE(runUntilActive());
    runtime->saveCheckpoint();
    ASSERT_NE(runtime->savedCheckpoint(), nullptr);
    EXPECT_EQ(runtime->savedCheckpoint()->getText(uintptr_t(blocker), 0), "1");
    input.press(0, 1);
    frames(2);
    EXPECT_EQ(recorded, Lines{"rec after"});
    log();

    runtime->restoreCheckpoint(runtime->savedCheckpoint());
    EXPECT_EQ(runtime->activeMiniGame(), blocker);
    EXPECT_EQ(blocker->kind(), 1);
    EXPECT_TRUE(blocker->restored());
    frames(1);
    EXPECT_EQ(runtime->activeMiniGame(), nullptr);
    frames(1);
    EXPECT_EQ(recorded, (Lines{"rec after", "rec after"}));
    EXPECT_EQ(log(), Lines{});

    // Started again, the prompt shows; the level start hides it.
    load({"00.00.10 GESTURE_BLOCK(4)"});
    ASSERT_TRUE(runUntilActive());
    EXPECT_FALSE(blocker->restored());
    EXPECT_EQ(log(), Lines{"ShowQTE left PC KM 1 1"});
    runtime->restoreCheckpoint(nullptr);
    EXPECT_EQ(log(), Lines{"HideQTE left PC KM 1 1"});
    EXPECT_EQ(blocker->prompt(0), nullptr);
    EXPECT_EQ(runtime->activeMiniGame(), nullptr);
}

// The three forms of PATHCHOOSER and what they send; the screen shows and takes the input until a
// choice; both choices at once take the left path.
TEST_F(MiniGamesTest, PathChooserFormsAndChoices)
{
    const struct {
        const char* line;
        const char* names;
        bool left, right;
        const char* chosen;
    } cases[] = {
        {"PATHCHOOSER(A, B)", "SetNames A B 1 2", true, false, "A"},
        {"PATHCHOOSER(A, B, x, y)", "SetNames A B x y", false, true, "B"},
        {"PATHCHOOSER(A, B, x, y, p, q)", "SetNames p q x y", true, true, "A"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        runtime->timeline.setPreferredPath("");
        load({std::string("00.00.10 ") + c.line, "00.00.10 REC(after)"});
        ASSERT_TRUE(runUntilActive());
        EXPECT_EQ(recorded, Lines{});
        EXPECT_EQ(log(), Lines{c.names});
        EXPECT_TRUE(screen("path_chooser")->isVisible());
        EXPECT_TRUE(screen("path_chooser")->isEnabled());
        EXPECT_FALSE(screen("hud")->isEnabled());

        frames(3);
        EXPECT_EQ(runtime->activeMiniGame(), chooser);
        choices.left = c.left;
        choices.right = c.right;
        frames(1);
        EXPECT_EQ(runtime->activeMiniGame(), nullptr);
        EXPECT_EQ(runtime->timeline.preferredPath(), c.chosen);
        EXPECT_EQ(chooser->chosenPath(), c.chosen);
        EXPECT_EQ(chooser->choicesMade(), int(&c - cases) + 1);
        EXPECT_FALSE(screen("path_chooser")->isVisible());
        EXPECT_FALSE(screen("path_chooser")->isEnabled());
        EXPECT_TRUE(screen("hud")->isEnabled());
        frames(1);
        EXPECT_EQ(recorded, Lines{"rec after"});
        recorded.clear();
    }
}

// The elements show at the first update and hide in order on accept, also within one update; a
// checkpoint brings back the names and the shown flag.
TEST_F(MiniGamesTest, WaitForAcceptShowsUntilAccepted)
{
    load({"00.00.10 WAIT_FOR_ACCEPT(hint_a, hint_b)", "00.00.10 WAIT_FOR_ACCEPT(c, d, e)"});
    ASSERT_TRUE(runUntilActive());
    EXPECT_EQ(log(), Lines{});
    frames(1);
    EXPECT_EQ(log(), (Lines{"SetVisibility hint_a true", "SetVisibility hint_b true"}));
    EXPECT_TRUE(wait->shown());

    StateStore store;
    wait->save(store);
    frames(5);
    EXPECT_EQ(log(), Lines{});
    choices.accept = true;
    frames(1);
    EXPECT_EQ(log(), (Lines{"SetVisibility hint_a false", "SetVisibility hint_b false"}));
    EXPECT_EQ(runtime->activeMiniGame(), nullptr);
    EXPECT_FALSE(wait->shown());

    // The next line starts it again; accept is already down at its first update.
    ASSERT_TRUE(runUntilActive());
    choices.accept = true;
    frames(1);
    EXPECT_EQ(log(), (Lines{"SetVisibility c true", "SetVisibility d true", "SetVisibility e true",
                            "SetVisibility c false", "SetVisibility d false", "SetVisibility e false"}));
    EXPECT_EQ(runtime->activeMiniGame(), nullptr);
    EXPECT_EQ(wait->timesShown(), 2);
    EXPECT_EQ(wait->accepts(), 2);

    wait->reset(nullptr, false);
    EXPECT_EQ(wait->names(), (Lines{"c", "d", "e"}));
    store.rewind();
    wait->reset(&store, false);
    EXPECT_EQ(wait->names(), (Lines{"hint_a", "hint_b"}));
    EXPECT_TRUE(wait->shown());
}

}  // namespace
