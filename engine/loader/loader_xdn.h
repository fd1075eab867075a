// The loader of XDN model files: tagged chunks that map one to one onto the loader callbacks.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/loader/loader.h"

namespace Loader {

// Chunk tags of the XDN format.
namespace XdnTag {
constexpr uint32_t kMagic = 0x000E3DEE;
constexpr uint32_t kSceneInfo = 0x2EFA5301;
constexpr uint32_t kTexture = 0x1EFA5302;
constexpr uint32_t kMaterial = 0x1EFA5303;
constexpr uint32_t kMesh = 0x3EFA5304;
constexpr uint32_t kTrack = 0x4EFA5305;
constexpr uint32_t kSkin = 0x3EFA5305;
constexpr uint32_t kAnimation = 0x2EFA5306;
constexpr uint32_t kLight = 0x1EFA5306;
constexpr uint32_t kObject = 0x1EFA5307;
constexpr uint32_t kNode = 0x1EFA5308;
constexpr uint32_t kEnvironment = 0x1EFA5309;
constexpr uint32_t kBone = 0x1EFA530A;
constexpr uint32_t kLayer = 0x1EFA5310;
constexpr uint32_t kEnd = 0x1EFA53FF;
}  // namespace XdnTag

class LoaderXDN : public ILoader {
public:
    // Reads nothing yet; the file stays its owner's.
    explicit LoaderXDN(Ozra::IFile* file);
    // True when the end tag is reached; false on an unknown tag, a short or malformed chunk.
    // The reason goes to onMessage.
    bool load(IOnLoad* callbacks) override;

private:
    struct Chunk;

    Ozra::IFile* file_;
    std::string name_;
    std::unordered_map<uint32_t, LoaderHandle> results_;
};

}  // namespace Loader
