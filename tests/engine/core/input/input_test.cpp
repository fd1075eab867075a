#include "engine/core/input/input.h"

#include <cmath>
#include <utility>
#include <vector>

#include "tests/support/input_fixture.h"

using namespace Ozra;
namespace pw = plat::win;

namespace {

class InputTest : public OzraTest::HeadlessInputTest {
protected:
    void SetUp() override
    {
        HeadlessInputTest::SetUp();
        ASSERT_TRUE(pw::registerClass("render", &windowProc));
        window = pw::createWindow("render", "", 0, 0, 0, 1280, 720);
        ASSERT_NE(window, nullptr);
    }

    void send(uint32_t message, uintptr_t wParam, intptr_t lParam) { onWindowMessage({window, message, wParam, lParam}); }
    void mouse(uint32_t message, int x, int y) { send(message, 0, pw::makeLParam(x, y)); }

    pw::Window* window = nullptr;
};

}  // namespace

TEST_F(InputTest, KeysEnterTheTableWithArrowsRemapped)
{
    send(pw::WM_KEYDOWN, pw::VK_LEFT, 0);
    send(pw::WM_KEYDOWN, 300, 0);  // a pad key code: no table entry
    send(pw::WM_KEYDOWN, 'A', 0);
    pumpInput();
    EXPECT_EQ(keyDown(0x84), 1);
    EXPECT_EQ(keyDown(pw::VK_LEFT), 0);
    EXPECT_EQ(keyDown(300), 0);
    EXPECT_EQ(keyDown('A'), 1);
    EXPECT_EQ(keyDownBefore('A'), 0);

    send(pw::WM_KEYUP, 'A', 0);
    send(pw::WM_SYSKEYDOWN, pw::VK_MENU, 0);  // system keys never reach the table
    pumpInput();
    EXPECT_EQ(keyDown('A'), 0);
    EXPECT_EQ(keyDownBefore('A'), 1);
    EXPECT_EQ(keyDown(pw::VK_MENU), 0);
}

TEST_F(InputTest, MouseMessagesMovePointerZero)
{
    mouse(pw::WM_MOUSEMOVE, 640, 360);
    send(pw::WM_MOUSEWHEEL, 120 << 16, pw::makeLParam(0, 0));  // makes no event
    mouse(pw::WM_MOUSEMOVE, 712, 360);
    pw::null::setAsyncButtons(2);
    mouse(pw::WM_RBUTTONDOWN, 712, 360);
    EXPECT_EQ(inputQueue().size(), 3u);
    pumpInput();
    EXPECT_NEAR(pointerX(0), 72.0f * 2 / 720, 1e-5);
    EXPECT_NEAR(pointerY(0), 0.0f, 1e-5);
    EXPECT_NEAR(pointerDeltaX(0), 72.0f * 2 / 720, 1e-5);
    EXPECT_EQ(pointerButtons(0), 2);
    EXPECT_EQ(pointerButtonsBefore(0), 0);
}

TEST_F(InputTest, ButtonReleasedOutsideTheWindowIsReleasedByThePump)
{
    pw::null::setAsyncButtons(1);
    mouse(pw::WM_LBUTTONDOWN, 100, 100);
    pumpInput();
    ASSERT_EQ(pointerButtons(0), 1);
    pumpInput();  // still held: nothing changes
    ASSERT_EQ(pointerButtons(0), 1);

    pw::null::setAsyncButtons(0);  // released, but the window never heard of it
    pumpInput();
    EXPECT_EQ(pointerButtons(0), 0);
    EXPECT_EQ(cursorState().trackedButtons, 0);
}

