// The window thread on the SDL back end (SDL's offscreen driver under ctest):
// a real window, SDL events in, the key table and pointer state out, and SDL
// virtual joysticks standing for a pad and a DirectInput stick. The test
// drives SDL directly to play the user and the devices.
#include <SDL.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include "engine/core/input/input.h"
#include "engine/core/input/input_devices.h"
#include "engine/core/input/low_entry.h"
#include "engine/core/input/recorded_input.h"
#include "engine/core/input/screen_view.h"
#include "engine/core/startup/upper_layers.h"
#include "platform/input/input.h"
#include "platform/win/win.h"
#include "platform/platform.h"
#include "tests/support/fake_render_window.h"

using namespace Ozra;
namespace pw = plat::win;

namespace {

OzraTest::FakeRenderWindow g_renderWindow(640, 360);
std::atomic<uint32_t> g_rumble[2][2];  // [device][motor]

// The render start binds the fake render window, as the renderer's start would.
struct BindRenderWindow : UpperLayers {
    void startRenderSystem(const RenderStartSettings&) override { screenView(0).setRenderWindow(&g_renderWindow); }
};

int padRumble(void*, Uint16 low, Uint16 high)
{
    g_rumble[0][0] = low;
    g_rumble[0][1] = high;
    return 0;
}

int stickRumble(void*, Uint16 low, Uint16 high)
{
    g_rumble[1][0] = low;
    g_rumble[1][1] = high;
    return 0;
}

class WindowSdlTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(plat::startPlatform(plat::Backends::Real));
        resetWindowLayerForTests();
        resetInputForTests();
        resetDevicesForTests();
        screenView(0).setVirtualSize(640, 360);
        screenView(0).setAspectRange(16.0f / 9.0f, 16.0f / 9.0f);
        setUpperLayers(&layers_);
        for (auto& d : g_rumble)
            for (auto& m : d) m = 0;
    }

    void TearDown() override
    {
        if (lowEntry().isRunning()) {
            lowEntry().keepRunning = 0;
            pw::postMessage(mainWindow(), pw::WM_COMMAND, 0, -1);
            EXPECT_EQ(lowEntry().join(), 0);
        }
        lowEntry().closeWindow();
        for (SDL_Joystick* j : opened) SDL_JoystickClose(j);
        plat::input::resetVirtualPads();
        plat::input::closeDevices();
        resetDevicesForTests();
        pw::shutdown();
        plat::stopPlatform();
        plat::startPlatform(plat::Backends::Headless);
        screenView(0).setRenderWindow(nullptr);
        setUpperLayers(nullptr);
    }

    void start()
    {
        ASSERT_TRUE(lowEntry().start());
        ASSERT_TRUE(waitFor([] { return lowEntry().ready || lowEntry().hasEnded(); }, false));
        ASSERT_TRUE(lowEntry().ready);
        window = static_cast<SDL_Window*>(pw::nativeWindow(mainWindow()));
        ASSERT_NE(window, nullptr);
    }

    // Pumps input (when asked) until the condition holds; false after 10 s.
    static bool waitFor(const std::function<bool()>& done, bool pump = true)
    {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < deadline) {
            if (pump) pumpInput();
            if (done()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return false;
    }

    void key(SDL_Scancode sc, SDL_Keycode sym, bool down, uint16_t mod = KMOD_NONE)
    {
        SDL_Event e{};
        e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
        e.key.windowID = SDL_GetWindowID(window);
        e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
        e.key.keysym.scancode = sc;
        e.key.keysym.sym = sym;
        e.key.keysym.mod = mod;
        ASSERT_EQ(SDL_PushEvent(&e), 1);
    }

    void motion(int x, int y)
    {
        SDL_Event e{};
        e.type = SDL_MOUSEMOTION;
        e.motion.windowID = SDL_GetWindowID(window);
        e.motion.x = x;
        e.motion.y = y;
        ASSERT_EQ(SDL_PushEvent(&e), 1);
    }

    void button(int x, int y, bool down)
    {
        SDL_Event e{};
        e.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
        e.button.windowID = SDL_GetWindowID(window);
        e.button.button = SDL_BUTTON_LEFT;
        e.button.state = down ? SDL_PRESSED : SDL_RELEASED;
        e.button.clicks = 1;
        e.button.x = x;
        e.button.y = y;
        ASSERT_EQ(SDL_PushEvent(&e), 1);
    }

    SDL_Joystick* attach(bool pad)
    {
        SDL_VirtualJoystickDesc d{};
        d.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
        if (pad) {
            d.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
            d.naxes = SDL_CONTROLLER_AXIS_MAX;
            d.nbuttons = SDL_CONTROLLER_BUTTON_MISC1;
            d.button_mask = (1u << SDL_CONTROLLER_BUTTON_MISC1) - 1;
            d.axis_mask = (1u << SDL_CONTROLLER_AXIS_MAX) - 1;
            d.name = "virtual pad";
            d.Rumble = &padRumble;
        } else {
            d.type = SDL_JOYSTICK_TYPE_UNKNOWN;  // not a game controller: a DirectInput device
            d.naxes = 4;
            d.nbuttons = 18;
            d.nhats = 1;
            d.vendor_id = 0x1234;
            d.product_id = 0x5678;
            d.name = "virtual stick";
            d.Rumble = &stickRumble;
        }
        int index = SDL_JoystickAttachVirtualEx(&d);
        EXPECT_GE(index, 0) << SDL_GetError();
        SDL_Joystick* j = index >= 0 ? SDL_JoystickOpen(index) : nullptr;
        if (j) opened.push_back(j);
        return j;
    }

    SDL_Window* window = nullptr;
    std::vector<SDL_Joystick*> opened;
    BindRenderWindow layers_;
};

}  // namespace

