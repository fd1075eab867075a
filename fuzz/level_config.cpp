// A level runtime made, its scene created, a small generated level folder loaded and the runtime
// destroyed, with the level's "config" taken from the input: tables, texts where tables belong,
// names leaving the folder, failing and endless scripts. Nothing may crash, hang or leak.
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

#include "engine/core/scripting/script_runner.h"
#include "engine/core/startup/upper_layers.h"
#include "engine/particles/config_manager.h"
#include "engine/render/textures/texture_map.h"
#include "fuzz/seed_corpus.h"
#include "game/onr/onr_system.h"
#include "game/scene/objects/script_object_functions.h"
#include "tools/writers/hf3map_writer.h"
#include "tools/writers/xdn_writer.h"

namespace {

struct Layers : Ozra::UpperLayers {
    void registerGameLuaApi(lua_State* state) override { registerScriptObjectFunctions(state); }
};

struct NoMaterials : PhysicalMaterialLoader {
    void fill(PhysicalMaterialMap&) override {}
};

const char* kLevel = "data/levels/fuzz/";

void writeFile(const std::string& path, const std::vector<uint8_t>& bytes)
{
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

void writeText(const std::string& path, const std::string& text)
{
    writeFile(path, std::vector<uint8_t>(text.begin(), text.end()));
}

// A model of named light nodes: a plain one and a spawn point naming a type of the assets folder.
std::vector<uint8_t> model()
{
    ozra_test::WriterXDN w;
    w.onLayer(std::vector<LoaderProperty>{LoaderProperty("name", "main")});
    for (const char* name : {"gun", "enemy(walker)_ai(patrol)_name_sp1"}) {
        LoaderLight light;
        light.properties = std::vector<LoaderProperty>{LoaderProperty("name", name), LoaderProperty::makeInt("layer", 0)};
        w.onLight(light);
    }
    return w.bytes();
}

// The level folder in a working folder of the process's own, written once.
struct World {
    Layers layers;
    DummyResourceManager textures;
    Ozra::Particles::MyParticleManager particles;

    World()
    {
        const std::filesystem::path folder =
            std::filesystem::temp_directory_path() / ("fuzz_level_config_" + std::to_string(::getpid()));
        std::filesystem::create_directories(folder);
        std::filesystem::current_path(folder);
        Ozra::setUpperLayers(&layers);
        writeText("data/quality_settings.lua", "QUALITY_SETTINGS = { settings = \"high\" }\n");
        writeText("data/config.lua", "LIGHT_SHADOWS = { high = true }\n");
        for (const char* name : {"a", "b", "c"}) writeFile(std::string(kLevel) + name + ".3dn", model());
        writeText(std::string(kLevel) + "a.ai", "ModelA = {} function ModelA:Create() return setmetatable({}, { __index = ModelA }) end\n");
        writeText(std::string(kLevel) + "day.scnprop", "");
        writeText(std::string(kLevel) + "l.hf3map", ozra_writers::Hf3mapWriter(true, {"Street"}).text());
        writeText(std::string(kLevel) + "l.ls", "00.00.50 PRINT(start)\n00.01.00 SPAWN(sp1)\n");
        writeFile("data/assets/walker/walker.3dn", model());
        writeText("data/assets/walker/patrol.ai", "Walker = {} function Walker:Create() return setmetatable({}, { __index = Walker }) end\n");
    }
};

World& theWorld()
{
    static World* world = new World();
    return *world;
}

std::vector<std::vector<uint8_t>> seeds()
{
    const std::string full = "file_name_scnprop = \"day.scnprop\", file_name_hf3map = \"l.hf3map\", file_name_ls = \"l.ls\"";
    std::vector<std::string> texts = {
        "SETTINGS_HIGH = { file_name_3dn = { \"a.3dn\", \"b.3dn\", \"c.3dn\" }, " + full + " }\n",
        "SETTINGS_HIGH = { file_name_3dn = \"a.3dn\", " + full + " }\n",
        "SETTINGS_HIGH = { file_name_3dn = \"../../a.3dn\", " + full + " }\n",
        "SETTINGS_HIGH = { file_name_3dn = { 1, {}, \"a.3dn\" }, " + full + " }\n",
        "SETTINGS_HIGH = \"a.3dn\"\n",
        "SETTINGS_HIGH = setmetatable({}, { __index = function() error('x') end })\n",
        "while true do end\n",
    };
    std::vector<std::vector<uint8_t>> out;
    for (const std::string& t : texts) out.emplace_back(t.begin(), t.end());
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    ozra_fuzz::seedEmptyCorpus(*argc, *argv, seeds(), ".lua");
    // The level is read from the working folder the world moves to.
    ozra_fuzz::makeFoldersAbsolute(*argc, *argv);
    theWorld();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    World* world = &theWorld();
    writeFile(std::string(kLevel) + "config", std::vector<uint8_t>(data, data + size));
    // The quality comes from the input's length: high, medium, low and one past them.
    const int quality = int(size % 4);
    {
        auto runtime = std::make_unique<OnRSystem>("fuzz", &world->particles, &world->textures, nullptr, nullptr);
        NoMaterials materials;
        runtime->createScene({runtime.get()}, {}, {}, materials, 3);
        if (runtime->loadLevel(kLevel, quality)) {
            runtime->restoreCheckpoint(nullptr);
            runtime->frame();
        }
    }
    return 0;
}
