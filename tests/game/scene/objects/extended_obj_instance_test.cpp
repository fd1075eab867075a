#include "game/scene/objects/extended_obj_instance.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <memory>

#include "engine/core/loop/module.h"
#include "engine/core/scripting/state_store.h"
#include "engine/sound/sound_cache.h"
#include "platform/os/os.h"
#include "tests/game/scene/objects/extended_obj_fixtures.h"
#include "tests/support/recording_audio.h"
#include "tools/writers/object_side_files_writer.h"
#include "tools/writers/sound_writer.h"

using Ozra::float3x4;
using extended_obj_test::FakeFlare;
using extended_obj_test::Scene;
using ozra_writers::sideFileBytes;

namespace {

float3x4 at(float x, float y, float z)
{
    float3x4 m = float3x4::identity();
    m.m[3] = x;
    m.m[7] = y;
    m.m[11] = z;
    return m;
}

// Stands for a loaded sample: the scene only records it.
Ozra::SoundSample* fakeSample(int n) { return reinterpret_cast<Ozra::SoundSample*>(uintptr_t(0x1000 + 16 * n)); }

AnimationEvent event(int32_t kind, uint32_t timeMs, const std::string& name)
{
    AnimationEvent e;
    e.kind = kind;
    e.time = timeMs;
    e.name = name;
    return e;
}

AnimationEvent soundEvent(uint32_t timeMs, const std::string& name, std::vector<int> samples)
{
    AnimationEvent e = event(AnimationEvent::kSound, timeMs, name);
    for (int s : samples) e.sounds.push_back({name, fakeSample(s)});
    e.volumeMin = e.volumeMax = 1.0f;
    return e;
}

// The side-file model (layers wall_lod1, wall_lod2, door; light nodes body, "bulb FLARE(glow,1)",
// knob on them) at the given rate, with the sample level-of-detail file: logical layers wall
// (model layers 0 and 1) and door.
struct Fixture : testing::Test {
    explicit Fixture(float fps = 25.0f)
    {
        ozra_test::MemoryFile model(ozra_writers::sideFileModel(100.0f, fps));
        type.ObjectLoader::load(&model, false);
        ozra_test::MemoryFile lod(sideFileBytes(ozra_writers::sampleLodLines()));
        type.readLodFile(&lod);
        Ozra::setLastStepForTests(true);
    }
    ~Fixture() override
    {
        Ozra::setLastStepForTests(false);
        for (ExtendedObjAnimation& a : type.animations)
            for (AnimationEvent& e : a.events) e.sounds.clear();
    }
    ExtendedObjAnimation& animation(float start, float end, std::vector<AnimationEvent> events, bool isStatic = false)
    {
        ExtendedObjAnimation a;
        a.owner = &type;
        a.start = start;
        a.end = end;
        a.isStatic = isStatic;
        a.events = std::move(events);
        type.animations.push_back(std::move(a));
        return type.animations.back();
    }
    ExtendedObjInstance* place(const float3x4& transform = float3x4::identity())
    {
        instances.push_back(std::make_unique<ExtendedObjInstance>(&scene, &type, transform,
                                                                  std::vector<ExternalCleaner*>{}, ""));
        return instances.back().get();
    }
    // The samples played since the last call.
    std::vector<Ozra::SoundSample*> played()
    {
        std::vector<Ozra::SoundSample*> out;
        out.swap(scene.played);
        return out;
    }

