#include <gtest/gtest.h>

#include <BulletCollision/CollisionShapes/btBoxShape.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "game/onr/onr_object.h"
#include "game/onr/onr_system.h"
#include "game/scene/objects/ai_script.h"
#include "game/scene/objects/extended_obj_instance.h"
#include "game/weapons/projectiles/projectile_system.h"
#include "game/weapons/projectiles/projectile_type.h"
#include "tests/game/onr/body_objects_fixtures.h"
#include "tools/writers/kill_cam_content_writer.h"
#include "tools/writers/physics_file_writer.h"

using onr_test::Body;
using Ozra::float3;
using Ozra::float3x4;
using K = ozra_writers::KillCamLayout;

namespace {

const char* kTargetClass = R"(
Target = {} Target.__index = Target
function Target:Create(name) return setmetatable({}, Target) end
function Target:OnMessage(sender, p) end
function Target:EndAnimation() return 1, 'ALL' end
)";

// The arrow flies one unit a step; it lives long enough to cross the test range.
const char* kArrow = R"(PROJECTILE_DATA = {object = "dart", script_name = "target", min_speed = 1, max_speed = 1,
  min_impulse = 2, max_impulse = 2, penetration = 0, lifetime = 100})";

class FactoryRuntime : public OnRSystem {
public:
    PhysicalObjInstance* createInstance(const std::string& typeName, int32_t, const std::string&, const std::string&,
                                        bool, int32_t) override
    {
        return make ? make(typeName) : nullptr;
    }
    std::function<PhysicalObjInstance*(const std::string&)> make;
};

class RecordingHud : public KillCamHud {
public:
    bool hudWanted() const override { return wanted; }
    void setHudVisible(bool visible) override { shown.push_back(visible); }
    bool wanted = true;
    std::vector<bool> shown;
};

// The input listener's face: whether a script camera holds the view.
class ScriptCamera : public ExternalMechanic, public ScriptCameraHost {
public:
    std::string name() const override { return "InputListener"; }
    void update() override {}
    void draw() override {}
    void restore(StateStore*) override {}
    void save(StateStore&) override {}
    void onLevelLoaded() override {}
    void clearLevelData() override {}
    void registerCommands(OnRSystem&) override {}
    void setScriptCamera(ScriptedObjInstance*, const std::string&, float) override {}
    bool hasScriptCamera() const override { return set; }
    bool set = false;
};

// What a piece of test code writes to standard error, where the kill cam says its faults.
template <class F>
std::string saidOnStderr(F body)
{
    testing::internal::CaptureStderr();
    body();
    return testing::internal::GetCapturedStderr();
}

// The phases of the sequence, as its state tells them apart.
enum class Phase { Idle, Side, Hero, Blend, Follow, Watch };

class ProjectileKillCamTest : public onr_test::BodyObjectsTest {
public:
    using BodyObjectsTest::object;

protected:
    void SetUp() override
    {
        BodyObjectsTest::SetUp();
        gameFrameTime = 1.0f / 30.0f;
        write("data/ai/target.lua", kTargetClass);
        for (const auto& [path, bytes] : ozra_writers::killCamContentFiles())
            write(path, std::string(bytes.begin(), bytes.end()));
        write("data/mechanics/projectiles/arrow.prj", kArrow);
        write("data/mechanics/projectiles/arrow_explosive.prj", kArrow);
        auto made = std::make_unique<FactoryRuntime>();
        factory = made.get();
        makeBareRuntime(1, nullptr, std::move(made));
        runtime->levelFolder = "data/levels/level05/";
        factory->make = [this](const std::string&) { return arrowObject(); };
        // The level: a model far below with the hero node and the side camera, and the enemy
        // ten units ahead of the launch along +x.
        object({{"base", "0.1\x1Fx", 0, {0, 0, -50}}}, "", {K::kSpawnNode, K::kSideCamera});
        enemy = object({{"chest", "0.1\x1Fx", 0, {10, 0, 0}}}, "enemy");
    }
    void TearDown() override
    {
        system.reset();
        gameFrameTime = 1.0f / 30.0f;
        BodyObjectsTest::TearDown();
    }

public:
    // The system as the level load leaves it.
    void load(const std::string& config = "")
    {
        if (!config.empty()) write(K::kConfigPath, config);
        system = std::make_unique<ProjectileSystem>("data/mechanics/projectiles/", runtime.get(), nullptr);
        system->setKillCamHud(&hud);
        runtime->cleaners = {system.get()};
        system->onLevelLoaded();
    }
    // The demo configuration with one line replaced (key = value), or the key dropped (empty value).
    static std::string configWith(const std::string& key, const std::string& value)
    {
        std::string text = ozra_writers::killCamConfigText();
        const size_t at = text.find("    " + key + " = ");
        if (at == std::string::npos) return text;
        size_t end = text.find(",\n", at);
        // A table value runs to its closing line.
        if (text.compare(at + 4 + key.size() + 3, 2, "{\n") == 0) end = text.find("    },\n", at) + 5;
        text.erase(at, end + 2 - at);
        if (!value.empty()) text.insert(at, "    " + key + " = " + value + ",\n");
        return text;
    }

