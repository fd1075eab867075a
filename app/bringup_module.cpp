#include "app/bringup_module.h"

#include <cmath>

#include "engine/render/render_system.h"

namespace Tharrow {

BringUpModule::BringUpModule(int steps) : Module("bringup"), stepLimit_(steps) {}

void BringUpModule::update()
{
    if (++steps_ >= stepLimit_) finish("done");
}

// Clears the picture to a colour that drifts with time, so frames are seen to change.
void BringUpModule::draw()
{
    ++frames_;
    Ozra::RenderSystem& rs = Ozra::renderSystem();
    if (!rs.currentRenderQueue) return;
    float t = rs.accumulatedTime;
    Ozra::float4 color{0.5f + 0.25f * std::sin(t), 0.3f, 0.5f + 0.25f * std::cos(t * 0.7f), 1.0f};
    rs.currentRenderQueue->setClearColor(&color);
}

}  // namespace Tharrow
