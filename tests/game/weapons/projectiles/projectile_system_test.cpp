#include <gtest/gtest.h>

#include <BulletDynamics/Dynamics/btDiscreteDynamicsWorld.h>
#include <BulletDynamics/Dynamics/btRigidBody.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "game/onr/onr_object.h"
#include "game/onr/onr_system.h"
#include "game/scene/objects/ai_script.h"
#include "game/scene/physics/physical_obj_instance.h"
#include "game/weapons/projectiles/projectile_system.h"
#include "game/weapons/projectiles/projectile_type.h"
#include "tests/game/onr/body_objects_fixtures.h"
#include "tools/writers/physics_file_writer.h"

using onr_test::Body;
using Ozra::float3;
using Ozra::float3x4;

namespace {

// Every message goes to LOG as "<tag>:<type>" and is kept in MSG[tag][type]; an object with
// drag set asks to drag the projectile that hits it. E_x is a class whose instances the
// projectiles pass over.
const char* kTargetClass = R"(
LOG = LOG or {}
MSG = MSG or {}
Target = {} Target.__index = Target
function Target:Create(name) return setmetatable({}, Target) end
function Target:OnMessage(sender, p)
  LOG[#LOG + 1] = (self.tag or '?') .. ':' .. p.type
  MSG[self.tag or '?'] = MSG[self.tag or '?'] or {}
  MSG[self.tag or '?'][p.type] = p
  if p.type == 'OnProjectileHit' and self.drag then SetDragging(p.projectile, true) end
end
function Target:EndAnimation() return 1, 'ALL' end
E_x = setmetatable({}, {__index = Target}) E_x.__index = E_x
function E_x:Create(name) return setmetatable({}, E_x) end
)";

// The level runtime whose factory makes the projectiles' objects through the test's maker.
class FactoryRuntime : public OnRSystem {
public:
    PhysicalObjInstance* createInstance(const std::string& typeName, int32_t kind, const std::string& group,
                                        const std::string& script, bool, int32_t) override
    {
        asked.push_back(typeName + "|" + std::to_string(kind) + "|" + group + "|" + script);
        return make ? make(typeName) : nullptr;
    }
    std::function<PhysicalObjInstance*(const std::string&)> make;
    std::vector<std::string> asked;
};

class ProjectilesTest : public onr_test::BodyObjectsTest {
protected:
    void SetUp() override
    {
        BodyObjectsTest::SetUp();
        gameFrameTime = 1.0f / 30.0f;
        write("data/ai/target.lua", kTargetClass);
        auto made = std::make_unique<FactoryRuntime>();
        factory = made.get();
        makeBareRuntime(1, nullptr, std::move(made));
        runtime->physicalMaterials["leaves"].contactResponse = false;
        runtime->physicalMaterials["metal"] = {};
        factory->make = [this](const std::string&) { return projectileObject(); };
        system = std::make_unique<ProjectileSystem>("data/mechanics/projectiles/", runtime.get(), nullptr);
    }
    void TearDown() override
    {
        for (PhysicalObjInstance* o : owned) delete o;
        owned.clear();
        system.reset();
        gameFrameTime = 1.0f / 30.0f;
        BodyObjectsTest::TearDown();
    }

    // A scripted object that tells the projectile system when it dies; with a tag it runs aiClass.
    OnRObjectInstance* target(const std::vector<Body>& bodies, const std::string& tag = "")
    {
        OnRAiParam param{nullptr, runtime.get()};
        auto* o = new OnRObjectInstance(scene.get(), makeType(bodies), {system.get()}, "", tag.empty() ? "" : "target",
                                        &param);
        if (!tag.empty()) {
            EXPECT_EQ(lua(o->ai->name + ".tag = '" + tag + "'"), "");
        }
        owned.push_back(o);
        return o;
    }
    void drop(PhysicalObjInstance* o)
    {
        owned.erase(std::remove(owned.begin(), owned.end(), o), owned.end());
        delete o;
    }