    // The arrow's model: a small body on "shaft" behind the origin, "tip" and, unless left out,
    // the node the camera follows.
    PhysicalObjInstance* arrowObject()
    {
        auto type = std::make_unique<OnRObject>(&textures, nullptr);
        std::vector<script_test::ModelNode> nodes = {{"shaft", 0, {-1, 0, 0}}, {"tip", 0, {0.5f, 0, 0}}};
        if (arrowBox) nodes.push_back({K::kArrowBox, 0, {0, 0, 0}});
        script_test::loadScriptModel(*type, {"body"}, nodes);
        type->scriptName = "dart";
        type->animations.resize(1);
        type->animations[0].name = "ALL";
        type->addAiScriptType("dart_target", "target", new OnRAiScripType("data/ai/target.lua", "Target"));
        ozra_writers::PhysicsFileWriter w;
        w.body(w.shape(new btBoxShape(btVector3(0.05f, 0.05f, 0.05f)), "0.1\x1Fx"), 0.0f,
               ozra_writers::physicsAt(-1, 0, 0), ozra_writers::physicsName({"shaft", "0"}).c_str());
        std::vector<uint8_t> bytes = w.bytes();
        type->bindPhysics(bytes, nullptr, "test.bullet");
        types.push_back(std::move(type));
        OnRAiParam param{nullptr, runtime.get()};
        return new OnRObjectInstance(scene.get(), types.back().get(), runtime->objectCleaners(), "", "target", &param);
    }

    // The bow's part: the game paused, the kill cam started from the origin along +x; whether it started.
    bool start(const std::string& type = K::kArrow)
    {
        float3x4 m = float3x4::identity();
        m(0, 0) = 0, m(1, 0) = -1, m(2, 0) = 0;
        m(0, 1) = 1, m(1, 1) = 0, m(2, 1) = 0;
        runtime->pause();
        return system->startKillCam(type, m, 1.0f, 0, 7, nullptr);
    }
    Phase phase() const
    {
        const KillCamState& s = system->killCamState();
        if (s.followTimer != -1) return Phase::Watch;
        if (s.sideTarget && s.arrowTarget) return Phase::Blend;
        if (s.arrowTarget) return Phase::Follow;
        if (s.heroTimer != -1) return Phase::Hero;
        if (s.sideTarget) return Phase::Side;
        return Phase::Idle;
    }
    // Steps until the phase is reached (or the sequence ends); false when it never came.
    bool stepUntil(Phase wanted, int limit = 400)
    {
        for (int i = 0; i < limit && phase() != wanted; ++i) {
            if (phase() == Phase::Idle) return false;
            system->update();
        }
        return phase() == wanted;
    }
    // What an ended sequence must leave: nothing of it in the camera, the game running, no slow
    // motion, the HUD as it was.
    void expectEnded()
    {
        EXPECT_TRUE(system->killCamIdle());
        EXPECT_EQ(system->killCamState().heroInstance, nullptr);
        EXPECT_TRUE(runtime->camera->lookTargets().empty());
        EXPECT_FALSE(runtime->camera->overrideOn());
        EXPECT_FALSE(runtime->isPaused());
        EXPECT_TRUE(runtime->slowMotionRequests.empty());
        ASSERT_FALSE(hud.shown.empty());
        EXPECT_TRUE(hud.shown.back());
    }

