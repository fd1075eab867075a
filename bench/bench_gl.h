// The OpenGL renderer the frame benchmarks share: the window thread with the real render system
// at 1280 x 720 (offscreen without a display), started once for the process; and the clock
// they time with.
#pragma once

#include <ctime>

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

}  // namespace ozra_bench