    // The projectile's model: "tip" half a unit ahead, "tip2" beside it, and a small body on
    // "shaft" a unit behind the origin (out of the rays' way).
    PhysicalObjInstance* projectileObject()
    {
        auto type = std::make_unique<OnRObject>(&textures, nullptr);
        script_test::loadScriptModel(*type, {"body"},
                                     {{"shaft", 0, {-1, 0, 0}}, {"tip", 0, {0.5f, 0, 0}}, {"tip2", 0, {0.5f, 0, 2}}});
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
        auto* o = new OnRObjectInstance(scene.get(), types.back().get(), runtime->objectCleaners(), "",
                                        projectileScript ? "target" : "", &param);
        // The system is the object's first death listener, as in the game.
        o->deathListeners.insert(o->deathListeners.begin(), system.get());
        if (o->ai) lua(o->ai->name + ".tag = 'dart'");
        return o;
    }

    // A type of the file's text, read with a loader that records what it was asked.
    std::unique_ptr<ProjectileType> typeOf(const std::string& text, bool* read = nullptr)
    {
        write("data/mechanics/projectiles/t.prj", text);
        auto type = std::make_unique<ProjectileType>(system.get(), "data/mechanics/projectiles/t.prj");
        const bool ok = type->load([this](const std::string& name, const std::string& variant) {
            loaded.push_back(name + "|" + variant);
            return nullptr;
        });
        if (read) *read = ok;
        return type;
    }
    // A projectile system whose types are the files given (name -> text), read.
    void withTypes(const std::vector<std::pair<std::string, std::string>>& files)
    {
        for (const auto& [name, text] : files) write("data/mechanics/projectiles/" + name + ".prj", text);
        system.reset();
        system = std::make_unique<ProjectileSystem>("data/mechanics/projectiles/", runtime.get(), nullptr);
        for (const auto& [name, type] : system->types()) type->load(nullptr);
    }

    // Launches along +x from the point (model's side -y).
    void launch(const std::string& type, float3 at = {0, 0, 0}, float3 direction = {1, 0, 0},
                const Ozra::ScriptParams* weapon = nullptr)
    {
        float3x4 m = float3x4::identity();
        m(0, 0) = 0, m(1, 0) = -1, m(2, 0) = 0;
        m(0, 1) = 1, m(1, 1) = 0, m(2, 1) = 0;
        m(0, 2) = 0, m(1, 2) = 0, m(2, 2) = 1;
        m(0, 3) = at.x, m(1, 3) = at.y, m(2, 3) = at.z;
        system->launch(type, m, 1.0f, 3, 11, direction, weapon);
    }
    // The one projectile flying (slots may be empty until the next update), or null.
    Projectile* only()
    {
        if (system->flyingNow() != 1) return nullptr;
        for (Projectile* p : system->flying())
            if (p) return p;
        return nullptr;
    }
    std::string log()
    {
        const std::string v = value("table.concat(LOG, ',')");
        lua("LOG = {}");
        return v;
    }
    int worldConstraints() { return scene->world()->getNumConstraints(); }

    FactoryRuntime* factory = nullptr;
    std::unique_ptr<ProjectileSystem> system;
    std::vector<PhysicalObjInstance*> owned;
    std::vector<std::string> loaded;
    bool projectileScript = true;
};

const char* kDart = R"(PROJECTILE_DATA = {object = "dart", script_name = "target", min_speed = 1, max_speed = 1,
  min_impulse = 2, max_impulse = 2, penetration = 100, lifetime = 5})";
const char* kHarpoon = R"(PROJECTILE_DATA = {object = "dart", script_name = "target", min_speed = 1, max_speed = 1,
  min_impulse = 2, max_impulse = 2, lifetime = 20,
  stab = {penetration_tab = {{"tip", 40}}, physic_box_name = "shaft", max_drag_distance = 6, after_stab_lifetime = 20}})";

