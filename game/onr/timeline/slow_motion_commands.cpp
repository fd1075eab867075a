#include "game/onr/timeline/slow_motion_commands.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "game/onr/onr_system.h"

namespace {

// The leading number of each argument; false when there are not count of them, or one has no
// leading number or reads as one that is not finite.
bool readFactors(const std::string& text, size_t count, float (&factors)[4])
{
    const std::vector<std::string> args = CommandObj::splitCommandArgs(text);
    if (args.size() != count) return false;
    for (size_t i = 0; i < count; ++i) {
        const char* begin = args[i].c_str();
        char* end = nullptr;
        const float value = std::strtof(begin, &end);
        if (end == begin || !std::isfinite(value)) return false;
        factors[i] = value;
    }
    for (size_t i = count; i < 4; ++i) factors[i] = factors[0];
    return true;
}

}  // namespace

CommandObjInstance* SlowMotionCO::parse(const std::string& text)
{
    float factors[4];
    if (!readFactors(text, 1, factors)) return nullptr;
    return new SlowMotionCOI(runtime, factors);
}

CommandObjInstance* SlowMotionWithDifficulty::parse(const std::string& text)
{
    float factors[4];
    if (!readFactors(text, 4, factors)) return nullptr;
    return new SlowMotionCOI(runtime, factors);
}

void SlowMotionCOI::execute()
{
    const float factor = factors[std::clamp(runtime->difficulty, 1, 4) - 1];
    int& id = runtime->timelineSlowMotionId;
    // A factor above 1 ends the request like 1 does: asked for, the runtime would clamp it to 1,
    // end only the requests marked removedByCancelAll and leave this one held with no id.
    if (factor < 1.0f) {
        id = runtime->requestSlowMotion(factor, false, id, 0.0f);
    } else if (id != -1) {
        runtime->cancelSlowMotion(id);
        id = -1;
    }
}
