// The demo's enemy as the game folder holds it: the model with its chest node, clips and one body
// from its feet to its head; the AI script, run on the game's own base class, says each hit and
// falls at the fourth; the level's spawn point e1 names the type and its script.
#include <gtest/gtest.h>
#include <btBulletDynamicsCommon.h>
#include <lua.hpp>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "engine/core/files/data_files.h"
#include "engine/renderscene/object_loader.h"
#include "game/onr/spawn/scene_names.h"
#include "game/scene/objects/extended_obj.h"
#include "game/scene/physics/physical_obj_loader.h"
#include "tools/levelgen/walker_content.h"
#include "tools/writers/enemy_content_writer.h"

namespace {

namespace fs = std::filesystem;
using E = ozra_writers::EnemyLayout;

const fs::path kGame = OZRA_GAME_DIR;

std::string readText(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(EnemyContent, TheModelHasItsClipsChestNodeAndOneBodyFromFeetToHead)
{
    DummyResourceManager textures;
    ExtendedObj model(&textures, nullptr);
    testing::internal::CaptureStdout();
    model.load((kGame / E::kFolder / "enemy.3dn").string(), false, nullptr, nullptr);
    testing::internal::GetCapturedStdout();
    const int snap = model.getNodeId(E::kSnapNode);
    ASSERT_GE(snap, 0);
    for (const char* clip : {"stand", "fall", "down"}) EXPECT_GE(model.findAnimation(clip), 0) << clip;

    PhysicalObjLoader physical(&textures);
    testing::internal::CaptureStdout();
    physical.load((kGame / E::kFolder / "enemy.3dn").string(), false);
    testing::internal::GetCapturedStdout();
    ASSERT_EQ(physical.bodies.size(), 1u);
    const RigidBodyDesc* body = physical.bodies[0];
    ASSERT_EQ(body->nodes.size(), 1u);
    EXPECT_EQ(physical.nodes[size_t(body->nodes[0].nodeIndex)]->name, "torso");
    btVector3 low, high;
    body->body->getCollisionShape()->getAabb(body->body->getWorldTransform(), low, high);
    EXPECT_NEAR(low.z(), 0.0f, 0.05f);
    EXPECT_NEAR(high.z(), E::kHeight, 0.05f);
    EXPECT_LT(low.x(), 0.0f);
    EXPECT_GT(high.x(), 0.0f);
}

// Lua's print and the game's functions the script calls, each call written into CALLS.
const char* kStubs = R"(
CALLS = {}
function print(text) CALLS[#CALLS + 1] = "print " .. text end
function SetNodeSnapPoint(o, node, radius) CALLS[#CALLS + 1] = "snap " .. node .. " " .. radius end
function RemoveNodeSnapPoint(o, node) CALLS[#CALLS + 1] = "unsnap " .. node end
function SetAnimation(o, name) CALLS[#CALLS + 1] = "animation " .. name end
)";

TEST(EnemyContent, TheScriptSaysEachHitAndFallsAtTheFourth)
{
    lua_State* state = luaL_newstate();
    luaL_openlibs(state);
    const std::string scripts[] = {kStubs, readText(kGame / "data/assets/global.ai"),
                                   readText(kGame / E::kFolder / (std::string(E::kAi) + ".ai")),
                                   R"(
local e = Enemy:Create("e1")
e:Init()
STANDING = select(2, e:EndAnimation())
e:OnMessage(nil, { type = "Wave" })
for id = 1, 3 do e:OnMessage(nil, { type = "OnHit", damage = 25, shooter = 0, accuracyID = id }) end
CALLS[#CALLS + 1] = "after three: " .. select(2, e:EndAnimation())
e:OnMessage(nil, { type = "OnHit", damage = 12.5, shooter = 1, accuracyID = 4 })
e:OnMessage(nil, { type = "OnHit", damage = "much" })
FALLEN = select(2, e:EndAnimation())
)"};
    for (const std::string& text : scripts)
        ASSERT_EQ(luaL_dostring(state, text.c_str()), LUA_OK) << lua_tostring(state, -1);
    std::vector<std::string> calls;
    lua_getglobal(state, "CALLS");
    for (int i = 1;; ++i) {
        lua_rawgeti(state, -1, i);
        if (!lua_isstring(state, -1)) break;
        calls.push_back(lua_tostring(state, -1));
        lua_pop(state, 1);
    }
    lua_settop(state, 0);
    EXPECT_EQ(calls, (std::vector<std::string>{
                         "snap snap_helper 0.3",
                         "print enemy: hit 1: damage 25.0, shooter 0, accuracy id 1",
                         "print enemy: hit 2: damage 25.0, shooter 0, accuracy id 2",
                         "print enemy: hit 3: damage 25.0, shooter 0, accuracy id 3",
                         "after three: stand",
                         "print enemy: hit 4: damage 12.5, shooter 1, accuracy id 4",
                         "unsnap snap_helper",
                         "animation fall",
                         "print enemy: falls",
                         "print enemy: hit 5: damage -1.0, shooter -1, accuracy id -1",
                     }));
    for (const auto& [global, clip] : {std::pair{"STANDING", "stand"}, std::pair{"FALLEN", "down"}}) {
        lua_getglobal(state, global);
        EXPECT_STREQ(lua_tostring(state, -1), clip) << global;
        lua_pop(state, 1);
    }
    lua_close(state);
}

TEST(EnemyContent, TheLevelsSpawnPointE1NamesTheEnemyAndItsScript)
{
    DummyResourceManager textures;
    Ozra::RenderScene::ObjectLoader paths(&textures);
    Ozra::DataFile file = Ozra::dataFiles().open((kGame / "data/levels/level01/paths.3dn").string());
    ASSERT_TRUE(file);
    paths.load(file.file.get(), false);
    int found = 0;
    for (const auto* node : paths.nodes) {
        SpawnPointName name;
        if (!node || !parseSpawnPointName(node->name, name) || name.name != DemoPathsLayout::kE1) continue;
        ++found;
        EXPECT_EQ(name.first, E::kType);
        EXPECT_TRUE(fs::is_regular_file(kGame / "data/assets" / name.first / (name.ai + ".ai"))) << name.ai;
        Ozra::float3x4 at;
        node->worldTransformAt(at, 0.0f);
        EXPECT_FLOAT_EQ(at.translation().x, DemoPathsLayout::kE1X);
        EXPECT_FLOAT_EQ(at.translation().y, DemoPathsLayout::kE1Y);
    }
    EXPECT_EQ(found, 1);
}

}  // namespace
