#include "engineslowlevel/corelib/common/timer.h"

#include "platform/os/os.h"

namespace Ozra {

// Taken from the monotonic clock directly, so no multiplication can overflow.
int64_t clockMicroseconds() { return plat::os::clockMicroseconds(); }

int64_t timeMilliseconds() { return clockMicroseconds() * 1000 / 1000000; }

void sleepMs(uint32_t milliseconds) { plat::os::sleepMs(milliseconds); }

}  // namespace Ozra
