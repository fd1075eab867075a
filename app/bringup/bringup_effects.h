// The bring-up's render effects: BRINGUP.effects of the start-up configuration, each made
// by name through the renderer (IRender::createEffect), given its parameter values through
// setVectorParam in the order listed, and added to every frame's render queue in list order.
#pragma once

#include <memory>
#include <vector>

#include "engine/core/startup/startup_config.h"
#include "engine/render/render_effect.h"

namespace Ozra_render {
class IRender;
class IRenderQueue;
}  // namespace Ozra_render

namespace Tharrow {

class BringUpEffects {
public:
    // A name the renderer makes nothing for is said once and left out.
    BringUpEffects(Ozra_render::IRender* render, const std::vector<Ozra::BringUpEffect>& list);
    // The effects, in list order; the queue runs the last added first at each of its hooks.
    void addTo(Ozra_render::IRenderQueue* queue) const;
    // The effect made for a name (the first of that name), or null.
    Ozra_render::RenderEffect* find(const char* name) const;
    size_t count() const { return effects_.size(); }

private:
    std::vector<std::unique_ptr<Ozra_render::RenderEffect>> effects_;
};

}  // namespace Tharrow
