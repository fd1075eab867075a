#include "game/player/new_input_sub_module.h"

#include <lua.hpp>

#include <algorithm>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/scripting/print_tags.h"
#include "game/player/input_menu_functions.h"
#include "game/player/pad_x360_controller.h"
#include "tests/game/player/controller_fixture.h"
#include "tests/game/player/recording_menu_sink.h"

using namespace Ozra;
namespace pn = plat::input::null;
namespace pi = plat::input;
using Strings = std::vector<std::string>;

namespace {

class InputSubModuleTest : public ozra_test_player::ControllerTest {
protected:
    void SetUp() override
    {
        ControllerTest::SetUp();
        fresh();
    }
    // No devices, empty tables and a new sub-module.
    void fresh()
    {
        in.reset();
        pn::reset();
        resetInputForTests();
        resetDevicesForTests();
        menu = {};
        in = std::make_unique<NewInputSubModule>();
        in->setMenuSink(&menu);
    }
    void TearDown() override
    {
        in.reset();
        clearPrintfTagsForTests();
        ControllerTest::TearDown();
    }
    void step()
    {
        pumpInput();
        in->update();
    }
    // Pad user index i with the buttons held (XINPUT_GAMEPAD_*) and the triggers (0..255).
    void setPad(uint32_t i, uint16_t buttons = 0, uint8_t rightTrigger = 0)
    {
        pi::XInputGamepad st;
        st.buttons = buttons;
        st.rightTrigger = rightTrigger;
        pn::setPad(i, true, st);
    }

    ozra_test_player::RecordingMenuSink menu;
    std::unique_ptr<NewInputSubModule> in;
};

}  // namespace

TEST_F(InputSubModuleTest, PadsFillTheLowestFreeSlotsAndSlotChangedGoesOnlyToAnExistingScreen)
{
    EXPECT_EQ(in->controllerName(0), "KM");
    for (int s = 1; s < NewInputSubModule::kSlots; ++s) EXPECT_EQ(in->slotController(s), nullptr);

    for (bool screen : {false, true}) {
        SCOPED_TRACE(screen);
        fresh();
        if (screen) menu.screens = {"select_controller"};
        setPad(0);
        setPad(1);
        step();
        EXPECT_EQ(in->controllerName(1), "X360_PAD");
        EXPECT_EQ(in->controllerName(2), "X360_PAD");
        EXPECT_EQ(in->slotController(1)->deviceSlot, 0);
        EXPECT_EQ(in->slotController(2)->deviceSlot, 1);
        EXPECT_EQ(in->controllerName(3), "NONE");
        const Strings slotChanged = {R"(select_controller SlotChanged (1, "X360_PAD"))",
                                     R"(select_controller SlotChanged (2, "X360_PAD"))"};
        Strings sent;
        for (const std::string& c : menu.calls)
            if (c.find("SlotChanged") != std::string::npos) sent.push_back(c);
        EXPECT_EQ(sent, screen ? slotChanged : Strings{});
        // The keyboard and mouse is active: every new pad tells the screens so.
        EXPECT_EQ(std::count(menu.calls.begin(), menu.calls.end(), "controller X360_PAD true"), 2);
    }
}

TEST_F(InputSubModuleTest, PullingTheOnlyPadHandsTheScreensBackToTheKeyboardOneOfTwoTellsNothing)
{
    menu.screens = {"select_controller", "link_controller"};
    setPad(0);
    setPad(1);
    step();
    menu.calls.clear();
    pn::setPad(1, false);
    step();
    EXPECT_EQ(menu.calls, (Strings{R"(link_controller SlotChanged (2, "NONE"))",
                                   R"(select_controller SlotChanged (2, "NONE"))"}));
    menu.calls.clear();
    pn::setPad(0, false);
    step();
    EXPECT_EQ(menu.calls, (Strings{R"(link_controller SlotChanged (1, "NONE"))",
                                   R"(select_controller SlotChanged (1, "NONE"))", "controller X360_PAD false",
                                   "controller KM true"}));
    EXPECT_EQ(in->slotController(1), nullptr);
    EXPECT_EQ(in->controllerName(0), "KM");
    EXPECT_EQ(in->pauseRequests(), 0);  // nobody played on them
}

