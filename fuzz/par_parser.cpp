// Feeds arbitrary bytes to the ".par" parser, then samples what it built: parsing
// must never crash, and every curve, gradient and texture cell must be usable.
#include <cstdint>
#include <cstdlib>

#include "engine/particles/particle_config.h"
#include "fuzz/memory_input_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace Ozra::Particles;
    ozra_fuzz::MemoryInputFile file(data, size, size > 0 ? 1u + data[0] % 64 * 97 : 0);
    Particle config;
    if (!config.load(&file)) return 0;
    if (config.firstFrame < 0 || config.lastFrame <= config.firstFrame) std::abort();
    const float times[] = {-1.0f, 0.0f, 0.5f, 10.0f, 1000.0f, 1e9f};
    for (float t : times) {
        config.countCurve.sampleWith(t, 0.25f);
        config.colourGradient.sample(t);
    }
    for (const auto& layer : config.layers) {
        if (layer->parent == layer.get()) std::abort();
        for (const TextureSlot* slot : {&layer->textureA, &layer->textureB}) {
            if (slot->columns <= 0 || slot->rows <= 0 || !(slot->ticksPerFrame > 0)) std::abort();
            for (int32_t ticks : {0, 1, 29, 1000, 2147483647}) slot->cellRect(ticks);
        }
        for (float t : times) {
            layer->lifeCurve.sampleWith(t, -0.5f);
            layer->lifeGradient.sample(t);
            layer->textureBlendCurve.sampleWith(t, 0.1f);
        }
    }
    return 0;
}
