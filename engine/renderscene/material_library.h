// Material library files: the materials of a model by name, each with its settings, vector values
// and textures, read one material at a time and reported through a material builder.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/core/files/file.h"
#include "engine/core/maths/maths.h"
#include "engine/render/materials/material.h"

namespace Ozra_render {
class IRenderTexture;
class ITextureMap;
}
namespace Ozra::RenderScene {
struct TextureBinding;
}

namespace Ozra::SimpleScene_Internal {

// Receives one material of a library: begin, then its settings, then its values in file order.
class SimpleMaterialBuilder {
public:
    virtual void begin(std::string name, std::string secondName) = 0;
    virtual void setting(std::string key, std::string value) = 0;
    virtual void texture(std::string name, std::string path, uint32_t flags, uint32_t frameRate) = 0;
    virtual void vector(std::string name, float4 value) = 0;
    virtual ~SimpleMaterialBuilder() = default;
};

// Walks a material library file: the names at open, then one body per readNext. Every count and
// string length is checked against the bytes left; a damaged material and those after it are
// dropped with a message, the ones before it stay read.
class MaterialLibraryReader {
public:
    // Reads the whole file and its header. A file of size 0 is an empty library; a damaged header
    // gives an empty library and a message (false).
    bool open(IFile& file);
    // The name of the next material to read, "" when every material was read.
    std::string currentName() const;
    // Reads the material at the cursor and reports it to the builder; false when none is left or it
    // is damaged (then nothing of it is reported and the library ends there).
    bool readNext(SimpleMaterialBuilder& builder);
    // Reads the next material into desc through a default builder with this reader's texture map:
    // textures it names are bound in bindings (sequence frame arrays go to sequences), and the
    // bindings desc held before and no longer uses are released. False when none is left.
    bool readInto(Ozra_render::MaterialDesc& desc, std::vector<RenderScene::TextureBinding>& bindings,
                  std::string& secondName, std::vector<Ozra_render::IRenderTexture**>& sequences);

    // The texture map the textures of readInto are loaded through (the owner's; may be null).
    Ozra_render::ITextureMap* textureMap = nullptr;

private:
    std::vector<uint8_t> bytes_;
    std::size_t position_ = 0;  // start of the next body
    int32_t cursor_ = 0;        // the next material to read
    std::vector<std::string> names_;
    std::string fileName_;
};

}  // namespace Ozra::SimpleScene_Internal