TEST_F(InputSubModuleTest, DirectInputPadPrintsItsConnectionButNeverBecomesAController)
{
    enablePrintfTag("default");
    pn::attachJoystick(0x1234046D);
    enumerateDevices();
    testing::internal::CaptureStdout();
    step();
    setPad(0);
    step();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "USB PAD aka HYDRA CONNECTED\nX360_PAD CONNECTED\n");
    ASSERT_EQ(deviceId(0), 2);
    // Slot 1 is the XInput pad on device slot 1; the joystick has no controller.
    EXPECT_EQ(in->slotController(1)->deviceSlot, 1);
    EXPECT_EQ(in->slotController(2), nullptr);
}

TEST_F(InputSubModuleTest, PullingAPlayersPadRequestsPauseInAndOutOfALevel)
{
    int hooked = 0;
    in->setPauseHooks([&] { ++hooked; }, nullptr);
    setPad(0);
    setPad(1);
    step();
    in->assignPlayer(1, 1);
    in->assignPlayer(0, 1);
    // Out of a level (a front-end module runs): the second pad belongs to nobody.
    pn::setPad(1, false);
    step();
    EXPECT_EQ(in->pauseRequests(), 0);
    pn::setPad(0, false);
    step();
    EXPECT_EQ(in->pauseRequests(), 1);
    EXPECT_EQ(hooked, 1);
    // The pad comes back to the lowest free slot; the front end hands it to player 1 again.
    now += 1'100'000;  // with no pad left the pads are polled once a second
    setPad(0);
    step();
    in->reassignPlayer(0, 1, 2);
    EXPECT_EQ(in->pauseClears(), 1);
    EXPECT_EQ(in->slotController(1)->layout, 2);
}

TEST_F(InputSubModuleTest, ReassignPlayerOutsideTheListOrToAFreeSlotChangesNothing)
{
    in->assignPlayer(0, 1);
    const struct {
        int player, slot;
    } cases[] = {{1, 0}, {-1, 0}, {0, 3}, {0, -1}, {0, 8}};
    for (const auto& c : cases) {
        in->reassignPlayer(c.player, c.slot, 2);
        EXPECT_EQ(in->players(), std::vector<int32_t>{0}) << c.player << " " << c.slot;
    }
    EXPECT_EQ(in->slotController(0)->layout, 1);
    EXPECT_EQ(in->pauseClears(), 0);
}

TEST_F(InputSubModuleTest, EnteringALevelRequestsPauseWhenAPlayerWhoMattersHasNoController)
{
    const struct {
        std::vector<int> slots;
        int requests;
    } cases[] = {
        {{}, 0},
        {{0}, 0},
        {{3}, 1},
        {{0, 3}, 1},
        {{3, 0}, 1},
        {{0, 0, 3}, 0},  // with three players only the first one's slot matters
        {{3, 0, 0}, 1},
    };
    for (const auto& c : cases) {
        NewInputSubModule fresh;
        for (int slot : c.slots) fresh.assignPlayer(slot, 1);
        fresh.setInLevel(true);
        EXPECT_EQ(fresh.pauseRequests(), c.requests) << testing::PrintToString(c.slots);
        EXPECT_TRUE(fresh.inLevel());
    }
}

TEST_F(InputSubModuleTest, VibrateAddressesAPlayerInALevelAndASlotOutOfOne)
{
    setPad(0);
    setPad(1);
    step();
    in->assignPlayer(1, 1);
    in->assignPlayer(2, 1);
    in->setInLevel(true);
    in->vibrate(2, 0.5f, 1.0f);  // no third player
    EXPECT_EQ(pn::padVibration(1).leftMotorSpeed, 0);
    EXPECT_EQ(pn::padVibration(0).leftMotorSpeed, 0);
    in->setInLevel(false);
    in->vibrate(2, 0.5f, 1.0f);  // slot 2: the second pad
    EXPECT_EQ(pn::padVibration(1).leftMotorSpeed, uint16_t(0.5f * 65535.0f));
    EXPECT_EQ(pn::padVibration(0).leftMotorSpeed, 0);
}

TEST_F(InputSubModuleTest, RageSwitchTakesEffectFromTheNextStep)
{
    in->assignPlayer(0, 1);
    in->setInLevel(true);
    key('E', true);
    step();
    int player = -1;
    in->setRageInputRequested(false);
    EXPECT_TRUE(in->ragePressedBy(player));
    EXPECT_EQ(player, 0);
    key('E', false);
    step();
    key('E', true);
    step();
    EXPECT_FALSE(in->ragePressedBy(player));
    in->setRageInputRequested(true);
    EXPECT_FALSE(in->ragePressedBy(player));
    key('E', false);
    step();
    key('E', true);
    step();
    EXPECT_TRUE(in->ragePressedBy(player));
}