    FactoryRuntime* factory = nullptr;
    std::unique_ptr<ProjectileSystem> system;
    OnRObjectInstance* enemy = nullptr;
    RecordingHud hud;
    bool arrowBox = true;
};

// The names the tests and the hero model take from KillCamLayout are the bundled configuration's.
TEST(ProjectileKillCamNames, MatchTheBundledConfiguration)
{
    const std::string text = ozra_writers::killCamConfigText();
    const std::string arrows = std::string("projectile_types = { \"") + K::kArrow + "\", \"" + K::kExplosiveArrow + "\" }";
    const std::string heroLayers = std::string("= { \"") + K::kBodyLayer + "\", \"" + K::kBowLayer + "\" }";
    for (const std::string& line :
         {arrows, "tharrow_spawn_box = \"" + std::string(K::kSpawnNode) + "\"",
          "side_cam_name = \"" + std::string(K::kSideCamera) + "\"", "tharrow_animation = \"" + std::string(K::kAnimation) + "\"",
          "arrow_box_name = \"" + std::string(K::kArrowBox) + "\"", heroLayers,
          std::string(K::kArrow) + " = \"" + K::kQuiverLayer + "\"",
          std::string(K::kExplosiveArrow) + " = \"" + K::kQuiverLayer + "\""})
        EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
}

TEST_F(ProjectileKillCamTest, ConfigurationReadWithItsSpellingAndHeroOnlyInLevelsOfTheRule)
{
    const struct {
        const char* folder;
        bool hero;
    } cases[] = {{"data/levels/level01/", false}, {"data/levels/level03/", false}, {"data/levels/level05/", true},
                 {"data/levels/level13/", true},  {"/", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.folder);
        runtime->levelFolder = c.folder;
        load();
        const KillCamConfig& config = system->killCamConfig();
        EXPECT_EQ(config.heroModel != nullptr, c.hero);
        EXPECT_EQ(config.weaponTypes, std::vector<std::string>{"bow"});
        EXPECT_EQ(config.projectileTypes, (std::vector<std::string>{"arrow", "arrow_explosive"}));
        EXPECT_EQ(config.objectTypes, std::vector<std::string>{"enemy"});
        EXPECT_EQ(config.spawnBoxName, "hero_spawn");
        EXPECT_EQ(config.arrowBoxName, "arrow_box");
        EXPECT_FLOAT_EQ(config.secondSlowMotion, 0.1f);
        EXPECT_FLOAT_EQ(config.cameraStopDistance, 3.0f);
        EXPECT_FLOAT_EQ(config.followTargetLength, 1.5f);
        if (config.heroModel) {
            EXPECT_EQ(config.heroModel->layerNames, (std::vector<std::string>{"body", "bow", "quiver"}));
            EXPECT_GE(config.heroModel->findAnimation("shoot"), 0);
        }
    }
}

TEST_F(ProjectileKillCamTest, MissingRequiredKeyGivesNoKillCamAndAStartResumesTheGame)
{
    for (const char* key : {"weapon_types", "tharrow_path", "arrow_box_name", "layers", "projectile_layers"}) {
        SCOPED_TRACE(key);
        const std::string log = saidOnStderr([&] { load(configWith(key, "")); });
        EXPECT_EQ(system->killCamConfig().heroModel, nullptr);
        EXPECT_NE(log.find("Data/mechanics/projectiles/kill_cam_config.lua lacks \"" + std::string(key)),
                  std::string::npos)
            << log;
        start();
        EXPECT_TRUE(system->killCamIdle());
        EXPECT_FALSE(runtime->isPaused());
    }
}

