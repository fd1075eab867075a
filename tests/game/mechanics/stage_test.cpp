// The stage fight over a bare runtime with real spawn points and fake covers, player health and
// input: the commands, invulnerability, respawns, attacks, the ending, the checkpoint and the Lua
// functions.
#include "game/mechanics/minigames/stage.h"

#include <gtest/gtest.h>

#include <bit>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "engine/core/scripting/state_store.h"
#include "game/mechanics/camera/micro_move_manager.h"
#include "game/mechanics/combat/cover_control.h"
#include "game/mechanics/qte/input_listener.h"
#include "game/onr/onr_object.h"
#include "game/onr/onr_system.h"
#include "game/onr/timeline/command_obj.h"
#include "game/player/input_interfaces.h"
#include "game/scene/level_runtime_links.h"
#include "tests/game/scene/objects/script_fixtures.h"

namespace {

const char* kWalker = R"(
Walker = {} Walker.__index = Walker
function Walker:Create(name) return setmetatable({ got = {} }, Walker) end
function Walker:OnMessage(sender, p)
  self.got[#self.got + 1] = tostring(p.type) .. ":" .. tostring(p.n) .. ":" .. tostring(p.s) .. ":" .. tostring(p.b)
end
function Walker:EndAnimation() return 1, 'ALL' end
)";

struct FakeCovers : CoverControl {
    bool hasCover = false;
    int direction = -1;
    int taken = -1;
    int forced = -1;
    std::set<int> unprotected;
    bool coverHolds = true;  // what coverDamage answers
    std::vector<int> damaged;
    int pushes = 0, clears = 0, releases = 0;
    std::array<CoverPointSpec, 3> pushed{};
    std::vector<std::pair<std::string, int>> forcedTo;  // node name, side

    bool currentCover(int& d) override
    {
        if (!hasCover) return false;
        d = direction;
        return d != -1;
    }
    bool isPointUnprotected(int index) const override { return unprotected.count(index) != 0; }
    int takenDirection() const override { return taken; }
    bool forcedTarget(int& index) const override
    {
        if (!hasCover) return false;
        index = forced;
        return index != -1;
    }
    void forceTarget(OnRObjectInstance*, const ExtendedObjNode& node, int index) override
    {
        forcedTo.emplace_back(node.getName(), index);
        forced = index;
    }
    void releaseForcedTarget() override
    {
        ++releases;
        forced = -1;
    }
    bool coverDamage(int index, float, PhysicalObjInstance*) override
    {
        damaged.push_back(index);
        return coverHolds;
    }
    void pushCover(const std::array<CoverPointSpec, 3>& points) override
    {
        ++pushes;
        pushed = points;
        hasCover = true;
    }
    void clearCover() override
    {
        ++clears;
        hasCover = false;
        direction = taken = forced = -1;
    }
};

struct FakeHits : PlayerHits {
    int players = 1;
    std::vector<std::pair<int, int>> hits;  // player, damage
    int hitPlayerCount() const override { return players; }
    void hitPlayer(int player, int damage, const std::string&) override { hits.emplace_back(player, damage); }
};

struct NoKeys : CGInput {
    bool directionPressed(int, int) override { return false; }
    bool anyDirectionPressed(int) override { return false; }
    void controllerName(int, std::string& name) override { name.clear(); }
    void setFaceButtonsReserved(int, bool) override {}
};

struct FakeSkip : StageInputInterface {
    bool skip = false;
    bool stageInputPressed() override { return skip; }
};

Ozra::float3x4 at(float x)
{
    Ozra::float3x4 m = Ozra::float3x4::identity();
    m(0, 3) = x;
    return m;
}

// A level model with the cover nodes nL, nD, nR (lights) and the camera node "cam", at 25 frames
// a second.
std::vector<uint8_t> levelModel()
{
    ozra_test::WriterXDN w;
    w.onSceneInfo(std::vector<LoaderProperty>{LoaderProperty::makeFloat("frames_3dn", 100.0f),
                                              LoaderProperty::makeFloat("fps_3dn", 25.0f)});
    w.onLayer(std::vector<LoaderProperty>{LoaderProperty("name", "body")});
    for (const char* name : {"nL", "nD", "nR"}) {
        LoaderLight light;
        light.properties = std::vector<LoaderProperty>{LoaderProperty("name", name), LoaderProperty::makeInt("layer", 0)};
        w.onLight(light);
    }
    LoaderNode camera;
    camera.properties = std::vector<LoaderProperty>{LoaderProperty("name", "cam"), LoaderProperty("type", "camera"),
                                                    LoaderProperty::makeInt("layer", 0)};
    w.onNode(camera);
    return w.bytes();
}

class StageTest : public script_test::SharedState {
protected:
    StageTest()
    {
        script_test::loadScriptModel(*walker, {"body"}, {{"root", 0, {0, 0, 0}}});
        walker->scriptName = "walker";
        walker->animations.resize(1);
        walker->animations[0].name = "ALL";
        folder.write("data/ai/walker.lua", kWalker);
        walker->addAiScriptType("walker_patrol", "patrol", new OnRAiScripType("data/ai/walker.lua", "Walker"));
        runtime->spawnScene = &scene;
        gameFrameTime = 1.0f / 30.0f;
        gameStepRate = 30;

        ozra_test::MemoryFile model(levelModel());
        levelType->ObjectLoader::load(&model, false);
        levelType->layerNames = {"body"};
        levelType->layerGroups = {{0}};
        runtime->objects.push_back(new OnRObjectInstance(&scene, levelType.get(), {}, "", "", nullptr));

        microMoves = std::make_unique<MicroMoveManager>(runtime.get(), nullptr, nullptr);
        microMoves->loadSet("breathe", "none.3dn", {}, {}, false);
        auto made = std::make_unique<Stage>(runtime.get(), &covers, &hits, &skip, microMoves.get());
        stage = made.get();
        runtime->miniGames.push_back(std::move(made));
        firstParser = runtime->parsers.size();
        stage->registerCommands(*runtime);
        stage->reset(nullptr, false);
    }
    ~StageTest() override
    {
        runtime.reset();
        microMoves.reset();
        gameFrameTime = 1.0f / 30.0f;
        gameStepRate = 30;
    }