TEST_F(ProjectilesTest, TypeFilesReadEveryKeyAndRefuseWhatCannotLaunch)
{
    bool ok = false;
    auto plain = typeOf(R"(PROJECTILE_DATA = {object = "arrow/fire", script_name = "s", bounce = 0.5, min_speed = 1,
      max_speed = 3, gravity = 0.01, min_impulse = 4, max_impulse = 6, penetration = 7.9, lifetime = "long"})", &ok);
    EXPECT_TRUE(ok);
    EXPECT_EQ(plain->objectName, "arrow");
    EXPECT_EQ(plain->objectVariant, "/fire");
    EXPECT_EQ(loaded, (std::vector<std::string>{"arrow|/fire"}));
    EXPECT_FLOAT_EQ(plain->maxSpeed, 3);
    EXPECT_FLOAT_EQ(plain->penetration, 7.9f);
    EXPECT_FLOAT_EQ(plain->lifetime, 0);  // not a number
    EXPECT_FALSE(plain->stab);
    EXPECT_TRUE(plain->penetrationTable.empty());
    EXPECT_TRUE(plain->physicBoxName.empty());

    auto stab = typeOf(R"(PROJECTILE_DATA = {object = "harpoon", script_name = "s",
      stab = {penetration_tab = {{"tip", 40}, {"tip", 5}, {"edge", 3}, {7, 1}, "x"}, physic_box_name = "shaft",
              max_drag_distance = 6, after_stab_lifetime = 20}})", &ok);
    EXPECT_TRUE(ok);
    EXPECT_EQ(stab->objectVariant, "");
    EXPECT_TRUE(stab->stab);
    EXPECT_EQ(stab->penetrationTable, (std::map<std::string, float>{{"edge", 3}, {"tip", 40}}));
    EXPECT_EQ(stab->physicBoxName, "shaft");
    EXPECT_FLOAT_EQ(stab->maxDragDistance, 6);
    EXPECT_FLOAT_EQ(stab->afterStabLifetime, 20);

    const struct {
        const char* text;
        const char* said;
    } refused[] = {
        {R"(PROJECTILE_DATA = {script_name = "s"})", "lacks \"object\""},
        {R"(PROJECTILE_DATA = {object = "a"})", "lacks \"script_name\""},
        {R"(PROJECTILE_DATA = {object = "a", script_name = "s", stab = {}})", "lacks \"physic_box_name\""},
        {"PROJECTILE_DATA = 5", "lacks the table PROJECTILE_DATA"},
        {"error('bad')", "Script data/mechanics/projectiles/t.prj failed:"},
        {"while true do end", "Script data/mechanics/projectiles/t.prj failed:"},
    };
    for (const auto& c : refused) {
        testing::internal::CaptureStderr();
        auto type = typeOf(c.text, &ok);
        const std::string out = testing::internal::GetCapturedStderr();
        EXPECT_FALSE(ok) << c.text;
        EXPECT_FALSE(type->usable()) << c.text;
        EXPECT_NE(out.find(c.said), std::string::npos) << c.text << "\n" << out;
        EXPECT_NE(out.find("t.prj"), std::string::npos) << out;
    }
}

TEST_F(ProjectilesTest, SpeedsGravitiesAndUnknownTypes)
{
    // The fixture's folder is empty.
    EXPECT_TRUE(system->types().empty());
    EXPECT_EQ(system->launchSpeed("dart", 1), -1.0f);
    EXPECT_EQ(system->gravityOf("dart"), -1.0f);

    withTypes({{"dart", kDart}, {"slow", R"(PROJECTILE_DATA = {object = "x", script_name = "s", min_speed = 2,
                                             max_speed = 6, gravity = 0.25})"},
               {"broken", "PROJECTILE_DATA = {object = 'x'}"}});
    EXPECT_FLOAT_EQ(system->launchSpeed("slow", 0.5f), 4);
    EXPECT_FLOAT_EQ(system->gravityOf("slow"), 0.25f);

    // A launch that fails is said on standard error, with the program's other failures.
    for (const char* name : {"nothing", "broken"}) {
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        launch(name);
        const std::string out = testing::internal::GetCapturedStdout();
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_NE(err.find(std::string("Projectiles: no projectile of type \"") + name + "\" launched: "),
                  std::string::npos)
            << err;
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
        EXPECT_EQ(out, "");
    }
    EXPECT_EQ(system->flyingNow(), 0);
    EXPECT_EQ(system->launchedCount(), 0);
    EXPECT_TRUE(factory->asked.empty());
}

