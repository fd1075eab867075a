// The OpenGL renderer the frame benchmarks share: the window thread with the real render system
// at 1280 x 720 (offscreen without a display), started once for the process; the clock they
// time with; and the programs of the effect files they draw with.
#pragma once

#include <benchmark/benchmark.h>

#include <ctime>
#include <initializer_list>
#include <string>

namespace Ozra_render {
class BuiltinEffect;
class ShaderVariantCache;
}  // namespace Ozra_render

namespace ozra_bench {

// Starts it on first use; false when it cannot be started.
bool renderSystemUp();

// The whole process's processor time in seconds (every thread's, the window thread's too).
inline double processSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

// Runs `frame` in batches of `batch`, each batch timed as the process's processor time.
template <class Frame>
void timeBatches(benchmark::State& state, int batch, Frame frame)
{
    while (state.KeepRunningBatch(batch)) {
        const double before = processSeconds();
        for (int i = 0; i < batch; ++i) frame();
        state.SetIterationTime(processSeconds() - before);
    }
}

// Builds every variant of the caches and the effects' programs from the effect files of the
// source tree (the benchmarks run in it) with the renderer's defines into a shader database in
// `folder` below the temporary folder, and has the records load their programs from it anew.
// False, said on standard error, when a program does not build or the database is not written.
bool useSourcePrograms(const std::string& folder, std::initializer_list<Ozra_render::ShaderVariantCache*> caches,
                       std::initializer_list<Ozra_render::BuiltinEffect*> effects);

}  // namespace ozra_bench
