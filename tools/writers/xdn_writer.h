// Writes XDN model files. The writer is itself a loader receiver: every callback made on it
// becomes the chunk of that callback, so any loader (or test code) can drive it one to one.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/loader/loader.h"

namespace ozra_test {

class WriterXDN : public Loader::ILoader::IOnLoad {
public:
    using Bytes = std::vector<uint8_t>;

    // The file: magic, the chunks so far and, unless left off, the end tag.
    Bytes bytes(bool withEnd = true) const;

    // The id the next chunk with an id is stored under (ids count up from 1 by default).
    void setNextId(uint32_t id) { nextId_ = id; }
    // Raw bytes appended to the chunk stream, for files no receiver call makes.
    void rawU32(uint32_t v) { putU32(chunks_, v); }
    void raw(const Bytes& b) { chunks_.insert(chunks_.end(), b.begin(), b.end()); }

    void onSceneInfo(const LoaderArray<LoaderProperty>& properties) override;
    LoaderHandle onTexture(const LoaderTexture& texture) override;
    LoaderHandle onMaterial(const LoaderMaterial& material) override;
    LoaderHandle onMesh(const LoaderMesh& mesh) override;
    void onTrack(const LoaderTrack& track) override;
    LoaderHandle onAnimation(const LoaderArray<LoaderProperty>& properties) override;
    void onSkin(const LoaderSkin& skin) override;
    LoaderHandle onLight(const LoaderLight& light) override;
    LoaderHandle onObject(const LoaderObject& object) override;
    LoaderHandle onBone(const LoaderBone& bone) override;
    LoaderHandle onNode(const LoaderNode& node) override;
    LoaderHandle onEnvironment(const LoaderArray<LoaderProperty>& properties) override;
    LoaderHandle onLayer(const LoaderArray<LoaderProperty>& properties) override;

    static void putU32(Bytes& out, uint32_t v);
    static void putBytes(Bytes& out, const void* data, std::size_t size);
    // A property as the file stores it (name and text lengths as they are).
    static void putProperty(Bytes& out, const LoaderProperty& p);

private:
    // Starts a chunk with its tag and, when it has one, its id; the id is the handle returned.
    LoaderHandle begin(uint32_t tag, bool withId);
    void putId(LoaderHandle h) { putU32(chunks_, uint32_t(reinterpret_cast<uintptr_t>(h))); }
    void putIds(const LoaderArray<LoaderHandle>& handles);
    void putProperties(const LoaderArray<LoaderProperty>& list);
    // A chunk of an id and a property list.
    LoaderHandle propertyChunk(uint32_t tag, const LoaderArray<LoaderProperty>& properties);
    void putNodeHead(const LoaderNode& node);
    template <class T>
    void putArray(const LoaderArray<T>& a)
    {
        putU32(chunks_, uint32_t(a.size()));
        putBytes(chunks_, a.first(), a.size() * sizeof(T));
    }

    Bytes chunks_;
    uint32_t nextId_ = 1;
};

// Drives a receiver through a small model that uses every callback: scene info, a texture,
// two materials, a skinned mesh, nodes of every kind, a skin, an animation with tracks, an
// environment and a layer. Influences per vertex of the mesh as given.
void driveSampleModel(Loader::ILoader::IOnLoad& to, int influences = 4);

}  // namespace ozra_test
