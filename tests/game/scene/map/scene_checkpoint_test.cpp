#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <span>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/loop/module.h"
#include "engine/core/scripting/state_store.h"
#include "engine/render/pipeline/flare_system.h"
#include "game/scene/map/map_file.h"
#include "game/scene/my_gameplay_scene.h"
#include "tests/engine/particles/particle_fixtures.h"
#include "tests/game/scene/physics/physics_fixtures.h"
#include "tests/game/scene/properties/scene_props_fixtures.h"
#include "tools/writers/hf3map_writer.h"
#include "tools/writers/scnprop_writer.h"

using ozra_writers::Hf3mapWriter;
using ozra_writers::mapPlace;

namespace {

// Returns false without calling the function it is given.
bool noPosting(void (*)(void*), void*, const char*) { return false; }

// An instance whose AI script is named script; its script's state is one number, saved in front
// of the instance's own values.
class ScriptProbe : public PhysicalObjInstance {
public:
    ScriptProbe(PhysicalObjLoader* type, PhysicsScene* scene, std::string scriptName)
        : PhysicalObjInstance(type, scene, Ozra::float3x4::identity(), {}, ""), script(std::move(scriptName))
    {
    }
    // The number goes in under this instance's address before the base class adds its values;
    // restore() has to read in the same order.
    void save(StateStore& store) override
    {
        store.putInt(uintptr_t(this), state);
        PhysicalObjInstance::save(store);
    }
    // The key is the address the saved instance had, which differs from this one when the instance
    // was made anew. The same key therefore goes on to the base class.
    void restore(StateStore& store, uintptr_t key) override
    {
        const int c = store.getCursor(key);
        state = store.readInt(key, c);
        restoredFrom = key;
        // Steps past the script's one number, so that the base class starts at its own first
        // value. With c = 0 the base continues at 1.
        store.setCursor(key, c + 1);
        PhysicalObjInstance::restore(store, key);
    }

    std::string script;
    // Tests set this before and after a save to see which value comes back.
    int32_t state = 0;
    uintptr_t restoredFrom = 0;
};

// Instances of one four-layer type; an AI script gives a ScriptProbe. Counts what it makes.
class ProbeFactory : public ObjectFactory {
public:
    ProbeFactory()
    {
        // The one type serves whatever type name the map asks for. Its four layers are why the
        // tests' masks have four characters.
        type = world.type({{"a", {0, 0, 0}, 0}, {"b", {0, 0, 0}, 1}, {"c", {0, 0, 0}, 2}, {"d", {0, 0, 0}, 3}},
                          [](ozra_writers::PhysicsFileWriter&) {});
    }
    // Counts under the requested type name before choosing the class, so scripted and plain
    // instances are both counted. The instances refer to the factory's own world, so the factory
    // has to outlive them.
    PhysicalObjInstance* createInstance(const std::string& typeName, int32_t, const std::string&,
                                        const std::string& aiScript, bool, int32_t) override
    {
        ++made[typeName];
        if (!aiScript.empty()) return new ScriptProbe(type, &world.scene, aiScript);
        return new PhysicalObjInstance(type, &world.scene, Ozra::float3x4::identity(), {}, "");
    }
    // Nothing to load: the constructor has already built the type.
    void loadType(const std::string&, const std::string&, bool) override {}

    physics_test::World world;
    PhysicalObjLoader* type = nullptr;
    std::map<std::string, int> made;
};

// An emitter whose death the test decides through alive, and whose deletion leaves a line in the
// log. The log must outlive it, because the destructor writes there.
class Probe : public YourParticleEmitter {
public:
    Probe(EmitterScene* scene, std::vector<std::string>* log, std::string name)
        : YourParticleEmitter(scene), log(log), name(std::move(name))
    {
    }
    ~Probe() override { log->push_back("delete " + name); }
    bool isAlive() const override { return alive; }

