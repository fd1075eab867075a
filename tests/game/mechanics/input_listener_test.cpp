// The input listener on a loaded test level whose "qte_screen", "misc_screen" and "hud" log the
// calls they get, with keys pressed by the test: the gesture game, its commands and their bad
// lines, scripts' input registrations, the script camera, pausing, checkpoints and the current
// QTE system's end with its listener.
#include "tests/game/mechanics/input_listener_fixture.h"

#include <cmath>
#include <map>

#include "engine/core/scripting/state_store.h"

using qte_test::InputListenerTest;
using qte_test::Lines;

namespace {

constexpr float kFrame = 1.0f / 30.0f;

// Whether the line names the function (the log line starts with it).
bool starts(const std::string& line, const std::string& function) { return line.rfind(function, 0) == 0; }

int countOf(const Lines& lines, const std::string& function)
{
    int n = 0;
    for (const std::string& line : lines) n += starts(line, function) ? 1 : 0;
    return n;
}

}  // namespace

// Lines the three parsers refuse, and what the accepted ones hold.
TEST_F(InputListenerTest, CommandsRefuseBadLinesWhenParsed)
{
    start();
    GestureGameCO gesture(&system());
    ActiveGameCO active(&system());
    AsuraGameCO asura(&system());
    const struct {
        CommandObj* parser;
        const char* line;
        bool accepted;
    } cases[] = {
        {&gesture, "GESTURE_GAME()", false},
        {&gesture, "GESTURE_GAME(5)", false},
        {&gesture, "GESTURE_GAME(5, default, KEY_LEFT)", false},
        {&gesture, "GESTURE_GAME(nan, default, KEY_LEFT, left)", false},
        {&gesture, "GESTURE_GAME(5, default)", true},
        {&gesture, "GESTURE_GAME(5, default, KEY_LEFT, left, KEY_RIGHT, right)", true},
        {&active, "ACTIVE_GAME(KEY_UP, a, 1, b, 2, c, 3)", false},
        {&active, "ACTIVE_GAME(KEY_UP, a, 1, b, 2, c, 3, d)", true},
        {&asura, "ASURA_GAME(2, KEY_UP, 0.2, a1, 0.4, a2, 0.6, a3, 0.8)", false},
        {&asura, "ASURA_GAME(nan, KEY_UP, 0.2, a1, 0.4, a2, 0.6, a3, 0.8, a4)", false},
        {&asura, "ASURA_GAME(2, KEY_UP, 0.2, a1, nan, a2, 0.6, a3, 0.8, a4)", false},
        {&asura, "ASURA_GAME(2, KEY_UP, 0.2, a1, 0.4, a2, 0.6, a3, 0.8, a4)", true},
        {&asura, "ASURA_GAME(2, KEY_UP, 0.2, a1, 0.4, a2, 0.6, a3, 0.8, a4, 5)", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        std::unique_ptr<CommandObjInstance> made(c.parser->parse(c.line));
        EXPECT_EQ(made != nullptr, c.accepted);
    }

    // ACTIVE_GAME keeps its four paths and nothing else.
    std::unique_ptr<CommandObjInstance>(active.parse("ACTIVE_GAME(KEY_UP, a, 1, b, 2, c, 3, d)"))->execute();
    EXPECT_EQ(listener().activePaths(), (Lines{"a", "b", "c", "d"}));

    // The keys by number and name; 7 and unknown names are no direction.
    const struct {
        const char* token;
        int key;
    } keys[] = {{"1", 1}, {"6", 6}, {"7", 0}, {"KEY_UP", 1}, {"KEY_DOWN", 2}, {"KEY_RIGHT", 3},
                {"KEY_LEFT", 4}, {"ACTIVE", 5}, {"key_up", 0}, {"0", 0}};
    for (const auto& k : keys) EXPECT_EQ(parseQteKey(k.token), k.key) << k.token;

    // The points, bonus and "no_info" of the long forms.
    std::unique_ptr<CommandObjInstance>(
        asura.parse("ASURA_GAME(2, KEY_UP, 0.2, a1, 0.4, a2, 0.6, a3, 0.8, a4, 500, B, I, NO_INFO)"))
        ->execute();
    ASSERT_NE(listener().asuraGame(), nullptr);
    EXPECT_EQ(listener().asuraGame()->points, 500);
    EXPECT_EQ(listener().asuraGame()->bonusName, "B");
    EXPECT_EQ(listener().asuraGame()->bonusIcon, "I");
    EXPECT_EQ(listener().asuraGame()->paths, (Lines{"a1", "a2", "a3", "a4", "ASURA_FAIL_PATH"}));
    const Lines log = menuLog();
    ASSERT_EQ(countOf(log, "StartAsura"), 1);
    for (const std::string& line : log)
        if (starts(line, "StartAsura")) {
            EXPECT_EQ(line.substr(line.size() - 5), "false") << line;
        }
}

// GESTURE_GAME(5, default, KEY_LEFT, left_path, KEY_RIGHT, right_path) under a SLOW_MOTION: D takes
// the right path at once and ends the slow motion; W ends it in that step with the default; no
// key runs the 5 s out, takes the default and finishes both prompts.
TEST_F(InputListenerTest, TheGestureGameTakesTheKeysPathOrTheDefault)
{
    start();
    const struct {
        int key;
        const char* path;
        int updates;
    } cases[] = {{3, "right_path", 1}, {1, "default", 1}, {0, "default", 150}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        system().timeline.setPreferredPath("");
        system().timelineSlowMotionId = system().requestSlowMotion(0.5f, true, -1, 0.5f);
        runLine("GESTURE_GAME(5, default, KEY_LEFT, left_path, KEY_RIGHT, right_path)");
        ASSERT_NE(listener().gestureGame(), nullptr);
        EXPECT_EQ(countOf(menuLog(), "ShowQTE"), 2);
        // A second game while this one runs is ignored.
        runLine("GESTURE_GAME(5, other, KEY_UP, up_path)");
        EXPECT_EQ(listener().gestureGame()->items[0].path, "default");
        EXPECT_TRUE(menuLog().empty());
        if (c.key) keys.press(c.key, 0);
        // Without a key: 5 s from one frame in, give or take the last step's rounding.
        int updates = 0;
        while (listener().gestureGame() && updates < 200) {
            EXPECT_EQ(system().timeline.preferredPath(), "");
            listener().update();
            ++updates;
        }
        keys.releaseAll();
        EXPECT_GE(updates, c.updates - (c.key ? 0 : 1));
        EXPECT_LE(updates, c.updates);
        EXPECT_EQ(listener().gestureGame(), nullptr);
        EXPECT_EQ(system().timeline.preferredPath(), c.path);
        EXPECT_EQ(system().timelineSlowMotionId, -1);
        EXPECT_TRUE(system().slowMotionRequests.empty());
        const Lines log = menuLog();
        EXPECT_EQ(countOf(log, c.key ? "SuccessQTE" : "FailQTE") + (c.key ? countOf(log, "FailQTE") : 0), 2)
            << testing::PrintToString(log);
        // However the game ends, the face buttons its prompts reserved are let go; a key answers
        // the prompts themselves, so that release comes with the next update.
        listener().update();
        std::map<int, bool> held;
        for (const auto& [player, on] : keys.reserved) held[player] = on;
        EXPECT_EQ(held, (std::map<int, bool>{{0, false}, {1, false}}));
        keys.reserved.clear();
        ASSERT_FALSE(listener().eventsEnded().empty());
        EXPECT_EQ(listener().eventsEnded().back().kind, QteEventRecord::Kind::kGesture);
        EXPECT_EQ(listener().eventsEnded().back().path, c.path);
    }
    EXPECT_EQ(listener().eventsEnded().size(), 3u);
}

// Auto success makes the first choice the default; a game without choices shows no prompt and
// ends at the first direction; the clock starts at one frame, so a 1/30 s limit ends in the first
// update; at half speed a 5 s game lasts twice as many updates.
TEST_F(InputListenerTest, GestureGameClockDefaultsAndAutoSuccess)
{
    write("data/config.lua", "DATA_SCRIPTTESTER = { qte_auto_success = 1 }\n");
    start();
    GestureGameCO autoParser(&system());
    EXPECT_TRUE(autoParser.autoSuccess());
    std::unique_ptr<CommandObjInstance>(autoParser.parse("GESTURE_GAME(5, default, KEY_LEFT, left_path)"))->execute();
    ASSERT_NE(listener().gestureGame(), nullptr);
    EXPECT_EQ(listener().gestureGame()->items[0].path, "left_path");
    keys.press(2, 0);
    listener().update();
    keys.releaseAll();
    EXPECT_EQ(system().timeline.preferredPath(), "left_path");
    // The listener's own flag takes only a boolean.
    EXPECT_FALSE(listener().autoSuccess());

    write("data/config.lua", "DATA_SCRIPTTESTER = { qte_auto_success = false }\n");
    EXPECT_FALSE(GestureGameCO(&system()).autoSuccess());

    menuLog();
    runLine("GESTURE_GAME(5, alone)");
    EXPECT_TRUE(menuLog().empty());
    keys.press(4, 0);
    listener().update();
    keys.releaseAll();
    EXPECT_EQ(listener().gestureGame(), nullptr);
    EXPECT_EQ(system().timeline.preferredPath(), "alone");

    runLine("GESTURE_GAME(0.0333333, quick)");
    listener().update();
    EXPECT_EQ(listener().gestureGame(), nullptr);
    EXPECT_EQ(system().timeline.preferredPath(), "quick");

    gameFrameTime = kFrame * 0.5f;
    runLine("GESTURE_GAME(5, slow)");
    int updates = 0;
    while (listener().gestureGame() && updates < 1000) {
        listener().update();
        ++updates;
    }
    EXPECT_EQ(updates, 299);
}

// RegisterInput(obj, 3): every new press of D sends "OnInput" with Key 3 and obj stays until it
// leaves, which lets the face buttons go; key 7 does nothing; a non-interactive prompt of key 2
// stays until UnRegisterInput hides it. A dead object leaves the registrations.
TEST_F(InputListenerTest, RegistrationsSendOnInputToTheirObjects)
{
    start();
    const std::string obj = modelTable();
    lua("RegisterInput(" + obj + ", 3)");
    EXPECT_EQ(menuLog(), (Lines{"ShowQTE right PC KM 1 1"}));
    for (int press = 0; press < 2; ++press) {
        keys.press(3, 0);
        listener().update();
        keys.releaseAll();
        listener().update();
    }
    EXPECT_EQ(scriptLog(), "OnInput3 OnInput3 ");
    EXPECT_EQ(listener().onInputMessages(), 2);
    // The interactive prompt answered the first press and went; the registration stays.
    EXPECT_EQ(menuLog(), (Lines{"SuccessQTE right PC KM 1 1"}));
    // The answered prompt kept the face buttons; the listener leaving with nothing else on the
    // screen lets them go.
    keys.reserved.clear();
    lua("UnRegisterInput(" + obj + ", 3, 0)");
    EXPECT_EQ(keys.reserved, (std::vector<std::pair<int, bool>>{{0, false}, {1, false}}));
    EXPECT_EQ(menuLog(), Lines{});

    lua("RegisterInput(" + obj + ", 7)");
    EXPECT_TRUE(menuLog().empty());
    lua("RegisterInput(" + obj + ", 2, false)");
    EXPECT_EQ(menuLog(), (Lines{"ShowQTE down PC KM 1 1"}));
    for (int i = 0; i < 100; ++i) listener().update();
    keys.press(4, 0);
    listener().update();
    keys.releaseAll();
    EXPECT_EQ(listener().qte().promptCount(), 1u);
    Lines log = menuLog();
    EXPECT_EQ(countOf(log, "SuccessQTE") + countOf(log, "FailQTE"), 0);
    lua("UnRegisterInput(" + obj + ", 2, 0)");
    EXPECT_EQ(menuLog(), (Lines{"HideQTE down PC KM 1 1"}));
    EXPECT_EQ(listener().qte().promptCount(), 0u);
    // Wrong argument counts do nothing.
    lua("RegisterInput(" + obj + ") UnRegisterInput(" + obj + ", 3) RegisterInput(" + obj + ", 1, true, 4)");
    EXPECT_EQ(menuLog(), Lines{});

    // The registrations are looked at in the order 1, 2, 4, 3.
    std::vector<int> order;
    for (const InputRegistration& r : listener().registrations()) order.push_back(r.key);
    EXPECT_EQ(order, (std::vector<int>{1, 2, 4, 3}));

    listener().objectRemoved(modelObject());
    for (const InputRegistration& r : listener().registrations()) EXPECT_TRUE(r.listeners.empty());
    keys.press(3, 0);
    listener().update();
    EXPECT_EQ(scriptLog(), "");
    EXPECT_EQ(listener().onInputMessages(), 2);
}

// SetCamera blends the script camera in over its time (or at once), suspends the other look
// targets, and a name the object lacks does nothing. ResetCamera blends it out by the frame time
// and removes it at 0. While paused the camera still blends, but no clock runs and no key is read.
TEST_F(InputListenerTest, TheScriptCameraBlendsInAndOut)
{
    start();
    const std::string obj = modelTable();
    OnRCamera& camera = *system().camera;
    OnRCamera::LookTarget* other = camera.addLookTarget(ExtendedObjNode{}, 0.5f, -1.0f);

    lua("SetCamera(" + obj + ", 'NoSuchCamera', 2)");
    EXPECT_FALSE(listener().hasScriptCamera());
    EXPECT_FLOAT_EQ(other->weight, 0.5f);

    lua("SetCamera(" + obj + ", 'Camera02', 2)");
    ASSERT_TRUE(listener().hasScriptCamera());
    EXPECT_EQ(listener().scriptCamera()->node.getName(), "Camera02");
    EXPECT_FLOAT_EQ(other->weight, 0.0f);
    listener().update();
    EXPECT_FLOAT_EQ(listener().scriptCamera()->weight, 1.0f / 60.0f);
    for (int i = 0; i < 70; ++i) listener().update();
    EXPECT_FLOAT_EQ(listener().scriptCamera()->weight, 1.0f);

    // At once, and the old target goes.
    lua("SetCamera(" + obj + ", 'Camera01')");
    EXPECT_EQ(camera.lookTargets().size(), 2u);
    listener().update();
    EXPECT_FLOAT_EQ(listener().scriptCamera()->weight, 1.0f);

    // Out over 1 s while paused: the camera blends, the gesture clock stands and keys are unread.
    runLine("GESTURE_GAME(0.1, default, KEY_UP, up)");
    system().pause();
    lua("ResetCamera(" + obj + ", 1)");
    EXPECT_FALSE(system().isPaused());
    listener().setPaused(true);
    keys.press(1, 0);
    for (int i = 0; i < 29; ++i) listener().update();
    ASSERT_TRUE(listener().hasScriptCamera());
    EXPECT_NEAR(listener().scriptCamera()->weight, 1.0f / 30.0f, 1e-5f);
    listener().update();
    EXPECT_FALSE(listener().hasScriptCamera());
    EXPECT_EQ(camera.lookTargets().size(), 1u);
    ASSERT_NE(listener().gestureGame(), nullptr);
    EXPECT_FLOAT_EQ(listener().gestureGame()->elapsed, kFrame);
    listener().setPaused(false);
    listener().update();
    EXPECT_EQ(system().timeline.preferredPath(), "up");
    keys.releaseAll();

    // Without a script camera ResetCamera does not resume the system.
    system().pause();
    lua("ResetCamera(" + obj + ")");
    EXPECT_TRUE(system().isPaused());
    system().resume();

    // "SetMapCamera" switches at once through the listener.
    lua("SetMapCamera('Camera01')");
    ASSERT_TRUE(listener().hasScriptCamera());
    listener().update();
    EXPECT_FLOAT_EQ(listener().scriptCamera()->weight, 1.0f);

    // The camera drops the look targets of an object that dies: the listener lets go of its own.
    listener().objectRemoved(modelObject());
    EXPECT_FALSE(listener().hasScriptCamera());
    lua("SetCamera(" + obj + ", 'Camera01', 1)");
    camera.removeLookTarget(listener().scriptCamera());
    listener().update();
    EXPECT_FALSE(listener().hasScriptCamera());
}

// A checkpoint keeps the script camera's node, parameter and weight; the restore forgets the old
// target without removing it, and a level start empties the registrations and resumes the
// timeline. Neither game survives; the screen is told which ran.
TEST_F(InputListenerTest, CheckpointsKeepTheScriptCamera)
{
    start();
    const std::string obj = modelTable();
    lua("SetCamera(" + obj + ", 'Camera01', 1)");
    listener().update();
    const float weight = listener().scriptCamera()->weight;
    StateStore store;
    listener().save(store);
    lua("RegisterInput(" + obj + ", 1)");
    runLine("ASURA_GAME(2, KEY_UP, 0.2, a1, 0.4, a2, 0.6, a3, 0.8, a4)");
    menuLog();

    // The scene's restore links the model's object before the listener's turn.
    store.rewind();
    const auto key = uintptr_t(static_cast<ExtendedObjInstance*>(modelObject()));
    store.setLink(key, key);
    listener().restore(&store);
    // The prompt on show goes with the moment it belonged to.
    EXPECT_EQ(menuLog(), (Lines{"HideQTE up PC KM 1 1", "ResetControls true false"}));
    ASSERT_TRUE(listener().hasScriptCamera());
    EXPECT_EQ(listener().scriptCamera()->node.getName(), "Camera01");
    EXPECT_FLOAT_EQ(listener().scriptCamera()->weight, weight);
    EXPECT_FLOAT_EQ(listener().scriptCamera()->frame, -1.0f);
    EXPECT_EQ(system().camera->lookTargets().size(), 2u);
    EXPECT_EQ(listener().asuraGame(), nullptr);
    EXPECT_EQ(listener().registrations()[0].listeners.size(), 1u);

    system().timeline.setPaused(true);
    listener().restore(nullptr);
    EXPECT_FALSE(listener().hasScriptCamera());
    EXPECT_FALSE(system().timeline.paused());
    for (const InputRegistration& r : listener().registrations()) EXPECT_TRUE(r.listeners.empty());

    // A store without a script camera restores none.
    StateStore empty;
    listener().save(empty);
    empty.rewind();
    listener().restore(&empty);
    EXPECT_FALSE(listener().hasScriptCamera());
}

// The Lua functions without an object act on the current QTE system, which ends with the
// listener that made it current: afterwards they do nothing.
TEST_F(InputListenerTest, TheCurrentQteSystemEndsWithItsListener)
{
    start();
    EXPECT_EQ(InputListener::currentQteSystem(), &system());
    lua("PauseTimeline(true) PauseLSTime(true) SetSlowMotion(0.5) SetGUI(1)");
    EXPECT_TRUE(system().timeline.paused());
    EXPECT_TRUE(system().timeline.clockStopped());
    EXPECT_EQ(system().slowMotionRequests.size(), 1u);
    lua("PauseTimeline(false) PauseLSTime(false) SetSlowMotion(0/0) SetSlowMotion(0.5, 1, 2)");
    EXPECT_EQ(system().slowMotionRequests.size(), 1u);

    dropListener();
    EXPECT_EQ(InputListener::currentQteSystem(), nullptr);
    const std::string obj = modelTable();
    lua("PauseTimeline(true) PauseLSTime(true) SetSlowMotion(0.4) RegisterInput(" + obj +
        ", 1) StartTappingQTE(" + obj + ", 0, 1, 0.1, 0.05, 0.5, 100, 'n', 'i')");
    EXPECT_FALSE(system().timeline.paused());
    EXPECT_FALSE(system().timeline.clockStopped());
    EXPECT_EQ(system().slowMotionRequests.size(), 1u);
}

// The listener's auto-success flag takes only a boolean; the points multiplier increase is the
// score configuration's number, and 0 without one.
TEST_F(InputListenerTest, ConfigurationFlagAndMultiplierIncrease)
{
    const struct {
        const char* dataConfig;
        const char* scoreConfig;
        bool autoSuccess;
        float increase;
    } cases[] = {
        {"DATA_SCRIPTTESTER = { qte_auto_success = true }", "SCORE_MULTIPLIER = { qte_mul_inc = 0.25 }", true, 0.25f},
        {"DATA_SCRIPTTESTER = { qte_auto_success = 1 }", "SCORE_MULTIPLIER = { qte_mul_inc = 'x' }", false, 0.0f},
        {"DATA_SCRIPTTESTER = {}", "SCORE_MULTIPLIER = {}", false, 0.0f},
        {"DATA_SCRIPTTESTER = { qte_auto_success = false }", "SCORE_MULTIPLIER = 3", false, 0.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.dataConfig);
        write("data/config.lua", c.dataConfig);
        start(1, c.scoreConfig);
        EXPECT_EQ(listener().autoSuccess(), c.autoSuccess);
        EXPECT_FLOAT_EQ(listener().pointsMultiplierIncrease(), c.increase);
    }
}
