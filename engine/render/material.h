// Material descriptions and materials. Stand-in until materials are built:
// the device makes its fallback material through these names.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "engine/core/maths/maths.h"
#include "engine/render/render_resource.h"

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
        Ozra::float4 vector;
        MaterialTexture texture;
    };
    int32_t type;
};

// Values that replace a material's own, one for one in value order; empty for none.
using MaterialOverrides = std::span<const MaterialValueDesc>;

struct MaterialParam {
    std::string key;
    std::string value;
};

struct MaterialDesc {
    std::vector<MaterialValueDesc> values;
    std::vector<MaterialParam> pairs;
};

// The flag word of a material.
struct MaterialFlags {
    static constexpr uint32_t TwoSided = 0x1;
    static constexpr uint32_t CustomZ = 0x100;
    static constexpr uint32_t NoShadowCast = 0x200;
    static constexpr uint32_t LightShafts = 0x400;
    static constexpr uint32_t GlowPass = 0x800;
    static constexpr uint32_t AmbientBox = 0x1000;
    static constexpr uint32_t Deferred = 0x2000;
    static constexpr uint32_t NoLight = 0x4000;
    static constexpr uint32_t UseSunLight = 0x8000;
    static constexpr uint32_t Volumetric = 0x10000;
};

// A material as the scene and the queue use it.
class IRenderMaterial : public IRenderResource_Base {
public:
    // Writes every value into out (room for all of them) when out is given; the number of values.
    virtual int32_t getValues(MaterialValueDesc* out) = 0;
};

class Material : public IRenderMaterial {
public:
    // (Re)builds the material from a description; true on success.
    bool build(const MaterialDesc& desc)
    {
        desc_ = desc;
        return true;
    }
    const MaterialDesc& description() const { return desc_; }
    int32_t getValues(MaterialValueDesc*) override { return 0; }

    uint32_t flags = 0;
    int32_t drawMode = 0;

private:
    MaterialDesc desc_;
};

}  // namespace Ozra_render
