#include "engine/core/loop/random_table.h"

#include <algorithm>
#include <cmath>

#include "platform/os/os.h"

namespace Ozra {

RandomTable::RandomTable() { plat::os::crtSrand(39916801); }

RandomTable& RandomTable::instance()
{
    static RandomTable table;
    return table;
}

float RandomTable::randomFloat(float a, float b)
{
    float lo = std::min(a, b);
    float hi = std::max(a, b);
    return lo + static_cast<float>(plat::os::crtRand()) / 32767.0f * std::fabs(hi - lo);
}

int RandomTable::randomInt(int a, int b)
{
    // Bounds ordered first, so the top value is the larger one.
    int top = std::max(a, b);
    float lo = static_cast<float>(std::min(a, b));
    float hi = static_cast<float>(top) + 1.0f;
    float x = static_cast<float>(plat::os::crtRand()) / 32767.0f * std::fabs(hi - lo) + lo;
    // The top value also takes the case where the generator returns its maximum.
    if (x >= static_cast<float>(top)) return top;
    return static_cast<int>(std::floor(x));
}

}  // namespace Ozra
