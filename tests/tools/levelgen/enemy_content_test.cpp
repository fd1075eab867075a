// The demo's enemy as the game folder holds it: the model with its chest node, clips and one body
// from its feet to its head; the AI script, run on the game's own base class, says each hit and
// falls at the fourth, and on a stage's spawn point fights through the stage; the level's spawn
// points stand where its script places them and name the type and its script.
#include <gtest/gtest.h>
#include <btBulletDynamicsCommon.h>
#include <lua.hpp>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "engine/core/files/data_files.h"
#include "engine/core/files/string_utils.h"
#include "engine/renderscene/object_loader.h"
#include "game/onr/spawn/scene_names.h"
#include "game/scene/objects/extended_obj.h"
#include "game/scene/physics/physical_obj_loader.h"
#include "tests/support/file_fixtures.h"
#include "tests/support/level_files.h"
#include "tools/writers/enemy_content_writer.h"
#include "tools/writers/ls_script_writer.h"
#include "tools/writers/ls_spawn_places.h"

namespace {

using ozra_test::readText;

namespace fs = std::filesystem;
using E = ozra_writers::EnemyLayout;

const fs::path kGame = OZRA_GAME_DIR;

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

// Lua's print and the game's functions the script calls, each call written into CALLS; the score
// and HUD functions only with HUD set (the game may have none of them).
const char* kStubs = R"(
CALLS = {}
function said(text) CALLS[#CALLS + 1] = text end
local function place(p)
  if p.x == nil then return "none" end
  return string.format("%g,%g,%g", p.x, p.y, p.z)
end
function print(text) said("print " .. text) end
function SetNodeSnapPoint(o, node, radius) said("snap " .. node .. " " .. radius) end
function RemoveNodeSnapPoint(o, node) said("unsnap " .. node) end
function SetAnimation(o, name) said("animation " .. name) end
function CountStat(name, player, shot) said("stat " .. name .. " " .. player .. " " .. tostring(shot)) end
function SendMsgAfterTime(o, seconds, message) said("after " .. seconds .. " " .. message) end
if HUD then
  function ShowHpBar(o, node, value) said("bar " .. node .. " " .. value) end
  function UpdateHpBar(o, node, value) said("bar value " .. node .. " " .. value) end
  function AddPoints(player, points, text, at, rise) said("points " .. player .. " " .. points .. " " .. text .. " " .. place(at) .. " " .. rise) end
  function SubbHp(player, damage) said("damage " .. player .. " " .. damage) end
  function AddToDirIndicator(o) said("indicator") end
end
)";

// The calls the scripts made, in order.
std::vector<std::string> runEnemy(bool hud, const std::string& scene)
{
    lua_State* state = luaL_newstate();
    luaL_openlibs(state);
    lua_pushboolean(state, hud);
    lua_setglobal(state, "HUD");
    const std::string scripts[] = {kStubs, readText(kGame / "data/assets/global.ai"),
                                   readText(kGame / E::kFolder / (std::string(E::kAi) + ".ai")), scene};
    for (const std::string& text : scripts)
        if (luaL_dostring(state, text.c_str()) != LUA_OK) {
            ADD_FAILURE() << lua_tostring(state, -1);
            lua_close(state);
            return {};
        }
    std::vector<std::string> calls;
    lua_getglobal(state, "CALLS");
    for (int i = 1;; ++i) {
        lua_rawgeti(state, -1, i);
        if (!lua_isstring(state, -1)) break;
        calls.push_back(lua_tostring(state, -1));
        lua_pop(state, 1);
    }
    lua_close(state);
    return calls;
}

TEST(EnemyContent, TheScriptSaysEachHitAndFallsAtTheFourthScoringTheKill)
{
    // Three hits, a fourth by player 1, then one without fields; the clip after three and at the end.
    const char* scene = R"(
local e = Enemy:Create("e1")
e.params = { x = -1.5, y = -1, z = 1.35 }
e:Init()
said("standing: " .. select(2, e:EndAnimation()))
e:OnMessage(nil, { type = "Wave" })
for id = 1, 3 do e:OnMessage(nil, { type = "OnHit", damage = 25, shooter = 0, accuracyID = id }) end
said("after three: " .. select(2, e:EndAnimation()))
e:OnMessage(nil, { type = "OnHit", damage = 12.5, shooter = 1, accuracyID = 4 })
e:OnMessage(nil, { type = "OnHit", damage = "much" })
said("fallen: " .. select(2, e:EndAnimation()))
)";
    const std::vector<std::string> hits = {
        "print enemy: hit 1: damage 25.0, shooter 0, accuracy id 1",
        "stat Accuracy 0 1",
        "print enemy: hit 2: damage 25.0, shooter 0, accuracy id 2",
        "stat Accuracy 0 2",
        "print enemy: hit 3: damage 25.0, shooter 0, accuracy id 3",
        "stat Accuracy 0 3",
    };
    std::vector<std::string> withHud = {"snap snap_helper 0.3", "bar head 100", "standing: stand"};
    std::vector<std::string> without = {"snap snap_helper 0.3", "standing: stand"};
    for (size_t i = 0; i < hits.size(); i += 2) {
        for (auto* list : {&withHud, &without}) list->insert(list->end(), {hits[i], hits[i + 1]});
        withHud.push_back("bar value head " + std::to_string(75 - 25 * int(i / 2)));
    }
    const std::vector<std::string> fall = {"after three: stand", "print enemy: hit 4: damage 12.5, shooter 1, accuracy id 4",
                                           "stat Accuracy 1 4"};
    withHud.insert(withHud.end(), fall.begin(), fall.end());
    without.insert(without.end(), fall.begin(), fall.end());
    withHud.push_back("bar value head 0");
    for (auto* list : {&withHud, &without})
        list->insert(list->end(), {"unsnap snap_helper", "animation fall", "print enemy: falls", "stat KilledEnemies 1 nil"});
    withHud.push_back("points 1 100 KILL -1.5,-1,1.35 0.5");
    for (auto* list : {&withHud, &without})
        list->insert(list->end(), {"print enemy: hit 5: damage -1.0, shooter -1, accuracy id -1", "fallen: down"});
    EXPECT_EQ(runEnemy(true, scene), withHud);
    EXPECT_EQ(runEnemy(false, scene), without);
}

