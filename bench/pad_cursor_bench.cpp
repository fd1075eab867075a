// A pad's cursor step with the aim assist over 50 snap targets (stick in its dead zone, the
// assist free and looking for a target every step), against a plain loop doing the same
// dead-zone maths, circle tests, minimum search and step towards the chosen target.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>

#include "engine/core/input/input.h"
#include "engine/core/input/screen_view.h"
#include "game/player/pad_x360_controller.h"

namespace {

constexpr int kTargets = 50;
// The furthest the plain loop moves the cursor towards its target in one step.
constexpr float kSnapStep = 0.02f;

// Fifty targets; every fifth holds the cursor's start at a different depth, the rest lie away.
AimSnapTargetList makeTargets()
{
    // The ten targets around the start lie at most about 0.13 from it, well inside their radius of
    // 0.3; the others sit at y = 0.6 with a radius of 0.05 and can't reach it. Among the ten the
    // depths all differ, and i = 0 is lowest with 2.
    AimSnapTargetList targets;
    for (int i = 0; i < kTargets; ++i) {
        AimSnapTarget t;
        if (i % 5 == 0) {
            t.x = 0.01f * float(i / 5);
            t.y = -0.01f * float(i / 5);
            t.radius = 0.3f;
        } else {
            t.x = 0.8f - 0.02f * float(i);
            t.y = 0.6f;
            t.radius = 0.05f;
        }
        t.depth = float((i * 7) % 11) + 2.0f;
        // Ids start at 1000, which leaves 0 free to mean that no target was chosen.
        t.id = uintptr_t(1000 + i);
        targets.push_back(t);
    }
    return targets;
}

// Device slot 0 with its right stick a little off centre, inside the dead zone.
void setStick()
{
    // Clears earlier input first, so both benchmarks start from the same stick position.
    Ozra::resetInputForTests();
    Ozra::InputEvent ev;
    ev.kind = Ozra::InputEvent::kDevice;
    ev.deviceSlot = 0;
    ev.deviceCode = PadX360Instance::kRightStick;
    ev.setValue(0, 0.1f);
    ev.setValue(1, 0.05f);
    {
        // The inner block releases the input lock before dispatchInput runs.
        Ozra::ScopedLock lock(Ozra::inputLock());
        Ozra::inputQueue().push_back(ev);
    }
    Ozra::dispatchInput();
}

void BM_PadCursorAimAssist(benchmark::State& state)
{
    setStick();
    const AimSnapTargetList targets = makeTargets();
    PadX360Controller type;
    PadX360Instance pad(&type);
    pad.deviceSlot = 0;
    pad.applySettings({{"SENSITIVITY", 20}, {"SNAP", 1}});
    pad.snapStepSize = kSnapStep;
    pad.snapTargets = &targets;
    for (auto _ : state) {
        // Without this reset the pad would carry its cursor and chosen target into the next
        // iteration and stop searching afresh.
        pad.cursor.x = pad.cursor.y = 0;
        pad.snapState = PadX360Instance::kFree;
        pad.snapTargetId = 0;
        pad.update();
        benchmark::DoNotOptimize(pad.cursor.x);
        benchmark::DoNotOptimize(pad.cursor.y);
    }
    // The id is cleared before each update, so this checks the last one.
    if (pad.snapTargetId == 0) state.SkipWithError("no target chosen");
}
BENCHMARK(BM_PadCursorAimAssist);

void BM_PadCursorAimAssistPlain(benchmark::State& state)
{
    setStick();
    const AimSnapTargetList targets = makeTargets();
    // A setting of 20 gives 0.5 + 0.5 = 1.0.
    const float sensitivity = 20 * 2.5f / 100.0f + 0.5f, speed = 1.0f;
    float x = 0, y = 0;
    uintptr_t chosenId = 0;
    for (auto _ : state) {
        x = y = 0;
        float sx, sy;
        Ozra::deviceAxisPair(0, PadX360Instance::kRightStick, &sx, &sy);
        float lx = 0, ly = 0, cx = 0, cy = 0;
        // One axis beyond 0.15 lets both through. The stick's 0.1 and 0.05 are inside, so all four
        // values stay 0 here.
        if (sx < -0.15f || sx > 0.15f || sy < -0.15f || sy > 0.15f) {
            lx = sx / speed;
            ly = sy / speed;
            cx = sx * sx * sx / speed;
            cy = sy * sy * sy / speed;
        }
        const float d = std::sqrt(lx * lx + ly * ly);
        if (d != 0) {
            // Keeps the stick's direction but takes the length from the cubed values, for finer
            // control near the centre: a stick at (0.5, 0) gives k = 2 * 0.125 / 0.5 = 0.5 and
            // moves x by 0.25.
            const float k = 2.0f * sensitivity * std::sqrt(cx * cx + cy * cy) / d;
            x += k * lx;
            y += k * ly;
        }
        int32_t w = 1, h = 1;
        Ozra::screenView(0).pictureSize(&w, &h);
        const float a = float(w) / float(h);
        x = std::clamp(x, -a, a);
        y = std::clamp(y, -1.0f, 1.0f);
        // After clamping, a cursor on the border equals the limit exactly, and the assist is
        // skipped there.
        const bool edge = y >= 1 || y <= -1 || x >= a || x <= -a;
        if (!edge && lx == 0 && ly == 0) {
            const AimSnapTarget* best = nullptr;
            for (const AimSnapTarget& t : targets) {
                const float dx = t.x - x, dy = t.y - y;
                // Compares squared distances to save a root; of the circles holding the cursor the
                // lowest depth wins, and the earlier target wins a tie.
                if (dx * dx + dy * dy <= t.radius * t.radius && (!best || t.depth < best->depth)) best = &t;
            }
            if (best) {
                chosenId = best->id;
                const float dx = best->x - x, dy = best->y - y;
                const float dist = std::sqrt(dx * dx + dy * dy);
                // Moves only when the target is further than one step, so the cursor can't
                // overshoot it.
                if (dx * dx + dy * dy - kSnapStep * kSnapStep > 0 && dist > 0) {
                    x += kSnapStep * dx / dist;
                    y += kSnapStep * dy / dist;
                }
            }
        }
        benchmark::DoNotOptimize(x);
        benchmark::DoNotOptimize(y);
    }
    if (chosenId == 0) state.SkipWithError("no target chosen");
}
BENCHMARK(BM_PadCursorAimAssistPlain);

}  // namespace
