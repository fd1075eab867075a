// The microsecond clock that paces the main loop, and the sleep.
#pragma once

#include <cstdint>

namespace Ozra {

// Microseconds since the first call; the first call returns 0.
int64_t clockMicroseconds();
int64_t timeMilliseconds();
void sleepMs(uint32_t milliseconds);

}  // namespace Ozra