TEST(EnemyContent, AnAttackingEnemyStrikesEveryTwoSecondsUntilItFalls)
{
    // A calm enemy, which plans no attack, and an attacker beside it, which strikes twice.
    const std::string attacks = R"(
local calm = Enemy:Create("e1")
calm:Init()
local e = Enemy:Create("e2")
e.params = { attack = true }
e:Init()
e:OnMessage(nil, { type = "Attack" })
e:OnMessage(nil, { type = "Attack" })
)";
    const std::vector<std::string> strike = {"damage 0 30", "indicator", "after 2 Attack"};
    std::vector<std::string> expected = {"snap snap_helper 0.3", "bar head 100", "snap snap_helper 0.3",
                                         "bar head 100", "after 2 Attack", "print enemy: attack 1"};
    expected.insert(expected.end(), strike.begin(), strike.end());
    expected.push_back("print enemy: attack 2");
    expected.insert(expected.end(), strike.begin(), strike.end());
    EXPECT_EQ(runEnemy(true, attacks), expected);
    // Without the score and HUD functions it still plans its next strike.
    EXPECT_EQ(runEnemy(false, attacks),
              (std::vector<std::string>{"snap snap_helper 0.3", "snap snap_helper 0.3", "after 2 Attack",
                                        "print enemy: attack 1", "after 2 Attack", "print enemy: attack 2",
                                        "after 2 Attack"}));
    // Felled, it strikes no more; its kill, without a place, scores with none.
    const std::string felled = attacks + R"(
for id = 1, 4 do e:OnMessage(nil, { type = "OnHit", damage = 25, shooter = 0, accuracyID = id }) end
said("felled")
e:OnMessage(nil, { type = "Attack" })
said("no more")
)";
    const std::vector<std::string> calls = runEnemy(true, felled);
    ASSERT_GE(calls.size(), 3u);
    EXPECT_EQ(std::vector<std::string>(calls.end() - 3, calls.end()),
              (std::vector<std::string>{"points 0 100 KILL none 0.5", "felled", "no more"}));
}

