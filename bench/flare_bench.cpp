// Lens flares per frame: 100 flares of a configuration of 8 elements (the last masked by the one
// before) drawn with Flare::render into a render queue, against a plain loop evaluating the same
// compiled formulas and writing the same quads.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "bench/bench_device.h"
#include "engine/core/input/screen_view.h"
#include "engine/render/pipeline/flare_system.h"
#include "engine/render/queue/render_queue.h"
#include "engine/render/render_system.h"
#include "tools/writers/flare_writer.h"

namespace {

using ozra_bench::BenchWindow;
using ozra_bench::NullDeviceScope;

constexpr int kFlares = 100;

// Builds the text of eight elements, e0 to e7, whose first eight formulas the plain loop reads by
// index in this key order: x, y, rotation, two scales, then red, green and blue.
std::string configuration()
{
    ozra_writers::FlareConfigDesc desc{{"varK: 500", "global_size_mul: 1.1"}, {}};
    for (int i = 0; i < 8; ++i) {
        // The factor runs from -0.7 for e0 to 0.7 for e7, so the elements spread along the line
        // through the screen centre and the flare's own position, on both sides of the centre.
        const std::string k = std::to_string(0.2f * float(i) - 0.7f);
        std::string x = "x*", y = "y*", rot = "time*10+";
        x += k;
        y += k;
        rot += std::to_string(i);
        std::string name = "e";
        name += std::to_string(i);
        ozra_writers::FlareElementDesc e{name,
                                         {{"x:", x}, {"y:", y}, {"Rot:", rot}, {"ScX:", "0.1+l*0.05"}, {"ScY:", "0.1"},
                                          {"R:", "r"}, {"G:", "g*0.9"}, {"B:", "b*saturate(1-l)"}}};
        // e6 is already in the list when e7 names it here.
        if (i == 7) e.keys.push_back({"multiply:", "e6"});
        desc.elements.push_back(e);
    }
    return ozra_writers::writeFlareConfig(desc);
}

// Both benchmarks build this same set-up. The flares are declared after the set and the view after
// the window, so each is destroyed before the object it was made from or points to.
struct FlareFrame {
    FlareFrame()
    {
        set.loadFromMemory(configuration(), "bench");
        for (int i = 0; i < kFlares; ++i) flares.emplace_back(set.createFlare());
        view.setRenderWindow(&window);
        previous = Ozra::renderSystem().currentView;
        Ozra::renderSystem().currentView = &view;
    }
    // The global must stop pointing at the view before the members are destroyed.
    ~FlareFrame() { Ozra::renderSystem().currentView = previous; }
    // Places the flares on a grid of ten columns, each one unit deeper than the last: flare 37 is
    // at (2.5, -1.5, 67).
    static Ozra::float3 point(int i) { return {float(i % 10) - 4.5f, float(i / 10) - 4.5f, 30.0f + float(i)}; }