TEST_F(WindowSdlTest, RealWindowDeliversKeysAndMouseToTheTables)
{
    start();
    int w = 0, h = 0;
    SDL_GetWindowSize(window, &w, &h);
    EXPECT_EQ(w, 640);
    EXPECT_EQ(h, 360);
    setWindowTitle(u"Tharrow The Video Game");

    key(SDL_SCANCODE_LEFT, SDLK_LEFT, true);
    key(SDL_SCANCODE_A, SDLK_a, true);
    key(SDL_SCANCODE_LSHIFT, SDLK_LSHIFT, true);
    key(SDL_SCANCODE_LALT, SDLK_LALT, true);  // a system key: not in the table
    motion(320, 180);
    button(480, 180, true);
    ASSERT_TRUE(waitFor([] { return pointerButtons(0) == 1; }));
    EXPECT_EQ(keyDown(0x84), 1);
    EXPECT_EQ(keyDown(pw::VK_LEFT), 0);
    EXPECT_EQ(keyDown('A'), 1);
    EXPECT_EQ(keyDown(pw::VK_SHIFT), 1);
    EXPECT_EQ(keyDown(pw::VK_MENU), 0);
    EXPECT_NE(pw::getAsyncKeyState(pw::VK_LSHIFT), 0);
    EXPECT_NE(pw::getAsyncKeyState(pw::VK_LBUTTON), 0);
    EXPECT_NEAR(pointerX(0), 160.0f * 2 / 360, 1e-4);
    EXPECT_NEAR(pointerY(0), 0.0f, 1e-4);
    EXPECT_STREQ(SDL_GetWindowTitle(window), "Tharrow The Video Game");

    key(SDL_SCANCODE_A, SDLK_a, false);
    button(480, 180, false);
    ASSERT_TRUE(waitFor([] { return pointerButtons(0) == 0 && keyDown('A') == 0; }));
    EXPECT_EQ(pw::getAsyncKeyState(pw::VK_LBUTTON), 0);
}