TEST_F(InputTest, CapturedCursorMovesAVirtualCursorClampedToTheClientArea)
{
    mouse(pw::WM_MOUSEMOVE, 100, 100);
    windowProc(window, pw::WM_ACTIVATE, pw::WA_ACTIVE, 0);
    send(pw::WM_USER, 0, 0);  // the cursor is not wanted
    ASSERT_EQ(cursorState().captured, 1);
    EXPECT_TRUE(pw::null::state().captured);
    EXPECT_EQ(pw::null::state().cursorShowCount, -1);

    pw::null::setForeground(true);
    pumpInput();  // recentres the system cursor
    EXPECT_EQ(pw::null::state().cursorX, 640);
    EXPECT_EQ(pw::null::state().cursorY, 360);

    mouse(pw::WM_MOUSEMOVE, 650, 360);  // 10 pixels right of the centre
    EXPECT_EQ(cursorState().virtualX, 110);
    EXPECT_EQ(cursorState().virtualY, 100);
    mouse(pw::WM_MOUSEMOVE, 650 + 3000, 360 - 3000);
    EXPECT_EQ(cursorState().virtualX, 1280);
    EXPECT_EQ(cursorState().virtualY, 0);
    pumpInput();
    EXPECT_NEAR(pointerX(0), 16.0f / 9.0f, 1e-5);
    EXPECT_NEAR(pointerY(0), -1.0f, 1e-5);

    send(pw::WM_USER, 0, 1);  // wanted again: released where the virtual cursor is
    EXPECT_EQ(cursorState().captured, 0);
    EXPECT_FALSE(pw::null::state().captured);
    EXPECT_EQ(pw::null::state().cursorShowCount, 0);
    EXPECT_EQ(pw::null::state().cursorX, 1280);
    EXPECT_EQ(pw::null::state().cursorY, 0);
    EXPECT_EQ(cursorState().lastX, 1280);
}

TEST_F(InputTest, InactiveOrMinimizedWindowDoesNotCapture)
{
    send(pw::WM_USER, 0, 0);
    EXPECT_EQ(cursorState().captured, 0);  // not active
    windowProc(window, pw::WM_ACTIVATE, pw::WA_ACTIVE, 0);
    windowProc(window, pw::WM_SIZE, pw::SIZE_MINIMIZED, 0);
    send(pw::WM_USER, 0, 0);
    EXPECT_EQ(cursorState().captured, 0);
    windowProc(window, pw::WM_SIZE, pw::SIZE_RESTORED, pw::makeLParam(1280, 720));
    EXPECT_EQ(cursorState().captured, 1);
    windowProc(window, pw::WM_ACTIVATE, pw::WA_INACTIVE, 0);
    EXPECT_EQ(cursorState().captured, 0);
}

TEST_F(InputTest, EventsStampedInTheFutureWaitForALaterPump)
{
    InputEvent later;
    later.kind = InputEvent::kKey;
    later.key = {'B', 1};
    later.time = 5000;
    InputEvent behind = later;
    behind.key = {'C', 1};
    behind.time = 0;
    queueEvent(later);
    queueEvent(behind);
    pumpInput();
    EXPECT_EQ(keyDown('B'), 0);
    EXPECT_EQ(keyDown('C'), 0);  // queued behind the future event
    EXPECT_EQ(inputQueue().size(), 2u);
    now = 5000;
    pumpInput();
    EXPECT_EQ(keyDown('B'), 1);
    EXPECT_EQ(keyDown('C'), 1);
}

