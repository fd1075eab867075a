/*
 * Turns the configured effect list into owned render effects, then hands them to a queue or looks
 * them up by name.
 */
#include "app/bringup/bringup_effects.h"

#include <cstdio>
#include <cstring>

#include "engine/render/render.h"
#include "engine/render/queue/render_queue.h"

namespace Tharrow {

BringUpEffects::BringUpEffects(Ozra_render::IRender* render, const std::vector<Ozra::BringUpEffect>& list)
{
    for (const Ozra::BringUpEffect& entry : list) {
        // Without a renderer each entry takes the null path below, so effects_ stays empty.
        Ozra_render::RenderEffect* effect = render ? render->createEffect(entry.name.c_str()) : nullptr;
        if (!effect) {
            std::fprintf(stderr, "BRINGUP.effects: no effect \"%s\"; left out\n", entry.name.c_str());
            continue;
        }
        for (const Ozra::BringUpEffect::Param& p : entry.params)
            effect->setVectorParam(p.name.c_str(), {p.value[0], p.value[1], p.value[2], p.value[3]});
        effects_.emplace_back(effect);
    }
}

void BringUpEffects::addTo(Ozra_render::IRenderQueue* queue) const
{
    if (!queue) return;
    // The queue gets bare pointers; effects_ keeps the ownership.
    for (const auto& effect : effects_) queue->addEffect(effect.get());
}

Ozra_render::RenderEffect* BringUpEffects::find(const char* name) const
{
    // An effect's name may be null, which strcmp must not get.
    for (const auto& effect : effects_)
        if (effect->name && std::strcmp(effect->name, name) == 0) return effect.get();
    return nullptr;
}

}  // namespace Tharrow
