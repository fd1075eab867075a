/*
 * Turns one library entry into a material description with its textures loaded, and takes scene
 * materials and their textures down again. In a read, the builder takes over the old bindings and
 * gathers settings and values in its own description, which replaces the caller's before the
 * leftover bindings are released. Materials share one lock for the count of instance deletions
 * still reading them; that count decides whether a material is deleted at once or through a
 * command queued on its target.
 */
#include "engine/renderscene/material_builder.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "engine/core/files/string_utils.h"
#include "engine/render/render.h"
#include "engine/render/device/render_resource.h"

namespace Ozra::RenderScene {

namespace {

// Guards every material's attach count.
CriticalSection& materialLock()
{
    // Never freed, so a material destroyed while static objects are torn down at exit can still
    // take it.
    static CriticalSection* lock = new CriticalSection;  // lives for the whole process
    return *lock;
}

void deleteMaterial(void* object, void*, int32_t)
{
    auto* material = static_cast<Material*>(object);
    Ozra_render::releaseRenderResource(material->renderMaterial);
    delete material;
}

}  // namespace

// The count and the target change under one lock, so destroyDeferred sees them together. A later
// attach replaces the target, and just the latest is kept.
void Material::attach(SceneSyncTarget* target)
{
    ScopedLock hold(materialLock());
    ++attachCount_;
    target_ = target;
}

void Material::detach()
{
    ScopedLock hold(materialLock());
    --attachCount_;
}

int32_t Material::attachCount()
{
    ScopedLock hold(materialLock());
    return attachCount_;
}

void Material::destroyDeferred()
{
    // Decided under the lock, appended after it (the append may wait for a buffer slot).
    SceneSyncTarget* target;
    {
        ScopedLock hold(materialLock());
        // detach leaves the target set, so it is dropped here: with no deletion in flight there is
        // nothing to wait behind.
        if (attachCount_ == 0) target_ = nullptr;
        target = target_;
    }
    if (target) {
        // The four payload bytes are zeroed and unused, as deleteMaterial needs just the object
        // pointer. A null payload falls through to the direct deletion below.
        if (void* payload = target->allocCommand(this, 4, &deleteMaterial)) {
            std::memset(payload, 0, 4);
            return;
        }
    }
    deleteMaterial(this, nullptr, 0);
}

Material* newSceneMaterial(Ozra_render::IRenderMaterial* render) { return new Material(render); }

void destroySceneMaterial(Material* material)
{
    if (material) material->destroyDeferred();
}

void destroyLoadedMaterial(LoadedMaterial* loaded)
{
    if (!loaded) return;
    destroySceneMaterial(loaded->material);
    for (const TextureBinding& b : loaded->bindings) b.release();
    // Frees the arrays alone; the frames in them are released through their own bindings in the
    // loop above.
    for (Ozra_render::IRenderTexture** frames : loaded->sequences) delete[] frames;
    delete loaded;
}

}  // namespace Ozra::RenderScene