    Scene scene;
    DummyResourceManager textures;
    ExtendedObj type{&textures, nullptr};
    std::vector<std::unique_ptr<ExtendedObjInstance>> instances;
};

using ExtendedObjInstancePlayback = Fixture;

TEST_F(ExtendedObjInstancePlayback, UpdatesFireTheEventsOfHalfOpenIntervalsAndTheLastOneClosed)
{
    // At 25 frames per second: 0, 25, 50 and 55 frames; the last reaches the end exactly.
    animation(10, 70, {soundEvent(0, "a", {1}), soundEvent(1000, "b", {2}), soundEvent(2000, "c", {3}),
                       soundEvent(2200, "d", {4})});
    animation(0, 50, {soundEvent(2000, "end", {5})});
    ExtendedObjInstance* o = place();
    using V = std::vector<Ozra::SoundSample*>;
    EXPECT_FALSE(o->updateAnimation(25));
    EXPECT_EQ(played(), V{fakeSample(1)});
    EXPECT_FALSE(o->updateAnimation(25));
    EXPECT_EQ(played(), V{fakeSample(2)});
    EXPECT_TRUE(o->updateAnimation(25));
    EXPECT_EQ(played(), (V{fakeSample(3), fakeSample(4)}));
    EXPECT_EQ(o->getPlayTime(), 60.0f);
    EXPECT_EQ(o->getAnimationTime(), 70.0f);  // the frame shown on the last step
    EXPECT_TRUE(o->updateAnimation(25));
    EXPECT_TRUE(played().empty());

    // An event at the animation's end fires on the update that reaches it.
    o->setAnimation(1);
    EXPECT_TRUE(o->updateAnimation(60));
    EXPECT_EQ(played(), V{fakeSample(5)});

    // Start events: fired once by fireStartEvents, not again by the first update from 0.
    o->setAnimation(0);
    o->fireStartEvents();
    EXPECT_EQ(played(), V{fakeSample(1)});
    o->updateAnimation(5);
    EXPECT_TRUE(played().empty());
    o->setAnimation(0);
    o->updateAnimation(5);
    EXPECT_EQ(played(), V{fakeSample(1)});
    // A negative step does nothing.
    EXPECT_FALSE(o->updateAnimation(-1));
    EXPECT_EQ(o->getPlayTime(), 5.0f);
}

TEST_F(ExtendedObjInstancePlayback, SeekingWrapsIntoTheAnimationAndShowsItsFrame)
{
    struct Case {
        float start, end;
        bool isStatic;
        float seek;
        float playTime, shown;
    };
    const Case cases[] = {
        {10, 70, false, 130, 10, 20},
        {10, 70, false, 120, 60, 70},  // a whole multiple of the length gives the length
        {10, 70, false, 30, 30, 40},
        {10, 70, false, 3e9f, 60, 70},  // large values end (the repeated subtraction never did)
        {10, 70, false, INFINITY, 0, 10},
        {10, 70, false, NAN, 0, 10},
        {10, 70, true, 30, 30, 10},
        {70, 10, false, 5, 5, 5},
        {70, 10, true, 5, 5, 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.start << " to " << c.end << (c.isStatic ? " static" : "") << " at "
                                        << c.seek);
        type.animations.clear();
        animation(c.start, c.end, {}, c.isStatic);
        ExtendedObjInstance* o = place();
        o->setAnimationTime(c.seek);
        EXPECT_EQ(o->getPlayTime(), c.playTime);
        EXPECT_EQ(o->getAnimationTime(), c.shown);
        instances.clear();
    }
}

TEST_F(ExtendedObjInstancePlayback, SpeedEventsSetTheSpeedAndIntegrateTheDistance)
{
    // 500 ms is frame 12.5 at 25 per second.
    AnimationEvent fast = event(AnimationEvent::kSpeed, 500, "fast");
    fast.speed = 3;
    animation(0, 60, {fast});
    ExtendedObjInstance* o = place();
    o->updateAnimation(10);
    EXPECT_EQ(o->distance.x, 0.0f);
    o->updateAnimation(5);  // 10 to 15: 3 x 2.5 frames after the event
    EXPECT_FLOAT_EQ(o->speed.x, 3.0f);
    EXPECT_FLOAT_EQ(o->distance.x, 3 * 2.5f / 25);
    o->updateAnimation(5);  // the speed in force
    EXPECT_FLOAT_EQ(o->distance.x, 3 * 7.5f / 25);

    // Seeking sets the speed in force from the events up to that time (read in hundredths).
    o->setAnimationTime(10);  // 40 hundredths: before the event
    EXPECT_EQ(o->speed.x, 0.0f);
    o->setAnimationTime(20);  // 80 hundredths: not yet 500
    EXPECT_EQ(o->speed.x, 0.0f);
    o->setAnimationTime(50);  // 200 hundredths
    EXPECT_EQ(o->speed.x, 0.0f);
    type.animations[0].events[0].time = 100;
    o->setAnimationTime(50);
    EXPECT_EQ(o->speed.x, 3.0f);
}

TEST_F(ExtendedObjInstancePlayback, ParticleEventsSpawnDrivenEmittersUnlessTheJumpOutlastsTheirEmission)
{
    AnimationEvent puff = event(AnimationEvent::kParticle, 100, "puff");
    puff.particleName = "sparks";
    puff.duration = 200;
    AnimationEvent missingNode = puff;
    missingNode.node = 99;
    AnimationEvent hidden = puff;
    hidden.node = type.getNodeId("knob");  // on "door"
    animation(0, 100, {puff, missingNode, hidden});
    ExtendedObjInstance* o = place(at(1, 2, 3));
    o->setLayerVisibleByName("door", false);

    // 9 frames at 25 per second is 360 ms: longer than the emission.
    o->updateAnimation(9);
    EXPECT_TRUE(o->emitters.empty());
    o->setAnimation(0);
    o->updateAnimation(5);  // 200 ms: not longer
    ASSERT_EQ(o->emitters.size(), 1u);
    ExObjEmitter* e = o->emitters[0];
    EXPECT_TRUE(e->drivenByOwner);
    EXPECT_EQ(e->owner, o);
    EXPECT_FLOAT_EQ(e->transform.m[7], 2.0f);
    ASSERT_EQ(scene.emitters.size(), 1u);

    // The instance updates its emitter (by the game step); the scene's walk leaves it alone.
    o->updateAnimation(1);
    EXPECT_EQ(e->limitClock, 33);
    scene.walk();
    EXPECT_EQ(e->limitClock, 33);
    // Once it has emitted for its duration the scene deletes it and the instance drops it.
    for (int i = 0; i < 6; ++i) o->updateAnimation(1);
    EXPECT_FALSE(e->isAlive());
    scene.walk();
    EXPECT_TRUE(scene.emitters.empty());
    o->updateAnimation(1);
    EXPECT_TRUE(o->emitters.empty());

    // Seeking deletes the instance's emitters at once.
    o->setAnimation(0);
    o->updateAnimation(5);
    ASSERT_EQ(scene.emitters.size(), 1u);
    o->setAnimationTime(0);
    EXPECT_TRUE(scene.emitters.empty());
    EXPECT_TRUE(o->emitters.empty());
}

TEST_F(ExtendedObjInstancePlayback, LayerEventsAndTheOwnersMaskShowModelLayersAndFlares)
{
    // Logical layers: wall (model layers 0 and 1), door (2).
    AnimationEvent doorOnly = event(AnimationEvent::kLayer, 0, "door only");
    doorOnly.layers = {1};
    animation(0, 100, {doorOnly});
    type.flares[type.nodes[1]] = reinterpret_cast<FlareSystem*>(&type);  // "bulb FLARE(glow,1)" on wall_lod2
    ExtendedObjInstance* o = place(at(5, 0, 0));
    ASSERT_EQ(o->flares.size(), 1u);
    auto* flare = static_cast<FakeFlare*>(o->flares[0].flare);
    EXPECT_FLOAT_EQ(flare->matrix.m[3], 5.0f);
    EXPECT_FLOAT_EQ(flare->colour.w, 1.0f);
    EXPECT_EQ(o->PhysicalObjInstance::getLayerMask(), "111");

    o->updateAnimation(1);
    EXPECT_EQ(o->eventLayerMask, "01");
    EXPECT_EQ(o->PhysicalObjInstance::getLayerMask(), "001");
    EXPECT_FALSE(flare->visible);
    EXPECT_FALSE(o->isModelLayerVisible(0));
    EXPECT_TRUE(o->isModelLayerVisible(2));
    EXPECT_FALSE(o->isModelLayerVisible(7));

    o->resetLayerMask();
    EXPECT_TRUE(flare->visible);
    o->setLayerVisibleByName("wall", false);
    EXPECT_EQ(o->getLayerMask(), "01");
    EXPECT_EQ(o->PhysicalObjInstance::getLayerMask(), "001");
    EXPECT_EQ(o->render->instances[0]->visible, 0);
    EXPECT_EQ(o->render->instances[1]->visible, 0);
    EXPECT_EQ(o->render->instances[2]->visible, 1);
    o->setLayerVisible(-1, true);
    o->setLayerVisible(5, true);
    o->setLayerMask("1");  // a short mask: the missing layers are hidden
    EXPECT_EQ(o->getLayerMask(), "10");
    EXPECT_EQ(o->PhysicalObjInstance::getLayerMask(), "110");

    // The flare follows the object.
    o->setTransform(at(7, 0, 0), 1);
    EXPECT_FLOAT_EQ(flare->matrix.m[3], 7.0f);
    instances.clear();
    EXPECT_EQ(scene.flaresAlive, 0);
}

TEST_F(ExtendedObjInstancePlayback, SaveAndRestorePutThePlaybackBackAndClampTheAnimation)
{
    AnimationEvent fast = event(AnimationEvent::kSpeed, 0, "fast");
    fast.speed = 2;
    animation(0, 60, {fast});
    animation(0, 30, {fast});
    ExtendedObjInstance* o = place();
    o->setAnimation(1);
    o->updateAnimation(12);
    o->setLayerVisibleByName("door", false);
    o->setTransform(at(1, 2, 3), 2);
    StateStore store;
    o->save(store);
    ExtendedObjNode handle = o->findNode("knob");
    handle.save(store);

    // Restored on an instance made anew, whose type now has one animation fewer.
    type.animations.pop_back();
    instances.clear();
    ExtendedObjInstance* again = place();
    store.rewind();
    again->restore(store, 0);
    EXPECT_EQ(again->getAnimation(), 0);  // the last one
    EXPECT_EQ(again->getPlayTime(), 12.0f);
    EXPECT_EQ(again->getLayerMask(), "10");
    EXPECT_EQ(again->PhysicalObjInstance::getLayerMask(), "110");
    EXPECT_FLOAT_EQ(again->getTransform().m[7], 2.0f);
    EXPECT_FLOAT_EQ(again->distance.x, 2 * 12.0f / 25);
    EXPECT_FLOAT_EQ(again->speed.x, 2.0f);

    // The node handle finds the new instance by its saved key and the node by its index.
    ExtendedObjNode restored;
    restored.restore(store);
    EXPECT_EQ(restored.instance, again);
    EXPECT_EQ(restored.node, again->findNode("knob").node);
}

TEST_F(ExtendedObjInstancePlayback, NodesAreFoundByNameIdAndIndex)
{
    animation(0, 10, {});
    ExtendedObjInstance* o = place(at(0, 0, 4));
    EXPECT_EQ(o->getNodeCount(), 3);
    EXPECT_EQ(o->findNodeIndex("knob"), 2);
    EXPECT_EQ(o->findNodeIndex("none"), -1);
    EXPECT_EQ(o->findNode("none").node, nullptr);
    EXPECT_EQ(o->getNode(9).node, nullptr);
    const int id = o->getNodeId("knob");
    EXPECT_EQ(o->getNodeById(id).node, o->findNode("knob").node);
    EXPECT_EQ(o->getNodeById(12345).node, nullptr);
    ExtendedObjNode knob = o->findNode("knob");
    EXPECT_EQ(knob.getName(), "knob");
    EXPECT_EQ(o->getNode(9).getName(), "");
    EXPECT_EQ(knob.getLayerIndex(), 2);
    EXPECT_FLOAT_EQ(knob.getMatrix().m[11], 4.0f);
    EXPECT_FLOAT_EQ(knob.getLocalMatrix().m[11], 0.0f);
    EXPECT_EQ(knob.sampleFloatTrack(), 0.0f);  // not a camera: no values
    EXPECT_EQ(knob.getCamera(), nullptr);
}

// Sounds through a sound manager over the recording audio engine.
struct ExtendedObjInstanceSounds : Fixture {
    ExtendedObjInstanceSounds() : Fixture(30.0f)
    {
        ozra_test::writeBytes(folder.file("tick"), Ozra::wavPcm16(1, 8000, std::vector<int16_t>(8000, 500)));
        for (int i = 0; i < 2; ++i) samples.push_back(cache.acquire("tick", false));
        scene.manager = &manager;
    }
    ~ExtendedObjInstanceSounds() override
    {
        instances.clear();
        for (Ozra::SoundSample* s : samples) cache.release(s);
    }
    AnimationEvent sound(uint32_t timeMs, const std::string& name)
    {
        AnimationEvent e = event(AnimationEvent::kSound, timeMs, name);
        e.sounds.push_back({"tick", samples[0]});
        e.volumeMin = e.volumeMax = 1.0f;
        return e;
    }

