// A loadable that owns named images, simple scenes and sounds, and releases
// them all on unload. Modules keep their resources here.
#pragma once

#include <map>
#include <string>

#include "engine/core/loop/loadable.h"

// Resource classes owned by the renderer, the simple scene and the sound system.
class Image;
class SimpleSceneHolder;
class SoundSample;

namespace Ozra {

class CommonLoadable : public Loadable {
public:
    template <class T>
    using ResourceMap = std::map<std::string, T*>;

    // Releases every resource of the four maps through the layers that own
    // their classes (UpperLayers), then empties them.
    void unload() override;
    // Empties the maps without releasing their resources.
    ~CommonLoadable() override = default;

    // The map's entry for the name, made (null) when there is none.
    template <class T>
    static T*& resource(ResourceMap<T>& map, const std::string& name)
    {
        return map[name];
    }

    ResourceMap<Image> images;
    ResourceMap<SimpleSceneHolder> simpleScenes;
    ResourceMap<SoundSample> sounds;
    ResourceMap<SoundSample> sounds2;
};

}  // namespace Ozra