TEST_F(WindowSdlTest, KeysMapToWindowsVirtualKeyCodes)
{
    start();
    struct Case {
        SDL_Scancode scancode;
        SDL_Keycode sym;
        uint16_t mod;
        int tableCode;  // entry that goes down
        int quietCode;  // entry that stays up (0: none)
    } cases[] = {
        {SDL_SCANCODE_Q, SDLK_a, KMOD_NONE, 'A', 'Q'},            // letters follow the layout
        {SDL_SCANCODE_1, SDLK_AMPERSAND, KMOD_NONE, '1', 0},      // digits by position when the layout has none
        {SDL_SCANCODE_KP_8, SDLK_KP_8, KMOD_NUM, 0x68, 0x82},     // keypad digit with Num Lock
        {SDL_SCANCODE_KP_4, SDLK_KP_4, KMOD_NONE, 0x84, 0x64},    // keypad arrow without it
        {SDL_SCANCODE_SEMICOLON, SDLK_SEMICOLON, KMOD_NONE, pw::VK_OEM_1, 0},
        {SDL_SCANCODE_F5, SDLK_F5, KMOD_NONE, 0x74, 0},
        {SDL_SCANCODE_RCTRL, SDLK_RCTRL, KMOD_NONE, pw::VK_CONTROL, pw::VK_RCONTROL},
        {SDL_SCANCODE_ESCAPE, SDLK_ESCAPE, KMOD_NONE, pw::VK_ESCAPE, 0},
        {SDL_SCANCODE_F10, SDLK_F10, KMOD_NONE, 0, pw::VK_F10},   // a system key
        {SDL_SCANCODE_X, SDLK_x, KMOD_LALT, 0, 'X'},              // with Alt held: a system key
    };
    for (const Case& c : cases) key(c.scancode, c.sym, true, c.mod);
    key(SDL_SCANCODE_SPACE, SDLK_SPACE, true);
    ASSERT_TRUE(waitFor([] { return keyDown(pw::VK_SPACE) == 1; }));
    for (const Case& c : cases) {
        if (c.tableCode) {
            EXPECT_EQ(keyDown(c.tableCode), 1) << SDL_GetScancodeName(c.scancode);
        }
        if (c.quietCode) {
            EXPECT_EQ(keyDown(c.quietCode), 0) << SDL_GetScancodeName(c.scancode);
        }
    }
    EXPECT_NE(pw::getAsyncKeyState(pw::VK_F10), 0);  // system keys still count as held
}

TEST_F(WindowSdlTest, VirtualPadAndStickReachTheDeviceSlots)
{
    start();
    SDL_Joystick* pad = attach(true);
    ASSERT_NE(pad, nullptr);
    ASSERT_TRUE(waitFor([] { return deviceId(0) == 3; }));

    SDL_JoystickSetVirtualButton(pad, SDL_CONTROLLER_BUTTON_A, 1);
    SDL_JoystickSetVirtualAxis(pad, SDL_CONTROLLER_AXIS_LEFTY, -32768);  // SDL: up is negative
    SDL_JoystickSetVirtualAxis(pad, SDL_CONTROLLER_AXIS_TRIGGERRIGHT, 32767);
    ASSERT_TRUE(waitFor([] { return deviceValue(0, 9) == 1.0f && deviceValue(0, 19) == 1.0f; }));
    float x, y;
    deviceAxisPair(0, 29, &x, &y);
    EXPECT_NEAR(y, -1.0f, 1e-3);  // the engine's pairs read up as negative too

    vibrate(0, 0, 0.5f, 1.0f);
    EXPECT_EQ(g_rumble[0][0], 32767u);
    EXPECT_EQ(g_rumble[0][1], 0u);

    // The stick is not a game controller: it is discovered as a DirectInput device.
    SDL_Joystick* stick = attach(false);
    ASSERT_NE(stick, nullptr);
    ASSERT_TRUE(waitFor([] { return deviceId(1) == 2; }));
    SDL_JoystickSetVirtualHat(stick, 0, SDL_HAT_RIGHTDOWN);
    SDL_JoystickSetVirtualButton(stick, 1, 1);
    SDL_JoystickSetVirtualAxis(stick, 0, 32767);
    ASSERT_TRUE(waitFor([] { return deviceValue(1, 3) == 1.0f && deviceValue(1, 9) == 1.0f; }));
    EXPECT_EQ(deviceValue(1, 5), 1.0f);
    EXPECT_EQ(deviceValue(1, 2), 0.0f);
    deviceAxisPair(1, 28, &x, &y);
    EXPECT_NEAR(x, 1.0f, 1e-4);

    vibrate(1, 0, 0.5f, -1);
    EXPECT_EQ(g_rumble[1][0], 32767u);
    vibrate(1, 0, 0.0f, 0);
    EXPECT_EQ(g_rumble[1][0], 0u);

    // Unplugged: the slot is emptied.
    int index = -1;
    for (int i = 0; i < SDL_NumJoysticks(); ++i)
        if (SDL_JoystickGetDeviceInstanceID(i) == SDL_JoystickInstanceID(stick)) index = i;
    ASSERT_GE(index, 0);
    ASSERT_EQ(SDL_JoystickDetachVirtual(index), 0);
    ASSERT_TRUE(waitFor([] { return deviceId(1) == 0; }));
}