    SpawnPoint& addPoint(const std::string& name, const std::string& layer, const std::string& info = "")
    {
        SpawnPoint& sp = runtime->addSpawnPoint();
        sp.name = name;
        sp.sceneLayer = layer;
        sp.info = info;
        sp.defaultType = "walker";
        sp.defaultAi = "patrol";
        sp.types.push_back({walker.get(), ""});
        for (int k = 0; k <= 20; ++k) sp.keys.push_back({at(float(k)), float(k)});
        sp.pathLength = 20;
        sp.startFrame = 0;
        sp.endFrame = 20;
        return sp;
    }
    // The instance the command's parser makes of the line, or null when it drops it.
    std::unique_ptr<CommandObjInstance> parse(const std::string& line)
    {
        static const char* names[] = {"SPAWN_IF_DEAD", "SPAWN_IF_ALIVE", "SPAWN_IF_COVER", "SET_STAGE_MULTIPLIER",
                                      "STAGE", "INVULNERABILITY"};
        for (size_t i = 0; i < 6; ++i)
            if (line.rfind(std::string(names[i]) + "(", 0) == 0)
                return std::unique_ptr<CommandObjInstance>(runtime->parsers[firstParser + i]->parse(line));
        return nullptr;
    }
    void execute(const std::string& line)
    {
        auto instance = parse(line);
        ASSERT_TRUE(instance) << line;
        instance->execute();
    }
    // The first value a Lua call returns as text, "none" when it returns nothing.
    std::string callResult(const std::string& call)
    {
        return script_test::luaText(L, "(function(...) return select('#', ...) == 0 and 'none' or tostring((...)) end)(" +
                                           call + ")");
    }
    // The Lua name of the table of the point's first object.
    std::string tableOf(SpawnPoint& sp) { return sp.elements.at(0).object->ai->name; }
    // The enemy reports its death, then goes.
    void kill(SpawnPoint& sp, bool force = false)
    {
        EXPECT_EQ(run("EnemyDead(" + tableOf(sp) + (force ? ", true)" : ")")), "");
        sp.clear();
    }
    // Updates until the stage finishes (at most n); the updates made.
    int updatesUntilDone(int n)
    {
        for (int i = 1; i <= n; ++i)
            if (!stage->update()) return i;
        return -1;
    }
    bool spawnAll(std::initializer_list<SpawnPoint*> points)
    {
        bool all = true;
        for (SpawnPoint* p : points) all = p->spawn(-0.1f, false, false) && all;
        return all;
    }

