// Scripted targets for the shot benchmarks: a bare runtime over a gameplay scene holding objects
// of the Lua class "Target" (it counts its messages), each made of box bodies where the caller
// places them; and the small pieces the plain sides build their "OnHit" tables from.
#pragma once

#include <lua.hpp>

#include <memory>
#include <string>
#include <vector>

#include "bench/physics_only_scene.h"
#include "engine/core/files/mem_file.h"
#include "engine/core/scripting/script_runner.h"
#include "game/onr/onr_object.h"
#include "game/onr/onr_system.h"
#include "game/scene/level_runtime_links.h"
#include "game/scene/my_gameplay_scene.h"
#include "game/scene/physics/physical_obj_instance.h"
#include "tools/writers/physics_file_writer.h"
#include "tools/writers/xdn_writer.h"

namespace bench_support {

// One type per object: bodies box nodes "n0".. "n<count-1>" at the places given.
inline std::unique_ptr<OnRObject> makeTargetType(DummyResourceManager& textures, const std::vector<Ozra::float3>& places)
{
    ozra_test::WriterXDN model;
    model.onLayer(std::vector<LoaderProperty>{LoaderProperty("name", "body")});
    ozra_writers::PhysicsFileWriter physics;
    const std::string shape = ozra_writers::physicsName({"0.01", "x"});
    for (size_t i = 0; i < places.size(); ++i) {
        // The node name ties the two files together: "n0" names the light in the model and is part
        // of the body's name in the physics file. Both also get the same place.
        const std::string node = "n" + std::to_string(i);
        LoaderLight light;
        light.properties = std::vector<LoaderProperty>{LoaderProperty("name", node.c_str()), LoaderProperty::makeInt("layer", 0)};
        light.position = places[i];
        model.onLight(light);
        const std::string body = ozra_writers::physicsName({node, "0"});
        // Bullet takes half extents, so each body is a cube 0.4 wide.
        physics.body(physics.shape(new btBoxShape(btVector3(0.2f, 0.2f, 0.2f)), shape.c_str()), 0,
                     ozra_writers::physicsAt(places[i].x, places[i].y, places[i].z), body.c_str());
    }
    auto type = std::make_unique<OnRObject>(&textures, nullptr);
    std::vector<uint8_t> bytes = model.bytes();
    Ozra::MemFile file(bytes.data(), uint32_t(bytes.size()), Ozra::kFileRead, "target.xdn");
    // The qualified name calls ObjectLoader's own load, even if OnRObject has one of its own.
    type->ObjectLoader::load(&file, false);
    type->scriptName = "target";
    // One animation, under the name that the Lua class returns from EndAnimation.
    type->animations.resize(1);
    type->animations[0].name = "ALL";
    // The class is found by the name "Target", which ShotLevel defines in Lua before it makes any
    // type; "t" is the name the instances are created with.
    type->addAiScriptType("target_t", "t", new OnRAiScripType("data/ai/bench_target_not_on_disk.lua", "Target"));
    std::vector<uint8_t> file2 = physics.bytes();
    // Bound after the model is loaded, as the bodies go by the names of its nodes.
    type->bindPhysics(file2, nullptr, "target.bullet");
    return type;
}

// A bare runtime over a gameplay scene holding the scripted objects, their bodies where
// place(object, body) says.
struct ShotLevel {
    // Members are destroyed in reverse order, so the types go before the textures they were given.
    DummyResourceManager textures;
    std::unique_ptr<OnRSystem> runtime;
    std::unique_ptr<MyGameplayScene> scene;
    std::vector<std::unique_ptr<OnRObject>> types;

    ShotLevel(int objects, int bodies, Ozra::float3 (*place)(int object, int body))
    {
        lua_State* L = Ozra::getLuaState();
        // Runs before the first object is created, so the class is already there. The count n
        // belongs to the table that Create returns, so each object counts its own messages.
        luaL_dostring(L, R"(
            Target = {} Target.__index = Target
            function Target:Create(name) return setmetatable({ n = 0 }, Target) end
            function Target:OnMessage(sender, p) self.n = self.n + 1 end
            function Target:EndAnimation() return 1, 'ALL' end
        )");
        // Drops whatever the chunk left on the stack, an error message included.
        lua_settop(L, 0);
        runtime = std::make_unique<OnRSystem>();
        scene = std::make_unique<MyGameplayScene>(nullptr, new MySceneProperties, LevelResources{}, nullptr, 1, 1,
                                                  &bench_support::noPosting);
        // The runtime needs its scene before the loop below, where the instances are given both.
        runtime->scene = scene.get();
        const OnRAiParam param{nullptr, runtime.get()};
        // One type per object, since the places are part of the type: with 2 objects of 3 bodies,
        // the last body is "n2" of the second type, at place(1, 2).
        for (int o = 0; o < objects; ++o) {
            std::vector<Ozra::float3> places;
            for (int b = 0; b < bodies; ++b) places.push_back(place(o, b));
            types.push_back(makeTargetType(textures, places));
            runtime->objects.push_back(new OnRObjectInstance(scene.get(), types.back().get(), {}, "", "t", &param));
        }
        // A global, so it also holds for whatever runs after this level is made.
        gameFrameTime = 1.0f / 30.0f;
    }
    ~ShotLevel()
    {
        // The runtime points at the scene and so goes first; the types are members and outlast
        // both.
        runtime.reset();
        scene.reset();
    }
};

// The body must have at least one node. The reference is to the node's own string and lasts no
// longer than the node.
inline const std::string& nodeName(const RigidBodyInstance* body) { return body->nodes.front().node->node->name; }

inline Ozra::ScriptValue point(const Ozra::float3& p)
{
    return Ozra::ScriptValue::makeTable({Ozra::ScriptParam::fromFloat("x", p.x), Ozra::ScriptParam::fromFloat("y", p.y),
                                         Ozra::ScriptParam::fromFloat("z", p.z)});
}

}  // namespace bench_support