    FlareSystem set;
    std::vector<std::unique_ptr<Flare>> flares;
    BenchWindow window;
    Ozra::ScreenView view;
    Ozra::ScreenView* previous = nullptr;
};

void BM_FlareRender(benchmark::State& state)
{
    const NullDeviceScope device;
    if (!device) return state.SkipWithError("no null device");
    FlareFrame frame;
    Ozra_render::RenderQueue queue(16);
    for (auto _ : state) {
        // Without this the quads of earlier iterations would pile up and the work would grow.
        queue.clear();
        for (int i = 0; i < kFlares; ++i) {
            const Ozra::float3 p = FlareFrame::point(i);
            // Dividing by depth gives the screen position, with y flipped: flare 37 lands at about
            // (0.063, 0.022).
            frame.flares[size_t(i)]->render(p, p.x / p.z * 1.7f, -p.y / p.z, 1.0f / 30, {1, 0.9f, 0.8f, 1}, &queue,
                                            {1, 1, 1, 1});
        }
        benchmark::DoNotOptimize(queue.quads2D().data());
    }
}
BENCHMARK(BM_FlareRender);

// The same formulas and quads written out by hand.
void BM_FlarePlainLoop(benchmark::State& state)
{
    const NullDeviceScope device;
    if (!device) return state.SkipWithError("no null device");
    FlareFrame frame;
    Ozra_render::RenderQueue queue(16);
    // One running time per flare, kept across iterations, so the rotation formulas see a changing
    // input.
    std::vector<float> times(kFlares, 0.0f);
    const FlareSystem& set = frame.set;
    const float aspect = 1280.0f / 720.0f;
    // Evaluates one element's formulas on the inputs v and returns its four corners and its
    // colour. It serves both an element and its partner.
    const auto quadOf = [&](const FlareElement& e, const float* v, Ozra::float2* c, Ozra::float4& colour) {
        // Maps -1..1 to 0..1. Only x is divided by the aspect, so x = 0 gives 0.5 and x = 1.78
        // reaches the right edge.
        const float cx = (e.compiled[0].evaluate(v) / aspect + 1) * 0.5f, cy = (e.compiled[1].evaluate(v) + 1) * 0.5f;
        const float a = e.compiled[2].evaluate(v) * 3.14159274f / 180;
        // Half the size, because the corners are offsets from the centre: a scale of 0.1 with a
        // multiplier of 1.1 gives 0.055.
        const float hw = e.compiled[3].evaluate(v) * 0.5f * set.globalSizeMul;
        const float hh = e.compiled[4].evaluate(v) * 0.5f * set.globalSizeMul;
        const float cs = std::cos(a), sn = std::sin(a);
        const float lx[4] = {-hw, hw, hw, -hw}, ly[4] = {-hh, -hh, hh, hh};
        // The corner is rotated in square units first and x is squeezed by the aspect afterwards;
        // the other order would skew a turned quad.
        for (int k = 0; k < 4; ++k) c[k] = {(lx[k] * cs - ly[k] * sn) / aspect + cx, lx[k] * sn + ly[k] * cs + cy};
        colour = {e.compiled[5].evaluate(v) * e.colorR, e.compiled[6].evaluate(v) * e.colorG,
                  e.compiled[7].evaluate(v) * e.colorB, e.compiled[8].evaluate(v) * e.colorA};
    };
    for (auto _ : state) {
        queue.clear();
        for (int i = 0; i < kFlares; ++i) {
            const Ozra::float3 p = FlareFrame::point(i);
            times[size_t(i)] += 1.0f / 30;
            const float x = p.x / p.z * 1.7f, y = -p.y / p.z;
            // The formulas find their inputs by position, so this order must stay: x, y, distance
            // from the screen centre, distance from the origin, time, the four colour parts and
            // pi.
            const float v[10] = {x, y, std::sqrt(x * x + y * y), Ozra::float3::length(p), times[size_t(i)], 1, 0.9f,
                                 0.8f, 1, 3.14159274f};
            for (const FlareElement* e : set.elements) {
                // A mask is drawn within its partner's quad, so the pair adds one quad instead of
                // two.
                if (e->isMask && e->partner) continue;
                Ozra::float2 c[4];
                Ozra::float4 colour;
                quadOf(*e, v, c, colour);
                // The first two numbers address the element's own texture, the last two the
                // partner's. The corners go round in the same order as in quadOf.
                Ozra::float4 uv[4] = {{0, 0, 0, 0}, {1, 0, 1, 0}, {1, 1, 1, 1}, {0, 1, 0, 1}};
                if (e->partner) {
                    Ozra::float2 m[4];
                    Ozra::float4 pc;
                    quadOf(*e->partner, v, m, pc);
                    colour = {colour.x * pc.x, colour.y * pc.y, colour.z * pc.z, colour.w * pc.w};
                    // Two edges of the partner's quad from its corner 0 form a basis. The
                    // determinant is not zero as long as that quad has an area.
                    const float e1x = m[1].x - m[0].x, e1y = m[1].y - m[0].y, e2x = m[3].x - m[0].x,
                                e2y = m[3].y - m[0].y, det = e1x * e2y - e1y * e2x;
                    for (int k = 0; k < 4; ++k) {
                        const float dx = c[k].x - m[0].x, dy = c[k].y - m[0].y;
                        // Solves for the corner's place within the partner's quad: its corner 0
                        // gives (0, 0), corner 1 gives (1, 0) and corner 2 gives (1, 1). Corners
                        // outside it fall below 0 or above 1.
                        uv[k].z = (dx * e2y - dy * e2x) / det;
                        uv[k].w = (e1x * dy - e1y * dx) / det;
                    }
                }
                const Ozra::float4 colours[4] = {colour, colour, colour, colour};
                queue.addDepthTestedQuad2D(c, 0.1f, uv, colours, uintptr_t(e->texture),
                                           e->partner ? uintptr_t(e->partner->texture) : 0, p, uint32_t(e->blendMode));
            }
        }
        benchmark::DoNotOptimize(queue.quads2D().data());
    }
}
BENCHMARK(BM_FlarePlainLoop);

}  // namespace
