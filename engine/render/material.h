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
