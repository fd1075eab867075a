// The receivers through which model loaders fill the object loader: MaterialHelper resolves
// materials (from the material library when there is one, else from the model's record), and
// LoaderHelper turns every other record into meshes, template nodes, skins, tracks and layers.
#pragma once

#include <map>
#include <string>
#include <unordered_map>

#include "engine/loader/loader.h"
#include "engine/render/textures/texture_map.h"
#include "engine/renderscene/material_builder.h"
#include "engine/renderscene/object_loader.h"

namespace Ozra::RenderScene {

class MaterialHelper : public Loader::ILoader::IOnLoad {
public:
    // Reads every material of the library file (when given) through the texture map.
    MaterialHelper(Ozra_render::ITextureMap* textureMap, ObjectLoader* loader, IFile* library);
    ~MaterialHelper() override;
    MaterialHelper(const MaterialHelper&) = delete;
    MaterialHelper& operator=(const MaterialHelper&) = delete;

    LoaderHandle onTexture(const LoaderTexture& texture) override;
    LoaderHandle onMaterial(const LoaderMaterial& material) override;

    struct LibraryEntry {
        LoadedMaterial* material = nullptr;
        bool used = false;
    };

protected:
    // What a handle given out by this receiver is; files may hand any handle back anywhere.
    enum class HandleKind { kMaterial, kMesh, kNode };
    void remember(LoaderHandle handle, HandleKind kind);
    bool isKind(LoaderHandle handle, HandleKind kind) const;

    Ozra_render::ITextureMap* textureMap_;
    ObjectLoader* loader_;
    std::map<std::string, LibraryEntry> library_;

private:
    std::unordered_map<LoaderHandle, HandleKind> handles_;
};

class LoaderHelper : public MaterialHelper {
public:
    using MaterialHelper::MaterialHelper;

    void onSceneInfo(const LoaderArray<LoaderProperty>& properties) override;
    LoaderHandle onMesh(const LoaderMesh& mesh) override;
    void onTrack(const LoaderTrack& track) override;
    // Takes the animation's range in the model's frames ("start", "end") when it gives one.
    LoaderHandle onAnimation(const LoaderArray<LoaderProperty>& properties) override;
    void onSkin(const LoaderSkin& skin) override;
    LoaderHandle onLight(const LoaderLight& light) override;
    LoaderHandle onObject(const LoaderObject& object) override;
    LoaderHandle onBone(const LoaderBone& bone) override;
    LoaderHandle onNode(const LoaderNode& node) override;
    LoaderHandle onEnvironment(const LoaderArray<LoaderProperty>& properties) override { return nullptr; }
    LoaderHandle onLayer(const LoaderArray<LoaderProperty>& properties) override;
    // Keeps the loader's last message: when the load fails, it is the reason.
    void onMessage(const char* text) override { lastMessage = text; }

    std::string lastMessage;

private:
    // The template node a handle names when it is one of ours of that node kind (-1: any), else
    // null with a message naming what referred to it.
    template <class T>
    T* nodeHandle(LoaderHandle handle, int32_t kind, const char* usedAs) const;
    // Fills the node part every node record shares, then appends the node.
    LoaderHandle addNode(ObjectLoader::Node* node, const LoaderNode& record);
    // Places a track of the animation starting at animationStart_ on the node's timeline.
    void joinTrack(ObjectLoader::Node* node, const LoaderTrack& track);

    // The clips of a model share one timeline, the model's frames: each node's keys so far, in
    // frames of the model, kept keyed until the load ends.
    template <class T>
    struct Timeline {
        std::vector<T> values;
        std::vector<uint16_t> keys;
    };
    struct NodeTimeline {
        Timeline<float3> positions;
        Timeline<quat> rotations;
        Timeline<float> scales;
    };
    int32_t animationStart_ = -1;  // the current animation's first frame; -1: it gave no range
    int32_t animationEnd_ = -1;    // and its last frame
    int32_t animationCount_ = 0;   // the animations announced so far
    std::unordered_map<ObjectLoader::Node*, NodeTimeline> timelines_;
};

}  // namespace Ozra::RenderScene