    ozra_test::ScopedRecordingAudio audio;
    Ozra::SoundManager manager{0, 0};
    ozra_test::TempFolder folder;
    Ozra::SoundCache cache{&manager, folder.file("")};
    std::vector<Ozra::SoundSample*> samples;
};

TEST_F(ExtendedObjInstanceSounds, TwoSoundsNeverRepeatAndTheChoiceIsTheTypes)
{
    AnimationEvent pair = soundEvent(0, "pair", {1, 2});
    animation(0, 10, {pair});
    ExtendedObjInstance* first = place();
    ExtendedObjInstance* second = place();
    scene.manager = nullptr;
    plat::os::crtSrand(7);
    Ozra::SoundSample* last = nullptr;
    for (int i = 0; i < 40; ++i) {
        ExtendedObjInstance* o = i % 2 ? first : second;
        o->setAnimation(0);
        o->updateAnimation(1);
        const std::vector<Ozra::SoundSample*> now = played();
        ASSERT_EQ(now.size(), 1u);
        EXPECT_NE(now[0], last) << i;
        last = now[0];
    }
}

TEST_F(ExtendedObjInstanceSounds, VolumeSwingsWithThePeriod)
{
    AnimationEvent hum = sound(0, "hum");
    hum.period = 2.0f;
    hum.volumeMin = 0.2f;
    hum.volumeMax = 0.6f;
    animation(0, 300, {hum});
    ExtendedObjInstance* o = place();
    o->updateAnimation(1);
    ASSERT_EQ(o->nodeSounds.size(), 1u);
    Ozra::SoundVoice* v = manager.voice(o->nodeSounds[0].handle);
    ASSERT_NE(v, nullptr);
    EXPECT_GE(v->volume, 0.2f);
    EXPECT_LE(v->volume, 0.6f);
    // The phase is (step + play time) / 30 / 2: 60 frames (0), 75 (a quarter), 105 (three quarters).
    const float steps[][2] = {{59, 0.4f}, {15, 0.6f}, {30, 0.2f}};
    for (const auto& s : steps) {
        o->updateAnimation(s[0]);
        EXPECT_NEAR(v->volume, s[1], 1e-5f) << o->getPlayTime();
    }
}

TEST_F(ExtendedObjInstanceSounds, SoundChangesSetAtOnceWithoutStoppingOrFadeAndStop)
{
    AnimationEvent hum = sound(0, "hum");
    hum.is2D = false;
    hum.node = type.getNodeId("knob");
    hum.localTransform = at(0, 1, 0);
    hum.loopTime = 1.5f;
    AnimationEvent quiet = event(AnimationEvent::kSoundChange, 1000, "quiet");  // frame 30
    quiet.targetName = "hum";
    quiet.targetVolume = 0.1f;
    quiet.stopAfterFade = true;
    AnimationEvent fade = event(AnimationEvent::kSoundChange, 2000, "fade");  // frame 60
    fade.targetName = "hum";
    fade.targetVolume = 0.0f;
    fade.fadeTime = 1.0f;
    fade.stopAfterFade = true;
    animation(0, 300, {hum, quiet, fade});
    ExtendedObjInstance* o = place(at(5, 0, 0));
    o->updateAnimation(1);
    ASSERT_EQ(o->nodeSounds.size(), 1u);
    const Ozra::SoundHandle h = o->nodeSounds[0].handle;
    Ozra::SoundVoice* v = manager.voice(h);
    ASSERT_NE(v, nullptr);
    EXPECT_TRUE(v->flags & Ozra::kVoiceLoop);
    EXPECT_TRUE(v->flags & Ozra::kVoice3D);
    EXPECT_EQ(scene.timed, (std::vector<std::pair<Ozra::SoundHandle, float>>{{h, 1.5f}}));
    EXPECT_FLOAT_EQ(v->position.x, 5.0f);
    EXPECT_FLOAT_EQ(v->position.y, 1.0f);
    // The sound follows its node.
    o->setTransform(at(8, 0, 0), 1);
    o->updateAnimation(1);
    EXPECT_FLOAT_EQ(v->position.x, 8.0f);

    o->updateAnimation(29);  // to 31: the change without fade
    EXPECT_EQ(manager.voice(h), v);
    EXPECT_FLOAT_EQ(v->volume, 0.1f);
    EXPECT_FLOAT_EQ(o->getSoundVolume(&type.animations[0].events[0]), 0.1f);

    o->updateAnimation(30);  // to 61: the fade starts from 0.1
    ASSERT_EQ(o->fades.size(), 1u);
    o->updateAnimation(15);
    EXPECT_NEAR(v->volume, 0.05f, 1e-6f);
    o->updateAnimation(15);
    EXPECT_NEAR(v->volume, 0.0f, 1e-6f);
    EXPECT_EQ(manager.voice(h), v);
    o->updateAnimation(1);  // the fade has ended: the sound stops
    EXPECT_EQ(manager.voice(h), nullptr);
    EXPECT_TRUE(o->fades.empty());
    o->updateAnimation(1);  // a sound without its voice leaves the list
    EXPECT_TRUE(o->nodeSounds.empty());
}

TEST_F(ExtendedObjInstanceSounds, SceneNodeSoundsFollowTheirNodeAndGoWithTheirObject)
{
    animation(0, 10, {});
    ExtendedObjInstance* kept = place(at(1, 0, 0));
    ExtendedObjInstance* removed = place(at(2, 0, 0));
    SceneNodeSounds sounds;
    const Ozra::SoundHandle a = manager.play(samples[0], 0, 0, 1.0f);
    const Ozra::SoundHandle b = manager.play(samples[1], 0, 0, 1.0f);
    sounds.add(a, removed, "knob");
    sounds.add(b, removed, "body");
    sounds.add(a, kept, "knob");
    sounds.add(a, nullptr, "knob");
    sounds.add(a, kept, "nothing");
    ASSERT_EQ(sounds.entries.size(), 3u);
    removed->setTransform(at(4, 0, 0), 1);
    sounds.update(manager);
    EXPECT_FLOAT_EQ(manager.voice(b)->position.x, 4.0f);
    // Two adjacent records of the removed object both go.
    sounds.objectRemoved(removed);
    ASSERT_EQ(sounds.entries.size(), 1u);
    EXPECT_EQ(sounds.entries[0].node.instance, kept);
}

}  // namespace