    std::vector<std::string>* log;
    std::string name;
    bool alive = true;
};

// Each saved object in save order with its entry's values; values that are addresses of saved
// objects read as their place in that order, so re-made objects compare equal.
std::vector<std::string> describe(StateStore& store)
{
    // Reading starts from the beginning, so a store can be described after it was saved to or
    // restored from.
    store.rewind();
    std::vector<uintptr_t> keys;
    // Collects the keys before any value is read, because a value may refer to an object that
    // comes later in the order. A key of 0 ends the walk.
    for (uintptr_t k; (k = store.nextObject()) != 0;) keys.push_back(k);
    std::vector<std::string> out;
    for (size_t i = 0; i < keys.size(); ++i) {
        std::string line = "#" + std::to_string(i) + ":";
        // Empty texts read like values never written: every entry is read to the same length.
        for (int b = 0; b < 40; ++b) {
            const std::span<const uint8_t> blob = store.readBlob(keys[i], b);
            // An address takes 8 bytes, so shorter values cannot be links. With keys A, B, C, a
            // value equal to B is written as " @1"; an 8-byte value matching no key falls through
            // to the hex form.
            if (blob.size() == 8) {
                int64_t v = 0;
                std::memcpy(&v, blob.data(), 8);
                const auto at = std::find(keys.begin(), keys.end(), uintptr_t(v));
                if (at != keys.end()) {
                    line += " @" + std::to_string(at - keys.begin());
                    continue;
                }
            }
            // An empty value gives " -", and the bytes 0a ff give " 0aff".
            line += blob.empty() ? " -" : " ";
            for (uint8_t c : blob) {
                // Two digits and the terminating zero.
                char hex[3];
                std::snprintf(hex, sizeof hex, "%02x", c);
                line += hex;
            }
        }
        while (line.size() >= 2 && line.compare(line.size() - 2, 2, " -") == 0) line.resize(line.size() - 2);
        // The trailing " -" marks are gone by now: "#0: 07 - -" has become "#0: 07". A gap in
        // front of a later value stays, so positions still count in the comparison.
        out.push_back(line);
    }
    return out;
}

class SceneCheckpointTest : public scene_props_test::ScenePropsTest {
protected:
    void SetUp() override
    {
        ScenePropsTest::SetUp();
        // The frame time is global, so it is kept here and put back in TearDown for other tests.
        savedFrameTime_ = gameFrameTime;
        gameFrameTime = Ozra::kStepLength;
        // Stored under the path for level "lvl" and effect "fx", the names the scene's resources
        // and the emitter test use.
        configs.files[particleEffectPath("lvl", "fx")] = ozra_writers::writePar(particle_test::simpleEffect());
        write("lvl/day.scnprop", ozra_writers::scnpropDay());
        write("lvl/dusk.scnprop", ozra_writers::scnpropDusk());
        // The construct file that the map's "stack" entry refers to.
        write("data/assets/stack.cnst", ozra_writers::stackConstruct());
    }
    void TearDown() override
    {
        // The scene goes first, while the log, the textures and the base fixture's set-up are
        // still there for its destructors.
        scene.reset();
        Ozra::Particles::setParticleTextureSource(nullptr);
        setFlareTextureSource(nullptr);
        gameFrameTime = savedFrameTime_;
        ScenePropsTest::TearDown();
    }
    // The scene on "day", with a map of a plain object on layer 1, door_static, guard, an object
    // whose type the factory makes without script, a construct of three and two lights.
    MyGameplayScene& make(std::string mapText = "")
    {
        LevelResources resources;
        resources.textures = &textures;
        resources.levelDirectory = "lvl";
        resources.particleConfigs = &configs;
        scene = std::make_unique<MyGameplayScene>(&factory, new MySceneProperties, resources, nullptr, 5, 1,
                                                  &noPosting);
        // The map learns through these two hooks which instances are scripted and by what name.
        // Here that is decided by class, so instances made without a script answer no and an empty
        // name.
        scene->map().links.hasScript = [](PhysicalObjInstance* i) { return dynamic_cast<ScriptProbe*>(i) != nullptr; };
        scene->map().links.scriptTable = [](PhysicalObjInstance* i) {
            auto* probe = dynamic_cast<ScriptProbe*>(i);
            return probe ? probe->script : std::string();
        };
        // Keeps whatever loading prints out of the test output, until GetCapturedStdout() ends the
        // capture.
        testing::internal::CaptureStdout();
        // The folder's sets are loaded before one of them is chosen by its path.
        scene->loadScenePropsFolder("lvl/");
        scene->setSceneProps("lvl/day.scnprop");
        Hf3mapWriter w(true, {"Street"});
        w.object({"plain", "crate", "", "", mapPlace(1, 0, 0), "SCENE_LAYER:1", 2});
        w.object({"door", "door", "", "AI_SCRIPT:door_static", mapPlace(2, 0, 0), "", 2});
        w.object({"guard", "guard", "", "AI_SCRIPT:guard", mapPlace(3, 0, 0), "", 2});
        // One record is written twice, first as a point light and then as a spot light. Both keep
        // the SCENE_LAYER:1 option, so switching layer 1 off reaches the lights as well as the
        // plain object.
        ozra_writers::MapLightLines point;
        point.name = "p";
        point.options = {"SCENE_LAYER:1"};
        w.light(point);
        point.spot = true;
        point.range = 5;
        point.name = "s";
        w.light(point);
        w.construct("pile", "stack", "stdc", mapPlace(0, 5, 0));
        // A text passed in replaces the map built above; the hooks and the "day" set stay the
        // same.
        write("lvl/l.hf3map", mapText.empty() ? w.text() : mapText);
        // An ASSERT cannot be used in a function that returns a value. With EXPECT the capture is
        // also ended when loading fails.
        EXPECT_TRUE(scene->loadHf3Map("lvl/l.hf3map", nullptr, nullptr, nullptr, nullptr, nullptr, false, nullptr));
        testing::internal::GetCapturedStdout();
        return *scene;
    }
    // Objects are numbered in map order: in the built-in map 0 is the plain one, 1 the door and 2
    // the guard. The index is not checked.
    MapObject& object(int i) { return *scene->map().mapObjects[size_t(i)]; }
    // The loaded set of that file.
    const ScenePropsParams* set(const std::string& path) const
    {
        // The pointer still belongs to the scene's manager and is valid only as long as that set.
        // A path that was not loaded gives null.
        for (const ScenePropsManager::Set& s : scene->propsManager().sets())
            if (s.path == path) return s.params.get();
        return nullptr;
    }