// A recorded file's pad is an SDL virtual game controller: the engine reads it as an XInput pad,
// and a vibration of both motors reaches its rumble with the power held to 0..1. The file's other
// buttons and its focus words reach the window as a user's would.
TEST_F(WindowSdlTest, RecordedPadsAreVirtualGameControllers)
{
    start();
    RecordedInput input;
    testing::internal::CaptureStdout();
    input.parse("pad1.plug\n"
                "pad1.a pad1.dleft pad1.rt=1 pad1.lstick=-1,1 rpress\n"
                "pad1.b pad1.lt=0.5 rrelease mpress\n"
                "pad1.b mrelease\n"
                "pad1.unplug focus\n"
                "blur\n",
                "pads.txt");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    int width = 0, height = 0;
    pw::getClientSize(mainWindow(), &width, &height);
    input.setClientSize(width, height);
    ASSERT_TRUE(input.sendStepAndWait(mainWindow(), 0));
    ASSERT_TRUE(waitFor([] { return deviceId(0) == 3; }));

    ASSERT_TRUE(input.sendStepAndWait(mainWindow(), 1));
    ASSERT_TRUE(waitFor([] { return deviceValue(0, 9) == 1.0f && pointerButtons(0) == 2; }));
    EXPECT_EQ(deviceValue(0, 2), 1.0f);
    EXPECT_EQ(deviceValue(0, 7), 0.0f);
    EXPECT_NEAR(deviceValue(0, 19), 1.0f, 1e-3);
    float x = 0, y = 0;
    deviceAxisPair(0, 29, &x, &y);
    EXPECT_NEAR(x, -1.0f, 1e-3);
    EXPECT_NEAR(y, -1.0f, 1e-3);  // up in the file: up-negative in the engine's pair

    ASSERT_TRUE(input.sendStepAndWait(mainWindow(), 2));
    ASSERT_TRUE(waitFor([] { return deviceValue(0, 7) == 1.0f && pointerButtons(0) == 4; }));
    EXPECT_EQ(deviceValue(0, 9), 0.0f);
    EXPECT_EQ(deviceValue(0, 19), 0.0f);  // a trigger no longer listed is at rest
    EXPECT_NEAR(deviceValue(0, 18), 0.5f, 0.01f);
    deviceAxisPair(0, 29, &x, &y);
    EXPECT_EQ(x, 0.0f);

    // Both motors, power held at 1, then a weaker request on both; each change is one call.
    vibrate(0, 0, 7.5f, 10.0f);
    vibrate(0, 1, 7.5f, 10.0f);
    plat::input::VirtualPadRumble r = plat::input::virtualPadRumble(0);
    EXPECT_TRUE(r.plugged);
    EXPECT_EQ(r.calls, 2);
    EXPECT_EQ(r.low, 65535);
    EXPECT_EQ(r.high, 65535);
    vibrate(0, 0, 0.6f, 0.25f);
    vibrate(0, 1, 0.6f, 0.25f);
    r = plat::input::virtualPadRumble(0);
    EXPECT_EQ(r.calls, 4);
    EXPECT_EQ(r.low, 39321);
    EXPECT_EQ(r.high, 39321);
    // The motors stop when the time is over (each its own: together, or a call apart on a busy
    // machine); the last speeds asked for stay on record.
    ASSERT_TRUE(waitFor([] { return !plat::input::virtualPadRumble(0).running; }));
    r = plat::input::virtualPadRumble(0);
    EXPECT_TRUE(r.calls == 5 || r.calls == 6) << r.calls;
    EXPECT_EQ(r.low, 39321);
    EXPECT_EQ(r.high, 39321);
    EXPECT_GE(r.heldMicroseconds, 240'000);

    ASSERT_TRUE(input.sendStepAndWait(mainWindow(), 3));
    ASSERT_TRUE(waitFor([] { return pointerButtons(0) == 0; }));
    ASSERT_TRUE(input.sendStepAndWait(mainWindow(), 4));
    ASSERT_TRUE(waitFor([] { return deviceId(0) == 0 && isWindowActive(); }));
    EXPECT_FALSE(input.padPlugged(1));
    ASSERT_TRUE(input.sendStepAndWait(mainWindow(), 5));
    ASSERT_TRUE(waitFor([] { return !isWindowActive(); }));
}

TEST_F(WindowSdlTest, ClosingTheWindowEndsTheProcess)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            start();
            SDL_Event e{};
            e.type = SDL_WINDOWEVENT;
            e.window.windowID = SDL_GetWindowID(window);
            e.window.event = SDL_WINDOWEVENT_CLOSE;
            SDL_PushEvent(&e);
            for (;;) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        },
        ::testing::ExitedWithCode(0), "");
}