TEST_F(InputSubModuleTest, NoControllerNoticeNeverShowsWhileTheKeyboardHoldsSlotZero)
{
    in->enableNoControllerNotice();
    step();
    step();
    EXPECT_TRUE(menu.calls.empty());
    // With slot 0 emptied (only a test can), the notice shows once and hides when a pad comes.
    in->disconnect(0);
    menu.calls.clear();
    step();
    step();
    now += 1'100'000;  // with no pad plugged the pads are polled once a second
    setPad(0);
    step();
    EXPECT_EQ(menu.calls, (Strings{R"(system ShowInfo ("no_controller_info", "no_controller", false))",
                                   R"(system HideInfo ("no_controller_info"))"}));
}

// ---------------------------------------------------------------- mechanic faces

TEST_F(InputSubModuleTest, TwoPlayersCoverIsAnyPlayersAndWeaponActionsAskTheirOwnController)
{
    setPad(0);
    step();
    in->assignPlayer(0, 1);
    in->assignPlayer(1, 1);
    in->setInLevel(true);
    key('A', true);  // the keyboard's cover left
    setPad(0, 0, 255);  // the pad's fire
    step();
    EXPECT_TRUE(in->coverLeftHeld());
    EXPECT_FALSE(in->coverRightHeld());
    EXPECT_TRUE(in->weaponActionDown(1, 0));
    EXPECT_FALSE(in->weaponActionDown(0, 0));
    EXPECT_TRUE(in->fireHeld(1));
    EXPECT_FALSE(in->weaponActionDown(2, 0));
    pointer(100, 100, 0, 0, 1);  // the mouse's fire
    setPad(0);
    step();
    EXPECT_TRUE(in->weaponActionDown(0, 0));
    EXPECT_FALSE(in->weaponActionDown(1, 0));
    EXPECT_TRUE(in->weaponActionWasDown(1, 0));
}

TEST_F(InputSubModuleTest, AnyAcceptHearsAPadOfNoPlayerChooseLeftDoesNot)
{
    setPad(0);
    step();
    in->assignPlayer(0, 1);
    in->setInLevel(true);
    setPad(0, pi::XINPUT_GAMEPAD_A | pi::XINPUT_GAMEPAD_X | pi::XINPUT_GAMEPAD_BACK);
    step();
    EXPECT_TRUE(in->anyAcceptPressed());
    EXPECT_TRUE(in->anyTutorialClosePressed());
    EXPECT_FALSE(in->chooseLeftPressed());
    in->assignPlayer(1, 1);
    EXPECT_FALSE(in->chooseLeftPressed());  // X with A held too: not a lone direction
    setPad(0);
    step();
    setPad(0, pi::XINPUT_GAMEPAD_X);
    step();
    EXPECT_TRUE(in->chooseLeftPressed());
    EXPECT_FALSE(in->chooseRightPressed());
}

TEST_F(InputSubModuleTest, ReservedFaceButtonsStopReloadOnXButNotTheLeftDirection)
{
    setPad(0);
    step();
    in->assignPlayer(1, 1);
    in->setInLevel(true);
    in->setFaceButtonsReserved(0, true);
    in->setFaceButtonsReserved(5, true);  // no such player: nothing
    setPad(0, pi::XINPUT_GAMEPAD_X);
    step();
    EXPECT_FALSE(in->weaponActionDown(0, 2));
    EXPECT_TRUE(in->directionPressed(4, 0));
    EXPECT_TRUE(in->anyDirectionPressed(0));
    in->setFaceButtonsReserved(0, false);
    EXPECT_TRUE(in->weaponActionDown(0, 2));
}

