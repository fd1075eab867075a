// The demo level's stage fight as the game folder holds it: the stage's configuration; the
// quick-time route's Asura fork whose fail path alone jumps to the stage, past the route's end; the
// stage's lines in order, naming cover nodes the world has and the spawn points the paths model
// has (two named STAGE(YARD) on the layer of that name, with the letters "l" and "cr"); and the
// recorded input that fights it, its keys and clicks where the story needs them.
#include <gtest/gtest.h>
#include <lua.hpp>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "engine/core/files/data_files.h"
#include "engine/core/input/recorded_input.h"
#include "engine/renderscene/object_loader.h"
#include "game/onr/spawn/scene_names.h"
#include "game/scene/physics/physical_obj_loader.h"
#include "tests/support/level_files.h"
#include "tools/writers/combat_content_writer.h"
#include "tools/writers/demo_world_writer.h"
#include "tools/writers/ls_script_writer.h"

namespace {

namespace fs = std::filesystem;
using C = ozra_writers::CombatLayout;

const fs::path kGame = OZRA_GAME_DIR;
const fs::path kLevel = kGame / "data/levels/level01";

std::string readFile(const fs::path& path)
{
    std::stringstream in;
    in << std::ifstream(path, std::ios::binary).rdbuf();
    return in.str();
}

// A level model as the runtime loads it (its nodes and layers).
struct Model {
    explicit Model(const fs::path& path) : loader(&textures)
    {
        Ozra::DataFile file = Ozra::dataFiles().open(path.string());
        loaded = bool(file);
        if (loaded) loader.load(file.file.get(), false);
    }
    DummyResourceManager textures;
    Ozra::RenderScene::ObjectLoader loader;
    bool loaded = false;
};

TEST(StageContent, TheConfigurationGivesTheRespawnTimesAndTheAfterCoverTime)
{
    std::unique_ptr<lua_State, void (*)(lua_State*)> state(luaL_newstate(), lua_close);
    lua_State* L = state.get();
    ASSERT_EQ(luaL_dofile(L, (kGame / C::kStageConfig).string().c_str()), LUA_OK) << lua_tostring(L, -1);
    const struct {
        const char* key;
        double value;
    } keys[] = {{"RespawnTimeMin", 2}, {"RespawnTimeMax", 4}, {"AfterCoverInvulnerability", 1}, {"CoverSpeed", 1}};
    for (const auto& k : keys) {
        lua_getglobal(L, "MiniGames");
        ASSERT_TRUE(lua_istable(L, -1));
        lua_getfield(L, -1, k.key);
        EXPECT_EQ(lua_type(L, -1), LUA_TNUMBER) << k.key;
        EXPECT_EQ(lua_tonumber(L, -1), k.value) << k.key;
        lua_settop(L, 0);
    }
}

using ozra_test::forkJumpOf;

TEST(StageContent, OnlyTheAsuraFailPathLeadsToTheStageWhichFollowsTheRoutesEnd)
{
    const std::string script = readFile(kLevel / "level01.ls");
    const std::string stage = forkJumpOf(script, "ASURA_FAIL_PATH");
    ASSERT_FALSE(stage.empty()) << script;
    const std::string jump = "GO_TO_FRAME(" + stage + ")";
    EXPECT_EQ(script.find(jump, script.find(jump) + 1), std::string::npos) << "no other way leads there";

    // After the quick-time route's END_LEVEL, in this order, before the media route.
    const std::vector<ozra_test::TimelineLine> lines = ozra_test::timelineLines(script);
    size_t at = 0;
    while (at < lines.size() && lines[at].time != stage) ++at;
    ASSERT_GT(at, 0u);
    ASSERT_LT(at + 5, lines.size());
    EXPECT_EQ(at - 1, ozra_test::findTimelineLine(lines, "END_LEVEL()", ozra_test::findTimelineLine(lines, "WAIT_FOR_ACCEPT(")))
        << "the quick-time route's END_LEVEL: " << lines[at - 1].time << " " << lines[at - 1].command;
    const std::vector<std::string> inTurn = {"SET_HP(100)", "SPAWN(STAGE(YARD),", "STAGE(", "PRINT(stage_over)"};
    for (size_t k = 0; k < inTurn.size(); ++k) {
        EXPECT_TRUE(lines[at + k].command.starts_with(inTurn[k])) << lines[at + k].command;
        EXPECT_EQ(lines[at + k].time, stage) << lines[at + k].command;
    }
    EXPECT_EQ(lines[at + 4].command, "END_LEVEL()");
    EXPECT_GT(ozra_test::timelineSeconds(lines[at + 4].time), ozra_test::timelineSeconds(stage));
    // The media route, where the Asura game's first band jumps, follows.
    EXPECT_EQ(lines[at + 5].time, forkJumpOf(script, "a1"));
    EXPECT_EQ(ozra_test::findTimelineLine(lines, "STAGE(", at + 3), lines.size()) << "one stage";
}

TEST(StageContent, TheStageNamesCoverNodesOfTheWorldAndTwoSpawnPointsOfThePaths)
{
    using Node = Ozra::RenderScene::ObjectLoader::Node;
    const std::vector<ozra_test::TimelineLine> lines = ozra_test::timelineLines(readFile(kLevel / "level01.ls"));
    const size_t stage = ozra_test::findTimelineLine(lines, "STAGE(");
    ASSERT_LT(stage, lines.size());
    const std::string& stageLine = lines[stage].command;
    Model world(kLevel / "world.3dn");
    ASSERT_TRUE(world.loaded);
    for (const char* name : {"cover_l", "cover_d", "cover_r"}) {
        EXPECT_NE(stageLine.find(std::string(" ") + name + ","), std::string::npos) << name;
        int found = 0;
        for (const Node* node : world.loader.nodes)
            // The stage finds a node made in the scene: one with a mesh.
            if (node && node->name == name && node->kind() == Node::kObject) ++found;
        EXPECT_EQ(found, 1) << name;
    }

    Model paths(kLevel / "paths.3dn");
    ASSERT_TRUE(paths.loaded);
    std::vector<std::string> stagePoints;
    for (const Node* node : paths.loader.nodes) {
        SpawnPointName parsed;
        if (!node || !parseSpawnPointName(node->name, parsed) || parsed.name.find("stage") == std::string::npos) continue;
        ASSERT_GE(node->layer, 0);
        ASSERT_LT(size_t(node->layer), paths.loader.layers.size());
        stagePoints.push_back(parsed.name + " " + parsed.info + " " + parsed.first + " on " +
                              paths.loader.layers[size_t(node->layer)]);
    }
    // Spawn point names come out lower-cased; SPAWN finds them whatever their case.
    EXPECT_EQ(stagePoints, (std::vector<std::string>{"stage(yard) l enemy on STAGE(YARD)",
                                                     "stage(yard) cr enemy on STAGE(YARD)"}));
}

TEST(StageContent, TheStageInputFightsFromCoverAndOutOfItAndOutlastsTheStage)
{
    const std::string file = readFile(kLevel / "stage.input");
    // The stage starts once the Asura game's fork has jumped there; it holds the timeline for the
    // time its line gives.
    const int stageStart = ozra_test::asuraForkLines();
    ASSERT_GT(stageStart, 0);
    const std::vector<ozra_test::TimelineLine> script = ozra_test::timelineLines(readFile(kLevel / "level01.ls"));
    const size_t stageAt = ozra_test::findTimelineLine(script, "STAGE(");
    ASSERT_LT(stageAt, script.size());
    const std::string& stageLine = script[stageAt].command;
    const float stageSeconds = std::stof(stageLine.substr(stageLine.find(',') + 1));
    Ozra::RecordedInput input;
    testing::internal::CaptureStderr();
    input.parse(file, "stage.input");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");

    // Every line: its wait, its keys, its presses; counted from the Asura bar's wait, the second.
    int asura = -1;
    std::vector<std::string> waits;
    std::vector<int> presses, aLines, dLines, otherKeys;
    for (int s = 0; s < input.stepCount(); ++s) {
        const Ozra::RecordedStep& step = input.step(s);
        if (step.wait == Ozra::RecordedStep::Wait::kShown) {
            waits.push_back(step.waitFor);
            if (waits.size() == 2) asura = s;
        }
        const int line = asura < 0 ? -1 : s - asura;
        if (step.press) presses.push_back(line);
        for (int key : step.keys) (key == 'A' ? aLines : key == 'D' ? dLines : otherKeys).push_back(line);
    }
    EXPECT_EQ(waits, (std::vector<std::string>{"qte_screen/T_PICTURE right", "qte_screen/T_PICTURE asura"}));
    // D in the gesture only before the Asura bar; no key in the Asura game.
    ASSERT_FALSE(dLines.empty());
    EXPECT_EQ(dLines.front(), -1);
    EXPECT_TRUE(otherKeys.empty());
    for (int line : aLines) EXPECT_GE(line, stageStart);

    // Three kills of four clicks: the first enemy out of cover before A, the come-back one from the
    // left cover taken (A held at least the cover's 50 steps, and until after the kill), the last
    // one once D is let go after the stage's 20 s.
    ASSERT_EQ(presses.size(), 12u);
    const int aFirst = aLines.front(), aLast = aLines.back();
    EXPECT_EQ(aLast - aFirst + 1, int(aLines.size())) << "A held without a break";
    EXPECT_LT(presses[3], aFirst);
    EXPECT_GE(presses[4], aFirst + 50);
    EXPECT_LT(presses[7], aLast);
    const int dFirst = dLines[1], dLast = dLines.back();
    EXPECT_GT(dFirst, aLast);
    EXPECT_GT(dLast, stageStart + int(stageSeconds * 30));
    EXPECT_GT(presses[8], dLast + 50);
    // A felled enemy is back within RespawnTimeMax: each next kill's clicks come after that.
    for (int kill : {3, 7}) EXPECT_GE(presses[size_t(kill) + 1] - presses[size_t(kill)], 4 * 30) << kill;
    // Lines enough after the last kill for the stage's end delay, the level's end and the summary.
    EXPECT_GE(int(input.stepCount()) - asura - presses.back(), 150);
}

}  // namespace