    FakeCovers covers;
    FakeHits hits;
    FakeSkip skip;
    std::unique_ptr<OnRObject> walker = std::make_unique<OnRObject>(&textures, nullptr);
    std::unique_ptr<OnRObject> levelType = std::make_unique<OnRObject>(&textures, nullptr);
    std::unique_ptr<OnRSystem> runtime = std::make_unique<OnRSystem>();
    std::unique_ptr<MicroMoveManager> microMoves;
    Stage* stage = nullptr;
    size_t firstParser = 0;
};

// ---------------------------------------------------------------------- commands

TEST_F(StageTest, LinesTheCommandsRefuseAreDropped)
{
    const struct {
        const char* line;
        bool kept;
    } cases[] = {
        {"STAGE(a, 1, x, y)", false},
        {"STAGE(a, 1, x, y, z)", true},
        {"STAGE(a, 1, x, y, z, false)", true},
        {"STAGE(a, 1, x, y, z, false, m)", true},
        {"STAGE(a, 1, x, y, z, false, m, o)", false},
        {"STAGE(a, 1, x, y, z, false, m, o, p)", false},
        {"STAGE(a, 1, x, y, z, false, m, o, p, q)", true},
        {"STAGE(a, 1, x, y, z, false, m, o, p, q, cam)", false},
        {"STAGE(a, 1, x, y, z, false, m, o, p, q, cam, 00.00.00)", false},
        {"STAGE(a, 1, x, y, z, false, m, o, p, q, cam, 00.00.00, 00.01.00)", true},
        {"STAGE(a, 1, x, y, z, false, m, o, p, q, cam, 00.00.00, 00.01.00, 2)", true},
        {"STAGE(a, 1, x, y, z, false, m, o, p, q, cam, 00.00.00, 00.01.00, 2, 3)", false},
        {"SPAWN_IF_COVER(a, b, l, cam, 1)", true},
        {"SPAWN_IF_COVER(a, b, c, cam, 1)", true},
        {"SPAWN_IF_COVER(a, b, r, cam, 1)", true},
        {"SPAWN_IF_COVER(a, b, x, cam, 1)", false},
        {"SPAWN_IF_COVER(a, b, L, cam, 1)", false},
        {"SPAWN_IF_COVER(a, b, lc, cam, 1)", false},
        {"SPAWN_IF_COVER(a, b, l, cam)", false},
        {"SPAWN_IF_COVER(a, b, l, cam, 1, 2)", false},
        {"SET_STAGE_MULTIPLIER(2.5)", true},
        {"SET_STAGE_MULTIPLIER()", false},
        {"SET_STAGE_MULTIPLIER(1, 2)", false},
        {"INVULNERABILITY(true)", true},
        {"INVULNERABILITY(false, extra)", true},
        {"INVULNERABILITY()", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(parse(c.line) != nullptr, c.kept);
    }
}

// STAGE(bridge, 30, nL, nD, nR): the upper-cased name and its spawn points, the three node
// points without point objects, and the defaults; the player starts invulnerable on every side.
TEST_F(StageTest, StageStartsWithItsNameCoverAndDefaults)
{
    SpawnPoint& a = addPoint("STAGE(BRIDGE)", "STAGE(BRIDGE)");
    addPoint("STAGE(OTHER)", "STAGE(OTHER)");
    SpawnPoint& b = addPoint("stage(bridge)", "stage(bridge)");  // as scene names make them
    execute("STAGE(bridge, 30, nL, nD, nR)");
    EXPECT_EQ(runtime->activeMiniGame(), stage);
    EXPECT_EQ(stage->stageName(), "BRIDGE");
    EXPECT_EQ(stage->stagePoints(), (std::vector<SpawnPoint*>{&a, &b}));
    EXPECT_FLOAT_EQ(stage->duration(), 30.0f);
    EXPECT_EQ(covers.pushes, 1);
    const char* nodes[] = {"nL", "nD", "nR"};
    for (size_t k = 0; k < 3; ++k) {
        EXPECT_EQ(covers.pushed[k].node.getName(), nodes[k]);
        EXPECT_EQ(covers.pushed[k].object, runtime->objects[0]);
        EXPECT_EQ(covers.pushed[k].pointObject, nullptr);
    }
    EXPECT_TRUE(stage->mayEndInCover());
    EXPECT_EQ(stage->microMove(), "NULL");
    EXPECT_FALSE(stage->cameraActive());
    EXPECT_EQ(stage->endDelay(), 0.0f);
    EXPECT_EQ(stage->invulnerability(), (std::array<int, 4>{1, 1, 1, 1}));
    EXPECT_EQ(stage->sideTimers(), (std::array<int, 4>{30, 30, 30, 30}));
    ASSERT_EQ(stage->stageRecords().size(), 1u);
    EXPECT_EQ(stage->stageRecords()[0].name, "BRIDGE");
}

// The camera's time codes are seconds times the camera object's frame rate; a camera node no
// level object has, or a name that is no camera node, gives no camera.
TEST_F(StageTest, StageCameraFramesAndMissingCameraNodes)
{
    execute("STAGE(a, 1, NULL, NULL, NULL, true, NULL, NULL, NULL, NULL, cam, 00.01.50, 00.02.00, 0)");
    EXPECT_TRUE(stage->cameraActive());
    EXPECT_FLOAT_EQ(stage->cameraStartFrame(), 1.5f * 25.0f);
    EXPECT_FLOAT_EQ(stage->cameraEndFrame(), 2.0f * 25.0f);
    EXPECT_EQ(covers.pushed[0].object, nullptr);
    for (const char* node : {"nocam", "nL"}) {
        SCOPED_TRACE(node);
        execute(std::string("STAGE(a, 1, NULL, NULL, NULL, true, NULL, NULL, NULL, NULL, ") + node +
                ", 00.01.50, 00.02.00)");
        EXPECT_FALSE(stage->cameraActive());
    }
}

// The stage camera loops its animation over the view; past the stage time it returns to the rail
// only at the end of a loop, and the stage ends with it.
TEST_F(StageTest, StageCameraLoopsUntilTheTimeIsOver)
{
    const size_t targets = runtime->camera->lookTargets().size();
    execute("STAGE(c, 0.5, NULL, NULL, NULL, true, NULL, NULL, NULL, NULL, cam, 00.00.00, 00.01.00)");
    EXPECT_TRUE(stage->update());
    ASSERT_NE(stage->cameraLookTarget(), nullptr);
    EXPECT_EQ(stage->cameraLookTarget()->weight, 1.0f);
    EXPECT_EQ(stage->cameraLookTarget()->frame, 0.0f);
    EXPECT_EQ(runtime->camera->lookTargets().size(), targets + 1);
    for (int i = 0; i < 20; ++i) EXPECT_TRUE(stage->update());  // the time is over, the loop is not
    EXPECT_NEAR(stage->cameraLookTarget()->frame, 20 * 25.0f / 30.0f, 1e-3f);
    const int more = updatesUntilDone(100);
    EXPECT_GE(more, 10);
    EXPECT_LE(more, 11);
    EXPECT_FALSE(stage->cameraActive());
    EXPECT_EQ(stage->cameraLookTarget(), nullptr);
    EXPECT_EQ(runtime->camera->lookTargets().size(), targets);
}

TEST_F(StageTest, InvulnerabilityCommandsAndLetters)
{
    execute("INVULNERABILITY(false)");
    EXPECT_EQ(stage->invulnerability(), (std::array<int, 4>{0, 0, 0, 0}));
    execute("INVULNERABILITY(true)");
    execute("INVULNERABILITY(1)");
    EXPECT_EQ(stage->invulnerability(), (std::array<int, 4>{2, 2, 2, 2}));
    execute("INVULNERABILITY(false)");
    EXPECT_EQ(stage->invulnerability(), (std::array<int, 4>{1, 1, 1, 1}));
    stage->setInvulnerable(false, "LRCA");
    stage->setInvulnerable(false, "LRCA");
    EXPECT_EQ(stage->invulnerability(), (std::array<int, 4>{0, 0, 0, 0}));
    stage->setInvulnerable(true, "CAx");
    EXPECT_EQ(stage->invulnerability(), (std::array<int, 4>{0, 0, 1, 1}));
    execute("SET_STAGE_MULTIPLIER(2.5)");
    EXPECT_EQ(callResult("GetStageMultiplier()"), "2.5");
}

// ---------------------------------------------------------------------- respawns

// A death on a point of layer STAGE(BRIDGE) waits in group BRIDGE for a delay between the
// configured bounds; the point comes back once the delay has passed while it was empty, and the
// record is then done. The configuration is read through its backslash path.
TEST_F(StageTest, DeathsWaitTheirDelayAndRespawnOnce)
{
    folder.write("data/minigames/stage/config.lua",
                 "MiniGames = {RespawnTimeMin = 2, RespawnTimeMax = 4, AfterCoverInvulnerability = 0.5, CoverSpeed = 1}");
    stage->onLevelLoadedFrom("data\\MiniGames\\stage\\config.lua");
    EXPECT_EQ(stage->respawnTimeMin(), 2.0f);
    EXPECT_EQ(stage->respawnTimeMax(), 4.0f);
    EXPECT_EQ(stage->afterCoverFrames(), 15);

    SpawnPoint& a = addPoint("STAGE(BRIDGE)", "STAGE(BRIDGE)");
    execute("STAGE(bridge, 30, NULL, NULL, NULL)");
    ASSERT_TRUE(spawnAll({&a}));
    kill(a);
    ASSERT_EQ(stage->groups().count("BRIDGE"), 1u);
    const Stage::RespawnRecord record = stage->groups().at("BRIDGE").at(0);
    EXPECT_EQ(record.spawnPoint, &a);
    EXPECT_GE(record.delay, 2.0f);
    EXPECT_LE(record.delay, 4.0f);
    EXPECT_TRUE(stage->isWaiting("STAGE(BRIDGE)"));

    int steps = 0;
    while (a.isEmpty() && steps < 200) {
        EXPECT_TRUE(stage->update());
        ++steps;
    }
    EXPECT_NEAR(steps, record.delay * 30.0f, 1.0f);
    EXPECT_FALSE(a.isEmpty());
    EXPECT_FALSE(stage->isWaiting("STAGE(BRIDGE)"));
    EXPECT_TRUE(stage->groups().at("BRIDGE").empty());
    EXPECT_EQ(stage->stageRecords()[0].deaths, 1);
    EXPECT_EQ(stage->stageRecords()[0].respawns, 1);

    // Emptied again without a death report: nothing brings it back.
    a.clear();
    for (int i = 0; i < 200; ++i) stage->update();
    EXPECT_TRUE(a.isEmpty());
    EXPECT_EQ(stage->stageRecords()[0].respawns, 1);
}

// Respawning stops with the stage time; deaths of another group's points wait without respawning.
TEST_F(StageTest, NoRespawnAfterTheTimeOrForAnotherGroup)
{
    folder.write("data/minigames/stage/config.lua", "MiniGames = {RespawnTimeMin = 0.1, RespawnTimeMax = 0.1}");
    stage->onLevelLoadedFrom("data/minigames/stage/config.lua");
    SpawnPoint& a = addPoint("STAGE(YARD)", "STAGE(YARD)");
    SpawnPoint& other = addPoint("guard", "STAGE(GATE)");
    execute("STAGE(yard, 1, NULL, NULL, NULL)");
    ASSERT_TRUE(spawnAll({&a, &other}));
    kill(other);
    for (int i = 0; i < 28; ++i) EXPECT_TRUE(stage->update());
    kill(a);
    EXPECT_EQ(updatesUntilDone(400), 2);  // nothing came back after the stage time
    EXPECT_TRUE(a.isEmpty());
    EXPECT_TRUE(other.isEmpty());
    EXPECT_EQ(stage->groups().at("GATE").size(), 1u);
    EXPECT_EQ(stage->groups().at("YARD").size(), 1u);
}

// A construct point of three slots waits for its third death, or the first with force.
TEST_F(StageTest, ConstructPointsCountTheirDeaths)
{
    SpawnPoint& p = addPoint("c", "STAGE(B)");
    p.isConstruct = true;
    for (int i = 0; i < 3; ++i) p.addElement(new OnRObjectInstance(&scene, walker.get(), {}, "", "", nullptr));
    stage->enemyDied(&p, false);
    stage->enemyDied(&p, false);
    EXPECT_FALSE(stage->isWaiting("c"));
    EXPECT_EQ(stage->constructDeaths(), (std::vector<std::pair<SpawnPoint*, int>>{{&p, 2}}));
    stage->enemyDied(&p, false);
    EXPECT_TRUE(stage->isWaiting("c"));
    EXPECT_TRUE(stage->constructDeaths().empty());
    stage->forget(&p);
    EXPECT_FALSE(stage->isWaiting("c"));
    stage->enemyDied(&p, true);
    EXPECT_TRUE(stage->isWaiting("c"));
    EXPECT_TRUE(stage->constructDeaths().empty());
}

// SPAWN_IF_DEAD spawns when every watched point waits for its respawn, then the stage forgets
// the spawning point; SPAWN_IF_ALIVE when none waits and each has its enemy.
TEST_F(StageTest, ConditionalSpawnsAskTheStage)
{
    SpawnPoint& watched = addPoint("w", "STAGE(B)");
    SpawnPoint& dead = addPoint("d", "STAGE(B)");
    SpawnPoint& alive = addPoint("al", "STAGE(B)");
    auto ifDead = parse("SPAWN_IF_DEAD(d,-1,0,w)");
    auto ifAlive = parse("SPAWN_IF_ALIVE(al,-1,0,w)");
    ASSERT_TRUE(ifDead && ifAlive);
    ASSERT_TRUE(spawnAll({&watched}));
    ifAlive->execute();
    alive.update(true);
    EXPECT_FALSE(alive.isEmpty());

    stage->enemyDied(&dead, false);  // the point that spawns waits itself
    watched.clear();
    stage->enemyDied(&watched, false);
    ifDead->execute();
    dead.update(true);
    EXPECT_FALSE(dead.isEmpty());
    EXPECT_FALSE(stage->isWaiting("d"));
    EXPECT_TRUE(stage->isWaiting("w"));
}

// ---------------------------------------------------------------------- cover and attacks

// Entering the left point covers C, R and A for the after-cover time; then the sides open again.
TEST_F(StageTest, EnteringACoverPointGivesItsLetters)
{
    execute("STAGE(a, 100, nL, nD, nR)");
    for (int i = 0; i < 30; ++i) stage->update();
    EXPECT_EQ(stage->invulnerability(), (std::array<int, 4>{0, 0, 0, 0}));
    covers.direction = 0;
    stage->update();
    EXPECT_EQ(stage->invulnerability(), (std::array<int, 4>{0, 1, 1, 1}));
    EXPECT_EQ(stage->attackPlayer(0, 5, "l", nullptr), true);
    EXPECT_EQ(stage->attackPlayer(0, 5, "c", nullptr), false);  // the cover takes it
    covers.direction = -1;
    EXPECT_EQ(stage->attackPlayer(0, 5, "", nullptr), false);  // A
    EXPECT_EQ(stage->attackPlayer(0, 5, "r", nullptr), false);
    for (int i = 0; i < 29; ++i) stage->update();
    EXPECT_EQ(stage->invulnerability(), (std::array<int, 4>{0, 1, 1, 1}));
    stage->update();
    EXPECT_EQ(stage->invulnerability(), (std::array<int, 4>{0, 0, 0, 0}));
    EXPECT_EQ(stage->attackPlayer(0, 5, "", nullptr), true);
    const StageRecord& r = stage->stageRecords().back();
    EXPECT_EQ(r.attacksHit, 2);
    EXPECT_EQ(r.attacksOnCover, 1);
    EXPECT_EQ(r.attacksStoppedByInvulnerability, 2);
}

TEST_F(StageTest, AttacksReachThePlayerByTheirLetters)
{
    const struct {
        const char* what;
        bool hasCover;
        int direction, forced;
        std::set<int> unprotected;
        bool coverHolds;
        const char* info;
        bool hit;
        std::vector<int> damaged;
    } cases[] = {
        {"no cover at all", false, -1, -1, {}, true, "", true, {}},
        {"out of cover", true, -1, -1, {}, true, "x", true, {}},
        {"left point, l", true, 0, -1, {}, true, "l", true, {}},
        {"left point, c", true, 0, -1, {}, true, "c", false, {0}},
        {"down point, c", true, 1, -1, {}, true, "c", true, {}},
        {"right point, lc", true, 2, -1, {}, true, "lc", false, {2}},
        {"right point, r", true, 2, -1, {}, true, "r", true, {}},
        {"unprotected point", true, 1, -1, {1}, true, "l", true, {}},
        {"cover lets the source through", true, 0, -1, {}, false, "c", true, {0}},
        {"flanked left, a", true, -1, 0, {}, true, "a", true, {}},
        {"flanked down, s", true, -1, 1, {}, true, "s", true, {}},
        {"flanked right, d", true, -1, 2, {}, true, "d", true, {}},
        {"flanked right, l", true, -1, 2, {}, true, "l", false, {2}},
        {"flanked beats a reaching point", true, 0, 2, {}, true, "l", false, {0, 2}},
        {"flank let through", true, -1, 1, {}, false, "", true, {1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        covers.hasCover = c.hasCover;
        covers.direction = c.direction;
        covers.forced = c.forced;
        covers.unprotected = c.unprotected;
        covers.coverHolds = c.coverHolds;
        covers.damaged.clear();
        hits.hits.clear();
        EXPECT_EQ(stage->attackPlayer(0, 7.9f, c.info, nullptr), c.hit);
        EXPECT_EQ(covers.damaged, c.damaged);
        const std::vector<std::pair<int, int>> hit = {{0, 7}}, none;
        EXPECT_EQ(hits.hits, c.hit ? hit : none);
    }
}

// ---------------------------------------------------------------------- ending

// After the time one enemy outside the records is the runtime's last enemy; its reported death
// clears the flag and ends the stage: cover down, counters raised by one between stages,
// multiplier back to 1.
TEST_F(StageTest, TheLastEnemyIsFlaggedUntilItDies)
{
    SpawnPoint& a = addPoint("STAGE(Y)", "STAGE(Y)");
    SpawnPoint& b = addPoint("STAGE(Y)", "STAGE(Y)");
    execute("STAGE(y, 1, NULL, NULL, NULL)");
    execute("SET_STAGE_MULTIPLIER(2.5)");
    ASSERT_TRUE(spawnAll({&a, &b}));
    for (int i = 0; i < 40; ++i) EXPECT_TRUE(stage->update());
    EXPECT_FALSE(runtime->lastEnemyMode);
    kill(a);
    EXPECT_TRUE(stage->update());
    EXPECT_TRUE(runtime->lastEnemyMode);
    EXPECT_EQ(runtime->lastEnemy, b.elements.at(0).object);
    EXPECT_TRUE(stage->update());
    EXPECT_EQ(stage->stageRecords().back().lastEnemyFlags, 1);
    EXPECT_EQ(callResult("GetStageMultiplier()"), "2.5");
    kill(b);
    EXPECT_FALSE(stage->update());
    EXPECT_FALSE(runtime->lastEnemyMode);
    EXPECT_EQ(runtime->lastEnemy, nullptr);
    EXPECT_EQ(covers.clears, 1);
    EXPECT_FALSE(stage->running());
    EXPECT_EQ(stage->invulnerability(), (std::array<int, 4>{1, 1, 1, 1}));
    EXPECT_EQ(stage->sideTimers(), (std::array<int, 4>{-1, -1, -1, -1}));
    EXPECT_EQ(callResult("GetStageMultiplier()"), "1");
    EXPECT_EQ(stage->stageRecords().back().endStep, 43);
    EXPECT_EQ(stage->stageRecords().back().deaths, 2);

    // The next stage lowers the counters again and runs its own full time.
    execute("STAGE(y, 1, NULL, NULL, NULL)");
    EXPECT_EQ(stage->invulnerability(), (std::array<int, 4>{1, 1, 1, 1}));
    EXPECT_EQ(updatesUntilDone(100), 30);
    EXPECT_EQ(stage->stageRecords().size(), 2u);
}

// With may end in cover false the stage waits while the player stays in cover.
TEST_F(StageTest, MayEndInCoverFalseWaitsForThePlayerToLeave)
{
    execute("STAGE(z, 0.5, nL, nD, nR, false)");
    covers.direction = 1;
    for (int i = 0; i < 60; ++i) EXPECT_TRUE(stage->update());
    covers.direction = -1;
    EXPECT_FALSE(stage->update());
}

// End delay 2.5: 75 further updates, then the micro-move stops.
TEST_F(StageTest, EndDelayKeepsTheStageFor75Updates)
{
    execute("STAGE(z, 0.1, NULL, NULL, NULL, true, breathe, NULL, NULL, NULL, NULL, 00.00.00, 00.00.00, 2.5)");
    int updates = 0;
    while (stage->endCountdown() <= 0 && updates < 10) {
        EXPECT_TRUE(stage->update());
        ++updates;
    }
    EXPECT_EQ(microMoves->currentSet(), "breathe");  // out of cover it plays
    EXPECT_EQ(updatesUntilDone(200), 75);
    EXPECT_EQ(microMoves->currentSet(), "");
}

// A skip ends the stage time and empties the stage's points.
TEST_F(StageTest, SkipEndsTheTime)
{
    SpawnPoint& a = addPoint("STAGE(S)", "STAGE(S)");
    execute("STAGE(s, 100, NULL, NULL, NULL)");
    ASSERT_TRUE(spawnAll({&a}));
    skip.skip = true;
    EXPECT_FALSE(stage->update());
    EXPECT_TRUE(a.isEmpty());
}

// ---------------------------------------------------------------------- cover spawns

// Holding the side's direction for the time makes point B's enemy leave (reported dead) and a
// flanker, kept from the kill cam, come out of point A, which forces the direction. The stage's
// points share the stage's name, so A and B are one point: the leaving enemy's record holds it,
// which ends the flank in the same update.
TEST_F(StageTest, CoverSpawnsSendAFlanker)
{
    SpawnPoint& a = addPoint("stage(f)", "STAGE(F)");
    execute("STAGE(f, 100, nL, nD, nR)");
    execute("SPAWN_IF_COVER(STAGE(F), STAGE(F), c, cam, 0.5)");
    ASSERT_TRUE(spawnAll({&a}));
    // Marked by name: the new enemy may take the freed one's address.
    a.elements.at(0).object->instanceName = "the first enemy";
    covers.taken = 1;
    for (int i = 0; i < 14; ++i) stage->update();
    EXPECT_EQ(stage->coverSpawns().size(), 1u);
    covers.taken = 0;
    stage->update();
    EXPECT_EQ(stage->coverSpawns().size(), 1u);  // the time in a direction starts again
    covers.taken = 1;
    for (int i = 0; i < 15; ++i) stage->update();
    EXPECT_TRUE(stage->coverSpawns().empty());
    EXPECT_EQ(covers.forcedTo, (std::vector<std::pair<std::string, int>>{{"cam", 1}}));
    ASSERT_FALSE(a.isEmpty());
    EXPECT_NE(a.elements.at(0).object->instanceName, "the first enemy");
    EXPECT_EQ(runtime->noKillCamList, (std::vector<ScriptedObjInstance*>{a.elements.at(0).object}));
    EXPECT_TRUE(stage->isWaiting("stage(f)"));
    EXPECT_EQ(stage->flanker(), nullptr);
    EXPECT_EQ(covers.releases, 1);
    EXPECT_EQ(stage->stageRecords().back().deaths, 0);
}

// A cover spawn naming no stage spawn point or no camera node is dropped with one message
// naming the stage and the missing name; the stage goes on and ends as usual.
TEST_F(StageTest, CoverSpawnsThatCannotActAreDropped)
{
    addPoint("STAGE(G)", "STAGE(G)");
    execute("STAGE(g, 1, nL, nD, nR)");
    execute("SPAWN_IF_COVER(nowhere, STAGE(G), l, cam, 0)");
    execute("SPAWN_IF_COVER(STAGE(G), STAGE(G), l, nocam, 0)");
    covers.taken = 0;
    testing::internal::CaptureStderr();
    EXPECT_TRUE(stage->update());
    const std::string text = testing::internal::GetCapturedStderr();
    EXPECT_NE(text.find("Stage G: cover spawn dropped, nothing named \"nowhere\""), std::string::npos) << text;
    EXPECT_NE(text.find("Stage G: cover spawn dropped, nothing named \"nocam\""), std::string::npos) << text;
    EXPECT_TRUE(stage->coverSpawns().empty());
    EXPECT_EQ(updatesUntilDone(100), 29);
    EXPECT_EQ(covers.clears, 1);
}

// ---------------------------------------------------------------------- level start and checkpoint

// A restart empties the records and puts the counters and multiplier back; the Lua functions act
// on the stage of the last restart and stop with it.
TEST_F(StageTest, RestartClearsTheStage)
{
    SpawnPoint& a = addPoint("STAGE(R)", "STAGE(R)");
    execute("STAGE(r, 100, nL, nD, nR)");
    execute("SET_STAGE_MULTIPLIER(3)");
    stage->enemyDied(&a, false);
    stage->addCoverSpawn({"a", "b", 0, "cam", 1});
    stage->reset(nullptr, false);
    EXPECT_EQ(stage->invulnerability(), (std::array<int, 4>{0, 0, 0, 0}));
    EXPECT_EQ(stage->sideTimers(), (std::array<int, 4>{-1, -1, -1, -1}));
    EXPECT_TRUE(stage->groups().empty());
    EXPECT_TRUE(stage->coverSpawns().empty());
    EXPECT_EQ(stage->stageName(), "UNKNOWN_STAGE");
    EXPECT_EQ(callResult("GetStageMultiplier()"), "1");
    runtime->miniGames.clear();
    EXPECT_EQ(Stage::current(), nullptr);
    EXPECT_EQ(callResult("GetStageMultiplier()"), "none");
}

// Save, run on, restore, save again: the same values in the same order; the stage's points and
// records come back through the store's links.
TEST_F(StageTest, CheckpointRoundTrip)
{
    SpawnPoint& a = addPoint("STAGE(K)", "STAGE(K)");
    SpawnPoint& b = addPoint("STAGE(K)", "STAGE(K)");
    SpawnPoint& c = addPoint("c", "STAGE(J)");
    c.isConstruct = true;
    c.addElement(new OnRObjectInstance(&scene, walker.get(), {}, "", "", nullptr));
    c.addElement(new OnRObjectInstance(&scene, walker.get(), {}, "", "", nullptr));
    execute("STAGE(k, 20, nL, nD, nR, false, breathe, NULL, NULL, NULL, cam, 00.00.00, 00.01.00, 1.5)");
    execute("SPAWN_IF_COVER(STAGE(K), STAGE(K), r, cam, 3)");
    execute("SET_STAGE_MULTIPLIER(1.25)");
    stage->enemyDied(&a, false);
    stage->enemyDied(&b, false);
    stage->enemyDied(&c, false);
    stage->enemyDied(&c, true);
    stage->enemyDied(&c, false);
    covers.direction = 2;
    for (int i = 0; i < 5; ++i) stage->update();
    ASSERT_NE(stage->cameraLookTarget(), nullptr);

    const auto values = [&](StateStore& store) {
        std::vector<std::string> out;
        const uintptr_t key = uintptr_t(stage);
        for (size_t i = 0; i < store.valueCount(key); ++i) {
            auto blob = store.readBlob(key, int(i));
            out.emplace_back(blob.begin(), blob.end());
        }
        return out;
    };
    // The spawn points' own restore links their saved keys to them; here they link themselves.
    const auto linkPoints = [&](StateStore& store) {
        for (SpawnPoint& sp : runtime->spawnPoints) store.setLink(uintptr_t(&sp), uintptr_t(&sp));
    };
    StateStore first;
    stage->save(first);
    const std::vector<std::string> saved = values(first);

    for (int i = 0; i < 40; ++i) stage->update();
    stage->enemyDied(&b, false);
    stage->setMultiplier(9);

    first.rewind();
    linkPoints(first);
    const size_t targets = runtime->camera->lookTargets().size();
    stage->reset(&first, false);
    EXPECT_EQ(stage->cameraLookTarget(), nullptr);
    EXPECT_EQ(runtime->camera->lookTargets().size(), targets - 1);

    StateStore second;
    stage->save(second);
    EXPECT_EQ(values(second), saved);
    EXPECT_EQ(stage->groups().at("K").size(), 2u);
    EXPECT_EQ(stage->groups().at("K")[0].spawnPoint, &a);
    EXPECT_EQ(stage->stagePoints(), (std::vector<SpawnPoint*>{&a, &b}));
    EXPECT_EQ(stage->constructDeaths(), (std::vector<std::pair<SpawnPoint*, int>>{{&c, 1}}));
    EXPECT_EQ(stage->multiplier(), 1.25f);
    EXPECT_TRUE(stage->cameraActive());

    // The active camera adds its look target again at the next update.
    stage->update();
    EXPECT_NE(stage->cameraLookTarget(), nullptr);
    EXPECT_EQ(runtime->camera->lookTargets().size(), targets);
}

// A damaged checkpoint whose counts far exceed the values stored: the restore reads what is there
// and stops, instead of looping over counts no entry holds.
TEST_F(StageTest, RestoreBoundsCountsByTheValuesStored)
{
    StateStore store;
    store.pushObject(stage, "Stage");
    const uintptr_t key = uintptr_t(stage);
    store.putInt(key, std::bit_cast<int32_t>(1.0f));
    store.putInt(key, std::bit_cast<int32_t>(-1.0f));
    store.putBool(key, 0);
    store.putText(key, "0");
    for (int i = 0; i < 4; ++i) store.putInt(key, -1);
    store.putBool(key, 0);
    for (int i = 0; i < 4; ++i) store.putInt(key, 0);
    store.putInt(key, INT32_MAX);  // groups
    store.putText(key, "K");
    store.putInt(key, INT32_MAX);  // records of K
    store.rewind();

    const auto started = std::chrono::steady_clock::now();
    stage->reset(&store, false);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
    EXPECT_LE(stage->groups().size(), 2u);  // no more groups than values after the count
    for (const auto& [name, records] : stage->groups()) EXPECT_TRUE(records.empty());
    EXPECT_TRUE(stage->stagePoints().empty());
    EXPECT_TRUE(stage->coverSpawns().empty());
}

// ---------------------------------------------------------------------- configuration and Lua

TEST_F(StageTest, ConfigurationDefaultsForMissingOrWrongKeys)
{
    folder.write("data/minigames/stage/config.lua", "MiniGames = {RespawnTimeMin = 'two', AfterCoverInvulnerability = 0/0}");
    stage->onLevelLoadedFrom("data/minigames/stage/config.lua");
    EXPECT_EQ(stage->respawnTimeMin(), 3.0f);
    EXPECT_EQ(stage->respawnTimeMax(), 5.0f);
    EXPECT_EQ(stage->afterCoverFrames(), 30);
    folder.write("data/minigames/stage/config.lua", "MiniGames = {RespawnTimeMin = 1, AfterCoverInvulnerability = -2}");
    stage->onLevelLoadedFrom("data/minigames/stage/config.lua");
    EXPECT_EQ(stage->respawnTimeMin(), 1.0f);
    EXPECT_EQ(stage->afterCoverFrames(), 0);
    // No after-cover time: entering a cover gives nothing that outlasts the next update.
    execute("STAGE(a, 10, nL, nD, nR)");
    EXPECT_EQ(stage->invulnerability(), (std::array<int, 4>{1, 1, 1, 1}));
    covers.direction = 0;
    stage->update();
    EXPECT_EQ(stage->invulnerability(), (std::array<int, 4>{0, 1, 1, 1}));
    stage->update();
    EXPECT_EQ(stage->invulnerability(), (std::array<int, 4>{0, 0, 0, 0}));
    folder.write("data/minigames/stage/config.lua", "error('broken')");
    stage->onLevelLoadedFrom("data/minigames/stage/config.lua");
    EXPECT_EQ(stage->respawnTimeMin(), 1.0f);
}

// A dying enemy that runs its system's Asura game is forgotten by the input listener.
TEST_F(StageTest, EnemyDeadMakesTheListenerForgetTheAsuraObject)
{
    NoKeys keys;
    auto made = std::make_unique<InputListener>(runtime.get(), &keys, nullptr);
    InputListener* listener = made.get();
    runtime->mechanics.push_back(std::move(made));
    SpawnPoint& a = addPoint("STAGE(Q)", "STAGE(Q)");
    SpawnPoint& b = addPoint("STAGE(Q)", "STAGE(Q)");
    execute("STAGE(q, 100, NULL, NULL, NULL)");
    ASSERT_TRUE(spawnAll({&a, &b}));
    listener->setAsuraObject(a.elements.at(0).object);
    EXPECT_EQ(run("EnemyDead(" + tableOf(b) + ")"), "");
    EXPECT_EQ(listener->asuraObject(), a.elements.at(0).object);
    EXPECT_EQ(run("EnemyDead(" + tableOf(a) + ")"), "");
    EXPECT_EQ(listener->asuraObject(), nullptr);
    EXPECT_EQ(stage->groups().at("Q").size(), 2u);
}

// Calls that do not fit do nothing and raise no error; StageMessage passes integer, number,
// text and boolean fields to the live enemies of the stage only.
TEST_F(StageTest, LuaFunctionsWithFittingAndUnfittingArguments)
{
    SpawnPoint& a = addPoint("STAGE(M)", "STAGE(M)", "l");
    SpawnPoint& waiting = addPoint("STAGE(M)", "STAGE(M)");
    execute("STAGE(m, 100, NULL, NULL, NULL)");
    ASSERT_TRUE(spawnAll({&a, &waiting}));
    stage->enemyDied(&waiting, false);
    const std::string enemy = tableOf(a);

    execute("INVULNERABILITY(false)");
    const struct {
        std::string call;
        const char* result;
    } calls[] = {
        {"AttackPlayer(" + enemy + ", 0, 10)", "true"},
        {"AttackPlayer(" + enemy + ", 1, 10)", "false"},
        {"AttackPlayer(" + enemy + ", -1, 10)", "false"},
        {"AttackPlayer(" + enemy + ", 0)", "none"},
        {"AttackPlayer(1, 0, 10)", "none"},
        {"AttackPlayer(" + enemy + ", 'x', 10)", "none"},
        {"AttackPlayer({}, 0, 0/0)", "true"},
        {"EnemyDead()", "none"},
        {"EnemyDead(5)", "none"},
        {"EnemyDead({})", "none"},
        {"EnemyDead(" + enemy + ", true, 3)", "none"},
        {"StageMessage(" + enemy + ")", "none"},
        {"StageMessage(" + enemy + ", 'RETREAT')", "none"},
        {"StageMessage(nil, {type = 'RETREAT', n = 3, s = 'x', b = true, t = {}, [1] = 2})", "none"},
        {"GetStageMultiplier(1)", "none"},
    };
    for (const auto& c : calls) {
        SCOPED_TRACE(c.call);
        EXPECT_EQ(callResult(c.call), c.result);
    }
    EXPECT_EQ(hits.hits, (std::vector<std::pair<int, int>>{{0, 10}, {0, 0}}));
    EXPECT_EQ(stage->multiplier(), 1.0f);
    execute("SET_STAGE_MULTIPLIER(1e300)");
    EXPECT_EQ(callResult("GetStageMultiplier()"), "inf");
    EXPECT_TRUE(stage->groups().at("M").size() == 1u);
    EXPECT_EQ(globalText("table.concat(" + enemy + ".got, ',')"), "RETREAT:3:x:true");
    EXPECT_EQ(globalText("table.concat(" + tableOf(waiting) + ".got, ',')"), "");
}

}  // namespace