    ProbeFactory factory;
    particle_test::MemoryConfigManager configs;
    DummyResourceManager textures;
    std::vector<std::string> log;  // the probe emitters', which may outlive a test's body
    // Declared after the factory, configs, textures and log, so it is destroyed before them even
    // without TearDown.
    std::unique_ptr<MyGameplayScene> scene;

private:
    float savedFrameTime_ = 0.0f;
};

}  // namespace

TEST_F(SceneCheckpointTest, SaveChangeRestoreAndSaveAgainGivesTheSameValuesInTheSameOrder)
{
    MyGameplayScene& s = make();
    ASSERT_EQ(s.map().mapObjects.size(), 3u);
    ASSERT_EQ(s.map().constructs.size(), 1u);
    ASSERT_EQ(s.map().constructs[0]->instances.size(), 3u);
    ASSERT_EQ(s.lights().pointLights.size(), 1u);
    ASSERT_EQ(s.lights().spotLights.size(), 1u);
    dynamic_cast<ScriptProbe*>(object(2).instance)->state = 7;
    s.preDraw();  // "day" in slot 0
    StateStore first;
    s.saveCheckpoint(first);

    // The scene as the checkpoint left it, then changed in every part it saves.
    s.setSceneLayerEnabled(1, false);
    s.blendToSceneProps("lvl/dusk", 1.0f);
    for (int i = 0; i < 10; ++i) s.update({0, 0, 0});
    s.preDraw();
    s.map().constructs[0]->instances[1]->setLayerMask("0011");
    auto* guard = dynamic_cast<ScriptProbe*>(object(2).instance);
    guard->state = 99;
    // Made after the save, so the store does not know it and restoring has to delete it.
    new Probe(&s, &log, "late");

    PhysicalObjInstance* door = object(1).instance;
    first.rewind();
    s.restoreCheckpoint("lvl/day.scnprop", &first);
    EXPECT_EQ(log, (std::vector<std::string>{"delete late"}));
    EXPECT_EQ(object(1).instance, door);  // a static script keeps its instance
    auto* remade = dynamic_cast<ScriptProbe*>(object(2).instance);
    ASSERT_NE(remade, nullptr);
    EXPECT_NE(remade, guard);
    EXPECT_EQ(remade->state, 7);
    // The new guard must read the entry saved under the old one's address. The old pointer serves
    // as a number here and is not dereferenced.
    EXPECT_EQ(remade->restoredFrom, uintptr_t(guard));
    // One made at loading and one at restoring; the door stays at its single one.
    EXPECT_EQ(factory.made["guard"], 2);
    EXPECT_EQ(factory.made["door"], 1);
    EXPECT_EQ(s.map().constructs[0]->instances[1]->getLayerMask(), "1111");
    // Never disabled before the save, switched off by its layer after it: shown again whole.
    EXPECT_TRUE(object(0).enabled);
    EXPECT_EQ(object(0).instance->getLayerMask(), "1111");
    EXPECT_TRUE(s.lights().pointLights[0]->enabled);
    EXPECT_EQ(s.fade().targetSet, -1);
    EXPECT_EQ(s.propsManager().slot(0).params, set("lvl/day.scnprop"));
    EXPECT_EQ(s.propsManager().slot(0).weight, 1.0f);
    EXPECT_EQ(s.propsManager().slot(1).params, nullptr);

    StateStore second;
    s.saveCheckpoint(second);
    // The guard's address differs between the two stores, so raw keys could not match; describe()
    // compares positions instead.
    EXPECT_EQ(describe(first), describe(second));
}

