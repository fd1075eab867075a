// What the fuzz targets of script functions share: a scripted object of the class "Target" with
// light nodes of the names given, standing 10 m ahead, whose table is the global LIVE, a dead
// object's table as DEAD, and the text of LS argument lists made of words and the input's bytes.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/files/mem_file.h"
#include "engine/core/scripting/script_runner.h"
#include "engine/core/startup/upper_layers.h"
#include "fuzz/fuzz_numbers.h"
#include "fuzz/physics_only_scene.h"
#include "game/scene/objects/ai_script.h"
#include "game/scene/objects/script_object_functions.h"
#include "game/scene/objects/scripted_obj.h"
#include "tools/writers/xdn_writer.h"

namespace fuzz_support {

struct ObjectFunctionLayers : Ozra::UpperLayers {
    void registerGameLuaApi(lua_State* state) override { registerScriptObjectFunctions(state); }
};

class TargetAiType : public AiScripType {
public:
    TargetAiType() : AiScripType("data/ai/fuzz_target_not_on_disk.lua") { className = "Target"; }
    AiScriptInstance* createInstance(void*) override { return new AiScriptInstance(this); }
};

struct ScriptTarget {
    ObjectFunctionLayers layers;
    PhysicsOnlyScene scene;
    DummyResourceManager textures;
    std::unique_ptr<ScriptedObj> type;
    std::unique_ptr<ScriptedObjInstance> live;

    explicit ScriptTarget(std::initializer_list<const char*> nodes)
    {
        Ozra::setUpperLayers(&layers);
        lua_State* L = Ozra::getLuaState();
        luaL_dostring(L, "Target = {} Target.__index = Target "
                         "function Target:Create(name) return setmetatable({}, Target) end");
        lua_settop(L, 0);
        ozra_test::WriterXDN w;
        w.onLayer(std::vector<LoaderProperty>{LoaderProperty("name", "body")});
        for (const char* name : nodes) {
            LoaderLight light;
            light.properties =
                std::vector<LoaderProperty>{LoaderProperty("name", name), LoaderProperty::makeInt("layer", 0)};
            w.onLight(light);
        }
        std::vector<uint8_t> model = w.bytes();
        type = std::make_unique<ScriptedObj>(&textures, nullptr);
        Ozra::MemFile file(model.data(), uint32_t(model.size()), Ozra::kFileRead, "target.xdn");
        type->ObjectLoader::load(&file, false);
        type->scriptName = "target";
        type->animations.resize(1);
        type->animations[0].name = "ALL";
        type->addAiScriptType("target_patrol", "patrol", new TargetAiType());
        live = std::make_unique<ScriptedObjInstance>(&scene, type.get(), std::vector<ExternalCleaner*>{}, "", "patrol",
                                                     nullptr);
        Ozra::float3x4 at = Ozra::float3x4::identity();
        at(2, 3) = -10;
        if (nodes.size()) live->findNode(*nodes.begin()).node->nodeMatrix = at;
        {
            ScriptedObjInstance dead(&scene, type.get(), {}, "", "patrol", nullptr);
            lua_getglobal(L, dead.ai->name.c_str());
            lua_setglobal(L, "DEAD");
        }
        lua_getglobal(L, live->ai->name.c_str());
        lua_setglobal(L, "LIVE");
    }
};

// The text of one argument list: up to four words or runs of the input's bytes, split by commas or
// blanks.
inline std::string argumentText(const uint8_t* data, size_t size, size_t& at, const char* const* words, int wordCount)
{
    auto next = [&]() -> uint8_t { return at < size ? data[at++] : 0; };
    std::string text;
    const int count = next() % 5;
    for (int i = 0; i < count; ++i) {
        if (i) text += (next() & 1) ? "," : " ";
        const uint8_t pick = next();
        if (pick < 0xE0) {
            text += words[pick % wordCount];
        } else {
            const size_t length = std::min<size_t>(next() % 10, size - at);
            text.append(reinterpret_cast<const char*>(data + at), length);
            at += length;
        }
    }
    return text;
}

// One argument of any kind from the input: nil, a boolean, any double, a number that catches
// conversions out, one of the words, a table with or without "cObject", the live object's table
// (LIVE), a dead one's (DEAD) or a small integer.
inline void pushAnyArgument(lua_State* L, const uint8_t* data, size_t size, size_t& at, const char* const* words,
                            int wordCount)
{
    auto next = [&]() -> uint8_t { return at < size ? data[at++] : 0; };
    switch (next() % 10) {
    case 0: lua_pushnil(L); break;
    case 1: lua_pushboolean(L, next() & 1); break;
    case 2: lua_pushnumber(L, fuzz_numbers::anyBits(next)); break;
    case 3: lua_pushnumber(L, fuzz_numbers::special(next())); break;
    case 4: lua_pushstring(L, words[next() % wordCount]); break;
    case 5: {
        lua_newtable(L);
        lua_pushnumber(L, next());
        lua_setfield(L, -2, (next() & 1) ? "cObject" : "x");
        break;
    }
    case 6:
    case 7: lua_getglobal(L, "LIVE"); break;
    case 8: lua_getglobal(L, "DEAD"); break;
    default: lua_pushinteger(L, int(next() % 64) - 8); break;
    }
}

}  // namespace fuzz_support
