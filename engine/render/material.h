// Material descriptions and materials. Stand-in until materials are built:
// the device makes its fallback material through these names.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/render/render_resource.h"

namespace Ozra_render {

struct MaterialValueDesc;

// A material as the scene and the queue use it.
class IRenderMaterial : public IRenderResource_Base {
public:
    // Writes every value into out (room for all of them) when out is given; the number of values.
    virtual int32_t getValues(MaterialValueDesc* out) const = 0;
};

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

// The value of a texture parameter: one texture, or with the sequence flag an
// array of frames shown at a fixed rate.
struct MaterialTexture {
    static constexpr uint32_t kFilterMask = 0x1F;  // 0 point, 1 linear, n anisotropic n
    static constexpr uint32_t kSequence = 0x20;
    static constexpr uint32_t kCube = 0x40;
    static constexpr uint32_t kClamp = 0x80;       // otherwise wrap

    // IRenderTexture*, or IRenderTexture** (the frames) with kSequence.
    void* texture;
    int32_t frameCount;
    int32_t framesPerSecond;
    uint32_t flags;

    // Loads name (or its numbered frames "x_00.ext", "x_01.ext", ... with the
    // sequence flag) through the provider into value, marking value a texture.
    static bool load(MaterialValueDesc* value, const char* name, uint32_t creationFlags, ITextureMap* provider);
};

// One named value of a material: a float4 (type 1) or a texture (type 2).
struct MaterialValueDesc {
    static constexpr int32_t kFloat4 = 1;
    static constexpr int32_t kTexture = 2;

    const char* name;  // interned
    union {
        float value[4];
        Ozra::float4 vector;
        MaterialTexture texture;
    };
    int32_t type;
};

}  // namespace Ozra_render