TEST_F(SceneCheckpointTest, DemoLevelComesBackFromItsCheckpointWithTheSameValues)
{
    MyGameplayScene& s = make(ozra_writers::demoLevelMap());
    ASSERT_EQ(s.map().mapObjects.size(), 8u);
    ASSERT_EQ(s.map().constructs.size(), 1u);
    s.preDraw();
    // Alive at the save, so it must survive the restore: the log later names "after" alone.
    new Probe(&s, &log, "before");
    StateStore first;
    s.saveCheckpoint(first);

    // Crates moved, the street switched off, a fade half done, emitters spawned, the scripted
    // crate made anew.
    Ozra::float3x4 away = Ozra::float3x4::identity();
    away.m[3] = 9.0f;
    for (const auto& o : s.map().mapObjects)
        if (o->instance) o->instance->setTransform(away, 2);
    s.map().constructs[0]->setTransform(away);
    s.setSceneLayerEnabled(s.findSceneLayer("Street"), false);
    s.blendToSceneProps("lvl/dusk", 1.0f);
    for (int i = 0; i < 15; ++i) s.update({0, 0, 0});
    s.preDraw();
    new Probe(&s, &log, "after");
    // The address in the store need not be that of the current instance any more, so the restore
    // has to cope with an entry whose key is out of date.
    s.map().remakeInstance(*s.map().mapObjects[4]);

    first.rewind();
    s.restoreCheckpoint("lvl/day.scnprop", &first);
    EXPECT_EQ(log, (std::vector<std::string>{"delete after"}));
    StateStore second;
    s.saveCheckpoint(second);
    EXPECT_EQ(describe(first), describe(second));
    EXPECT_EQ(s.propsManager().slot(1).params, nullptr);
    for (const auto& o : s.map().mapObjects) EXPECT_TRUE(o->enabled) << o->name;
}

