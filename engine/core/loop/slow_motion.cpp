/*
 * Holds one process-wide float as a relaxed atomic: a reader never sees a torn value, but no other
 * memory is ordered by it.
 */
#include "engine/core/loop/slow_motion.h"

#include <atomic>

namespace Ozra {

namespace {
std::atomic<float> g_factor{1.0f};
}

float slowMotionFactor() { return g_factor.load(std::memory_order_relaxed); }
void setSlowMotionFactor(float factor) { g_factor.store(factor, std::memory_order_relaxed); }

}  // namespace Ozra
