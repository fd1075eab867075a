// Runs sequences of calls of the 57 object functions, decoded from the input, against a scripted
// object and objects of the least level runtime in the shared Lua state: argument lists of nil, booleans, numbers (NaN and infinities
// among them), strings, tables (one whose metatable raises), live objects' tables and a dead
// one's; between them messages, checkpoints, object updates and level frames. The runtime's
// objects have bodies in a gameplay scene with physical materials, so shots, splashes and
// collision listeners do real work. No function may raise a Lua error, nothing may crash, and
// the stack must come back as it was.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <string>

#include "fuzz/fuzz_numbers.h"
#include "engine/core/files/mem_file.h"
#include "engine/core/scripting/script_runner.h"
#include "engine/core/scripting/state_store.h"
#include "engine/core/startup/upper_layers.h"
#include "fuzz/physics_only_scene.h"
#include "game/onr/mechanics/object_rotation_mechanic.h"
#include "game/onr/onr_object.h"
#include "game/onr/onr_system.h"
#include "game/scene/objects/ai_script.h"
#include "game/scene/objects/object_messages.h"
#include "game/scene/objects/script_object_functions.h"
#include "game/scene/objects/scripted_obj.h"
#include "game/scene/my_gameplay_scene.h"
#include "game/scene/physics/physics_scene.h"
#include "tools/writers/physics_file_writer.h"
#include "tools/writers/xdn_writer.h"

namespace {

const char* const kFunctions[] = {"PrintCallstack", "SetAnimation", "FreezAnimation", "ShowLayer",
                                  "ShowNode", "EnableCCD", "ShowRigidBody", "ZloOverrideNodeMaterial",
                                  "SetNodeInteractivity", "SetObjInteractivity", "GetLayersNum", "GetLayerName",
                                  "AcceptHit", "BreakJoints", "BreakJoint", "GetMapObject",
                                  // The level runtime's.
                                  "ResetFrame", "HowManyMetersLeft", "SendMsgIfXmetersLeft", "SendMsgIfXProgressLeft",
                                  "SetAdditionalMtx", "MulAdditionalMtx", "ResetAdditionalMtx", "SplashDamage",
                                  "DeleteObject", "SendMsgAfterTime", "ResetObject", "UseSpawnPointSpeed",
                                  "GetAnimLength", "GetFromCamDist", "GetFromCamDistForPhysicObj",
                                  "GetCoverInfoSpawnPoint", "GetSpawnPointPathProgress", "SetSpawnPointPathProgress",
                                  "ObjectOnScreen", "ReciveCollisionMessages", "PlaySound", "PlaySoundEx", "FadeSound",
                                  "SendMsgToSpawnPoint", "CompareTwoScriptedObjects", "CheckIfObjectExist",
                                  "GetTwoSpawnPointsDist", "GoToFrame", "CountStat", "GetDifficultyLevel",
                                  "PrintSpawnPointName", "GetSpawnPointAI", "EmmitShotEffect", "RegistrateForKillCam",
                                  "OmitFullTighteningForKillCam", "GetMapScript", "SetMapCamera", "GetOnScreenCoords",
                                  "ChangeSceneProps", "GetPreciseTime",
                                  // The rotation mechanic's.
                                  "StartRotationToObject"};
constexpr int kFunctionCount = int(sizeof kFunctions / sizeof kFunctions[0]);

const char* const kNames[] = {"ALL", "walk", "body", "lid", "red_parts", "", "Crate", "cObject", "friends",
                              "sp0", "gun", "thud", "type", "volume", "QUADRATIC", "crate"};

struct Layers : Ozra::UpperLayers {
    void registerGameLuaApi(lua_State* state) override { registerScriptObjectFunctions(state); }
};

class FuzzAiType : public AiScripType {
public:
    FuzzAiType() : AiScripType("data/ai/fuzz_crate_not_on_disk.lua") { className = "Crate"; }
    AiScriptInstance* createInstance(void*) override { return new AiScriptInstance(this); }
};

// The scene as the objects see it: a physics world, no sounds, emitters or flares; the live object
// is the map object "Crate".
struct FuzzScene : fuzz_support::PhysicsOnlyScene {
  PhysicalObjInstance *
  findObjectByName(const std::string &name) const override {
    return name == "Crate" ? mapObject : nullptr;
  }

