// Level frames on a small level with spawned objects, between calls from the input: slow-motion
// requests and cancels (factors and ramps not finite, negative, tiny or large), sound fades (times
// of 0 and not finite), delayed and queued messages, deletions queued twice of objects that then
// die another way, shot ids and statistics of players out of range, a mini-game, pause and
// resume, and shots, cosmetic shots, splashes and footsteps through the objects' bodies (points,
// rays, forces and radii not finite, huge or zero), kill-cam checks (NaN and zero aim matrices,
// empty prefixes, step lengths of 0, negative or NaN) of objects flagged in the kill-cam lists,
// some of which then die, and checkpoints saved, restored (twice from one store, and to the
// level start) between all of these. Nothing may crash or leak, the game time of a level frame
// stays finite, above 0 and at most 1/30 s, and two restores of one checkpoint, each followed by
// a save, give equal stores.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/files/mem_file.h"
#include "engine/core/scripting/script_runner.h"
#include "engine/core/scripting/state_store.h"
#include "engine/core/startup/upper_layers.h"
#include "engine/render/textures/texture_map.h"
#include "fuzz/physics_only_scene.h"
#include "game/onr/onr_object.h"
#include "game/onr/onr_system.h"
#include "game/onr/spawn/spawn_point.h"
#include "game/scene/my_gameplay_scene.h"
#include "game/scene/objects/script_object_functions.h"
#include "tools/writers/physics_file_writer.h"
#include "tools/writers/xdn_writer.h"

namespace {

struct Layers : Ozra::UpperLayers {
    void registerGameLuaApi(lua_State* state) override { registerScriptObjectFunctions(state); }
};

// Finishes after the updates it is given.
class FuzzMiniGame : public MiniGame {
public:
    std::string name() const override { return "fuzz"; }
    bool update() override { return --left > 0; }
    void draw() override {}
    void reset(StateStore*, bool) override {}
    void save(StateStore&) override {}
    void onLevelLoaded() override {}
    void registerCommands(OnRSystem&) override {}
    int left = 0;
};

struct World {
    Layers layers;
    // The objects' scene: a gameplay scene, so that shots and splashes find their bodies.
    MyGameplayScene scene{nullptr, new MySceneProperties, LevelResources{}, nullptr, 1, 1, &fuzz_support::noPosting};
    DummyResourceManager textures;
    lua_State* L = nullptr;