TEST(EnemyContent, AStageEnemyAttacksThroughTheStageHoldsBackOnRetreatAndTellsTheStageItDied)
{
    // Off a stage (no cover letters) an enemy plans no stage attack and sends no retreat when it
    // falls; on the stage's point "l" the attacks go through the stage, which answers hit, then
    // stopped; a retreat holds one back; fallen, it neither attacks nor retreats, and leaves its
    // spawn point half a second later.
    const std::string scene = R"(
function GetCoverInfoSpawnPoint(o) if o.name == "s1" then return "l" end end
local answers = { true, false }
function AttackPlayer(o, player, damage)
  said("attack " .. o.name .. " " .. player .. " " .. damage)
  return table.remove(answers, 1)
end
function EnemyDead(o, force) said("dead " .. o.name .. " " .. tostring(force)) end
function StageMessage(o, message) said("stage message " .. o.name .. " " .. message.type) end
function DeleteObject(o) said("delete " .. o.name) end
local calm = Enemy:Create("e1")
calm:Init()
local s = Enemy:Create("s1")
s:Init()
for _, m in ipairs({ "StageAttack", "RETREAT", "StageAttack", "StageAttack" }) do s:OnMessage(nil, { type = m }) end
for id = 1, 4 do s:OnMessage(nil, { type = "OnHit", damage = 25, shooter = 0, accuracyID = id }) end
s:OnMessage(nil, { type = "StageAttack" })
s:OnMessage(nil, { type = "RETREAT" })
s:OnMessage(nil, { type = "Leave" })
for id = 1, 4 do calm:OnMessage(nil, { type = "OnHit", damage = 25, shooter = 0, accuracyID = id }) end
)";
    const auto hits = [](const std::string& name, const std::vector<std::string>& atFall) {
        std::vector<std::string> calls;
        for (int id = 1; id <= 4; ++id) {
            calls.push_back("print enemy: hit " + std::to_string(id) + ": damage 25.0, shooter 0, accuracy id " +
                            std::to_string(id));
            calls.push_back("stat Accuracy 0 " + std::to_string(id));
        }
        calls.insert(calls.end(), {"unsnap snap_helper", "animation fall", "print enemy: falls", "dead " + name + " nil"});
        calls.insert(calls.end(), atFall.begin(), atFall.end());
        calls.push_back("stat KilledEnemies 0 nil");
        return calls;
    };
    std::vector<std::string> expected = {"snap snap_helper 0.3",
                                         "snap snap_helper 0.3",
                                         "after 3 StageAttack",
                                         "after 3 StageAttack",
                                         "attack s1 0 10",
                                         "print enemy: stage attack 1 (l): hit",
                                         "print enemy: retreats",
                                         "after 3 StageAttack",
                                         "print enemy: stage attack held back",
                                         "after 3 StageAttack",
                                         "attack s1 0 10",
                                         "print enemy: stage attack 2 (l): stopped"};
    const std::vector<std::string> stageFall = hits("s1", {"stage message s1 RETREAT", "after 0.5 Leave"});
    expected.insert(expected.end(), stageFall.begin(), stageFall.end());
    expected.push_back("delete s1");
    const std::vector<std::string> calmFall = hits("e1", {});
    expected.insert(expected.end(), calmFall.begin(), calmFall.end());
    EXPECT_EQ(runEnemy(false, scene), expected);
}

// Every spawn point the level's script places (its SPAWN lines' x and y) stands there in
// paths.3dn, naming the enemy type and its script: e1 to e3 once each; the
// stage's, which has two points, with its first ("l").
TEST(EnemyContent, TheLevelsSpawnPointsStandWhereItsScriptPlacesThem)
{
    const std::vector<ozra_writers::LsSpawnPlace> places =
        ozra_writers::lsSpawnPlaces(ozra_test::demoLevelFile("level01.ls"));
    std::vector<std::string> names;
    for (const auto& place : places) names.push_back(place.name);
    EXPECT_EQ(names, (std::vector<std::string>{"e1", "e2", "e3", ozra_writers::DemoStageSpawns::kName}));

    DummyResourceManager textures;
    Ozra::RenderScene::ObjectLoader paths(&textures);
    Ozra::DataFile file = Ozra::dataFiles().open((kGame / "data/levels/level01/paths.3dn").string());
    ASSERT_TRUE(file);
    paths.load(file.file.get(), false);
    for (const auto& place : places) {
        SCOPED_TRACE(place.name);
        int found = 0;
        for (const auto* node : paths.nodes) {
            SpawnPointName name;
            // Spawn points go by their names in lower case, as the level finds them.
            if (!node || !parseSpawnPointName(node->name, name) || name.name != Ozra::toLower(place.name)) continue;
            if (!name.info.empty() && name.info != ozra_writers::DemoStageSpawns::kFirstInfo) continue;
            ++found;
            EXPECT_EQ(name.first, E::kType);
            EXPECT_TRUE(fs::is_regular_file(kGame / "data/assets" / name.first / (name.ai + ".ai"))) << name.ai;
            Ozra::float3x4 at;
            node->worldTransformAt(at, 0.0f);
            EXPECT_FLOAT_EQ(at.translation().x, place.x);
            EXPECT_FLOAT_EQ(at.translation().y, place.y);
        }
        EXPECT_EQ(found, 1);
    }
}

}  // namespace