  PhysicalObjInstance *mapObject = nullptr;
};

// Layers body, lid and red_parts; dark light nodes gun and flat (each gets a node instance).
std::vector<uint8_t> fuzzModel()
{
    ozra_test::WriterXDN w;
    for (const char* name : {"body", "lid", "red_parts"})
        w.onLayer(std::vector<LoaderProperty>{LoaderProperty("name", name)});
    for (const char* name : {"gun", "flat"}) {
        LoaderLight light;
        light.properties = std::vector<LoaderProperty>{LoaderProperty("name", name), LoaderProperty::makeInt("layer", 0)};
        w.onLight(light);
    }
    return w.bytes();
}

// A body on the node gun: a box whose shape names a physical material.
std::vector<uint8_t> fuzzPhysics()
{
    ozra_writers::PhysicsFileWriter w;
    const std::string shape = ozra_writers::physicsName({"0.3", "x", "wood"});
    const std::string body = ozra_writers::physicsName({"gun", "1"});
    w.body(w.shape(new btBoxShape(btVector3(0.5f, 0.5f, 0.5f)), shape.c_str()), 1, ozra_writers::physicsAt(0, 0, 0),
           body.c_str());
    return w.bytes();
}

struct World {
    Layers layers;
    FuzzScene scene;
    std::unique_ptr<MyGameplayScene> gameplay;
    DummyResourceManager textures;
    std::unique_ptr<ScriptedObj> type;
    std::unique_ptr<ScriptedObjInstance> live;
    std::unique_ptr<OnRSystem> runtime;
    ObjectRotationMechanic* rotation = nullptr;  // the runtime's
    lua_State* L = nullptr;

    World()
    {
        Ozra::setUpperLayers(&layers);
        L = Ozra::getLuaState();
        luaL_dostring(L, R"(
            Crate = {} Crate.__index = Crate
            function Crate:Create(name) return setmetatable({ name = name, hp = 3 }, Crate) end
            function Crate:OnMessage(sender, p) self.last = p self.hp = (self.hp or 0) - 1 end
            function Crate:EndAnimation() return 2, 'walk' end
            BOOM = setmetatable({}, { __index = function() error('index') end, __len = function() error('len') end })
        )");
        lua_settop(L, 0);
        type = std::make_unique<ScriptedObj>(&textures, nullptr);
        std::vector<uint8_t> model = fuzzModel();
        Ozra::MemFile file(model.data(), uint32_t(model.size()), Ozra::kFileRead, "crate.xdn");
        type->ObjectLoader::load(&file, false);
        type->scriptName = "crate";
        type->layerNames = {"body", "lid", "red_parts"};
        type->layerGroups = {{0}, {1}, {2}};
        type->animations.resize(2);
        type->animations[0].name = "ALL";
        type->animations[1].name = "walk";
        type->animations[1].end = 5;
        type->addAiScriptType("crate_patrol", "patrol", new FuzzAiType());
        type->addAiScriptType("crate_rails", "rails", new OnRAiScripType("data/ai/fuzz_crate_not_on_disk.lua", "Crate"));
        std::vector<uint8_t> physics = fuzzPhysics();
        type->bindPhysics(physics, nullptr, "crate.bullet");
        live = std::make_unique<ScriptedObjInstance>(&scene, type.get(), std::vector<ExternalCleaner*>{}, "", "patrol",
                                                     nullptr);
        scene.mapObject = live.get();
        // A node whose matrix is all zeros: a shot along it has no direction.
        live->findNode("flat").node->nodeMatrix = Ozra::float3x4{};
        // The least runtime with a spawn point whose object is re-made whenever a script deletes it.
        runtime = std::make_unique<OnRSystem>();
        // The rotation mechanic hears of dying objects as the game's mechanics do.
        rotation = new ObjectRotationMechanic(runtime.get());
        runtime->mechanics.emplace_back(rotation);
        runtime->cleaners.push_back(rotation);
        runtime->preloadedSounds["thud"] = reinterpret_cast<Ozra::SoundSample*>(uintptr_t(16));
        SpawnPoint& spawn = runtime->addSpawnPoint();
        spawn.name = "sp0";
        spawn.pathLength = 10;
        spawn.lifetime = -1;
        // The runtime's objects live in a gameplay scene that knows the materials "wood" (plain),
        // "glass" (no contact response) and "flesh" (an enemy's).
        gameplay = std::make_unique<MyGameplayScene>(nullptr, new MySceneProperties, LevelResources{}, nullptr, 1, 1,
                                                     &fuzz_support::noPosting);
        runtime->scene = gameplay.get();
        runtime->spawnScene = gameplay.get();
        runtime->physicalMaterials["wood"].splatCount = 3;
        runtime->physicalMaterials["glass"].contactResponse = false;
        runtime->physicalMaterials["flesh"].enemy = true;
        // A level object of the runtime three units along the gun's shots.
        const OnRAiParam param{nullptr, runtime.get()};
        auto* wall = new OnRObjectInstance(gameplay.get(), type.get(), {}, "", "rails", &param);
        Ozra::float3x4 at = Ozra::float3x4::identity();
        at(2, 3) = 3;
        wall->setTransform(at, 1);
        runtime->objects.push_back(wall);
        lua_getglobal(L, wall->ai->name.c_str());
        lua_setglobal(L, "WALL");
        // A dead object's table, kept by a script.
        ScriptedObjInstance dead(&scene, type.get(), {}, "", "patrol", nullptr);
        lua_getglobal(L, dead.ai->name.c_str());
        lua_setglobal(L, "DEAD");
        lua_getglobal(L, live->ai->name.c_str());
        lua_setglobal(L, "LIVE");
        placeRailsObject();
    }