// Each weapon action answers its own pad button or key and no other, now, in the step after
// (down before too) and once let go (down before only); numbers outside 0..8 answer nothing,
// not even the actions of the step before.
TEST_F(InputSubModuleTest, EachWeaponActionAnswersItsOwnButtonOrKeyAndNoOther)
{
    setPad(0);
    step();
    in->assignPlayer(1, 1);  // player 0: the pad
    in->assignPlayer(0, 1);  // player 1: the keyboard and mouse
    in->setInLevel(true);
    enum : uint8_t { L = 1, R = 2, M = 4 };
    const struct {
        int player;
        uint16_t padButtons;
        uint8_t rightTrigger;
        int keyCode;
        uint8_t mouseButtons;
        int action;  // -1: none
    } cases[] = {
        {0, 0, 255, 0, 0, 0},
        {0, pi::XINPUT_GAMEPAD_LEFT_SHOULDER, 0, 0, 0, 1},
        {0, pi::XINPUT_GAMEPAD_RIGHT_SHOULDER, 0, 0, 0, 2},
        {0, pi::XINPUT_GAMEPAD_X, 0, 0, 0, 2},
        {0, pi::XINPUT_GAMEPAD_B, 0, 0, 0, 3},
        {0, pi::XINPUT_GAMEPAD_DPAD_DOWN, 0, 0, 0, 4},
        {0, pi::XINPUT_GAMEPAD_Y, 0, 0, 0, 5},
        {0, pi::XINPUT_GAMEPAD_DPAD_RIGHT, 0, 0, 0, 6},
        {0, pi::XINPUT_GAMEPAD_DPAD_LEFT, 0, 0, 0, 7},
        {0, pi::XINPUT_GAMEPAD_DPAD_UP, 0, 0, 0, 8},
        {0, pi::XINPUT_GAMEPAD_A | pi::XINPUT_GAMEPAD_START | pi::XINPUT_GAMEPAD_BACK, 0, 0, 0, -1},
        {1, 0, 0, 0, L, 0},
        {1, 0, 0, 0, M, 1},
        {1, 0, 0, 0, R, 2},
        {1, 0, 0, 'R', 0, 2},
        {1, 0, 0, 'G', 0, 3},
        {1, 0, 0, 'F', 0, 4},
        {1, 0, 0, 'Q', 0, 5},
        {1, 0, 0, '1', 0, 6},
        {1, 0, 0, '2', 0, 7},
        {1, 0, 0, '3', 0, 8},
        {1, 0, 0, 'E', 0, -1},
    };
    const int outside[] = {-1, 9, 15, 16, 17, 24, 31, 32, 1000, std::numeric_limits<int>::min()};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "player " << c.player << " pad " << c.padButtons << " trigger "
                                        << int(c.rightTrigger) << " key " << c.keyCode << " mouse "
                                        << int(c.mouseButtons));
        const auto expect = [&](bool down, bool before, const char* when) {
            for (int a = 0; a < 9; ++a) {
                EXPECT_EQ(in->weaponActionDown(c.player, a), down && a == c.action) << when << " action " << a;
                EXPECT_EQ(in->weaponActionWasDown(c.player, a), before && a == c.action) << when << " action " << a;
                EXPECT_FALSE(in->weaponActionDown(1 - c.player, a)) << when << " other player, action " << a;
            }
            for (int a : outside) {
                EXPECT_FALSE(in->weaponActionDown(c.player, a)) << when << " action " << a;
                EXPECT_FALSE(in->weaponActionWasDown(c.player, a)) << when << " action " << a;
            }
        };
        setPad(0, c.padButtons, c.rightTrigger);
        if (c.keyCode) key(c.keyCode, true);
        if (c.mouseButtons) pointer(640, 360, 0, 0, c.mouseButtons);
        step();
        expect(true, false, "pressed");
        step();
        expect(true, true, "held");
        setPad(0);
        if (c.keyCode) key(c.keyCode, false);
        if (c.mouseButtons) pointer(640, 360, 0, 0, 0);
        step();
        expect(false, true, "let go");
        step();
        expect(false, false, "up");
    }
}