TEST_F(InputTest, DeviceEventsFillTheirSlotWords)
{
    queueEvent(deviceEvent(3, 0, {}));
    InputEvent status = deviceEvent(3, 0, {});
    status.words[0] = 2;
    status.words[1] = 1;  // view 1
    queueEvent(status);
    queueEvent(deviceEvent(3, 9, {1.0f}));
    queueEvent(deviceEvent(3, 28, {0.5f, -0.25f}));
    queueEvent(deviceEvent(3, 31, {1, 2, 3}));
    queueEvent(deviceEvent(3, 34, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}));
    queueEvent(deviceEvent(3, 37, {7, 8, 9}));
    queueEvent(deviceEvent(3, 74, {0.75f, 0, 0}));
    queueEvent(deviceEvent(3, 81, {5}));  // no such code
    pumpInput();
    EXPECT_EQ(deviceId(3), 2);
    EXPECT_EQ(deviceView(3), &screenView(1));
    EXPECT_EQ(deviceValue(3, 9), 1.0f);
    float x, y;
    deviceAxisPair(3, 28, &x, &y);
    EXPECT_EQ(x, 0.5f);
    EXPECT_EQ(y, -0.25f);
    EXPECT_EQ(deviceValue(3, 34), 1.0f);
    EXPECT_EQ(deviceValue(3, 36), 3.0f);
    EXPECT_EQ(deviceValue(3, 43), 1.0f);
    EXPECT_EQ(deviceValue(3, 54), 12.0f);
    EXPECT_EQ(deviceValue(3, 199), 7.0f);
    EXPECT_EQ(deviceAxisTriple(3, 74), 0.75f);
    EXPECT_EQ(deviceValueBefore(3, 9), 0.0f);

    // A status of 0 empties the whole slot.
    queueEvent(deviceEvent(3, 0, {}));
    pumpInput();
    for (int w = 0; w < 202; ++w) ASSERT_EQ(deviceValue(3, w), 0.0f) << w;
    EXPECT_EQ(deviceView(3), nullptr);
    EXPECT_EQ(deviceValueBefore(3, 9), 1.0f);
    EXPECT_EQ(deviceValue(9, 1), 0.0f);  // no slot 9
}

// A key counts as gone down only when a dispatch leaves it down after a step with it up: a key
// pressed and released between two pumps, or repeated while held, does not count. The single-value
// device codes a pump wrote are known per slot until the next pump.
TEST_F(InputTest, TheDispatchKnowsWhetherAKeyWentDownAndWhichDeviceCodesItWrote)
{
    const struct {
        const char* what;
        std::vector<std::pair<uintptr_t, bool>> keys;  // code, down
        bool wentDown;
    } steps[] = {
        {"nothing", {}, false},
        {"A down", {{'A', true}}, true},
        {"A repeated while held", {{'A', true}}, false},
        {"B down and up again", {{'B', true}, {'B', false}}, false},
        {"A up", {{'A', false}}, false},
        {"A up again, then the right arrow down", {{'A', false}, {pw::VK_RIGHT, true}}, true},
        {"nothing after it", {}, false},
    };
    for (const auto& s : steps) {
        for (const auto& [code, down] : s.keys) send(down ? pw::WM_KEYDOWN : pw::WM_KEYUP, code, 0);
        pumpInput();
        EXPECT_EQ(anyKeyWentDown(), s.wentDown) << s.what;
    }

    queueEvent(deviceEvent(2, 17, {1.0f}));
    queueEvent(deviceEvent(2, 6, {0.0f}));
    queueEvent(deviceEvent(2, 29, {0.9f, 0.0f}));  // a pair, not a single value
    queueEvent(deviceEvent(5, 27, {1.0f}));
    pumpInput();
    EXPECT_EQ(deviceCodesWritten(2), (1u << 17) | (1u << 6));
    EXPECT_EQ(deviceCodesWritten(5), 1u << 27);
    EXPECT_EQ(deviceCodesWritten(3), 0u);
    EXPECT_EQ(deviceCodesWritten(8), 0u);  // no slot 8
    pumpInput();
    EXPECT_EQ(deviceCodesWritten(2), 0u);
    EXPECT_EQ(deviceCodesWritten(5), 0u);
}