    World()
    {
        Ozra::setUpperLayers(&layers);
        L = Ozra::getLuaState();
        // A message may delete its object, send itself another or count a statistic.
        luaL_dostring(L, R"(
            Walker = {} Walker.__index = Walker
            function Walker:Create(name) return setmetatable({ n = 0 }, Walker) end
            function Walker:OnMessage(sender, p)
              self.n = self.n + 1
              if p.type == 'Kill' then DeleteObject(self) end
              if p.type == 'Again' then SendMsgAfterTime(self, 0, { type = 'Echo' }) end
              if p.type == 'Count' then CountStat(self, 'kills', 0, -1, -1) end
              if p.type == 'OnHit' then SplashDamage(self, 'root', 2, 1, 1) end
              if p.type == 'OnSplash' then EmmitShotEffect(self, 'root', 1, true) end
            end
            function Walker:EndAnimation() return 1, 'ALL' end
        )");
        lua_settop(L, 0);
    }
};

std::vector<uint8_t> rootModel()
{
    ozra_test::WriterXDN w;
    w.onLayer(std::vector<LoaderProperty>{LoaderProperty("name", "body")});
    LoaderLight light;
    light.properties = std::vector<LoaderProperty>{LoaderProperty("name", "root"), LoaderProperty::makeInt("layer", 0)};
    w.onLight(light);
    return w.bytes();
}

// Two bodies on the node root: a dynamic box of a plain material and a static trigger around it.
std::vector<uint8_t> rootPhysics()
{
    ozra_writers::PhysicsFileWriter w;
    const std::string wood = ozra_writers::physicsName({"0.3", "x", "wood"});
    const std::string zone = ozra_writers::physicsName({"0.1", "x", "zone"});
    const std::string dynamic = ozra_writers::physicsName({"root", "1"});
    const std::string fixed = ozra_writers::physicsName({"root", "0"});
    w.body(w.shape(new btBoxShape(btVector3(0.5f, 0.5f, 0.5f)), wood.c_str()), 1, ozra_writers::physicsAt(0, 0, 0),
           dynamic.c_str());
    w.body(w.shape(new btBoxShape(btVector3(1, 1, 1)), zone.c_str()), 0, ozra_writers::physicsAt(0, 0, 0), fixed.c_str());
    return w.bytes();
}

// Reads the input front to back; past its end everything is 0.
struct Input {
    const uint8_t* data;
    size_t size;
    size_t at = 0;
    uint8_t byte() { return at < size ? data[at++] : 0; }
    // A float the level frame must survive: not finite, negative, tiny, large or plain.
    float number()
    {
        const float inf = std::numeric_limits<float>::infinity();
        const float table[] = {std::numeric_limits<float>::quiet_NaN(), inf, -inf, -1.0f, 0.0f, 1e-40f, 0.005f,
                               0.01f, 0.3f, 0.5f, 1.0f, 2.0f, 1e30f, -1e-30f};
        const uint8_t b = byte();
        if (b < 0xC0) return table[b % (sizeof table / sizeof table[0])];
        return float(int8_t(byte())) / 16.0f;
    }
};

const char* const kMessages[] = {"Kill", "Again", "Count", "Hello", ""};

// A kill-cam check: the object (any, or null) joins some of the kill-cam lists or becomes the last
// enemy, the walkers' "zywy" changes, then one check along an aim from the input.
void checkKillCam(OnRSystem& runtime, lua_State* L, Input& in, ScriptedObjInstance* object)
{
    const uint8_t flags = in.byte();
    if (object && (flags & 1)) runtime.registerForKillCam(object);
    if (object && (flags & 2)) runtime.omitFullTighteningForKillCam(object);
    if (object && (flags & 4)) runtime.excludeFromKillCam(object);
    if (flags & 8) {
        runtime.lastEnemyMode = flags & 16;
        runtime.lastEnemy = object;
    }
    if (flags & 32) {
        const char* const zywy[] = {"Walker.zywy = nil", "Walker.zywy = false", "Walker.zywy = 0",
                                    "Walker.zywy = nil setmetatable(Walker, {__index = function() error('x') end})",
                                    "setmetatable(Walker, nil)"};
        luaL_dostring(L, zywy[in.byte() % (sizeof zywy / sizeof zywy[0])]);
        lua_settop(L, 0);
    }
    Ozra::float3x4 aim = Ozra::float3x4::identity();
    switch (in.byte() % 4) {
    case 0: aim = {}; break;
    case 1:
        for (float& v : aim.m) v = std::numeric_limits<float>::quiet_NaN();
        break;
    case 2: aim.m[7] = -5.0f; break;  // from behind the walkers, at them
    default:
        for (float& v : aim.m) v = in.number();
        break;
    }
    const std::vector<std::string> prefixLists[] = {{}, {""}, {"Walker"}, {"walk", ""}, {"x", "Walker1"}};
    const std::vector<std::string>& prefixes = prefixLists[in.byte() % (sizeof prefixLists / sizeof prefixLists[0])];
    const float step = in.number(), drop = in.number();
    runtime.checkKillCam(aim, prefixes, step, drop, flags & 64);
}

// The saved-object keys of a store in order; the store is left rewound.
std::vector<uintptr_t> savedKeys(StateStore& store)
{
    std::vector<uintptr_t> keys;
    store.rewind();
    while (const uintptr_t key = store.nextObject()) keys.push_back(key);
    store.rewind();
    return keys;
}

// Whether two saves made right after restores of one checkpoint hold the same: the same values
// for the same objects in the same order, keys paired by their places. Addresses (8-byte values,
// or decimal texts of a message's target) may differ where they name paired keys; the listeners
// (in address order) compare as a set; message tables by identity.
bool sameSaves(StateStore& a, StateStore& b, uintptr_t runtimeKey, size_t listeners, lua_State* L)
{
    const std::vector<uintptr_t> keysA = savedKeys(a), keysB = savedKeys(b);
    if (keysA.size() != keysB.size()) return false;
    std::map<uint64_t, uint64_t> paired;
    for (size_t i = 0; i < keysA.size(); ++i) paired.emplace(keysA[i], keysB[i]);
    auto sameAddress = [&](uint64_t x, uint64_t y) {
        const auto found = paired.find(x);
        return x == y || (found != paired.end() && found->second == y);
    };
    const int size = int(a.valueCount(runtimeKey));
    const int firstListener = size - 1 - 2 * int(listeners);
    const size_t messages = size_t(std::max(std::atoi(a.getText(runtimeKey, size - 1).c_str()), 0));
    std::vector<std::pair<uint64_t, float>> listenersA, listenersB;
    for (size_t i = 0; i < keysA.size(); ++i) {
        const uintptr_t ka = keysA[i], kb = keysB[i];
        if (a.valueCount(ka) != b.valueCount(kb)) return false;
        const bool message = i + messages >= keysA.size();
        for (int v = 0; v < int(a.valueCount(ka)); ++v) {
            if (ka == runtimeKey && v >= firstListener && v < size - 1) {
                if ((v - firstListener) % 2 == 0) {
                    listenersA.push_back({uint64_t(a.readInt64(ka, v)), a.readFloat(ka, v + 1)});
                    listenersB.push_back({uint64_t(b.readInt64(kb, v)), b.readFloat(kb, v + 1)});
                }
                continue;
            }
            if (message && v == 4) {
                const int ra = a.readInt(ka, v), rb = b.readInt(kb, v);
                if ((ra == -1) != (rb == -1)) return false;
                if (ra == -1) continue;
                lua_rawgeti(L, LUA_REGISTRYINDEX, ra);
                lua_rawgeti(L, LUA_REGISTRYINDEX, rb);
                const bool same = lua_istable(L, -1) && lua_rawequal(L, -1, -2);
                lua_pop(L, 2);
                if (!same) return false;
                continue;
            }
            const std::span<const uint8_t> ba = a.readBlob(ka, v), bb = b.readBlob(kb, v);
            if (ba.size() == bb.size() && std::equal(ba.begin(), ba.end(), bb.begin())) continue;
            uint64_t xa = 0, xb = 0;
            if (ba.size() == 8 && bb.size() == 8) {
                std::memcpy(&xa, ba.data(), 8);
                std::memcpy(&xb, bb.data(), 8);
            } else if (message && v == 2) {
                xa = std::strtoull(a.getText(ka, v).c_str(), nullptr, 10);
                xb = std::strtoull(b.getText(kb, v).c_str(), nullptr, 10);
            } else {
                return false;
            }
            if (!sameAddress(xa, xb)) return false;
        }
    }
    for (auto& [address, impulse] : listenersA) {
        const auto found = paired.find(address);
        if (found != paired.end()) address = found->second;
    }
    std::sort(listenersA.begin(), listenersA.end());
    std::sort(listenersB.begin(), listenersB.end());
    if (listenersA != listenersB) return false;
    for (;;) {
        const std::span<const uint8_t> sa = a.nextSnapshot(), sb = b.nextSnapshot();
        if (sa.empty() && sb.empty()) break;
        if (sa.size() != sb.size() || !std::equal(sa.begin(), sa.end(), sb.begin())) return false;
    }
    a.rewind();
    b.rewind();
    return true;
}

// One checkpoint step: a save; two restores of the saved checkpoint, each followed by a save into
// a store of the fuzzer's own, which must hold the same; a restore to the level start; a save into
// the fuzzer's own store; or a restore of that store.
void checkpointStep(OnRSystem& runtime, uint8_t b, StateStore& own, lua_State* L)
{
    switch ((b >> 2) % 5) {
    case 0: runtime.saveCheckpoint(); break;
    case 1: {
        StateStore* saved = runtime.savedCheckpoint();
        if (!saved) break;
        StateStore first, second;
        runtime.restoreCheckpoint(saved);
        const size_t listeners = runtime.collisionReceivers.size();
        runtime.writeCheckpoint(first);
        runtime.restoreCheckpoint(saved);
        runtime.writeCheckpoint(second);
        if (runtime.collisionReceivers.size() != listeners ||
            !sameSaves(first, second, uintptr_t(&runtime), listeners, L))
            std::abort();
        runtime.releaseCheckpointTables(first);
        runtime.releaseCheckpointTables(second);
        break;
    }
    case 2: runtime.restoreCheckpoint(nullptr); break;
    case 3:
        runtime.releaseCheckpointTables(own);
        own.clear();
        runtime.writeCheckpoint(own);
        break;
    default: runtime.restoreCheckpoint(&own); break;
    }
}

}  // namespace

