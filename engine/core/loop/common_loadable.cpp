/*
 * Releases a loadable's named resources, each kind through the upper-layer call for its class.
 * Null entries, which a lookup of a missing name leaves behind, are skipped, and each map is
 * emptied so that no released pointer stays reachable.
 */
#include "engine/core/loop/common_loadable.h"

#include "engine/core/startup/upper_layers.h"

namespace Ozra {

namespace {

template <class T, class Release>
void releaseAll(CommonLoadable::ResourceMap<T>& map, Release release)
{
    for (auto& [name, resource] : map) {
        if (resource) release(resource);
    }
    map.clear();
}

}  // namespace

void CommonLoadable::unload()
{
    UpperLayers& layers = upperLayers();
    releaseAll(images, [&](Image* image) { layers.releaseImage(image); });
    releaseAll(simpleScenes, [&](SimpleSceneHolder* scene) { layers.releaseSimpleScene(scene); });
    releaseAll(sounds, [&](SoundSample* sound) { layers.releaseSound(sound); });
    releaseAll(sounds2, [&](SoundSample* sound) { layers.releaseSound(sound); });
}

}  // namespace Ozra