// A number that is not finite, not a number or out of its range could hold a phase for ever
// (no slow motion and no stop distance leave the arrow flying in a stopped clock): the file is
// refused with one line naming it and the key, and a start resumes the game.
TEST_F(ProjectileKillCamTest, NumberOutOfItsRangeIsRefusedNamingTheKey)
{
    const struct {
        const char* key;
        const char* value;
        const char* said;
    } cases[] = {
        {"first_slow_motion", "0/0", "\"first_slow_motion\" is nan, not a number from 0 to 1"},
        {"camera_stop_distance", "-1/0", "\"camera_stop_distance\" is -inf, not a number from 0 to 1000"},
        {"camera_stop_distance", "-1", "\"camera_stop_distance\" is -1, not a number from 0 to 1000"},
        {"second_slow_motion", "1.5", "\"second_slow_motion\" is 1.5, not a number from 0 to 1"},
        {"following_target_length", "1e308", "\"following_target_length\" is 1e+308, not a number from 0 to 60"},
        {"tharrow_animation_length", "1/0", "\"tharrow_animation_length\" is inf, not a number from 0 to 60"},
        {"first_interpolation_length", "'long'", "\"first_interpolation_length\" is a string, not a number"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key + std::string(" = ") + c.value);
        const std::string log = saidOnStderr([&] { load(configWith(c.key, c.value)); });
        EXPECT_EQ(system->killCamConfig().heroModel, nullptr);
        // The game names the file as it opens it, with its capital D.
        const std::string line = std::string("Kill cam: Data/mechanics/projectiles/kill_cam_config.lua: ") + c.said;
        EXPECT_EQ(log.find(line), 0u) << log;
        EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
        start();
        EXPECT_TRUE(system->killCamIdle());
        EXPECT_FALSE(runtime->isPaused());
    }
    // The edges of the ranges are taken.
    const std::string log = saidOnStderr([&] {
        load(configWith("first_slow_motion", "0") );
        load(configWith("camera_stop_distance", "0"));
        load(configWith("following_target_length", "60"));
    });
    EXPECT_EQ(log, "");
    EXPECT_NE(system->killCamConfig().heroModel, nullptr);
}

// A phase that outlasts its bound (here the watch, with the level's clock all but stopped) is cut
// short, said once, and the sequence's end steps run.
TEST_F(ProjectileKillCamTest, PhaseThatOutlastsItsBoundIsCutShort)
{
    load();
    hud.shown.clear();
    start();
    ASSERT_TRUE(stepUntil(Phase::Watch));
    gameFrameTime = 1e-7f;
    int steps = 0;
    const std::string log = saidOnStderr([&] {
        for (; steps < 10000 && !system->killCamIdle(); ++steps) system->update();
    });
    EXPECT_TRUE(system->killCamIdle());
    EXPECT_GT(steps, 3000);
    EXPECT_LT(steps, 4000);
    EXPECT_EQ(log, "Kill cam: a phase ran past 3600 steps; the kill cam ends\n");
    EXPECT_EQ(system->killCamsCut(), 1);
    gameFrameTime = 1.0f / 30.0f;
    expectEnded();
}

