#include "engine/render/render_queue.h"

#include <algorithm>

namespace Ozra_render {

uint32_t packColor(const Ozra::float4& color)
{
    auto channel = [](float v) {
        if (!(v > 0.0f)) return 0u;  // NaN reads as 0
        return static_cast<uint32_t>(std::min(v, 1.0f) * 255.0f);
    };
    return channel(color.w) << 24 | channel(color.x) << 16 | channel(color.y) << 8 | channel(color.z);
}

}  // namespace Ozra_render
