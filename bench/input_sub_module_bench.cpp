// One step of the input sub-module with the keyboard and mouse and four XInput pads (device
// kind 3 on device slots 0..3; the previous step's kinds equal, so nothing is plugged or
// pulled), followed by what two players' mechanics ask each step (every weapon action code now
// and in the previous step, the cursor, the three cover queries), against a plain loop reading
// the same table entries with the same comparisons and cursor maths, and the same test of which
// controller was used in the step.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <initializer_list>

#include "engine/core/input/input.h"
#include "engine/core/input/screen_view.h"
#include "game/player/new_input_sub_module.h"
#include "game/player/pad_x360_controller.h"

namespace {

using Pad = PadX360Instance;
constexpr int kPads = 4;
constexpr int kActions = 9;
// The pad's buttons and triggers, codes kPadLeft..kRightStickClick.
constexpr uint32_t kPadButtons = ((1u << (Pad::kRightStickClick + 1)) - 1) & ~((1u << Pad::kPadLeft) - 1);

void push(int slot, int code, std::initializer_list<float> values)
{
    Ozra::InputEvent ev;
    ev.kind = Ozra::InputEvent::kDevice;
    ev.deviceSlot = uint8_t(slot);
    ev.deviceCode = uint16_t(code);
    int i = 0;
    for (float v : values) ev.setValue(i++, v);
    Ozra::ScopedLock lock(Ozra::inputLock());
    Ozra::inputQueue().push_back(ev);
}

// Four pads: the status word says XInput pad; the aim sticks a little off centre past the dead
// zone, the cover sticks inside their circle, RB held.
void setTables()
{
    Ozra::resetInputForTests();
    for (int s = 0; s < kPads; ++s) {
        Ozra::InputEvent ev;
        ev.kind = Ozra::InputEvent::kDevice;
        ev.deviceSlot = uint8_t(s);
        ev.deviceCode = 0;
        ev.words[0] = 3;
        {
            Ozra::ScopedLock lock(Ozra::inputLock());
            Ozra::inputQueue().push_back(ev);
        }
        push(s, Pad::kRightStick, {0.2f, -0.01f});
        push(s, Pad::kLeftStick, {0.1f, 0.1f});
        push(s, Pad::kRightShoulder, {1.0f});
    }
    Ozra::dispatchInput();
}

float aspect()
{
    int32_t w = 1, h = 1;
    Ozra::screenView(0).pictureSize(&w, &h);
    return float(w) / float(h);
}

void BM_InputSubModuleStep(benchmark::State& state)
{
    setTables();
    NewInputSubModule in;
    in.update();  // the pads take slots 1..4
    in.assignPlayer(0, 1);
    in.assignPlayer(1, 1);
    int answers = 0;
    for (auto _ : state) {
        in.update();
        for (int p = 0; p < 2; ++p) {
            for (int a = 0; a < kActions; ++a) {
                answers += in.weaponActionDown(p, a);
                answers += in.weaponActionWasDown(p, a);
            }
            float x, y;
            in.cursorPosition(p, x, y);
            benchmark::DoNotOptimize(x);
            benchmark::DoNotOptimize(y);
        }
        answers += in.coverLeftHeld() + in.coverRightHeld() + in.coverDownHeld();
        for (int s = 1; s <= kPads; ++s) in.slotController(s)->cursor = {};
        benchmark::DoNotOptimize(answers);
    }
    if (!in.slotController(kPads)) state.SkipWithError("pads not connected");
}
BENCHMARK(BM_InputSubModuleStep);

struct PlainCursor {
    float x = 0, y = 0;
};

void BM_InputSubModuleStepPlain(benchmark::State& state)
{
    setTables();
    int previous[Ozra::kDeviceSlots] = {3, 3, 3, 3, 0, 0, 0, 0};
    PlainCursor cursors[1 + kPads];
    int answers = 0;
    int changes = 0;
    for (auto _ : state) {
        for (int j = 0; j < Ozra::kDeviceSlots; ++j) {
            const int kind = Ozra::deviceId(j);
            changes += (kind == 0) != (previous[j] == 0);
            previous[j] = kind;
        }
        // Each controller clamps its own cursor to the main view's picture.
        const float dx = Ozra::pointerDeltaX(0), dy = Ozra::pointerDeltaY(0);
        {
            const float a = aspect();
            cursors[0].x = std::clamp(cursors[0].x + dx, -a, a);
            cursors[0].y = std::clamp(cursors[0].y + dy, -1.0f, 1.0f);
        }
        for (int s = 0; s < kPads; ++s) {
            const float a = aspect();
            float sx, sy;
            Ozra::deviceAxisPair(s, Pad::kRightStick, &sx, &sy);
            float lx = 0, ly = 0, cx = 0, cy = 0;
            if (sx < -0.15f || sx > 0.15f || sy < -0.15f || sy > 0.15f) {
                lx = sx, ly = sy;
                cx = sx * sx * sx, cy = sy * sy * sy;
            }
            PlainCursor& c = cursors[1 + s];
            const float d = std::sqrt(lx * lx + ly * ly);
            if (d != 0) {
                const float k = 2.0f * std::sqrt(cx * cx + cy * cy) / d;
                c.x += k * lx;
                c.y += k * ly;
            }
            c.x = std::clamp(c.x, -a, a);
            c.y = std::clamp(c.y, -1.0f, 1.0f);
        }
        auto kmAction = [](int action, bool before) {
            const uint8_t buttons = before ? Ozra::pointerButtonsBefore(0) : Ozra::pointerButtons(0);
            auto key = [before](int code) { return (before ? Ozra::keyDownBefore(code) : Ozra::keyDown(code)) != 0; };
            switch (action) {
            case 0: return (buttons & 1) != 0;
            case 1: return (buttons & 4) != 0;
            case 2: return (buttons & 2) != 0 || key('R');
            case 3: return key('G');
            case 4: return key('F');
            case 5: return key('Q');
            case 6: return key('1');
            case 7: return key('2');
            default: return key('3');
            }
        };
        auto padAction = [](int action, bool before) {
            auto down = [before](int code) {
                return (before ? Ozra::deviceValueBefore(0, code) : Ozra::deviceValue(0, code)) > 0;
            };
            switch (action) {
            case 0: return down(Pad::kRightTrigger);
            case 1: return down(Pad::kLeftShoulder);
            case 2: return down(Pad::kRightShoulder) || down(Pad::kButtonX);
            case 3: return down(Pad::kButtonB);
            case 4: return down(Pad::kPadDown);
            case 5: return down(Pad::kButtonY);
            case 6: return down(Pad::kPadRight);
            case 7: return down(Pad::kPadLeft);
            default: return down(Pad::kPadUp);
            }
        };
        // The controller used in this step (the prompts show its buttons): the first of the
        // keyboard and the pads with a key or button going down, the pointer moving or a stick
        // pushed far.
        int used = -1;
        if (Ozra::anyKeyWentDown() || (Ozra::pointerButtons(0) & ~Ozra::pointerButtonsBefore(0)) != 0 || dx != 0 ||
            dy != 0)
            used = 0;
        for (int s = 0; s < kPads && used < 0; ++s) {
            for (uint32_t bits = Ozra::deviceCodesWritten(s) & kPadButtons; bits != 0 && used < 0; bits &= bits - 1) {
                const int code = std::countr_zero(bits);
                if (Ozra::deviceValue(s, code) > 0 && Ozra::deviceValueBefore(s, code) == 0) used = 1 + s;
            }
            for (int stick : {Pad::kLeftStick, Pad::kRightStick}) {
                if (used >= 0) break;
                float x, y;
                Ozra::deviceAxisPair(s, stick, &x, &y);
                if (std::fabs(x) > 0.6f || std::fabs(y) > 0.6f) used = 1 + s;
            }
        }
        changes += used;
        for (int act = 0; act < kActions; ++act) {
            answers += kmAction(act, false) + kmAction(act, true);
            answers += padAction(act, false) + padAction(act, true);
        }
        for (int p = 0; p < 2; ++p) {
            benchmark::DoNotOptimize(cursors[p].x);
            benchmark::DoNotOptimize(cursors[p].y);
        }
        for (int code : {'A', 'D', 'S'}) {
            if (Ozra::keyDown(code)) {
                ++answers;
                continue;
            }
            float x, y;
            Ozra::deviceAxisPair(0, Pad::kLeftStick, &x, &y);
            answers += x * x + y * y >= 0.25f;
        }
        for (int s = 1; s <= kPads; ++s) cursors[s] = {};
        benchmark::DoNotOptimize(answers);
    }
    benchmark::DoNotOptimize(changes);
}
BENCHMARK(BM_InputSubModuleStepPlain);

}  // namespace