TEST_F(ProjectileKillCamTest, SequenceRunsEveryPhaseAndEndsWatchingTheTarget)
{
    runtime->lastEnemyMode = true;
    runtime->lastEnemy = enemy;
    hud.wanted = true;
    load();
    start();
    const KillCamState& s = system->killCamState();
    ASSERT_NE(s.heroInstance, nullptr);
    // Level05 shows the body and the bow; the arrow adds the quiver.
    EXPECT_EQ(s.heroInstance->layerMask, "111");
    EXPECT_EQ(hud.shown, std::vector<bool>{false});
    EXPECT_EQ(phase(), Phase::Side);
    EXPECT_FLOAT_EQ(s.firstBlendStep, (1.0f / 30.0f) / 0.5f);

    int steps = 0;
    for (; phase() == Phase::Side && steps < 100; ++steps) system->update();
    EXPECT_EQ(steps, 15);
    ASSERT_TRUE(stepUntil(Phase::Blend));
    ASSERT_NE(s.killProjectile, nullptr);
    EXPECT_EQ(system->flyingNow(), 0);  // not flying until the camera is on it
    ASSERT_TRUE(stepUntil(Phase::Follow));
    EXPECT_EQ(system->flyingNow(), 1);
    EXPECT_EQ(runtime->camera->lookTargets().size(), 1u);
    ASSERT_EQ(runtime->slowMotionRequests.size(), 1u);
    EXPECT_FLOAT_EQ(runtime->slowMotionRequests[0].factor, 0.2f);
    EXPECT_TRUE(runtime->isPaused());

    ASSERT_TRUE(stepUntil(Phase::Watch));
    EXPECT_EQ(s.heroInstance, nullptr);
    // The target's face is at 9.5: the eye stops three units short of the hit.
    EXPECT_NEAR(s.eye.x, 6.5f, 0.01f);
    ASSERT_EQ(runtime->slowMotionRequests.size(), 1u);
    EXPECT_FLOAT_EQ(runtime->slowMotionRequests[0].factor, 0.1f);
    system->update();
    EXPECT_TRUE(runtime->camera->overrideOn());
    const float3x4 view = runtime->camera->overrideTransform();
    EXPECT_NEAR(view.translation().x, 6.5f, 0.01f);

    ASSERT_TRUE(stepUntil(Phase::Idle));
    expectEnded();
    EXPECT_FALSE(runtime->lastEnemyMode);
    EXPECT_EQ(runtime->lastEnemy, nullptr);
    EXPECT_EQ(system->killCamsStarted(), 1);
    EXPECT_EQ(system->killCamsWatched(), 1);
}

TEST_F(ProjectileKillCamTest, HeroLayersFollowTheLevelAndTheArrow)
{
    const std::string twice = R"({ [{ "level05", "LEVEL05" }] = { "body" }, [{ "level13" }] = { "bow" } })";
    const struct {
        std::string key, value, arrow, mask;
    } cases[] = {
        {"", "", K::kArrow, "111"},
        {"layers", twice, K::kArrow, "101"},
        {"projectile_layers", "{ other = \"bow\" }", K::kArrow, "110"},
        {"projectile_layers", "{ arrow = \"bow\" }", K::kExplosiveArrow, "110"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key + " " + c.value);
        load(c.key.empty() ? ozra_writers::killCamConfigText() : configWith(c.key, c.value));
        start(c.arrow);
        ASSERT_NE(system->killCamState().heroInstance, nullptr);
        EXPECT_EQ(system->killCamState().heroInstance->layerMask, c.mask);
        system->restore(nullptr);
    }
}

TEST_F(ProjectileKillCamTest, BlendsShorterThanAStepFinishInOne)
{
    load(configWith("first_interpolation_length", "0.01"));
    start();
    system->update();
    EXPECT_EQ(phase(), Phase::Hero);
    EXPECT_FLOAT_EQ(system->killCamState().firstBlendStep, 1.0f);
}

TEST_F(ProjectileKillCamTest, SecondStartWhileOneRunsIsIgnored)
{
    load();
    start();
    const ExtendedObjInstance* hero = system->killCamState().heroInstance;
    const std::string log = saidOnStderr([&] { start(K::kExplosiveArrow); });
    EXPECT_EQ(system->killCamState().heroInstance, hero);
    EXPECT_EQ(system->killCamState().killProjectileType, K::kArrow);
    EXPECT_NE(log.find("Kill cam: one runs already"), std::string::npos) << log;
    EXPECT_TRUE(runtime->isPaused());
    EXPECT_EQ(system->killCamsStarted(), 1);
}

