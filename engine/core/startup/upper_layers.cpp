#include "engine/core/startup/upper_layers.h"

#include <atomic>

namespace Ozra {

namespace {
// Read by the window thread and the main thread; set before either runs.
std::atomic<UpperLayers*> g_layers{nullptr};
}  // namespace

UpperLayers& upperLayers()
{
    static UpperLayers none;
    UpperLayers* layers = g_layers.load();
    return layers ? *layers : none;
}

void setUpperLayers(UpperLayers* layers) { g_layers = layers; }

}  // namespace Ozra
