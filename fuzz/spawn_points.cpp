// Spawn points from arbitrary node names on a generated level model whose mesh nodes move as the
// input says, then SPAWN and SEND_MESSAGE lines from the input, spawn requests, steps with motion
// deltas from the input, checkpoints saved and restored. Nothing may crash, hang or leak.
#include <cstdint>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "engine/core/files/mem_file.h"
#include "engine/core/scripting/script_runner.h"
#include "engine/core/scripting/state_store.h"
#include "engine/core/startup/upper_layers.h"
#include "engine/render/textures/texture_map.h"
#include "fuzz/fuzz_input.h"
#include "fuzz/physics_only_scene.h"
#include "game/onr/onr_object.h"
#include "game/onr/onr_system.h"
#include "game/onr/spawn/spawn_point.h"
#include "game/onr/timeline/spawn_commands.h"
#include "game/scene/objects/script_object_functions.h"
#include "game/scene/physics/physics_scene.h"
#include "tools/writers/xdn_writer.h"

namespace {

// Hands the script object functions to the Lua state. World sets it as the upper layers before it
// first asks for that state, and keeps it as a member so that its address stays good.
struct Layers : Ozra::UpperLayers {
    void registerGameLuaApi(lua_State* state) override { registerScriptObjectFunctions(state); }
};

using FuzzScene = fuzz_support::PhysicsOnlyScene;

// Stands in for the record of the dead that the two conditional SPAWN parsers ask. A name added by
// operation 7 below stays dead until the input ends, because forget() drops nothing.
struct Deaths : DeathInfoInterface {
    bool isWaiting(const std::string& name) override { return dead.count(name) != 0; }
    void forget(SpawnPoint*) override {}
    std::set<std::string> dead;
};

// A model of dark light nodes of the given names (each gets a node instance).
std::vector<uint8_t> lightModel(const std::vector<std::string>& names)
{
    ozra_test::WriterXDN w;
    w.onLayer(std::vector<LoaderProperty>{LoaderProperty("name", "paths")});
    for (const std::string& name : names) {
        LoaderLight light;
        // The name is passed as a C string, so a zero byte inside it ends it here. Each light
        // refers to layer 0, the single layer written above.
        light.properties = std::vector<LoaderProperty>{LoaderProperty("name", name.c_str()), LoaderProperty::makeInt("layer", 0)};
        w.onLight(light);
    }
    return w.bytes();
}

// What outlasts a single input: the Lua state with the Walker class, the scene and the resource
// manager. It is built once and not deleted, so the pointers given out below stay valid between
// inputs.
struct World {
    Layers layers;
    FuzzScene scene;
    DummyResourceManager textures;
    lua_State* L = nullptr;