// Every way the arrow can be lost, and a restore in every phase, ends the sequence with the game
// running and nothing of it left behind.
TEST_F(ProjectileKillCamTest, EveryWayOutEndsTheSequence)
{
    const struct {
        const char* name;
        Phase phase;
        std::function<void(ProjectileKillCamTest&)> act;
    } cases[] = {
        {"restore turning", Phase::Side, [](ProjectileKillCamTest& t) { t.system->restore(nullptr); }},
        {"restore hero", Phase::Hero, [](ProjectileKillCamTest& t) { t.system->restore(nullptr); }},
        {"restore blend", Phase::Blend, [](ProjectileKillCamTest& t) { t.system->restore(nullptr); }},
        {"restore follow", Phase::Follow, [](ProjectileKillCamTest& t) { t.system->restore(nullptr); }},
        {"restore watch", Phase::Watch, [](ProjectileKillCamTest& t) { t.system->restore(nullptr); }},
        {"arrow removed blending", Phase::Blend,
         [](ProjectileKillCamTest& t) { delete t.system->killCamState().killProjectile->object; }},
        {"arrow removed following", Phase::Follow,
         [](ProjectileKillCamTest& t) { delete t.system->killCamState().killProjectile->object; }},
        {"arrow lifetime over", Phase::Follow,
         [](ProjectileKillCamTest& t) { t.system->killCamState().killProjectile->lifetime = 0.01f; }},
        {"arrow deleted watching", Phase::Watch,
         [](ProjectileKillCamTest& t) {
             if (Projectile* p = t.system->killCamState().killProjectile) delete p;
         }},
        // Last: the wall stays in the level.
        {"arrow stuck short", Phase::Follow,
         [](ProjectileKillCamTest& t) { t.object({{"wall", "0.1\x1Fx", 0, {5, 0, 0}}}); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        load();
        hud.shown.clear();
        start();
        ASSERT_TRUE(stepUntil(c.phase));
        c.act(*this);
        for (int i = 0; i < 200 && !system->killCamIdle(); ++i) system->update();
        expectEnded();
        runtime->resume();
        system->restore(nullptr);
    }
}

// Inside the FORK branch "A" the bow and the kill cam look for the configured names followed by
// the label; nodes named the other way round refuse the start, which undoes the bow's pause.
TEST_F(ProjectileKillCamTest, InsideAForkBranchTheNodesCarryTheBranchLabel)
{
    runtime->timeline.loadLines("level05.ls", {"00.00.00FORK{", "A:", "00.10.00PRINT(a)", "}"});
    runtime->timeline.setPreferredPath("A");
    runtime->timeline.update();
    ASSERT_EQ(runtime->timeline.currentBranch(), "A");
    load();
    EXPECT_EQ(system->killCamNodeName(K::kSpawnNode), std::string(K::kSpawnNode) + "A");

    object({{"base", "0.1\x1Fx", 0, {0, 0, -60}}}, "", {std::string("A") + K::kSpawnNode, std::string("A") + K::kSideCamera});
    bool started = true;
    testing::internal::CaptureStderr();
    started = start();
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(started);
    EXPECT_TRUE(system->killCamIdle());
    EXPECT_FALSE(runtime->isPaused());
    EXPECT_NE(log.find("no node hero_spawnA"), std::string::npos) << log;

    object({{"base", "0.1\x1Fx", 0, {0, 0, -70}}}, "", {std::string(K::kSpawnNode) + "A", std::string(K::kSideCamera) + "A"});
    EXPECT_TRUE(start());
    EXPECT_NE(system->killCamState().heroInstance, nullptr);
    EXPECT_EQ(phase(), Phase::Side);
    ASSERT_TRUE(stepUntil(Phase::Idle));
    expectEnded();
}

TEST_F(ProjectileKillCamTest, ArrowWithoutItsNodeFliesAsAPlainShotAndTheSequenceEnds)
{
    arrowBox = false;
    load();
    start();
    bool followed = true;
    const std::string log = saidOnStderr([&] { followed = stepUntil(Phase::Follow); });
    EXPECT_FALSE(followed);
    expectEnded();
    EXPECT_EQ(system->flyingNow(), 1);
    EXPECT_EQ(system->killCamsCut(), 1);
    EXPECT_NE(log.find("has no node arrow_box"), std::string::npos) << log;
}

TEST_F(ProjectileKillCamTest, ScriptCameraAtTheEndKeepsTheGamePaused)
{
    auto listener = std::make_unique<ScriptCamera>();
    listener->set = true;
    runtime->mechanics.push_back(std::move(listener));
    load();
    start();
    ASSERT_TRUE(stepUntil(Phase::Idle));
    EXPECT_TRUE(runtime->isPaused());
    EXPECT_FALSE(runtime->camera->overrideOn());
    EXPECT_TRUE(runtime->slowMotionRequests.empty());
}

}  // namespace