TEST_F(SceneCheckpointTest, EmitterIdentitiesSurviveTheListsRemovals)
{
    MyGameplayScene& s = make();
    auto* dying = new Probe(&s, &log, "dying");
    auto* playing = new YourParticleEmitter(&s, "fx", Ozra::float3x4::identity(), 1, 1, 1);
    auto* stopped = new Probe(&s, &log, "stopped");
    ASSERT_TRUE(playing->emitter.isPlaying());
    ASSERT_FALSE(stopped->emitter.isPlaying());
    StateStore store;
    s.saveCheckpoint(store);

    // A new emitter, then the first one dies: the last entry moves into its place.
    auto* late = new Probe(&s, &log, "late");
    dying->alive = false;
    // The list goes from {dying, playing, stopped, late} to {late, playing, stopped}, so positions
    // no longer agree with the saved order.
    s.update({0, 0, 0});
    ASSERT_EQ(s.emitterList(), (std::vector<YourParticleEmitter*>{late, playing, stopped}));
    // Both emitters are turned to the opposite of their saved state, so each must be set back.
    playing->emitter.stopEmitting();
    stopped->emitter.startEmitting(true);

    store.rewind();
    s.restoreCheckpoint("", &store);
    // The emitter that died is not revived, although it was saved. Filling late's place with the
    // last entry would give {stopped, playing}; the survivors are expected in their saved order.
    EXPECT_EQ(s.emitterList(), (std::vector<YourParticleEmitter*>{playing, stopped}));
    EXPECT_EQ(log, (std::vector<std::string>{"delete dying", "delete late"}));
    EXPECT_TRUE(playing->emitter.emitting);
    EXPECT_TRUE(playing->emitter.clockRuns);  // started without holding its clock
    EXPECT_FALSE(stopped->emitter.emitting);
}

TEST_F(SceneCheckpointTest, ObjectDisabledAtTheSaveIsDisabledAgainKeepingItsMask)
{
    MyGameplayScene& s = make();
    MapObject& plain = object(0);
    plain.instance->setLayerMask("1101");
    plain.setEnabled(false, false);
    StateStore store;
    s.saveCheckpoint(store);
    plain.setEnabled(true, false);
    // Enabling brings the mask back, so the "0000" checked below must come from the restore and
    // not from the first disabling.
    ASSERT_EQ(plain.instance->getLayerMask(), "1101");

    PhysicalObjInstance* kept = plain.instance;
    store.rewind();
    s.restoreCheckpoint("", &store);
    EXPECT_EQ(plain.instance, kept);  // no script: the instance stays
    EXPECT_FALSE(plain.enabled);
    EXPECT_EQ(plain.instance->getLayerMask(), "0000");
    EXPECT_EQ(plain.savedLayerMask, "1101");
    EXPECT_TRUE(plain.instance->layerMaskLocked);
}

TEST_F(SceneCheckpointTest, StoreWithoutTheScenesEntryRestoresNothing)
{
    MyGameplayScene& s = make();
    new Probe(&s, &log, "e");
    object(0).setEnabled(false, false);
    StateStore store;
    store.putInt(1, 5);
    // The store has content, but none under the scene's address. The 1 is widened before the
    // shift, since shifting an int by 40 is undefined.
    store.pushObject("Other", uintptr_t(1) << 40);
    s.restoreCheckpoint("", &store);
    // An emitter missing from a usable checkpoint would be deleted and the guard remade; here
    // neither happens.
    EXPECT_EQ(s.emitterList().size(), 1u);
    EXPECT_FALSE(object(0).enabled);
    EXPECT_EQ(factory.made["guard"], 1);
    // The other object is still linked to the scene, even though nothing was restored.
    EXPECT_EQ(store.getLink(uintptr_t(1) << 40), uintptr_t(&s));
}