namespace Ozra::SimpleScene_Internal {

using Ozra_render::MaterialTexture;
using Ozra_render::MaterialValueDesc;
using RenderScene::TextureBinding;

DefaultMaterialBuilder::DefaultMaterialBuilder(Ozra_render::ITextureMap* map, const Ozra_render::MaterialDesc* previous,
                                               std::vector<TextureBinding>* bindings, std::string* secondNameOut,
                                               std::vector<Ozra_render::IRenderTexture**>* sequences)
    : map_(map), previous_(previous), bindings_(bindings), secondNameOut_(secondNameOut), sequences_(sequences)
{
}

void DefaultMaterialBuilder::begin(std::string name, std::string secondName)
{
    if (secondNameOut_) *secondNameOut_ = std::move(secondName);
    if (bindings_) {
        oldBindings = std::move(*bindings_);
        // A moved-from vector has unspecified contents, so it is cleared before new bindings go
        // in.
        bindings_->clear();
    }
    desc.pairs.push_back({"name", std::move(name)});
}

void DefaultMaterialBuilder::setting(std::string key, std::string value) { desc.pairs.push_back({std::move(key), std::move(value)}); }

void DefaultMaterialBuilder::vector(std::string name, float4 value)
{
    MaterialValueDesc v{};
    v.name = internString(name.c_str());
    v.vector = value;
    v.type = MaterialValueDesc::kFloat4;
    desc.values.push_back(v);
}

void DefaultMaterialBuilder::texture(std::string name, std::string path, uint32_t flags, uint32_t frameRate)
{
    MaterialValueDesc v{};
    v.name = internString(name.c_str());
    v.type = MaterialValueDesc::kTexture;

    // An empty path keeps the texture the material had under that name; this material stops
    // owning it, so it is not released when the old bindings are.
    if (path.empty()) {
        if (!previous_) return;
        auto same = std::find_if(previous_->values.begin(), previous_->values.end(), [&](const MaterialValueDesc& p) {
            return p.name && name == p.name;
        });
        if (same == previous_->values.end() || same->type != MaterialValueDesc::kTexture || !same->texture.texture) return;
        auto* kept = static_cast<Ozra_render::IRenderTexture*>(same->texture.texture);
        v.texture = MaterialTexture{kept, 0, 0, 1};
        auto held = std::find_if(oldBindings.begin(), oldBindings.end(),
                                 [&](const TextureBinding& b) { return b.texture == kept; });
        // Taken out of the old bindings, or readInto would release a texture the new description
        // still uses.
        if (held != oldBindings.end()) oldBindings.erase(held);
        if (bindings_) bindings_->push_back({nullptr, kept});
        desc.values.push_back(v);
        return;
    }

    // Without a texture map there is nothing to load through: the value is left out.
    if (!map_) return;
    Ozra_render::IRender* render = Ozra_render::getRender();
    // The query gets the description as gathered so far, so a setting that arrives after this
    // texture cannot affect its load flags.
    const uint32_t loadFlags = render ? render->queryMaterialPass(desc, v.name) : 0;
    v.texture = MaterialTexture{nullptr, 0, int32_t(frameRate), flags};
    bool loaded = MaterialTexture::load(&v, path.c_str(), loadFlags, map_);
    if (!loaded) {
        const std::string folder = render && render->settings() ? render->settings()->engineDataFolder : std::string();
        const std::string missing = "[ABS]" + folder + "/textures/missing.png";
        // Filled in again so that nothing the failed load may have written carries over to the
        // fallback.
        v.texture = MaterialTexture{nullptr, 0, int32_t(frameRate), flags};
        loaded = MaterialTexture::load(&v, missing.c_str(), loadFlags | 0x200, map_);
    }
    if (!loaded) return;

    // For a sequence the texture pointer is really an array of frameCount textures: the array goes
    // to sequences_, whose holder frees it, and the frames get a binding apiece.
    if (v.texture.flags & MaterialTexture::kSequence) {
        auto** frames = static_cast<Ozra_render::IRenderTexture**>(v.texture.texture);
        if (sequences_) sequences_->push_back(frames);
        if (bindings_)
            for (int32_t i = 0; i < v.texture.frameCount; ++i) bindings_->push_back({map_, frames[i]});
    } else if (bindings_) {
        bindings_->push_back({map_, static_cast<Ozra_render::IRenderTexture*>(v.texture.texture)});
    }
    desc.values.push_back(v);
}

bool MaterialLibraryReader::readInto(Ozra_render::MaterialDesc& desc, std::vector<TextureBinding>& bindings,
                                     std::string& secondName, std::vector<Ozra_render::IRenderTexture**>& sequences)
{
    if (currentName().empty()) return false;
    DefaultMaterialBuilder builder(textureMap, &desc, &bindings, &secondName, &sequences);
    // readNext calls the builder only after a whole body has parsed, so on failure the old
    // description and bindings are untouched.
    if (!readNext(builder)) return false;
    desc.values = std::move(builder.desc.values);
    desc.pairs = std::move(builder.desc.pairs);
    // Comes last, once desc no longer points at these textures.
    for (const TextureBinding& b : builder.oldBindings) b.release();
    return true;
}

}  // namespace Ozra::SimpleScene_Internal