TEST_F(ProjectilesTest, LaunchPlacesTheModelByTheTransformAndFliesAlongTheDirection)
{
    withTypes({{"dart", kDart}});
    launch("dart", {0, 0, 10}, {0, 0, 2});
    Projectile* p = only();
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(factory->asked, (std::vector<std::string>{"dart|0||target"}));
    EXPECT_EQ(log(), "dart:RegisterAccuracy");
    EXPECT_EQ(value("MSG.dart.RegisterAccuracy.player .. ',' .. MSG.dart.RegisterAccuracy.accuracyID"), "3,11");
    // Model: first column the transform's second, translation its origin.
    const float3x4& m = p->object->getTransform();
    EXPECT_FLOAT_EQ(m(0, 0), 1);
    EXPECT_FLOAT_EQ(m(2, 3), 10);
    EXPECT_FLOAT_EQ(p->forward.z, 1);
    system->update();
    EXPECT_NEAR(p->position.z, 12, 1e-4);  // speed 1 per 1/60 s over a step of 1/30 s
}

TEST_F(ProjectilesTest, PlainProjectilesStopAtTheFirstContactAndPassLeavesAndIgnoredObjects)
{
    withTypes({{"dart", kDart}});
    const Ozra::ScriptParams weapon = {Ozra::ScriptParam::fromText("gun", "harpoon")};
    target({{"twig", "0.5\x1Fx\x1Fleaves", 0, {0.6f, 0, 0}, 0.1f}, {"leaf", "0.5\x1Fx\x1Fleaves", 0, {0.9f, 0, 0}, 0.1f}},
           "bush");
    aiClass = "E_x";
    target({{"ghost", "0.5\x1Fx", 0, {1.2f, 0, 0}, 0.1f}}, "ghost");
    aiClass = "Target";
    target({{"chest", "0.5\x1Fx\x1Fmetal", 0, {1.6f, 0, 0}, 0.1f}}, "walker");
    launch("dart", {0, 0, 0}, {1, 0, 0}, &weapon);
    log();
    system->update();
    EXPECT_EQ(log(), "walker:OnProjectileHit,dart:OnProjectileOver,bush:OnNonContactHit");
    EXPECT_EQ(value("MSG.bush.OnNonContactHit.nodes.node0 .. MSG.bush.OnNonContactHit.nodes.node1"), "leaftwig");
    EXPECT_EQ(value("MSG.bush.OnNonContactHit.weapon_params.gun"), "harpoon");
    EXPECT_EQ(value("MSG.walker.OnProjectileHit.target .. MSG.walker.OnProjectileHit.material .. "
                    "MSG.walker.OnProjectileHit.projectile_object .. MSG.walker.OnProjectileHit.projectile_script"),
              "chestmetaldarttarget");
    EXPECT_EQ(value("MSG.walker.OnProjectileHit.shooter .. MSG.walker.OnProjectileHit.accuracyID"), "311");
    EXPECT_EQ(value("type(MSG.walker.OnProjectileHit.projectile)"), "userdata");
    EXPECT_NEAR(std::atof(value("MSG.walker.OnProjectileHit.hit_point.x").c_str()), 1.5, 1e-3);
    EXPECT_EQ(value("MSG.dart.OnProjectileOver.material"), "metal");
    EXPECT_EQ(system->nonContactPasses(), 1);
    Projectile* p = only();
    ASSERT_NE(p, nullptr);
    EXPECT_FALSE(p->flying);
    const float3 stopped = p->position;
    system->update();
    EXPECT_EQ(log(), "");
    EXPECT_FLOAT_EQ(p->position.x, stopped.x);
}

TEST_F(ProjectilesTest, PlainProjectileOnAPlainBodyTellsOnlyItsOwnObject)
{
    withTypes({{"dart", kDart}});
    physical({{"wall", "0.5\x1Fx", 0, {1.5f, 0, 0}, 0.1f}});
    target({{"quiet", "0.5\x1Fx", 0, {1.2f, 0, 0}, 0.1f}});  // scripted, without a script
    launch("dart");
    log();
    system->update();
    EXPECT_EQ(log(), "dart:OnProjectileOver");
    EXPECT_FALSE(only()->flying);
}

