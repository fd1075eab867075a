// The collision step of the level frame against a plain loop: 1,000 contact records among 200
// scripted boxes, 100 of them listening, grouped per object and turned into the same
// "OnCollision" tables, sent to the same scripts.
#include <benchmark/benchmark.h>

#include <lua.hpp>

#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

#include "bench/physics_only_scene.h"
#include "engine/core/scripting/script_runner.h"
#include "game/onr/onr_system.h"
#include "game/scene/level_runtime_links.h"
#include "game/scene/objects/ai_script.h"
#include "game/scene/objects/object_messages.h"
#include "game/scene/objects/scripted_obj.h"
#include "game/scene/physics/physical_obj_instance.h"
#include "tools/writers/physics_file_writer.h"
#include "tools/writers/xdn_writer.h"

namespace {

// Times how a batch of contact records becomes Lua messages, once through the runtime's
// processCollisions and once through a hand-written loop. Both benchmarks take their input from
// one Pile, made at the first call of sharedPile and kept for the whole process, so they share the
// boxes, the records and the Lua state. Its constructor defines the Lua class, loads the box type,
// makes the boxes, signs up the listeners and fills the records. If the bodies do not load,
// records stays short, ready() is false and the run is skipped with an error.
constexpr int kListeners = 100, kBoxes = 200, kRecords = 1000;

class BenchAiType : public AiScripType {
public:
    // className is the name of the global Lua table that Pile's constructor defines; the two must
    // stay the same.
    BenchAiType() : AiScripType("data/ai/bench_box_not_on_disk.lua") { className = "Box"; }
    AiScriptInstance* createInstance(void*) override { return new AiScriptInstance(this); }
};

void writeFile(const std::string& path, const std::vector<uint8_t>& bytes)
{
    if (FILE* f = std::fopen(path.c_str(), "wb")) {
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    }
}

// A bare runtime and 200 boxes of one scripted type with one body (its files in a temporary
// folder), the first 100 listening with minimum 0, and the records: each listener touches nine
// of the others, one of them twice. The sides' material makes no effects, as the plain loop makes none.
struct Pile {
    bench_support::PhysicsOnlyScene scene;
    DummyResourceManager textures;
    std::unique_ptr<OnRSystem> runtime = std::make_unique<OnRSystem>();
    std::unique_ptr<ScriptedObj> type = std::make_unique<ScriptedObj>(&textures, nullptr);
    std::vector<std::unique_ptr<ScriptedObjInstance>> boxes;
    std::vector<PhysicsScene::ContactResult> records;

