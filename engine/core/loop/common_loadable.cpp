#include "engine/core/loop/common_loadable.h"

namespace Ozra {

namespace {

CommonLoadableReleaseHooks& releaseHooks()
{
    static CommonLoadableReleaseHooks hooks;
    return hooks;
}

template <class T>
void releaseAll(CommonLoadable::ResourceMap<T>& map, void (*release)(T*))
{
    if (release) {
        for (auto& [name, resource] : map) {
            if (resource) release(resource);
        }
    }
    map.clear();
}

}  // namespace

void setCommonLoadableReleaseHooks(const CommonLoadableReleaseHooks& hooks) { releaseHooks() = hooks; }

void CommonLoadable::unload()
{
    const CommonLoadableReleaseHooks& hooks = releaseHooks();
    releaseAll(images, hooks.releaseImage);
    releaseAll(simpleScenes, hooks.releaseSimpleScene);
    releaseAll(sounds, hooks.releaseSound);
    releaseAll(sounds2, hooks.releaseSound);
}

}  // namespace Ozra