TEST_F(ProjectilesTest, LifetimeAndDirectionEdges)
{
    withTypes({{"brief", R"(PROJECTILE_DATA = {object = "x", script_name = "s", min_speed = 1, max_speed = 1})"},
               {"up", R"(PROJECTILE_DATA = {object = "x", script_name = "s", min_speed = 1, max_speed = 1,
                          gravity = 1, lifetime = 1})"},
               {"empty", R"(PROJECTILE_DATA = {object = "x", script_name = "s", min_speed = 1, max_speed = 1,
                          lifetime = 0.25, stab = {penetration_tab = {}, physic_box_name = "shaft"}})"}});
    // Lifetime 0: deleted with its object at the first step.
    launch("brief");
    ASSERT_EQ(system->flyingNow(), 1);
    system->update();
    EXPECT_EQ(system->flyingNow(), 0);
    system->update();
    EXPECT_TRUE(system->flying().empty());

    // Straight up against a gravity of 1: no direction left, yet nothing turns NaN.
    launch("up", {0, 0, 0}, {0, 0, 1});
    Projectile* p = only();
    for (int i = 0; i < 3; ++i) system->update();
    EXPECT_TRUE(std::isfinite(p->position.z) && std::isfinite(p->forward.z));
    EXPECT_TRUE(std::isfinite(p->object->getTransform()(2, 3)));
    system->restore(nullptr);

    // A stab type with no stabbing nodes makes no ray: it flies through a wall until its time ends.
    target({{"wall", "0.5\x1Fx", 0, {1.5f, 0, 0}, 0.5f}}, "wall");
    launch("empty");
    log();
    int steps = 0;
    while (system->flyingNow() && steps < 20) system->update(), ++steps;
    EXPECT_EQ(steps, 8);
    EXPECT_EQ(log(), "");
    EXPECT_EQ(system->stuckNow(), 0);
}

