// Material descriptions and materials. Stand-in until materials are built:
// the device makes its fallback material through these names.
#pragma once

#include <string>
#include <vector>

namespace Ozra_render {

struct MaterialParam {
    std::string key;
    std::string value;
};

struct MaterialDesc {
    std::vector<MaterialParam> pairs;
};

class Material {
public:
    // (Re)builds the material from a description; true on success.
    bool build(const MaterialDesc& desc)
    {
        desc_ = desc;
        return true;
    }
    const MaterialDesc& description() const { return desc_; }

private:
    MaterialDesc desc_;
};

}  // namespace Ozra_render

#include <cstdint>

#include "engine/core/maths/maths.h"

namespace Ozra_render {

class IRenderTexture;
class ITextureMap;
struct MaterialValueDesc;

// The value of a material's texture parameter: one texture or a frame sequence.
struct MaterialTexture {
    enum : uint32_t { kFilterMask = 0x1F, kSequence = 0x20, kCube = 0x40, kClamp = 0x80 };
    union {
        IRenderTexture* texture;   // without the sequence flag
        IRenderTexture** frames;   // with it: frameCount textures in number order
    };
    int32_t frameCount;
    int32_t framesPerSecond;
    uint32_t flags;

    // Loads name (or its numbered frames "x_00.ext", "x_01.ext", ... with the
    // sequence flag) through the provider into value, marking value a texture.
    static bool load(MaterialValueDesc* value, const char* name, uint32_t creationFlags, ITextureMap* provider);
};

// One value of a material description: a float4 (type 1) or a texture (type 2).
struct MaterialValueDesc {
    enum : int32_t { kFloat4 = 1, kTexture = 2 };
    const char* name;
    union {
        Ozra::float4 value;
        MaterialTexture texture;
    };
    int32_t type;
};

}  // namespace Ozra_render
