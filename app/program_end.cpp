/*
 * Keeps the count of presented frames and prints the run's closing line once per start.
 * programStarted arms the report and sayProgramEnd disarms it with an atomic swap, so two threads
 * ending the run together cannot both print. The other figures are read from their owners at the
 * moment of printing.
 */
#include "app/program_end.h"

#include <atomic>
#include <cinttypes>
#include <cstdio>
#include <mutex>

#include "engine/core/loop/module.h"
#include "game/mechanics/tharrow_level_module.h"
#include "game/player/save_util.h"
#include "platform/os/os.h"

namespace Tharrow {

namespace {

std::atomic<int64_t> g_framesPresented{0};
std::atomic<bool> g_started{false};
std::atomic<bool> g_said{false};

}  // namespace

std::string programEndLine(int64_t steps, int64_t frames, int levelsFinished, const std::string& profilePath,
                           const std::string& outcome)
{
    // The fixed text takes 44 characters and the widest numbers 20, 20 and 11, so 96 bytes with
    // the terminator fit. The path and outcome have no such bound and are appended as strings.
    char counts[128];
    std::snprintf(counts, sizeof counts, "tharrow: %" PRId64 " steps, %" PRId64 " frames, %d levels finished, ", steps,
                  frames, levelsFinished);
    return counts + ("profile " + profilePath + ": " + outcome);
}

void programStarted()
{
    g_said = false;
    g_started = true;
}

void countPresentedFrame() { g_framesPresented.fetch_add(1, std::memory_order_relaxed); }

void sayProgramEnd()
{
    // The start is tested first: a call before programStarted returns without using up the one
    // print.
    if (!g_started || g_said.exchange(true)) return;
    // Taken before the profile is asked: a save being written finishes first, and what the line
    // says is what the folder holds.
    const std::lock_guard<std::recursive_mutex> guard(plat::os::exitGuard());
    const PCSaveUtil& save = PCSaveUtil::instance();
    const std::string line =
        programEndLine(Ozra::stepsRun(), g_framesPresented.load(std::memory_order_relaxed),
                       TharrowLevelModule::levelsFinished(), save.path(), save.outcome());
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

}  // namespace Tharrow
