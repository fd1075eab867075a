// Feeds arbitrary bytes to the map reader as an in-memory file (any encoding), then builds the map
// from what it read over a factory that makes no instances, lights without a render scene and a
// visibility builder of its own: volumes register and are removed, layers switch, the map clears.
// Half of the inputs damage one of the demo level's maps (both formats, two encodings) first.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/files/string_utils.h"
#include "engine/core/files/text_reader.h"
#include "engine/core/loop/batch_queue.h"
#include "engine/renderscene/visibility_builder.h"
#include "fuzz/memory_input_file.h"
#include "fuzz/seed_corpus.h"
#include "game/scene/map/map_file.h"
#include "game/scene/my_gameplay_scene.h"
#include "game/scene/properties/scene_lights.h"
#include "tools/writers/hf3map_writer.h"
#include "tools/writers/scnprop_writer.h"

namespace {

const std::vector<std::vector<uint8_t>>& samples()
{
    static const std::vector<std::vector<uint8_t>> all = [] {
        std::vector<std::vector<uint8_t>> out;
        for (const std::string& text : {ozra_writers::demoLevelMap(), ozra_writers::demoLevelMapOldFormat()}) {
            out.emplace_back(text.begin(), text.end());
            out.push_back(ozra_writers::encodeText(text, ozra_writers::TextEncoding::Utf16LE));
        }
        return out;
    }();
    return all;
}

// Asks for types and makes nothing.
class NullFactory : public ObjectFactory {
public:
    PhysicalObjInstance* createInstance(const std::string&, int32_t, const std::string&, const std::string&, bool,
                                        int32_t) override
    {
        ++asked;
        return nullptr;
    }
    void loadType(const std::string&, const std::string&, bool) override { ++asked; }
    int asked = 0;
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    ozra_fuzz::seedEmptyCorpus(*argc, *argv, samples(), ".hf3map");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    const std::vector<uint8_t> bytes = ozra_fuzz::inputOrDamagedSample(data, size, samples());
    const uint32_t readLimit = (size & 1) ? 7 : 0;
    Ozra::TextReader reader;
    if (!reader.open(new ozra_fuzz::MemoryInputFile(bytes.data(), bytes.size(), readLimit), true,
                     Ozra::TextReader::kAnyEncoding))
        return 0;
    std::vector<std::string> lines;
    std::u16string line;
    while (!reader.atEnd()) lines.push_back(Ozra::wideToNarrow(reader.readLine(line)));
    reader.close();

    MapFileContents contents;
    readHf3Map(lines, "fuzz.hf3map", contents);

    NullFactory factory;
    SceneLights lights(nullptr);
    Ozra::RenderScene::VisibilityBuilder visibility(nullptr);
    bool shadows = (size & 2) != 0;
    int layers = 1;
    SceneMap::Links links;
    links.lights = &lights;
    links.factory = &factory;
    links.visibility = &visibility;
    links.addSceneLayer = [&layers](const std::string&) { ++layers; };
    links.resetSceneLayers = [&layers] { layers = 1; };
    links.lightShadows = &shadows;
    SceneMap map(std::move(links));
    Ozra::BatchQueue queue;
    map.buildFrom(contents, nullptr, nullptr, nullptr, false, (size & 4) ? &queue : nullptr);
    queue.runAll();
    map.rebuildVisibility();
    for (int layer = 0; layer < layers; ++layer) map.setLayerEnabled(layer, false);
    if (!map.volumes.empty()) {
        map.volumes.front()->enabled = false;
        map.rebuildVisibility();
    }
    map.clearMap();
    return 0;
}
