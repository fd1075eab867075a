// OnRSystem::loadLevel of a generated level (3 models, one of them with 100 spawn nodes, a
// 300-entry map naming 40 types of the assets folder, a 1,000-line LS script) against loading
// the same models, map and script through their loaders in a plain loop. The runtime's
// construction, scene and destruction are outside the measured time on both sides.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/scripting/script_runner.h"
#include "engine/core/startup/upper_layers.h"
#include "engine/particles/config_manager.h"
#include "engine/render/textures/texture_map.h"
#include "game/onr/onr_object.h"
#include "game/onr/onr_system.h"
#include "game/onr/timeline/ls_timeline.h"
#include "game/scene/objects/script_object_functions.h"
#include "tools/writers/hf3map_writer.h"
#include "tools/writers/xdn_writer.h"

namespace {

// Compares loading a whole level through the runtime with loading its parts one by one. Level
// writes the generated files to a temporary folder and is made once, by whichever benchmark runs
// first; both then read the same files. BM_LoadLevel builds a new runtime and scene for each
// iteration and times loadLevel alone. BM_LoadLevelLoaders builds a scene over PlainFactory and
// times the model, map and script loaders. Setup and teardown happen with the timer paused, and
// the textures and particle manager are shared by all iterations.
constexpr int kTypes = 40;
constexpr int kSpawnNodes = 100;
constexpr int kMapEntries = 300;
constexpr int kScriptLines = 1000;
const char* kLevel = "data/levels/bench/";

// Gives the game's script functions to a Lua state when the engine asks for them. It is installed
// by address, so it must live as long as the engine may call it.
struct Layers : Ozra::UpperLayers {
    void registerGameLuaApi(lua_State* state) override { registerScriptObjectFunctions(state); }
};

struct NoMaterials : PhysicalMaterialLoader {
    void fill(PhysicalMaterialMap&) override {}
};

// Creates the folders on the way and replaces a file that is already there. The stream is a
// temporary, closed at the end of its statement, so the data is written out before a loader opens
// the file.
void writeFile(const std::string& path, const std::vector<uint8_t>& bytes)
{
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

void writeText(const std::string& path, const std::string& text)
{
    writeFile(path, std::vector<uint8_t>(text.begin(), text.end()));
}

// A model of named light nodes, or of object nodes (without meshes) as a paths model has.
std::vector<uint8_t> model(const std::vector<std::string>& names, bool objects = false)
{
    // The nodes carry layer number 0, the single layer written here.
    ozra_test::WriterXDN w;
    w.onLayer(std::vector<LoaderProperty>{LoaderProperty("name", "main")});
    for (const std::string& name : names) {
        const std::vector<LoaderProperty> properties{LoaderProperty("name", name.c_str()),
                                                     LoaderProperty::makeInt("layer", 0)};
        if (objects) {
            LoaderObject object;
            object.properties = properties;
            w.onObject(object);
        } else {
            LoaderLight light;
            light.properties = properties;
            w.onLight(light);
        }
    }
    return w.bytes();
}

// The spawn nodes, the map entries and the asset folders all take their names from here, so the
// three must keep using the same numbering.
std::string typeName(int i) { return "t" + std::to_string(i); }

// The level in a working folder of the benchmark's process, written once.
struct Level {
    Layers layers;
    DummyResourceManager textures;
    Ozra::Particles::MyParticleManager particles;

    Level()
    {
        const std::filesystem::path folder =
            std::filesystem::temp_directory_path() / ("ozra_level_bench_" + std::to_string(random()));
        std::filesystem::create_directories(folder);
        // This changes the folder of the whole process: from here on the relative paths under
        // data/, for writing as well as loading, resolve inside the generated folder.
        std::filesystem::current_path(folder);
        Ozra::setUpperLayers(&layers);
        // The names listed here must match the files written below, and the models stand in the
        // order in which BM_LoadLevelLoaders loads them.
        writeText(std::string(kLevel) + "config",
                  "SETTINGS_HIGH = { file_name_3dn = { \"rig.3dn\", \"world.3dn\", \"paths.3dn\" }, "
                  "file_name_scnprop = \"day.scnprop\", file_name_hf3map = \"l.hf3map\", file_name_ls = \"l.ls\" }\n");
        std::vector<std::string> rig, world, paths;
        for (int i = 0; i < 10; ++i) rig.push_back("Camera0" + std::to_string(i));
        for (int i = 0; i < 50; ++i) world.push_back("part" + std::to_string(i));
        // 100 nodes over 40 types: t0 to t19 are named three times, t20 to t39 twice. Node 41
        // becomes enemy(t1)_ai(patrol)_name_sp41.
        for (int i = 0; i < kSpawnNodes; ++i)
            paths.push_back("enemy(" + typeName(i % kTypes) + ")_ai(patrol)_name_sp" + std::to_string(i));
        writeFile(std::string(kLevel) + "rig.3dn", model(rig));
        writeFile(std::string(kLevel) + "world.3dn", model(world));
        writeFile(std::string(kLevel) + "paths.3dn", model(paths, true));
        writeText(std::string(kLevel) + "day.scnprop", "");
        ozra_writers::Hf3mapWriter map(true, {"Street"});
        // The entries fill a grid of 20 by 15. Entry 45 is o45, of type t5, at (5, 2, 0).
        for (int i = 0; i < kMapEntries; ++i)
            map.object({"o" + std::to_string(i), typeName(i % kTypes), "", "",
                        ozra_writers::mapPlace(float(i % 20), float(i / 20), 0), "", 2});
        writeText(std::string(kLevel) + "l.hf3map", map.text());
        std::string script;
        for (int i = 0; i < kScriptLines; ++i) {
            char line[64];
            std::snprintf(line, sizeof line, "%02d.%02d.%02d PRINT(line%d)\n", i / 6000, (i / 100) % 60, i % 100, i);
            script += line;
        }
        writeText(std::string(kLevel) + "l.ls", script);
        for (int i = 0; i < kTypes; ++i) {
            std::vector<std::string> nodes;
            for (int n = 0; n < 8; ++n) nodes.push_back("node" + std::to_string(n));
            // The folder and the file both bear the type's name, which is the path
            // PlainFactory::type puts together.
            writeFile("data/assets/" + typeName(i) + "/" + typeName(i) + ".3dn", model(nodes));
        }
    }
};

Level& level()
{
    // Made at the first call, before either benchmark starts its loop, so writing the files is not
    // measured. It is never deleted, which keeps the installed layers valid to the end of the
    // process.
    static Level* made = new Level();
    return *made;
}

void BM_LoadLevel(benchmark::State& state)
{
    Level& l = level();
    for (auto _ : state) {
        state.PauseTiming();
        auto runtime = std::make_unique<OnRSystem>("bench", &l.particles, &l.textures, nullptr, nullptr);
        NoMaterials materials;
        runtime->createScene({runtime.get()}, {}, {}, materials, 3);
        state.ResumeTiming();
        if (!runtime->loadLevel(kLevel, 0)) state.SkipWithError("the level did not load");
        state.PauseTiming();
        // Destroyed with the timer stopped and while materials, which createScene was given, still
        // exists.
        runtime.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_LoadLevel)->Unit(benchmark::kMillisecond);

// The anchor's factory: each type of the assets folder loaded once at first use, each entry an
// on-rails object of it.
class PlainFactory : public ObjectFactory {
public:
    explicit PlainFactory(Ozra_render::ITextureMap* textures) : textures_(textures) {}
    OnRObject* type(const std::string& name)
    {
        // The first use of a name inserts an empty pointer, filled in below; later uses find the
        // type loaded. The 300 map entries therefore cost at most 40 loads. References into a
        // std::map stay valid when other names are added.
        std::unique_ptr<OnRObject>& t = types[name];
        if (!t) {
            t = std::make_unique<OnRObject>(textures_, nullptr);
            t->load("data/assets/" + name + "/" + name + ".3dn", true, nullptr, scene);
        }
        return t.get();
    }
    PhysicalObjInstance* createInstance(const std::string& name, int32_t, const std::string& group,
                                        const std::string& ai, bool, int32_t) override
    {
        return new OnRObjectInstance(scene, type(name), {scene}, group, ai, nullptr);
    }
    // Only fills the cache, so a later createInstance of that name finds its type ready.
    void loadType(const std::string& name, const std::string&, bool) override { type(name); }

    // Null until the benchmark sets it: the scene's constructor needs the factory first. It must
    // be set before type() or createInstance() is called, since both pass it on.
    MyGameplayScene* scene = nullptr;
    std::map<std::string, std::unique_ptr<OnRObject>> types;

private:
    Ozra_render::ITextureMap* textures_;
};

void BM_LoadLevelLoaders(benchmark::State& state)
{
    Level& l = level();
    for (auto _ : state) {
        state.PauseTiming();
        // Called before the timer resumes, so that getting the state is not measured. The
        // closeLuaState() below ends it again in each iteration.
        Ozra::getLuaState();
        auto factory = std::make_unique<PlainFactory>(&l.textures);
        LevelResources resources;
        resources.textures = &l.textures;
        resources.particleConfigs = &l.particles;
        auto scene = std::make_unique<MyGameplayScene>(factory.get(), new MySceneProperties, resources, nullptr, 3);
        factory->scene = scene.get();
        auto timeline = std::make_unique<LsTimeline>();
        std::vector<std::unique_ptr<OnRObject>> models;
        std::vector<std::unique_ptr<OnRObjectInstance>> instances;
        state.ResumeTiming();
        for (const char* name : {"rig.3dn", "world.3dn", "paths.3dn"}) {
            auto type = std::make_unique<OnRObject>(&l.textures, nullptr);
            type->load(std::string(kLevel) + name, true, nullptr, scene.get());
            instances.push_back(std::make_unique<OnRObjectInstance>(scene.get(), type.get(),
                                                                    std::vector<ExternalCleaner*>{scene.get()}, "",
                                                                    "", nullptr));
            // Moving the pointer leaves the type at its address, so the instance made from it
            // stays valid.
            models.push_back(std::move(type));
        }
        scene->loadHf3Map(std::string(kLevel) + "l.hf3map", nullptr, nullptr, nullptr, nullptr, nullptr, true, nullptr);
        timeline->load(std::string(kLevel) + "l.ls");
        state.PauseTiming();
        timeline.reset();
        // Users go before what they use: the instances before the scene and models they were made
        // from, the map while the factory's types still exist, and the scene before its factory.
        // The Lua state is closed last, when no object is left.
        instances.clear();
        scene->clearMap();
        scene.reset();
        models.clear();
        factory.reset();
        Ozra::closeLuaState();
        // The timer must run again before the next iteration, which begins by pausing it.
        state.ResumeTiming();
    }
}
BENCHMARK(BM_LoadLevelLoaders)->Unit(benchmark::kMillisecond);

}  // namespace
