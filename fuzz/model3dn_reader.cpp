// Fuzzes the 3DN reader: the container and model straight from the bytes, then the whole path
// through the loader factory and the 3DN loader. An empty corpus folder is seeded with generated
// models on start (the same files as `model3dn_writer --seeds <folder>`).
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/loader/loader.h"
#include "engine/loader/model_3dn.h"
#include "fuzz/null_on_load.h"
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
    const std::string folder = ozra_fuzz::emptyCorpusFolder(*argc, *argv);
    if (folder.empty()) return 0;
    const auto seeds = ozra_test::sampleSeeds3DN();
    for (std::size_t k = 0; k < seeds.size(); ++k)
        ozra_fuzz::writeSeed(folder + "/seed" + std::to_string(k) + ".3dn", seeds[k]);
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
    std::unique_ptr<Loader::ILoader> loader(Loader::createLoader(&file, true, nullptr));
    if (loader) {
        ozra_fuzz::NullOnLoad receiver;
        loader->load(&receiver);
    }
    return 0;
}
