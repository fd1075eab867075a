// The material builder behind material libraries and model materials: turns one library material
// into a material description with its textures loaded through a texture map, and the loaded
// material record that ties a scene material to the textures it holds.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/render/materials/material.h"
#include "engine/render/textures/texture_map.h"
#include "engine/renderscene/material.h"
#include "engine/renderscene/material_library.h"

namespace Ozra::RenderScene {

// A texture held through a texture map; a binding without a map is not released by its holder.
struct TextureBinding {
    Ozra_render::ITextureMap* map = nullptr;
    Ozra_render::IRenderTexture* texture = nullptr;

    void release() const
    {
        if (map && texture) map->releaseTexture(texture);
    }
};

// A material the object loader keeps: the scene material, the textures it holds and the frame
// arrays of its texture sequences.
struct LoadedMaterial {
    std::vector<TextureBinding> bindings;
    std::vector<Ozra_render::IRenderTexture**> sequences;  // owned
    Material* material = nullptr;
    std::string name;  // empty for materials made from a model's material record
};

// A scene material for a render material (null when there is none).
Material* newSceneMaterial(Ozra_render::IRenderMaterial* render);
// Releases the render material and deletes the scene material once no render request still
// reads it (behind the deletions of the instances that drew it).
void destroySceneMaterial(Material* material);
// Destroys the material, releases the textures it holds and frees its sequence arrays.
void destroyLoadedMaterial(LoadedMaterial* loaded);

}  // namespace Ozra::RenderScene

namespace Ozra::SimpleScene_Internal {

// Builds the description of one library material, loading its textures through the texture map.
class DefaultMaterialBuilder : public SimpleMaterialBuilder {
public:
    DefaultMaterialBuilder(Ozra_render::ITextureMap* map, const Ozra_render::MaterialDesc* previous,
                           std::vector<RenderScene::TextureBinding>* bindings, std::string* secondNameOut,
                           std::vector<Ozra_render::IRenderTexture**>* sequences);

    void begin(std::string name, std::string secondName) override;
    void setting(std::string key, std::string value) override;
    void texture(std::string name, std::string path, uint32_t flags, uint32_t frameRate) override;
    void vector(std::string name, float4 value) override;

    Ozra_render::MaterialDesc desc;
    // The bindings the material held before this read and no longer uses.
    std::vector<RenderScene::TextureBinding> oldBindings;

private:
    Ozra_render::ITextureMap* map_;
    const Ozra_render::MaterialDesc* previous_;
    std::vector<RenderScene::TextureBinding>* bindings_;
    std::string* secondNameOut_;
    std::vector<Ozra_render::IRenderTexture**>* sequences_;
};

}  // namespace Ozra::SimpleScene_Internal
