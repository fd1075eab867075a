// Fuzzes the 3DN reader: the container and model straight from the bytes, then the whole
// conversion through the loader factory and the 3DN loader into a receiver that checks every
// record it is handed. An empty corpus folder is seeded with generated
// models on start (the same files as `model3dn_writer --seeds <folder>`).
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "engine/loader/key_reduction.h"
#include "engine/loader/loader.h"
#include "engine/loader/model_3dn.h"
#include "fuzz/seed_corpus.h"
#include "tools/writers/model3dn_samples.h"

namespace {

// A read-only file over the fuzz input.
class InputFile : public Ozra::IFile {
public:
    InputFile(const uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    int modeFlags() override { return Ozra::kFileRead | Ozra::kFileSeekable; }
    std::string name() override { return "fuzz.3dn"; }
    uint64_t read(void* buffer, uint32_t count) override
    {
        std::size_t n = pos_ < size_ ? std::min<std::size_t>(count, size_ - pos_) : 0;
        if (n) std::memcpy(buffer, data_ + pos_, n);
        pos_ += n;
        return n;
    }
    uint64_t write(const void*, uint32_t) override { return 0; }
    uint64_t tell() override { return pos_; }
    void seek(uint64_t position) override { pos_ = std::size_t(std::min<uint64_t>(position, size_)); }
    uint64_t size() override { return size_; }

private:
    const uint8_t* data_;
    std::size_t size_;
    std::size_t pos_ = 0;
};

// Takes everything, answers every record with a handle of its own, and checks what the loader
// promises of its records: indices inside the vertex count, frame lists as long as their keys,
// references to handles it made. Every array is read whole, so ASan sees an overrun.
class CheckingReceiver : public Loader::ILoader::IOnLoad {
public:
    LoaderHandle onTexture(const LoaderTexture& t) override
    {
        touch(t.data, t.size);
        return make();
    }
    LoaderHandle onMaterial(const LoaderMaterial& m) override
    {
        references(m.parameters);
        return make();
    }
    LoaderHandle onMesh(const LoaderMesh& mesh) override
    {
        const MeshCreateInfo& g = mesh.geometry;
        touch(g.positions, g.vertexCount);
        touch(g.normals, g.vertexCount);
        touch(g.tangents, g.vertexCount);
        for (const Ozra::float2* uv : g.texCoords) touch(uv, g.vertexCount);
        touch(g.colors, g.vertexCount);
        touch(g.boneIndices, 4 * std::size_t(g.vertexCount));
        touch(g.boneWeights, 4 * std::size_t(g.vertexCount));
        for (uint32_t l = 0; l < g.indexListCount; ++l)
            for (uint32_t i = 0; i < g.indexLists[l].count; ++i)
                if (g.indexLists[l].indices[i] >= g.vertexCount) __builtin_trap();
        if (mesh.parts.size() != g.indexListCount) __builtin_trap();
        return make();
    }
    void onTrack(const LoaderTrack& t) override
    {
        if (!known(t.animation) || (t.target && !known(t.target))) __builtin_trap();
        pair(t.positions, t.positionFrames);
        pair(t.scales, t.scaleFrames);
        pair(t.rotations, t.rotationFrames);
        touch(t.visibility.first(), t.visibility.size());
        touch(t.colours.first(), t.colours.size());
        touch(t.materialKeys.first(), t.materialKeys.size());
        touch(t.fieldOfView.first(), t.fieldOfView.size());
    }
    LoaderHandle onAnimation(const LoaderArray<LoaderProperty>&) override { return make(); }
    void onSkin(const LoaderSkin& s) override
    {
        for (LoaderHandle h : s.objects)
            if (!known(h)) __builtin_trap();
        for (LoaderHandle h : s.bones)
            if (!known(h)) __builtin_trap();
    }
    LoaderHandle onLight(const LoaderLight& l) override { return node(l); }
    LoaderHandle onObject(const LoaderObject& o) override
    {
        if (!known(o.mesh)) __builtin_trap();
        for (LoaderHandle h : o.materials)
            if (h && !known(h)) __builtin_trap();
        return node(o);
    }
    LoaderHandle onBone(const LoaderBone& b) override { return node(b); }
    LoaderHandle onNode(const LoaderNode& n) override { return node(n); }
    LoaderHandle onEnvironment(const LoaderArray<LoaderProperty>& p) override
    {
        references(p);
        return make();
    }
    LoaderHandle onLayer(const LoaderArray<LoaderProperty>&) override { return make(); }
    void onMessage(const char* text) override
    {
        if (std::strlen(text) > 399) __builtin_trap();
    }

private:
    LoaderHandle make() { return reinterpret_cast<LoaderHandle>(++made_); }
    bool known(LoaderHandle h) const
    {
        const uintptr_t v = reinterpret_cast<uintptr_t>(h);
        return v >= 1 && v <= made_;
    }
    void references(const LoaderArray<LoaderProperty>& list)
    {
        for (const LoaderProperty& p : list)
            if (p.type == LoaderProperty::kReference && p.asReference() && !known(p.asReference())) __builtin_trap();
    }
    LoaderHandle node(const LoaderNode& n)
    {
        references(n.properties);
        return make();
    }
    template <class T>
    void touch(const T* p, std::size_t n)
    {
        if (!p) return;
        volatile uint8_t sink = 0;
        const uint8_t* bytes = reinterpret_cast<const uint8_t*>(p);
        for (std::size_t i = 0; i < n * sizeof(T); i += 4) sink = sink ^ bytes[i];
        if (n) sink = sink ^ bytes[n * sizeof(T) - 1];
    }
    template <class T>
    void pair(const LoaderArray<T>& keys, const LoaderArray<uint16_t>& frames)
    {
        touch(keys.first(), keys.size());
        touch(frames.first(), frames.size());
        if (!frames.empty() && frames.size() != keys.size()) __builtin_trap();
    }
    uintptr_t made_ = 0;
};

// Walks the model's references the way its users will (0 means none), so a reference that the
// check let through shows up as an out-of-range access.
std::size_t walk(const Model3DN& m)
{
    std::size_t sum = 0;
    for (std::size_t k = 0; k < m.nodes.size(); ++k) {
        const Model3DN::Node& n = m.nodes[k];
        if (k) sum += m.nodes.at(std::size_t(n.parent)).children.size();
        for (int32_t c : n.children) sum += std::size_t(m.nodes.at(std::size_t(c)).parent);
        if (n.mesh) sum += std::size_t(m.meshes.at(std::size_t(n.mesh)).node);
        if (n.bone) sum += std::size_t(m.bones.at(std::size_t(n.bone)).node);
        if (n.camera) sum += std::size_t(m.cameras.at(std::size_t(n.camera)).node);
        if (n.light) sum += std::size_t(m.lights.at(std::size_t(n.light)).node);
        if (n.helper) sum += std::size_t(m.helpers.at(std::size_t(n.helper)).node);
    }
    for (const auto& mesh : m.meshes) {
        if (mesh.node) sum += m.nodes.at(std::size_t(mesh.node)).children.size();
        if (!mesh.trianglebuffer) continue;
        const auto& t = m.triangleBuffers.at(std::size_t(mesh.trianglebuffer));
        for (int32_t mat : t.material)
            if (mat) sum += std::size_t(m.materials.at(std::size_t(mat)).texture_map[0]);
        if (!t.vertexbuffer) continue;
        const auto& v = m.vertexBuffers.at(std::size_t(t.vertexbuffer));
        if (v.xyz.empty()) continue;
        for (auto& list : t.triangleLists)
            for (auto& tri : list)
                for (int32_t i : tri.index) sum += std::size_t(v.xyz.at(std::size_t(i)).x != 0);
        for (std::size_t i = 0; i < v.xyz.size(); ++i) {
            if (!v.normal.empty()) sum += std::size_t(v.normal.at(i).x != 0);
            for (auto& bones : v.bone)
                if (!bones.empty() && bones.at(i)) sum += std::size_t(m.bones.at(std::size_t(bones[i])).node);
        }
    }
    for (const auto& mat : m.materials)
        for (int32_t slot : mat.texture_map)
            if (slot) sum += std::size_t(m.textureMaps.at(std::size_t(slot)).file);
    for (const auto& t : m.textureMaps)
        if (t.file) sum += m.files.at(std::size_t(t.file)).data.size();
    for (const auto& b : m.bones)
        if (b.node) sum += m.nodes.at(std::size_t(b.node)).children.size();
    return sum;
}

}  // namespace

// Writes the generated seeds into the first corpus folder named on the command line when it is empty.
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    ozra_fuzz::seedEmptyCorpus(*argc, *argv, ozra_test::sampleSeeds3DN(), ".3dn");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    ModelFile3DN container;
    if (container.readBytes(std::vector<uint8_t>(data, data + size), "fuzz.3dn")) {
        Model3DN model;
        model.onMessage = [](const char*) {};
        model.readRecords(container);
        walk(model);
    }

    InputFile file(data, size);
    KeyReductionSettings noReduction;
    std::unique_ptr<Loader::ILoader> loader(Loader::createLoader(&file, true, &noReduction));
    if (loader) {
        CheckingReceiver receiver;
        loader->load(&receiver);
    }
    return 0;
}
