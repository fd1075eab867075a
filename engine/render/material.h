// Material descriptions and materials. Stand-in until materials are built:
// the device makes its fallback material through these names.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/render/render_resource.h"

namespace Ozra_render {

// One parameter value of a material: interned name, 16 bytes of value, type (1 float4, 2 texture).
struct MaterialValueDesc {
    const char* name;
    float value[4];
    int32_t type;
};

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