TEST_F(SceneCheckpointTest, LevelStartPutsTheFreshlyLoadedSceneBack)
{
    struct Case {
        bool fade;
        bool dayInSlot0BeforeTheNextFrame;
    };
    for (const Case& k : {Case{true, true}, Case{false, false}}) {
        SCOPED_TRACE(k.fade);
        // The counts belong to the fixture and would otherwise add up over the two rounds.
        factory.made.clear();
        MyGameplayScene& s = make();
        s.preDraw();
        if (k.fade) {
            // Six updates finish this short fade, which leaves "dusk" in slot 0, as the assertion
            // below requires.
            s.blendToSceneProps("lvl/dusk", 0.1f);
            for (int i = 0; i < 6; ++i) {
                s.update({0, 0, 0});
                s.preDraw();
            }
            ASSERT_EQ(s.propsManager().slot(0).params, set("lvl/dusk.scnprop"));
        }
            new Probe(&s, &log, "e");
        object(0).instance->setLayerMask("0101");
        s.setSceneLayerEnabled(1, false);
        PhysicalObjInstance* plain = object(0).instance;
        // A copy, because the construct's own list is refilled by the restore.
        const std::vector<PhysicalObjInstance*> pile = s.map().constructs[0]->instances;

        // A null store means level start: there are no saved values to read, so scripted objects
        // are made anew, the door included.
        s.restoreCheckpoint("lvl/day.scnprop", nullptr);
        const ScenePropsManager& m = s.propsManager();
        // After a fade "day" is back in slot 0 at once; without one the slot stays empty until
        // preDraw() fills it.
        EXPECT_EQ(m.slot(0).params != nullptr, k.dayInSlot0BeforeTheNextFrame);
        for (int slot = 1; slot < ScenePropsManager::kSlotCount; ++slot) EXPECT_EQ(m.slot(slot).params, nullptr);
        s.preDraw();
        EXPECT_EQ(m.slot(0).params, set("lvl/day.scnprop"));
        EXPECT_EQ(m.slot(0).weight, 1.0f);

        // The plain object keeps its instance with every layer shown; scripted ones are made
        // anew, and so is the construct's pile: the factory's counts say so (a new instance may
        // take a freed one's address, so addresses cannot).
        EXPECT_EQ(object(0).instance, plain);
        EXPECT_TRUE(object(0).enabled);
        EXPECT_EQ(plain->getLayerMask(), "1111");
        EXPECT_FALSE(plain->layerMaskLocked);
        EXPECT_NE(object(1).instance, nullptr);
        EXPECT_EQ(factory.made["door"], 2);
        EXPECT_EQ(factory.made["guard"], 2);
        // The plain crate once, plus three pile instances at loading and three more at the
        // restart: 7.
        EXPECT_EQ(factory.made["crate"], 1 + 6);
        ASSERT_EQ(s.map().constructs[0]->instances.size(), pile.size());
        EXPECT_EQ(log, (std::vector<std::string>{"delete e"}));
        log.clear();
        EXPECT_TRUE(s.emitterList().empty());
        EXPECT_TRUE(s.lights().pointLights[0]->enabled);
        EXPECT_FALSE(s.lights().pointLights[0]->enabledByLayer);
        EXPECT_TRUE(s.lights().spotLights[0]->enabled);
        // make() builds the new scene before its assignment would drop the old one, so without
        // this two scenes would exist at once.
        scene.reset();
    }
}

using MapSceneUpdateTest = SceneCheckpointTest;

TEST_F(MapSceneUpdateTest, StepUpdatesMapObjectsThenConstructInstancesEvenWhenOneEndsItself)
{
    MyGameplayScene& s = make();
    std::vector<PhysicalObjInstance*> updated;
    PhysicalObjInstance* ending = s.map().constructs[0]->instances[0];
    // Runs for unscripted instances too, which lets the test record the whole order of the step.
    s.map().links.updateScripted = [&](PhysicalObjInstance* i) {
        updated.push_back(i);
        // The first construct instance ends in its update (its death leaves the construct's list).
        if (i == ending) {
            // The scene lets go of the instance before its memory is freed, so no list keeps a
            // dead pointer.
            s.objectRemoved(i);
            delete i;
        }
    };
    // Taken before the step, because the ended instance leaves the construct's list. The pointers
    // are compared but not followed.
    const std::vector<PhysicalObjInstance*> pile = s.map().constructs[0]->instances;
    s.update({0, 0, 0});
    // Three map objects and three construct instances. A loop upset by the removal would skip the
    // pile's second instance and count 5.
    ASSERT_EQ(updated.size(), 6u);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(updated[size_t(i)], object(i).instance);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(updated[size_t(3 + i)], pile[size_t(i)]);
    EXPECT_EQ(s.map().constructs[0]->instances.size(), 2u);
}