    Pile()
    {
        gameFrameTime = 1.0f / 30.0f;
        lua_State* L = Ozra::getLuaState();
        // The handler reads the key '1' as a string, which in Lua is a different key from the
        // number 1, so a sender has to write its keys as strings.
        luaL_dostring(L, R"(
            Box = {} Box.__index = Box
            function Box:Create(name) return setmetatable({}, Box) end
            function Box:OnMessage(sender, p) self.n = p.impulses['1'] end
        )");
        lua_settop(L, 0);
        // mkdtemp writes the folder's final name into this array, so it cannot be a string
        // literal.
        char pattern[] = "/tmp/ozra_collisions_bench_XXXXXX";
        const std::string folder = mkdtemp(pattern) ? pattern : "/tmp";
        ozra_test::WriterXDN model;
        LoaderLight light;
        light.properties = std::vector<LoaderProperty>{LoaderProperty("name", "n0")};
        model.onLight(light);
        ozra_writers::PhysicsFileWriter physics;
        physics.body(physics.shape(new btBoxShape(btVector3(0.5f, 0.5f, 0.5f)), "0.1\x1Fx\x1Fwood"), 0,
                     ozra_writers::physicsAt(0, 0, 0), ozra_writers::physicsName({"n0", "0"}).c_str());
        // Only the .xdn path is handed to load; the .bullet file lies beside it under the same
        // stem.
        writeFile(folder + "/box.xdn", model.bytes());
        writeFile(folder + "/box.bullet", physics.bytes());
        type->load(folder + "/box.xdn", false, nullptr, nullptr);
        std::remove((folder + "/box.xdn").c_str());
        std::remove((folder + "/box.bullet").c_str());
        // std::remove takes a folder only when it is empty, so both files go first.
        std::remove(folder.c_str());
        type->scriptName = "box";
        type->addAiScriptType("box_patrol", "patrol", new BenchAiType());
        for (int i = 0; i < kBoxes; ++i)
            boxes.push_back(std::make_unique<ScriptedObjInstance>(&scene, type.get(), std::vector<ExternalCleaner*>{}, "",
                                                                  "patrol", nullptr));
        // Every record pairs one of these with a box from the other hundred, so a pass over the
        // records sends 100 messages, not 200.
        for (int i = 0; i < kListeners; ++i) runtime->setReceivesCollisionMessages(boxes[size_t(i)].get(), true, 0.0f);
        for (int i = 0; i < kRecords; ++i) {
            // Record 907 gives l = 7 and k = 9 % 9 = 0, so the other box is 100 + 49 = 149, the
            // same pair as record 7. Their impulses are 7 and 907 % 13 = 10, so grouping has to
            // merge the two and keep 10.
            const int l = i % kListeners, k = (i / kListeners) % 9;
            ScriptedObjInstance* listener = boxes[size_t(l)].get();
            ScriptedObjInstance* other = boxes[size_t(kListeners + (7 * l + 13 * k) % kListeners)].get();
            if (listener->bodies.empty() || other->bodies.empty()) return;
            // The parity of i is that of l, so listeners with an odd number stand on side B in all
            // their records and both sides of the grouping get work.
            const bool swap = i % 2 == 1;
            PhysicsScene::ContactResult r;
            r.bodyA = (swap ? other : listener)->bodies[0];
            r.bodyB = (swap ? listener : other)->bodies[0];
            r.position = {float(i), 0, 0};
            r.materialA = "wood";
            r.materialB = "wood";
            r.impulse = float(i % 13);
            records.push_back(r);
        }
    }
    ~Pile()
    {
        // The boxes were made with pointers to the scene and the type and are registered with the
        // runtime, so they go while all three still stand.
        boxes.clear();
        runtime.reset();
    }
    bool ready() const { return records.size() == size_t(kRecords); }
};

Pile& sharedPile()
{
    static Pile* pile = new Pile();
    return *pile;
}

void BM_HandleCollisions(benchmark::State& state)
{
    Pile& pile = sharedPile();
    if (!pile.ready()) state.SkipWithError("ozra_bench: the boxes' type did not load");
    // The counter runs on over all calls on the shared pile, so only its growth during this run is
    // compared.
    const int before = pile.runtime->onCollisionSent;
    for (auto _ : state) pile.runtime->processCollisions(pile.records);
    if (pile.runtime->onCollisionSent - before != int(state.iterations()) * kListeners)
        state.SkipWithError("ozra_bench: not every listener heard of its contacts");
}
BENCHMARK(BM_HandleCollisions)->Unit(benchmark::kMicrosecond);

// The same grouping in a map of entry lists and the same tables built and sent.
void BM_HandleCollisionsPlain(benchmark::State& state)
{
    Pile& pile = sharedPile();
    if (!pile.ready()) state.SkipWithError("ozra_bench: the boxes' type did not load");
    struct Entry {
        const PhysicalObjInstance* other;
        float impulse;
        Ozra::float3 point;
    };
    lua_State* L = Ozra::getLuaState();
    int sent = 0;
    for (auto _ : state) {
        std::map<ScriptedObjInstance*, std::vector<Entry>> groups;
        for (const PhysicsScene::ContactResult& r : pile.records) {
            for (int side = 0; side < 2; ++side) {
                const RigidBodyInstance* self = side ? r.bodyB : r.bodyA;
                const RigidBodyInstance* other = side ? r.bodyA : r.bodyB;
                // The cast below is unchecked; owners of a lower type are left out before it.
                if (self->owner->getType() < 2) continue;
                std::vector<Entry>& entries = groups[static_cast<ScriptedObjInstance*>(self->owner)];
                bool found = false;
                // A box meets nine different others, so this search passes at most nine entries.
                for (Entry& e : entries)
                    if (e.other == other->owner) {
                        // An object hit more than once keeps one entry, with the strongest impulse
                        // and the point that belongs to it; on a tie the earlier record stays.
                        if (r.impulse > e.impulse) e.impulse = r.impulse, e.point = r.position;
                        found = true;
                        break;
                    }
                if (!found) entries.push_back({other->owner, r.impulse, r.position});
            }
        }
        for (const auto& [object, entries] : groups) {
            // Groups were built for the silent boxes too; they are dropped only here, so their
            // grouping is part of the measured time.
            if (!pile.runtime->collisionReceivers.count(object) || !object->ai) continue;
            lua_createtable(L, 0, 3);
            lua_createtable(L, 0, int(entries.size()));
            for (size_t i = 0; i < entries.size(); ++i) {
                // Keys are the strings "1", "2" and so on, as the Lua handler expects, which is
                // why the tables reserve hash slots and no array slots.
                lua_pushstring(L, std::to_string(i + 1).c_str());
                const auto* other = static_cast<const ScriptedObjInstance*>(entries[i].other);
                lua_pushlightuserdata(L, other->ai->cObjectValue());
                lua_rawset(L, -3);
            }
            lua_setfield(L, -2, "objects");
            lua_createtable(L, 0, int(entries.size()));
            for (size_t i = 0; i < entries.size(); ++i) {
                lua_pushstring(L, std::to_string(i + 1).c_str());
                lua_pushnumber(L, entries[i].impulse);
                lua_rawset(L, -3);
            }
            lua_setfield(L, -2, "impulses");
            lua_pushliteral(L, "OnCollision");
            lua_setfield(L, -2, "type");
            // luaL_ref pops the finished table, so the Lua stack is as high after each group as
            // before it.
            if (sendObjectMessage(object, "OnCollision", {}, luaL_ref(L, LUA_REGISTRYINDEX))) ++sent;
        }
    }
    if (sent != int(state.iterations()) * kListeners)
        state.SkipWithError("ozra_bench: not every listener heard of its contacts");
}
BENCHMARK(BM_HandleCollisionsPlain)->Unit(benchmark::kMicrosecond);

}  // namespace