// A query answers the tables and the players as they are when it is asked: before the step's
// update, after another dispatch in the same step, and at once after a player is added,
// reassigned (with another layout) or loses the controller, or the controller comes back.
TEST_F(InputSubModuleTest, WeaponActionsAnswerTheTablesAndPlayersAsTheyAreWhenAsked)
{
    setPad(0);
    step();
    in->assignPlayer(1, 1);  // player 0: the pad
    in->setInLevel(true);

    setPad(0, 0, 255);
    pumpInput();  // no update yet
    EXPECT_TRUE(in->weaponActionDown(0, 0));
    EXPECT_FALSE(in->weaponActionWasDown(0, 0));
    in->update();
    EXPECT_TRUE(in->weaponActionDown(0, 0));
    setPad(0);
    pumpInput();  // a second dispatch in the step
    EXPECT_FALSE(in->weaponActionDown(0, 0));
    EXPECT_TRUE(in->weaponActionWasDown(0, 0));

    key('G', true);
    pointer(640, 360, 0, 0, 2);  // the right button
    step();
    EXPECT_FALSE(in->weaponActionDown(1, 3));
    in->assignPlayer(0, 1);  // player 1: the keyboard
    EXPECT_TRUE(in->weaponActionDown(1, 3));
    EXPECT_TRUE(in->weaponActionDown(1, 2));  // layout 1 reloads with the right button
    EXPECT_FALSE(in->weaponActionDown(1, 1));
    in->reassignPlayer(1, 0, 2);  // layout 2 swaps the right and middle buttons
    EXPECT_TRUE(in->weaponActionDown(1, 1));
    EXPECT_FALSE(in->weaponActionDown(1, 2));
    in->reassignPlayer(1, 1, 1);  // both players on the pad
    EXPECT_FALSE(in->weaponActionDown(1, 3));

    setPad(0, pi::XINPUT_GAMEPAD_B);
    step();
    EXPECT_TRUE(in->weaponActionDown(0, 3));
    EXPECT_TRUE(in->weaponActionDown(1, 3));
    in->disconnect(1);
    EXPECT_FALSE(in->weaponActionDown(0, 3));
    EXPECT_FALSE(in->weaponActionDown(1, 3));
    in->connect(1, in->createControllerInstance(1), 0);
    EXPECT_TRUE(in->weaponActionDown(0, 3));
    EXPECT_TRUE(in->weaponActionDown(1, 3));
    in->clearPlayers();
    EXPECT_FALSE(in->weaponActionDown(0, 3));
}

TEST_F(InputSubModuleTest, CursorPositionReadsASlotOutOfALevelAndAPlayerInOne)
{
    setPad(0);
    step();
    in->assignPlayer(1, 1);
    in->assignPlayer(0, 1);
    in->slotController(0)->cursor.x = 0.1f;
    in->slotController(0)->cursor.y = 0.2f;
    in->slotController(1)->cursor.x = 0.3f;
    in->slotController(1)->cursor.y = 0.4f;
    const struct {
        bool inLevel;
        int index;
        float x, y;
    } cases[] = {{false, 1, 0.3f, 0.4f}, {true, 1, 0.1f, 0.2f}, {true, 0, 0.3f, 0.4f},
                 {false, 5, 0, 0},       {true, 2, 0, 0},        {false, -1, 0, 0}};
    for (const auto& c : cases) {
        in->setInLevel(c.inLevel);
        float x = 9, y = 9;
        in->cursorPosition(c.index, x, y);
        EXPECT_EQ(x, c.x) << c.inLevel << " " << c.index;
        EXPECT_EQ(y, c.y) << c.inLevel << " " << c.index;
    }
}

TEST_F(InputSubModuleTest, ControllerNameOfEveryoneIsThePadAsSoonAsOneIsActive)
{
    std::string name = "unchanged";
    in->controllerName(0, name);  // no player
    EXPECT_EQ(name, "unchanged");
    in->controllerName(-1, name);
    EXPECT_EQ(name, "KM");
    setPad(0);
    step();
    in->controllerName(-1, name);
    EXPECT_EQ(name, "X360_PAD");
    in->assignPlayer(0, 1);
    in->controllerName(0, name);
    EXPECT_EQ(name, "KM");
}

// ------------------------------------------------------------------ Lua functions

namespace {

// Runs chunk in a fresh state with the eight functions and answers what it returns, as text.
std::string runLua(const std::string& chunk)
{
    lua_State* L = luaL_newstate();
    luaL_openlibs(L);
    for (const auto& [name, fn] : inputMenuFunctions()) lua_register(L, name.c_str(), fn);
    std::string out;
    if (luaL_dostring(L, chunk.c_str()) != LUA_OK) out = std::string("error: ") + lua_tostring(L, -1);
    else out = lua_isstring(L, -1) ? lua_tostring(L, -1) : "?";
    lua_close(L);
    return out;
}

}  // namespace