    World()
    {
        Ozra::setUpperLayers(&layers);
        L = Ozra::getLuaState();
        // The class behind each walker. A message of type "Kill" makes the object delete itself
        // from inside its own message handler, and EndAnimation names "ALL", the one animation the
        // walker type is given below.
        luaL_dostring(L, R"(
            Walker = {} Walker.__index = Walker
            function Walker:Create(name) return setmetatable({ n = 0 }, Walker) end
            function Walker:OnMessage(sender, p) self.n = self.n + 1 if p.type == 'Kill' then DeleteObject(self) end end
            function Walker:EndAnimation() return 1, 'ALL' end
        )");
        lua_settop(L, 0);
    }
};

using Input = FuzzInput;

// Fragments that can join into well-formed names as well as broken ones. Pieces 0, 5, 2, 10 and 16
// give "enemy(walker)_ai(patrol)".
const char* const kPieces[] = {"enemy(", "construct(", ")_ai(", ")_info(", ")_name_", "walker", "walker/red", ",",
                               "sp1", "SP1", "patrol", "/", "..", "", "AI(", "{tag=\"x\";hp=1;b}", ")", ";"};

// A name or line made of known pieces and raw bytes.
std::string mixed(Input& in)
{
    std::string out;
    const int parts = in.byte() % 10;
    for (int i = 0; i < parts; ++i) {
        const uint8_t b = in.byte();
        // The top bit chooses raw bytes; otherwise the byte picks a piece modulo the 18 there are,
        // so both 5 and 23 give "walker".
        if (b & 0x80)
            out += in.raw(6);
        else
            out += kPieces[b % (sizeof kPieces / sizeof kPieces[0])];
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static World* world = new World();
    Input in{data, size};

    auto runtime = std::make_unique<OnRSystem>();
    runtime->spawnScene = &world->scene;
    // The walker type, known to the factory so the lines find it without the disk.
    auto walker = std::make_unique<OnRObject>(&world->textures, nullptr);
    {
        std::vector<uint8_t> model = lightModel({"root"});
        Ozra::MemFile file(model.data(), uint32_t(model.size()), Ozra::kFileRead, "walker.xdn");
        walker->ObjectLoader::load(&file, false);
        walker->scriptName = "walker";
        walker->animations.resize(1);
        walker->animations[0].name = "ALL";
        // The plain variant and "red" match the pieces "walker" and "walker/red"; each gets a
        // "patrol" script of the class Walker.
        walker->variantsLoaded = {"", "red"};
        walker->addAiScriptType("walker_patrol", "patrol", new OnRAiScripType("data/ai/fuzz_walker_not_on_disk.lua", "Walker"));
        walker->addAiScriptType("walker_red_patrol", "patrol",
                                new OnRAiScripType("data/ai/fuzz_walker_not_on_disk.lua", "Walker"));
    }
    runtime->factoryTypes["walker"] = std::move(walker);

    // The level model: named nodes, some with a mesh node of the same name moving frame by frame.
    std::vector<std::string> names;
    const int nodeCount = in.byte() % 6;
    for (int i = 0; i < nodeCount; ++i) names.push_back(mixed(in));
    auto level = std::make_unique<OnRObject>(&world->textures, nullptr);
    {
        std::vector<uint8_t> model = lightModel(names);
        Ozra::MemFile file(model.data(), uint32_t(model.size()), Ozra::kFileRead, "paths.xdn");
        level->ObjectLoader::load(&file, false);
    }
    // Chosen apart from the length of each mesh track below, so a track may be shorter or longer
    // than the frame count, or empty.
    level->frameCount = in.byte() % 80;
    for (const std::string& name : names) {
        if (!(in.byte() & 1)) continue;
        LoaderNode record;
        auto* mesh = new Ozra::RenderScene::ObjectLoader::Object(record);
        mesh->name = name;
        mesh->positions.clear();
        const int frames = in.byte() % 80;
        float x = 0, y = 0;
        for (int f = 0; f < frames; ++f) {
            // The track is a running sum: x moves by -1.28 to 1.27 a frame (byte 200 is -56, so
            // -0.56), while y stays or rises by up to 1.5.
            x += float(int8_t(in.byte())) * 0.01f;
            y += float(in.byte() & 3) * 0.5f;
            mesh->positions.push_back({x, y, 0});
        }
        level->nodes.push_back(mesh);
    }
    // Made after the mesh nodes are in place, since it is built from the level type, which has to
    // outlive it.
    auto model = std::make_unique<OnRObjectInstance>(&world->scene, level.get(), std::vector<ExternalCleaner*>{}, "",
                                                     "", nullptr);
    runtime->createObjectsFromSceneNames({model.get()});

    // Script lines.
    SpawnCO spawn(runtime.get());
    Deaths deaths;
    // The same parser class with the condition 1 or 0, both asking the same set of deaths.
    SpawnCO ifAlive(runtime.get(), 1, &deaths), ifDead(runtime.get(), 0, &deaths);
    SendMessageCO send(runtime.get());
    std::vector<std::unique_ptr<CommandObjInstance>> lines;
    const int lineCount = in.byte() % 6;
    for (int i = 0; i < lineCount; ++i) {
        const uint8_t kind = in.byte();
        const std::string text = std::string(kind & 1 ? "SEND_MESSAGE(" : "SPAWN(") + mixed(in) + ")";
        // Bits are tested from the lowest up: 1 sends a message, 6 takes ifAlive because bit 1
        // comes before bit 2, 4 takes ifDead and 0 the plain spawn. The cast gives both sides of
        // the choice a common type.
        CommandObj* parser = kind & 1 ? static_cast<CommandObj*>(&send) : kind & 2 ? &ifAlive : kind & 4 ? &ifDead : &spawn;
        // A text the parser turns down gives null and is left out, so the list may stay empty.
        if (CommandObjInstance* made = parser->parse(text)) lines.emplace_back(made);
    }

    StateStore store;
    bool saved = false;
    for (int op = 0; op < 64 && in.at < in.size; ++op) {
        const uint8_t b = in.byte();
        // The low three bits pick the operation and the higher ones are its flags: 30 is operation
        // 6 with both bit 3 and bit 4 set.
        switch (b & 7) {
        case 0:
        case 1:
            if (!lines.empty()) lines[size_t(in.byte()) % lines.size()]->execute();
            break;
        case 2:
            // A step with motion deltas, sometimes in slow motion or under a mini-game.
            gameFrameTime = (b & 8) ? 1.0f / 60.0f : 1.0f / 30.0f;
            gameStepRate = (b & 8) ? 15 : 30;
            for (SpawnPoint& sp : runtime->spawnPoints)
                for (SpawnPoint::SpElem& e : sp.elements) e.object->distance = {float(in.byte()) * 0.05f, 0, 0};
            runtime->frame();
            break;
        case 3:
            // Cleared first so that the store holds one checkpoint. The points write one after
            // another, and operation 4 reads them back in the same list order.
            store.clear();
            for (SpawnPoint& sp : runtime->spawnPoints) sp.save(store);
            saved = true;
            break;
        case 4:
            if (saved) {
                // Back to the start of the store, so one checkpoint can be restored many times.
                store.rewind();
                for (SpawnPoint& sp : runtime->spawnPoints) sp.restore(&store);
            }
            break;
        case 5:
            // Restores without a checkpoint. The stored one is kept, so operation 4 can still
            // return to it.
            for (SpawnPoint& sp : runtime->spawnPoints) sp.restore(nullptr);
            break;
        case 6:
            if (!runtime->spawnPoints.empty()) {
                SpawnPoint& sp = runtime->spawnPoints[size_t(in.byte()) % runtime->spawnPoints.size()];
                if (b & 8) sp.useSpawnPointSpeed();
                if (!sp.isEmpty()) {
                    OnRObjectInstance* first = sp.elements[0].object;
                    sp.setMessageAtMetersLeft(first, float(in.byte() % 20), "Near");
                    sp.setMessageAtProgressLeft(first, float(in.byte() % 120), "Kill");
                    // The object is queued to go after both messages were set on it, so its
                    // deletion can meet messages still waiting.
                    if (b & 16) runtime->queueObjectDeletion(first);
                }
            }
            break;
        default:
            if (!runtime->spawnPoints.empty()) deaths.dead.insert(runtime->spawnPoints[size_t(in.byte()) % runtime->spawnPoints.size()].name);
            break;
        }
    }
    // These globals outlive the call; without the reset, a slow step would carry over into the
    // next input.
    gameFrameTime = 1.0f / 30.0f;
    gameStepRate = 30;
    // The lines go first, as their parsers were given the runtime, then the runtime, and last the
    // model whose nodes its spawn points came from. The level type is destroyed after them, on
    // return.
    lines.clear();
    runtime.reset();
    model.reset();
    return 0;
}