// Each slot keeps, in one word, which single-value codes read above 0 now and in the step
// before: a trigger part pressed counts, 0, a negative value and NaN do not, a pair code is not
// among them, and a status of 0 empties the slot's word with its values.
TEST_F(InputTest, EachSlotKnowsWhichOfItsCodesAreHeldNowAndBefore)
{
    const struct {
        int code;
        float value;
        bool held;
    } cases[] = {
        {17, 1.0f, true},  {19, 0.4f, true},   {6, 0.0f, false},
        {7, -1.0f, false}, {8, NAN, false},    {27, 1e-30f, true},
    };
    for (const auto& c : cases) queueEvent(deviceEvent(2, c.code, {c.value}));
    queueEvent(deviceEvent(2, 29, {0.9f, 0.9f}));
    pumpInput();
    uint32_t expected = 0;
    for (const auto& c : cases) {
        EXPECT_EQ((deviceCodesDown(2) >> c.code) & 1u, c.held ? 1u : 0u) << c.code;
        EXPECT_EQ(deviceValue(2, c.code) > 0, c.held) << c.code;
        if (c.held) expected |= 1u << c.code;
    }
    EXPECT_EQ(deviceCodesDown(2), expected);
    EXPECT_EQ(deviceCodesDownBefore(2), 0u);
    EXPECT_EQ(deviceCodesDown(3), 0u);
    EXPECT_EQ(deviceCodesDown(8), 0u);  // no slot 8
    EXPECT_EQ(deviceCodesDown(-1), 0u);

    // Released: gone from now, still in before; the other codes stay held.
    queueEvent(deviceEvent(2, 17, {0.0f}));
    pumpInput();
    EXPECT_EQ(deviceCodesDown(2), expected & ~(1u << 17));
    EXPECT_EQ(deviceCodesDownBefore(2), expected);

    queueEvent(deviceEvent(2, 0, {}));
    pumpInput();
    EXPECT_EQ(deviceCodesDown(2), 0u);
    EXPECT_EQ(deviceCodesDownBefore(2), expected & ~(1u << 17));
    pumpInput();
    EXPECT_EQ(deviceCodesDownBefore(2), 0u);
}

// What a reader works out from the tables holds while their version stays: every dispatch,
// pointer event and reset changes it, reading does not.
TEST_F(InputTest, TheTablesVersionChangesWithEveryWriteAndNotWithAReading)
{
    const uint32_t start = inputTablesVersion();
    (void)keyDown('A');
    (void)deviceValue(0, 17);
    (void)pointerButtons(0);
    EXPECT_EQ(inputTablesVersion(), start);

    const struct {
        const char* what;
        void (*write)();
    } writes[] = {
        {"an empty dispatch", [] { dispatchInput(); }},
        {"a pump", [] { pumpInput(); }},
        {"a pointer event outside a dispatch",
         [] {
             InputEvent ev;
             ev.kind = InputEvent::kPointer;
             ev.pointer.buttons = 1;
             onPointerEvent(ev, true);
         }},
        {"the pointers' reset", [] { resetPointersForTests(); }},
        {"the tables' reset", [] { resetInputForTests(); }},
    };
    for (const auto& w : writes) {
        const uint32_t before = inputTablesVersion();
        w.write();
        EXPECT_NE(inputTablesVersion(), before) << w.what;
    }
}

// A list of keys is read in one call: bit i for the i-th key now, bit 32 + i before; a code
// outside the table (the arrows' window codes are remapped, 300 has no entry) is never down, and
// only the first 32 codes count.
TEST_F(InputTest, KeysAreReadAsAWordNowAndBefore)
{
    send(pw::WM_KEYDOWN, 'R', 0);
    send(pw::WM_KEYDOWN, pw::VK_LEFT, 0);
    pumpInput();
    send(pw::WM_KEYUP, 'R', 0);
    send(pw::WM_KEYDOWN, 'G', 0);
    pumpInput();
    const int codes[] = {'R', 'G', 'F', kKeyLeftArrow, pw::VK_LEFT, -1, 300};
    const uint64_t now = (1u << 1) | (1u << 3);
    const uint64_t before = (1u << 0) | (1u << 3);
    EXPECT_EQ(keysDown(codes), now | before << 32);
    EXPECT_EQ(keysDown({}), 0u);

    std::vector<int> many(40, 'F');
    many[31] = 'G';
    many[32] = 'G';  // the 33rd code is not read
    EXPECT_EQ(keysDown(many), uint64_t(1) << 31);
}
