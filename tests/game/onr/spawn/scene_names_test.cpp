#include "game/onr/spawn/scene_names.h"

#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "engine/core/scripting/print_tags.h"

#include "game/onr/onr_object.h"
#include "game/onr/onr_system.h"
#include "game/onr/spawn/spawn_point.h"
#include "tests/game/scene/objects/script_fixtures.h"

namespace {

using Node = Ozra::RenderScene::ObjectLoader::Object;

TEST(SpawnPointNames, GrammarGivesThePiecesInLowerCase)
{
    struct Case {
        std::string node;
        bool fits;
        SpawnPointName want;
    } cases[] = {
        {"ENEMY(Soldier)_AI(Patrol)_NAME_SP1", true, {false, "soldier", "patrol", "", "sp1"}},
        {"enemy(soldier,soldier/heavy)_ai(patrol)_info(cover_left)_name_sp12", true,
         {false, "soldier,soldier/heavy", "patrol", "cover_left", "sp12"}},
        {"construct(k)_ai(s)_info(i)_name_n", true, {true, "k", "s", "i", "n"}},
        {"construct(bridge)_ai(crane)_name_k1", true, {true, "bridge", "crane", "", "k1"}},
        // "enemy(" must begin the name.
        {"wall_enemy(x)_ai(y)_name_z", false, {}},
        {"enemy(a", false, {}},
        {"", false, {}},
        {"enemy()_ai()_name_", true, {false, "", "", "", ""}},
        // Bytes above 0x7f pass through the lower-casing unchanged.
        {"ENEMY(A)_AI(B)_NAME_\xC9\xFF", true, {false, "a", "b", "", "\xC9\xFF"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.node);
        SpawnPointName got;
        ASSERT_EQ(parseSpawnPointName(c.node, got), c.fits);
        if (!c.fits) continue;
        EXPECT_EQ(got.construct, c.want.construct);
        EXPECT_EQ(got.first, c.want.first);
        EXPECT_EQ(got.ai, c.want.ai);
        EXPECT_EQ(got.info, c.want.info);
        EXPECT_EQ(got.name, c.want.name);
    }
}

// A mesh node whose position at frame f is at(f).
template <class F>
std::unique_ptr<Node> movingNode(int frames, F at)
{
    auto node = std::make_unique<Node>(LoaderNode{});
    node->positions.clear();
    for (int f = 0; f < frames; ++f) node->positions.push_back(at(f));
    return node;
}

TEST(SpawnPointNames, PathRecordingFindsWhereTheNodeMoves)
{
    OnRSystem runtime;
    SpawnPoint& sp = runtime.addSpawnPoint();
    // Moving along x between frames 10 and 40 of 43.
    auto node = movingNode(43, [](int f) { return Ozra::float3{float(std::clamp(f, 10, 40) - 10), 0, 0}; });
    recordSpawnPath(sp, *node, 43);
    EXPECT_EQ(sp.startFrame, 10.0f);
    EXPECT_EQ(sp.endFrame, 40.0f);
    ASSERT_EQ(sp.keys.size(), 31u);
    EXPECT_EQ(sp.keys.back().transform.translation().x, 30.0f);
    EXPECT_EQ(sp.pathLength, 30.0f);
    EXPECT_EQ(sp.keys[5].distance, 5.0f);

    // Still: one key at frame 0, start -1, end F - 1.
    auto still = movingNode(50, [](int) { return Ozra::float3{2, 3, 4}; });
    recordSpawnPath(sp, *still, 50);
    ASSERT_EQ(sp.keys.size(), 1u);
    EXPECT_EQ(sp.keys[0].transform.translation().y, 3.0f);
    EXPECT_EQ(sp.startFrame, -1.0f);
    EXPECT_EQ(sp.endFrame, 49.0f);

    // Moving only upward counts, and never stopping ends at the last frame.
    auto up = movingNode(20, [](int f) { return Ozra::float3{0, float(f) * 0.5f, 0}; });
    recordSpawnPath(sp, *up, 20);
    EXPECT_EQ(sp.startFrame, 0.0f);
    EXPECT_EQ(sp.endFrame, 19.0f);
    EXPECT_EQ(sp.keys.size(), 19u);  // frames 0 to 18: the last frame is never sampled

    // Tracks of one frame or none.
    for (int frames : {0, 1}) {
        auto tiny = movingNode(frames, [](int) { return Ozra::float3{1, 1, 1}; });
        recordSpawnPath(sp, *tiny, frames);
        EXPECT_EQ(sp.keys.size(), 1u);
        EXPECT_EQ(sp.endFrame, float(frames - 1));
    }
}

struct SceneNames : script_test::SharedState {
    std::unique_ptr<OnRSystem> runtime = std::make_unique<OnRSystem>();
    std::unique_ptr<OnRObject> level = std::make_unique<OnRObject>(&textures, nullptr);
    std::unique_ptr<OnRObjectInstance> model;

    void makeModel(const std::vector<script_test::ModelNode>& nodes)
    {
        script_test::loadScriptModel(*level, {"paths", "markers"}, nodes);
        level->frameCount = 30;
        model = std::make_unique<OnRObjectInstance>(&scene, level.get(), std::vector<ExternalCleaner*>{}, "", "",
                                                    nullptr);
    }
    ~SceneNames() override
    {
        model.reset();
        runtime.reset();
    }
};

// The light nodes of the model have no mesh node of their name: each spawn point stands where
// its node stands, with a line naming it. Types named twice load once; names that would leave the
// assets folder are refused with a line naming the node.
TEST_F(SceneNames, NodesBecomeSpawnPointsInNodeOrder)
{
    makeModel({{"enemy(walker)_ai(patrol)_name_sp1", 0, {1, 2, 3}},
               {"lamp", 1, {0, 0, 0}},
               {"Enemy(walker,walker/red)_ai(patrol)_name_Sp2", 1, {4, 0, 0}},
               {"enemy(../secret)_ai(patrol)_name_bad", 0, {0, 0, 0}},
               {"enemy(walker/a/../b)_ai(patrol)_name_bad2", 0, {0, 0, 0}}});
    Ozra::enablePrintfTag("load_errors");
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    runtime->createObjectsFromSceneNames({model.get()});
    const std::string out = testing::internal::GetCapturedStdout();
    const std::string errors = testing::internal::GetCapturedStderr();
    Ozra::clearPrintfTagsForTests();
    ASSERT_EQ(runtime->spawnPoints.size(), 4u);
    SpawnPoint& sp1 = runtime->spawnPoints[0];
    EXPECT_EQ(sp1.name, "sp1");
    EXPECT_EQ(sp1.defaultType, "walker");
    EXPECT_EQ(sp1.defaultAi, "patrol");
    ASSERT_EQ(sp1.keys.size(), 1u);
    EXPECT_EQ(sp1.keys[0].transform.translation().z, 3.0f);
    EXPECT_EQ(sp1.endFrame, 29.0f);
    EXPECT_EQ(sp1.sceneLayer, "paths");
    EXPECT_NE(out.find("Spawn point sp1: the model has no mesh node \"enemy(walker)_ai(patrol)_name_sp1\""),
              std::string::npos);

    SpawnPoint& sp2 = runtime->spawnPoints[1];
    EXPECT_EQ(sp2.name, "sp2");
    EXPECT_EQ(sp2.defaultVariant, "red");
    EXPECT_EQ(sp2.sceneLayer, "markers");
    ASSERT_EQ(sp2.types.size(), 2u);
    EXPECT_EQ(sp2.types[0].variant, "");
    EXPECT_EQ(sp2.types[1].variant, "red");
    EXPECT_EQ(sp2.types[0].type, sp1.types[0].type);
    EXPECT_EQ(runtime->factoryTypes.size(), 1u);

    EXPECT_TRUE(runtime->spawnPoints[2].types.empty());
    EXPECT_TRUE(runtime->spawnPoints[3].types.empty());

    EXPECT_NE(errors.find("the level model: spawn point node \"enemy(../secret)_ai(patrol)_name_bad\" names the type "
                          "\"../secret\", which leaves the assets folder; refused\n"),
              std::string::npos)
        << errors;
    EXPECT_NE(errors.find("names the type \"walker/a/../b\""), std::string::npos) << errors;

    // Looked up ignoring case, or exactly.
    EXPECT_EQ(runtime->findSpawnPoint("SP2"), &sp2);
    EXPECT_TRUE(runtime->findSpawnPointsByName("SP2").empty());
    EXPECT_EQ(runtime->findSpawnPointsByName("sp2").size(), 1u);
}

// Names that fit a form but not as meant, and names that begin like one and fit neither: one line
// each under "load_errors" naming the model's file and the node; the level goes on with the
// spawn points it makes. Of two spawn points of one name the first is the one found.
TEST_F(SceneNames, FaultyNamesAreSaidNamingTheFileAndNode)
{
    const std::string file = "level.3dn: spawn point node ";
    const struct {
        std::vector<std::string> nodes;
        std::string said;  // the lines about spawn point nodes
        size_t made;
    } cases[] = {
        {{"enemy((walker)_ai(patrol)_name_sp1"}, file + "\"enemy((walker)_ai(patrol)_name_sp1\" has unbalanced brackets\n", 1},
        {{"enemy(walker)_ai(patrol)_name_sp1)"}, file + "\"enemy(walker)_ai(patrol)_name_sp1)\" has unbalanced brackets\n", 1},
        {{"enemy(walker_ai(patrol)_name_sp1"},
         file + "\"enemy(walker_ai(patrol)_name_sp1\" fits neither spawn point form (unbalanced brackets?); no spawn point\n",
         0},
        {{"enemy()_ai(patrol)_name_sp1"}, file + "\"enemy()_ai(patrol)_name_sp1\" has an empty type list\n", 1},
        {{"construct()_ai(crane)_name_k1"}, file + "\"construct()_ai(crane)_name_k1\" has an empty construct\n", 1},
        {{"enemy(walker)_ai()_name_sp1"}, file + "\"enemy(walker)_ai()_name_sp1\" has an empty AI name\n", 1},
        {{"enemy(walker)_ai(patrol)_name_"}, file + "\"enemy(walker)_ai(patrol)_name_\" has an empty name\n", 1},
        {{"enemy(..)_ai(patrol)_name_sp1"},
         file + "\"enemy(..)_ai(patrol)_name_sp1\" names the type \"..\", which leaves the assets folder; refused\n", 1},
        {{"enemy(walker)_ai(patrol)_name_sp1", "ENEMY(walker)_AI(guard)_NAME_SP1"},
         file + "\"ENEMY(walker)_AI(guard)_NAME_SP1\" repeats the spawn point name \"sp1\"; the first of that name is the "
                "one used\n",
         2},
        // A stage's points share their name, which holds brackets that pair.
        {{"enemy(walker,,walker/red)_ai(patrol)_info(x)_name_sp1", "lamp", "wall_enemy(x",
          "enemy(walker)_ai(patrol)_info(l)_name_STAGE(YARD)", "enemy(walker)_ai(patrol)_info(r)_name_STAGE(YARD)"},
         "", 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.nodes[0]);
        model.reset();
        runtime = std::make_unique<OnRSystem>();
        level = std::make_unique<OnRObject>(&textures, nullptr);
        std::vector<script_test::ModelNode> nodes;
        for (const std::string& name : c.nodes) nodes.push_back({name, 0, {0, 0, 0}});
        makeModel(nodes);
        level->fileName = "level.3dn";
        Ozra::enablePrintfTag("load_errors");
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        runtime->createObjectsFromSceneNames({model.get()});
        testing::internal::GetCapturedStdout();
        const std::string errors = testing::internal::GetCapturedStderr();
        Ozra::clearPrintfTagsForTests();
        std::istringstream lines(errors);
        std::string said;
        for (std::string line; std::getline(lines, line);)
            if (line.find(": spawn point node ") != std::string::npos) said += line + "\n";
        EXPECT_EQ(said, c.said) << errors;
        ASSERT_EQ(runtime->spawnPoints.size(), c.made);
        if (c.made == 2) {
            EXPECT_EQ(runtime->findSpawnPoint("sp1"), &runtime->spawnPoints[0]);
            EXPECT_EQ(runtime->findSpawnPoint("sp1")->defaultAi, "patrol");
        }
    }
}

}  // namespace
