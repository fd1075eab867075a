// Fuzzes the object loader as the game uses it: the input loaded as a model file (any format the
// loader factory knows) into the real receiver, then placed once in a scene, posed at two times
// with its skins and material animations, and destroyed. Materials are made as small stand-ins
// that carry the texture-coordinate parameter, so material tracks reach the instances. An empty
// corpus folder is seeded with the written XDN, 3DN and COLLADA samples.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/renderscene/object_loader.h"
#include "engine/renderscene/scene.h"
#include "fuzz/memory_input_file.h"
#include "fuzz/seed_corpus.h"
#include "tools/writers/dae_samples.h"
#include "tools/writers/model3dn_samples.h"
#include "tools/writers/xdn_writer.h"

namespace {

using namespace Ozra::RenderScene;

class StandInMaterial : public Ozra_render::IRenderMaterial {
public:
    int32_t getValues(Ozra_render::MaterialValueDesc* out) override
    {
        if (out) {
            out[0] = {};
            out[0].name = "MatUV";
            out[0].type = Ozra_render::MaterialValueDesc::kFloat4;
        }
        return 1;
    }
    void describe(Ozra_render::MaterialDesc&) override {}
    bool build(const Ozra_render::MaterialDesc&) override { return true; }
    void requestPrograms() override {}
    void collectPrograms() override {}
    void preparePrograms() override {}
};

class FuzzObjectLoader : public ObjectLoader {
public:
    FuzzObjectLoader() : ObjectLoader(nullptr) {}
    LoadedMaterial* createMaterial(const LoaderMaterial&) override
    {
        auto* loaded = new LoadedMaterial;
        loaded->material = newSceneMaterial(new StandInMaterial);
        return loaded;
    }
};

// Posting off: the scene's records run on this thread.
bool runHere(void (*)(void*), void*, const char*) { return false; }

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    const std::string folder = ozra_fuzz::emptyCorpusFolder(*argc, *argv);
    if (folder.empty()) return 0;
    ozra_test::WriterXDN xdn;
    ozra_test::driveSampleModel(xdn, 4);
    ozra_fuzz::writeSeed(folder + "/seed.xdn", xdn.bytes());
    const std::vector<ozra_test::Writer3DN::Bytes> models = ozra_test::sampleSeeds3DN();
    for (std::size_t k = 0; k < models.size(); ++k) ozra_fuzz::writeSeed(folder + "/seed" + std::to_string(k) + ".3dn", models[k]);
    ozra_fuzz::writeSeed(folder + "/seed.dae", ozra_test::sampleDocumentDAE(2));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    FuzzObjectLoader loader;
    {
        ozra_fuzz::MemoryInputFile file(data, size);
        loader.load(&file, false);
    }
    Scene scene(nullptr, &runHere);
    std::unique_ptr<ObjectLoaderInstance> instance(loader.createInstance(&scene, nullptr));
    for (float time : {0.0f, 2.5f}) {
        for (ObjectLoader::NodeI* node : instance->instances) {
            node->time = time;
            node->updateWorldTransform();
            setNodeMatrix(node, node->world, nullptr, time);
            node->setVisible(1);
        }
        for (SkinBinding& binding : instance->skinBindings) binding.animate(nullptr, time);
        instance->animateMaterialColors(time);
        scene.flush();
    }
    instance.reset();
    return 0;
}