TEST_F(InputSubModuleTest, MenuFunctionsAnswerFreeSlotsAndIgnoreWrongCalls)
{
    NewInputSubModule& one = *NewInputSubModule::instance();
    one.slotController(0)->cursor.x = 0.25f;
    one.slotController(0)->cursor.y = -0.5f;
    const std::string show = "local function s(v) if type(v) == 'table' then return v.x .. ',' .. v.y end "
                             "return tostring(v) end ";
    const struct {
        const char* chunk;
        const char* answer;
    } cases[] = {
        {"return s(GetCoords(0))", "0.25,-0.5"},
        {"return s(GetCoords(3))", "0,0"},
        {"return s(GetCoords(-1))", "0,0"},
        {"return s(GetCoords(1e300))", "0,0"},
        {"return s(GetCoords(0/0))", "0,0"},
        {"return s(GetCoords('0'))", "0,0"},  // a slot that is no number
        {"return s(GetCoords())", "0,0"},
        {"return s(IsMainPlayer(0))", "false"},  // the keyboard reads no device slot
        {"return s(IsMainPlayer(7))", "false"},
        {"return s(IsMainPlayer({}))", "false"},
        {"return s(IsCamConnected())", "false"},
        {"return s(IsSphereVisible(1))", "false"},
        {"return s(IsSphereVisible(3))", "false"},
        {"return s(IsSphereVisible(true))", "false"},
        {"return s(select('#', StartCalibration(0)))", "0"},
        {"return s(select('#', SetCalibrationData(0)))", "0"},
        {"return s(select('#', SetCalibrationData(0, 1, 2, 0/0, 4)))", "0"},
        {"return s(select('#', NotifyInputSubmodule()))", "0"},
        {"SetCursorControl(0, 1) return s(GetCoords(0))", "0.25,-0.5"},
    };
    for (const auto& c : cases) EXPECT_EQ(runLua(show + c.chunk), c.answer) << c.chunk;
    ASSERT_TRUE(one.slotController(0)->cursorEnabled);
    runLua("SetCursorControl(0, 'no')");
    EXPECT_TRUE(one.slotController(0)->cursorEnabled);
    runLua("SetCursorControl(0, false)");
    EXPECT_FALSE(one.slotController(0)->cursorEnabled);
    runLua("SetCursorControl(0, true)");
    one.slotController(0)->cursor = ::CursorState{};
}

// The controller used last is the one in use: a key, a click or a move of the mouse hands the
// menu back to the keyboard, a pad's button to the pad; a key still held from before, or input
// from the controller already in use, changes nothing.
TEST_F(InputSubModuleTest, TheControllerUsedLastIsTheOneInUse)
{
    EXPECT_EQ(in->deviceInUse(), "KM");
    setPad(0);
    step();
    EXPECT_EQ(in->deviceInUse(), "X360_PAD");  // a pad plugged in takes over at once
    const Strings toKeyboard = {"controller X360_PAD false", "controller KM true"};
    const Strings toPad = {"controller KM false", "controller X360_PAD true"};
    const struct {
        const char* what;
        std::function<void()> act;
        Strings told;
        const char* inUse;
    } steps[] = {
        {"nothing", [] {}, {}, "X360_PAD"},
        {"E down", [] { key('E', true); }, toKeyboard, "KM"},
        {"E held", [] {}, {}, "KM"},
        {"A on the pad, E still held", [this] { setPad(0, pi::XINPUT_GAMEPAD_A); }, toPad, "X360_PAD"},
        {"A held, E up", [] { key('E', false); }, {}, "X360_PAD"},
        {"the mouse moved", [] { pointer(120, 100, 20, 0, 0); }, toKeyboard, "KM"},
        {"a click", [] { pointer(120, 100, 0, 0, 1); }, {}, "KM"},
        {"A again", [this] {
             setPad(0);
             pumpInput();
             setPad(0, pi::XINPUT_GAMEPAD_A);
         }, toPad, "X360_PAD"},
        {"B with A held", [this] { setPad(0, pi::XINPUT_GAMEPAD_A | pi::XINPUT_GAMEPAD_B); }, {}, "X360_PAD"},
    };
    for (const auto& s : steps) {
        menu.calls.clear();
        s.act();
        step();
        EXPECT_EQ(menu.calls, s.told) << s.what;
        EXPECT_EQ(in->deviceInUse(), s.inUse) << s.what;
    }
}
