/*
 * Registers the render counters once and adds to them. The first renderStats call fills a static
 * record of counter pointers; the language makes simultaneous first callers wait for that one
 * initialisation, and later calls return the same record. Callers pass one of its pointers to
 * statAdd.
 */
#include "engine/render/queue/render_stats.h"

#include <atomic>

namespace Ozra_render {

RenderStats& renderStats()
{
    static RenderStats stats = [] {
        auto& table = Ozra::StatCounterTable::instance();
        RenderStats s;
        s.vsSet = table.add("r3.vs_set#", 1);
        s.psSet = table.add("r3.ps_set#", 1);
        s.materialChange = table.add("r3.material_change#", 1);
        s.materialSet = table.add("r3.material_set#", 1);
        s.vdeclSet = table.add("r3.vdecl_set#", 1);
        s.dip = table.add("r3.dip", 1);
        s.triTotal = table.add("r3.tri_total", 1);
        s.triFinal = table.add("r3.tri_final", 1);
        s.vbSet = table.add("r3.vb_set#", 1);
        s.ibSet = table.add("r3.ib_set#", 1);
        s.shadersCompiled = table.add("r3.shaders_compiled", 0);
        s.shadersLoaded = table.add("r3.shaders_loaded", 0);
        s.shaderLocks = table.add("r3.shader_locks#", 0);
        s.sunLights = table.add("r3.sun_lights", 1);
        s.spotLights = table.add("r3.spot_lights", 1);
        s.omniLights = table.add("r3.omni_lights", 1);
        s.particles = table.add("r3.particles", 1);
        return s;
    }();
    return stats;
}

void statAdd(Ozra::StatCounter* counter, int32_t amount)
{
    // atomic_ref turns the addition to a plain integer into one indivisible step, so two threads
    // counting at the same moment both get counted.
    if (counter) std::atomic_ref<int32_t>(counter->value).fetch_add(amount);
}

}  // namespace Ozra_render