TEST_F(ProjectilesTest, StabbingProjectilesStickAndRideOnTheBody)
{
    withTypes({{"harpoon", kHarpoon},
               {"forked", R"(PROJECTILE_DATA = {object = "x", script_name = "s", min_speed = 1, max_speed = 1,
                   lifetime = 9, stab = {penetration_tab = {{"tip", 40}, {"tip2", 40}, {"nose", 40}},
                   physic_box_name = "shaft", after_stab_lifetime = 0.2}})"}});
    // Two nodes meet two bodies: the nearer hit along its ray wins ("nose" is not in the model).
    target({{"far", "0.5\x1Fx", 0, {1.8f, 0, 0}, 0.1f}}, "far");
    OnRObjectInstance* nearBox = target({{"near", "0.5\x1Fx", 1, {1.2f, 0, 2}, 0.1f}}, "near");
    launch("forked");
    log();
    system->update();
    EXPECT_EQ(log(), "near:OnProjectileHit,dart:OnProjectileOver");
    ASSERT_EQ(system->stuckNow(), 1);
    EXPECT_EQ(system->flyingNow(), 0);
    EXPECT_EQ(system->stuckCount(), 1);
    StuckProjectile* s = system->stuck().front();
    EXPECT_EQ(s->body, nearBox->bodies[0]->body);
    // The stabbing node sits on the hit point.
    EXPECT_NEAR(s->object->getTransform()(0, 3), 1.1f - 0.5f, 1e-3);

    // It rides on the body as the body moves...
    btTransform moved = s->body->getWorldTransform();
    moved.setOrigin(moved.getOrigin() + btVector3(0, 3, 0));
    s->body->setWorldTransform(moved);
    system->update();
    EXPECT_NEAR(s->object->getTransform()(1, 3), 3, 1e-3);
    // ...until a script locks it in place; it still goes when its time runs out.
    EXPECT_EQ(lua("DontUpdateProjectilePosition(" + s->object->ai->name + ")"), "");
    EXPECT_TRUE(system->isPositionLocked(s->object));
    moved.setOrigin(moved.getOrigin() + btVector3(0, 3, 0));
    s->body->setWorldTransform(moved);
    system->update();
    EXPECT_NEAR(s->object->getTransform()(1, 3), 3, 1e-3);
    for (int i = 0; i < 8 && system->stuckNow(); ++i) system->update();
    EXPECT_EQ(system->stuckNow(), 0);
}

TEST_F(ProjectilesTest, AHarpoonPinsADraggedBodyToTheSurfaceBehindIt)
{
    withTypes({{"harpoon", kHarpoon}});
    OnRObjectInstance* barrel = target({{"barrel", "0.5\x1Fx\x1Fmetal", 1, {3, 0, 0}, 0.5f}}, "barrel");
    EXPECT_EQ(lua(barrel->ai->name + ".drag = true"), "");
    target({{"wall", "0.5\x1Fx", 0, {5, 0, 0}, 0.5f}}, "wall");
    launch("harpoon");
    Projectile* p = only();
    log();
    for (int i = 0; i < 3 && !p->pinned; ++i) system->update();
    ASSERT_TRUE(p->pinned);
    EXPECT_EQ(log(), "barrel:OnProjectileHit,dart:OnProjectileOver");
    EXPECT_EQ(system->pinnedCount(), 1);
    EXPECT_EQ(worldConstraints(), 1);
    EXPECT_FLOAT_EQ(p->speed, 0.1f);
    EXPECT_TRUE(p->pinnedObjects.count(barrel));
    EXPECT_EQ(barrel->bodies[0]->body->getLinearVelocity().length(), 0);
    EXPECT_EQ(barrel->bodies[0]->pendingImpulse.x, 0);
    // Slowly on, the barrel skipped, until the wall takes it: stuck, the hinge kept.
    for (int i = 0; i < 200 && system->flyingNow(); ++i) system->update();
    ASSERT_EQ(system->stuckNow(), 1);
    EXPECT_EQ(system->stuck().front()->constraints.size(), 1u);
    EXPECT_EQ(log(), "wall:OnProjectileHit,dart:OnProjectileOver");

    // The level ends with the hinge in place: it leaves the world before anything else goes.
    system.reset();
    EXPECT_EQ(worldConstraints(), 0);
    for (PhysicalObjInstance* o : owned) o->deathListeners.clear();
}

TEST_F(ProjectilesTest, APinnedBodyIsDraggedToTheWallAndHangsThere)
{
    withTypes({{"harpoon", kHarpoon}});
    // A dynamic barrel resting on the ground long enough to fall asleep, a wall behind it.
    OnRObjectInstance* ground = target({{"ground", "0.5\x1Fx", 0, {2, 0, -3.5f}, 3.0f}});
    OnRObjectInstance* barrel = target({{"barrel", "0.5\x1Fx\x1Fmetal", 8, {2.5f, 0, 0}, 0.45f}}, "barrel");
    EXPECT_EQ(lua(barrel->ai->name + ".drag = true"), "");
    target({{"wall", "0.5\x1Fx", 0, {4.5f, 0, 0}, 0.5f}}, "wall");
    btRigidBody* body = barrel->bodies[0]->body;
    const auto run = [&](int steps) {
        for (int i = 0; i < steps; ++i) {
            system->update();
            scene->step();
        }
    };
    run(120);
    ASSERT_EQ(body->getActivationState(), ISLAND_SLEEPING);
    const btVector3 stood = body->getWorldTransform().getOrigin();
    launch("harpoon", {0, 0, 0.1f});
    for (int i = 0; i < 60 && system->flyingNow(); ++i) run(1);
    ASSERT_EQ(system->pinnedCount(), 1);
    ASSERT_EQ(system->stuckNow(), 1);
    // The tip stuck on the wall's face (4) leaves the shaft's origin 1.5 behind it, and the barrel
    // hit on its near face follows it there: its centre 0.45 further on.
    run(30);
    EXPECT_NEAR(body->getWorldTransform().getOrigin().x(), 4.0f - 1.5f + 0.45f, 0.05f) << "it stood at " << stood.x();
    // Without the ground (and awake, so that nothing but the hinge holds it) it hangs from the
    // stuck harpoon.
    drop(ground);
    body->activate(true);
    run(60);
    const btVector3 hangs = body->getWorldTransform().getOrigin();
    EXPECT_NEAR(hangs.x(), 2.95f, 0.05f);
    EXPECT_NEAR(hangs.z(), stood.z(), 0.1f);
    for (PhysicalObjInstance* o : owned) o->deathListeners.clear();
}

TEST_F(ProjectilesTest, APinIsRefusedWithoutABodyToHinge)
{
    withTypes({{"harpoon", R"(PROJECTILE_DATA = {object = "x", script_name = "s", min_speed = 1, max_speed = 1,
                   lifetime = 9, stab = {penetration_tab = {{"tip", 40}}, physic_box_name = "nothing",
                   max_drag_distance = 6, after_stab_lifetime = 1}})"}});
    OnRObjectInstance* barrel = target({{"barrel", "0.5\x1Fx", 0, {3, 0, 0}, 0.5f}}, "barrel");
    lua(barrel->ai->name + ".drag = true");
    target({{"wall", "0.5\x1Fx", 0, {5, 0, 0}, 0.5f}}, "wall");
    launch("harpoon");
    for (int i = 0; i < 3 && system->flyingNow(); ++i) system->update();
    EXPECT_EQ(system->stuckNow(), 1);
    EXPECT_EQ(system->pinnedCount(), 0);
    EXPECT_EQ(worldConstraints(), 0);
}

TEST_F(ProjectilesTest, DyingObjectsTakeWhatDependsOnThem)
{
    withTypes({{"harpoon", kHarpoon}, {"dart", kDart}});
    // Pinned: the barrel dies, the stuck projectile holding it goes with its hinge.
    OnRObjectInstance* barrel = target({{"barrel", "0.5\x1Fx", 1, {3, 0, 0}, 0.5f}}, "barrel");
    lua(barrel->ai->name + ".drag = true");
    OnRObjectInstance* wall = target({{"wall", "0.5\x1Fx", 0, {5, 0, 0}, 0.5f}}, "wall");
    launch("harpoon");
    for (int i = 0; i < 200 && system->flyingNow(); ++i) system->update();
    ASSERT_EQ(system->stuckNow(), 1);
    ASSERT_EQ(worldConstraints(), 1);
    drop(barrel);
    EXPECT_EQ(system->stuckNow(), 0);
    EXPECT_EQ(worldConstraints(), 0);

    // Stuck on its body: the wall dies.
    launch("harpoon", {0, 0.2f, 0});
    for (int i = 0; i < 10 && system->flyingNow(); ++i) system->update();
    ASSERT_EQ(system->stuckNow(), 1);
    drop(wall);
    EXPECT_EQ(system->stuckNow(), 0);

    // Its own object dies elsewhere: the record goes without deleting it twice.
    launch("dart", {0, 0, -5});
    ASSERT_EQ(system->flyingNow(), 1) << system->stuckNow();
    PhysicalObjInstance* own = only()->object;
    delete own;
    EXPECT_EQ(system->flyingNow(), 0);

    // A timed object and a locked one.
    auto* timed = new OnRObjectInstance(scene.get(), makeType({{"t", "0.5\x1Fx", 0, {0, 9, 0}}}), {system.get()}, "",
                                        "", nullptr);
    system->addTimedObject(timed, 5);
    system->lockProjectilePosition(timed);
    delete timed;
    EXPECT_EQ(system->timedNow(), 0);
    EXPECT_TRUE(system->positionLocked().empty());
    system->update();
    EXPECT_TRUE(system->timedObjects().empty());
    EXPECT_EQ(system->timedOutCount(), 0);
}

TEST_F(ProjectilesTest, TimedObjectsAndClearedSlots)
{
    withTypes({{"dart", kDart}});
    // Time 0 is not negative: updated once, deleted at the following step.
    auto* timed = new OnRObjectInstance(scene.get(), makeType({{"t", "0.5\x1Fx", 0, {0, 9, 0}}}), {system.get()}, "",
                                        "target", nullptr);
    lua(timed->ai->name + ".tag = 'timed'");
    system->addTimedObject(timed, 0);
    system->update();
    EXPECT_EQ(system->timedNow(), 1);
    system->update();
    EXPECT_EQ(system->timedNow(), 0);
    EXPECT_EQ(system->timedOutCount(), 1);
    EXPECT_EQ(system->timedAddedCount(), 1);

    // A slot cleared between steps goes at the next update without skipping the one moved in.
    launch("dart", {0, 0, 0});
    launch("dart", {0, 0, 5});
    launch("dart", {0, 0, 10});
    Projectile* first = system->flying()[0];
    Projectile* last = system->flying()[2];
    delete first;  // clears its slot
    const float before = last->position.x;
    system->update();
    EXPECT_EQ(system->flying().size(), 2u);
    EXPECT_GT(last->position.x, before);

    // A restore takes every projectile; timed objects stay.
    auto* kept = new OnRObjectInstance(scene.get(), makeType({{"k", "0.5\x1Fx", 0, {0, 9, 0}}}), {system.get()}, "", "",
                                       nullptr);
    system->addTimedObject(kept, 10);
    system->restore(nullptr);
    EXPECT_EQ(system->flyingNow(), 0);
    EXPECT_EQ(system->timedNow(), 1);
}

TEST_F(ProjectilesTest, LuaFunctionsTakeOnlyWhatTheyCanUse)
{
    withTypes({{"dart", kDart}});
    launch("dart");
    Projectile* p = only();
    lua_State* L = Ozra::getLuaState();
    auto call = [&](const std::function<void()>& push, lua_CFunction f) {
        lua_settop(L, 0);
        push();
        const int results = f(L);
        lua_settop(L, 0);
        return results;
    };
    // A live handle with a boolean; anything else leaves it.
    EXPECT_EQ(call([&] { lua_pushlightuserdata(L, p), lua_pushboolean(L, 1); }, &projectileSetDragging), 0);
    EXPECT_TRUE(p->dragging);
    int foreign = 0;
    call([&] { lua_pushlightuserdata(L, &foreign), lua_pushboolean(L, 0); }, &projectileSetDragging);
    call([&] { lua_pushlightuserdata(L, p), lua_pushnumber(L, 0); }, &projectileSetDragging);
    call([&] { lua_pushlightuserdata(L, p), lua_pushboolean(L, 0), lua_pushboolean(L, 0); }, &projectileSetDragging);
    EXPECT_TRUE(p->dragging);
    EXPECT_EQ(foreign, 0);
    system->restore(nullptr);  // p is gone: its handle is stale
    call([&] { lua_pushlightuserdata(L, p), lua_pushboolean(L, 0); }, &projectileSetDragging);

    // "ThrowSomething" answers nothing, whatever it is given.
    EXPECT_EQ(value("select('#', ThrowSomething({}, 'a', 'b', 'c', 'd', 1, 2, 3))"), "0");
    EXPECT_EQ(value("select('#', ThrowSomething())"), "0");
    EXPECT_EQ(value("select('#', DontUpdateProjectilePosition({}))"), "0");
    EXPECT_TRUE(system->positionLocked().empty());
    EXPECT_TRUE(system->timedObjects().empty());
}

TEST_F(ProjectilesTest, ThrowSomethingThrowsATimedObjectFromTheCallersNode)
{
    OnRObjectInstance* thrower = target({{"hand", "0.5\x1Fx", 0, {0, 0, 4}, 0.1f}}, "thrower");
    factory->make = [this](const std::string&) {
        OnRAiParam param{nullptr, runtime.get()};
        return new OnRObjectInstance(scene.get(), makeType({{"body", "0.5\x1Fx", 1, {0, 0, 0}, 0.1f}}), {system.get()},
                                     "", "", &param);
    };
    EXPECT_EQ(lua("ThrowSomething(" + thrower->ai->name + ", 'rock/red', 'rock_ai', 'hand', 'body', 3, 2, 1.5)"), "");
    ASSERT_EQ(system->timedObjects().size(), 1u);
    EXPECT_EQ(factory->asked.back(), "rock|1|/red|rock_ai");
    PhysicalObjInstance* rock = system->timedObjects().front().first;
    EXPECT_FLOAT_EQ(system->timedObjects().front().second, 1.5f);
    EXPECT_NEAR(rock->getTransform()(2, 3), 4, 1e-4);
    // Impulse along the node's second column times the arc (mass 1), spin about its first.
    const btRigidBody* body = rock->bodies[0]->body;
    EXPECT_NEAR(body->getLinearVelocity().y(), 3, 1e-3);
    EXPECT_GT(std::fabs(body->getAngularVelocity().x()), 0.0f);
}

}  // namespace