// Each input loads the walker's bodies and makes and frees a level runtime, close to 1 MB of heap
// that the address sanitizer's quarantine (256 MB by default) holds after it is freed, so the
// resident size climbs for hundreds of inputs and reads like a leak. A small quarantine keeps it
// flat and still covers the last dozen inputs, which is where a pointer the shared scene keeps
// to an object of an earlier input would be used. ASAN_OPTIONS overrides it.
extern "C" const char* __asan_default_options() { return "quarantine_size_mb=16"; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static World* world = new World();
    Input in{data, size};

    auto runtime = std::make_unique<OnRSystem>();
    runtime->spawnScene = &world->scene;
    runtime->scene = &world->scene;
    runtime->physicalMaterials["wood"].splatCount = 3;
    runtime->physicalMaterials["zone"].contactResponse = false;
    runtime->physicalMaterials["zone"].enemy = true;
    auto walker = std::make_unique<OnRObject>(&world->textures, nullptr);
    {
        std::vector<uint8_t> model = rootModel();
        Ozra::MemFile file(model.data(), uint32_t(model.size()), Ozra::kFileRead, "walker.xdn");
        walker->ObjectLoader::load(&file, false);
        walker->scriptName = "walker";
        walker->animations.resize(1);
        walker->animations[0].name = "ALL";
        walker->addAiScriptType("walker_patrol", "patrol",
                                new OnRAiScripType("data/ai/fuzz_walker_not_on_disk.lua", "Walker"));
        std::vector<uint8_t> physics = rootPhysics();
        walker->bindPhysics(physics, nullptr, "walker.bullet");
    }
    auto* game = new FuzzMiniGame;
    runtime->miniGames.emplace_back(game);
    runtime->statistics.assign(size_t(in.byte() % 3), {});

    // Level objects owned by the runtime, and spawn points holding walkers.
    const OnRAiParam param{nullptr, runtime.get()};
    for (int i = in.byte() % 4; i > 0; --i)
        runtime->objects.push_back(new OnRObjectInstance(&world->scene, walker.get(), {}, "", "patrol", &param));
    for (int i = in.byte() % 4; i > 0; --i) {
        SpawnPoint& sp = runtime->addSpawnPoint();
        sp.name = "sp" + std::to_string(i);
        sp.lifetime = float(in.byte() % 3) - 1.0f;
        for (int n = in.byte() % 3; n > 0; --n)
            sp.addElement(new SpScriptedObjInstance(runtime.get(), walker.get(), &sp, "", "patrol"));
    }
    // Any live object, or null.
    auto anyObject = [&](uint8_t b) -> ScriptedObjInstance* {
        std::vector<ScriptedObjInstance*> live(runtime->objects.begin(), runtime->objects.end());
        for (SpawnPoint& sp : runtime->spawnPoints)
            for (const SpawnPoint::SpElem& e : sp.elements) live.push_back(e.object);
        return live.empty() || b % (live.size() + 1) == live.size() ? nullptr : live[b % (live.size() + 1)];
    };
    auto anySpawnPoint = [&](uint8_t b) -> SpawnPoint* {
        const size_t n = runtime->spawnPoints.size();
        return n == 0 || b % (n + 1) == n ? nullptr : &runtime->spawnPoints[b % (n + 1)];
    };

    std::vector<int> requests, shots;
    StateStore ownCheckpoint;
    for (int op = 0; op < 96 && in.at < in.size; ++op) {
        const uint8_t b = in.byte();
        if (b >= 0xF8) {
            checkKillCam(*runtime, world->L, in, anyObject(in.byte()));
            continue;
        }
        if (b >= 0xEC) {
            // A second byte chooses the checkpoint step, so each of them can be reached.
            checkpointStep(*runtime, uint8_t(in.byte() << 2), ownCheckpoint, world->L);
            continue;
        }
        switch (b % 16) {
        case 0: {
            const float factor = in.number(), ramp = in.number();
            const int id = (b & 16) && !requests.empty() ? requests[in.byte() % requests.size()] : (b & 32) ? int(in.byte()) : -1;
            const int made = runtime->requestSlowMotion(factor, b & 64, id, ramp);
            if (made >= 0) requests.push_back(made);
            break;
        }
        case 1:
            runtime->cancelSlowMotion((b & 16) && !requests.empty() ? requests[in.byte() % requests.size()] : -1);
            break;
        case 2: runtime->fadeSound(int(in.byte() % 4) - 1, in.number(), in.number()); break;
        case 3: {
            MessageToSendInfo m;
            m.delay = in.number();
            m.message = kMessages[in.byte() % (sizeof kMessages / sizeof kMessages[0])];
            m.target = anyObject(in.byte());
            m.spawnPoint = (b & 16) ? anySpawnPoint(in.byte()) : nullptr;
            if (b & 32) {
                lua_newtable(world->L);
                lua_pushstring(world->L, m.message.c_str());
                lua_setfield(world->L, -2, "type");
                m.value = luaL_ref(world->L, LUA_REGISTRYINDEX);
            }
            runtime->queueMessage(m);
            break;
        }
        case 4:
            runtime->queueScriptMessage(anyObject(in.byte()), anyObject(in.byte()),
                                        kMessages[in.byte() % (sizeof kMessages / sizeof kMessages[0])],
                                        {{"n", Ozra::ScriptValue(double(in.byte()))}});
            break;
        case 5: {
            // Queued twice, then it dies another way: its spawn point clears, or it is deleted.
            ScriptedObjInstance* o = anyObject(in.byte());
            if (!o) break;
            runtime->queueObjectDeletion(o);
            runtime->queueObjectDeletion(o);
            if (!(b & 16)) break;
            bool cleared = false;
            for (SpawnPoint& sp : runtime->spawnPoints)
                if (sp.indexOfObject(o) >= 0) {
                    sp.clear();
                    cleared = true;
                    break;
                }
            if (!cleared) delete o;
            break;
        }
        case 6: shots.push_back(runtime->newShotId(int(in.byte() % 4) - 1)); break;
        case 7: {
            const int shot = !shots.empty() && (b & 16) ? shots[in.byte() % shots.size()] : int(int8_t(in.byte()));
            runtime->countStat(kMessages[in.byte() % 3], int(in.byte() % 4) - 1, shot, int(int8_t(in.byte())));
            break;
        }
        case 8:
            game->left = in.byte() % 5;
            runtime->startMiniGame(game);
            break;
        case 9: runtime->pause(); break;
        case 10: runtime->resume(); break;
        case 11: {
            const Ozra::float3 origin{in.number(), in.number(), in.number()}, ray{in.number(), in.number(), in.number()};
            const float force = in.number(), damage = in.number();
            const int penetration = int(int8_t(in.byte())) * 4;
            const Ozra::float3 scale{in.number(), in.number(), in.number()}, splash{in.number(), in.number(), in.number()};
            Ozra::ScriptParams weapon;
            if (b & 16) weapon.push_back({"n", Ozra::ScriptValue(double(in.number()))});
            runtime->hit(origin, ray, force, damage, penetration, scale, splash, in.number(), int(in.byte()),
                         int(in.byte()), weapon, b & 32);
            break;
        }
        case 12: {
            const Ozra::float3 origin{in.number(), in.number(), in.number()}, ray{in.number(), in.number(), in.number()};
            runtime->shootRay(origin, ray, in.number(), b & 16);
            break;
        }
        case 13: {
            const Ozra::float3 centre{in.number(), in.number(), in.number()};
            const float radius = in.number(), impulse = in.number();
            runtime->splashDamage(centre, radius, impulse, in.number(), anyObject(in.byte()), int(in.byte()) - 1, -1);
            break;
        }
        case 14: runtime->playStepSound({in.number(), in.number(), in.number()}, in.number()); break;
        default:
            for (int n = 1 + in.byte() % 8; n > 0; --n) {
                runtime->frame();
                if (!std::isfinite(gameFrameTime) || !(gameFrameTime > 0.0f) || gameFrameTime > 1.0f / 30.0f) std::abort();
            }
            break;
        }
    }
    runtime.reset();
    gameFrameTime = 1.0f / 30.0f;
    gameStepRate = 30;
    return 0;
}