    // The spawn point's object, as the global RAILS.
    void placeRailsObject()
    {
        SpawnPoint* spawn = &runtime->spawnPoints.front();
        if (!spawn->isEmpty()) return;
        auto* object = new SpScriptedObjInstance(runtime.get(), type.get(), spawn, "", "rails");
        spawn->addElement(object);
        lua_getglobal(L, object->ai->name.c_str());
        lua_setglobal(L, "RAILS");
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static World* world = new World();
    lua_State* L = world->L;
    lua_settop(L, 0);
    size_t at = 0;
    auto next = [&]() -> uint8_t { return at < size ? data[at++] : 0; };
    for (int call = 0; at < size && call < 64; ++call) {
        const uint8_t op = next();
        if (op >= 0xF0) {
            // Engine-side work between the calls.
            switch (op & 7) {
            case 0: sendObjectMessage(world->live.get(), "Fuzz", {{"n", Ozra::ScriptValue(double(next()))}}, -1); break;
            case 1: world->live->update(); break;
            case 2: {
                StateStore store;
                world->live->save(store);
                store.rewind();
                world->live->restore(store, 0);
                break;
            }
            case 3: world->live->sendMessage(world->live.get(), "Self", {}, -1); break;
            case 4: world->rotation->restore(nullptr); break;
            default:
                // A level frame: due messages, deletions, the turns, then a new object on the spawn point.
                for (uint32_t n = next() % 8; n > 0; --n) world->runtime->frame();
                world->rotation->update();
                world->placeRailsObject();
                break;
            }
            if (lua_gettop(L) != 0) std::abort();
            continue;
        }
        lua_getglobal(L, kFunctions[op % kFunctionCount]);
        const int argCount = next() % 6;
        for (int i = 0; i < argCount; ++i) {
            switch (next() % 12) {
            case 0: lua_pushnil(L); break;
            case 1: lua_pushboolean(L, next() & 1); break;
            case 2: lua_pushnumber(L, fuzz_numbers::anyBits(next)); break;
            case 3: lua_pushnumber(L, fuzz_numbers::special(next())); break;
            case 4: {
                const size_t length = std::min<size_t>(next() % 12, size - at);
                lua_pushlstring(L, reinterpret_cast<const char*>(data + at), length);
                at += length;
                break;
            }
            case 5: lua_pushstring(L, kNames[next() % (sizeof kNames / sizeof kNames[0])]); break;
            case 6: {
                // A table of names and other values.
                lua_newtable(L);
                const int n = next() % 4;
                for (int k = 1; k <= n; ++k) {
                    if (next() & 1)
                        lua_pushstring(L, kNames[next() % (sizeof kNames / sizeof kNames[0])]);
                    else
                        lua_pushnumber(L, next());
                    lua_rawseti(L, -2, k);
                }
                break;
            }
            case 7: lua_getglobal(L, "LIVE"); break;
            case 8: lua_getglobal(L, "DEAD"); break;
            case 9: lua_getglobal(L, "BOOM"); break;
            case 10: lua_getglobal(L, "RAILS"); break;
            case 11: lua_getglobal(L, "WALL"); break;
            }
        }
        // The functions never raise: an error here is a fault.
        if (lua_pcall(L, argCount, LUA_MULTRET, 0) != LUA_OK) std::abort();
        lua_settop(L, 0);
    }
    return 0;
}
