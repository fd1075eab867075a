#include "engine/loader/loader_3dn.h"

namespace Loader {

bool Loader3DN::load(IOnLoad* callbacks)
{
    model_.onMessage = [callbacks](const char* text) { sendMessage(callbacks, "%s", text); };
    bool read = model_.load(*file_);

    LoaderArray<LoaderProperty> info;
    info.push_back(LoaderProperty::makeFloat("fps_3dn", model_.fps));
    info.push_back(LoaderProperty::makeFloat("frames_3dn", model_.frames));
    callbacks->onSceneInfo(info);
    return read;
}

}  // namespace Loader
