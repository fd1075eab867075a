/*
 * Checks how scene property files become the effects, sun and camera values of a frame. Each test
 * writes small files, loads them as sets in a ScenePropsManager, puts sets into weighted slots and
 * runs an update; the fade tests let ScenePropsFade drive the slots instead. Results are read from
 * the recording effects, which the manager keeps in one process-wide table, so separate updates
 * and even separate managers reach the same effect objects. A manager has to be built after the
 * wanted renderer is set, since building the first one fills that table.
 */
#include "game/scene/properties/scene_props_manager.h"

#include <gtest/gtest.h>

#include "engine/render/pipeline/render_effects.h"
#include "engine/render/queue/render_queue.h"
#include "engine/render/render_system.h"
#include "tests/game/scene/properties/scene_props_fixtures.h"

namespace {

using scene_props_test::RecordingEffect;
using scene_props_test::ScenePropsTest;

// The blend's outputs, as the scene's live properties hold them.
struct Blended {
    // Borrowed pointers into the shared effect table; two Blended values can therefore point at
    // the same effects, and what they read back is the latest update's.
    std::vector<Ozra_render::RenderEffect*> effects;
    SunSettings sun;
    float near = 0, far = 0, lod = 0;
    // The outputs go in by reference, so a value the blend does not touch keeps what it held
    // before the call.
    void update(ScenePropsManager& manager) { manager.update(0.0f, effects, sun, near, far, lod); }
    // The cast holds because the fixture's renderer makes only recording effects. A missing index
    // throws instead of reading past the end.
    RecordingEffect* effect(size_t i) const { return static_cast<RecordingEffect*>(effects.at(i)); }
    std::vector<std::string> names() const
    {
        std::vector<std::string> out;
        for (auto* e : effects) out.push_back(static_cast<RecordingEffect*>(e)->name);
        return out;
    }
};

TEST_F(ScenePropsTest, AFadeRunsOverItsDurationThenTheTargetStandsAlone)
{
    write("lv/day.scnprop", "FX Glow intensity 1 1 1 1\n");
    write("lv/night.scnprop", "FX Glow intensity 3 3 3 3\n");
    ScenePropsManager manager;
    MySceneProperties props;
    ScenePropsFade fade;
    ASSERT_TRUE(fade.setSceneProps(manager, "lv/day.scnprop"));
    EXPECT_FALSE(fade.blending);
    // The name is given without its extension here, while the set's stored path has it.
    fade.blendToSceneProps(manager, "lv/night", 2.0f);
    EXPECT_EQ(manager.sets()[size_t(fade.targetSet)].path, "lv/night.scnprop");

    // Each step adds 0.5 of the 2 seconds, so progress rises by 0.25. The fifth step brings the
    // elapsed time to 2.5, yet progress stays capped at 1.
    const float progress[] = {0.25f, 0.5f, 0.75f, 1.0f, 1.0f};
    for (int step = 0; step < 5; ++step) {
        SCOPED_TRACE(step);
        fade.updateSceneProps(manager, props, 0.5f);
        EXPECT_TRUE(fade.blending);
        EXPECT_FLOAT_EQ(fade.blendProgress, progress[step]);
        EXPECT_FLOAT_EQ(fade.blendElapsed, 0.5f * float(step + 1));
        EXPECT_FLOAT_EQ(manager.slot(0).weight, 1.0f - progress[step]);
        EXPECT_FLOAT_EQ(manager.slot(1).weight, progress[step]);
        ASSERT_EQ(props.effects.size(), 1u);
        // Day's 1 and night's 3 mix to 1.5, 2, 2.5, 3 and 3 over the five steps.
        const float expected = (1.0f - progress[step]) * 1.0f + progress[step] * 3.0f;
        EXPECT_FLOAT_EQ(static_cast<RecordingEffect*>(props.effects[0])->vector("intensity")->x, expected);
    }
    // The hand-over comes one call after the capped step, not when progress first reaches 1: the
    // target set moves to slot 0 with full weight and slot 1 is emptied.
    fade.updateSceneProps(manager, props, 0.5f);
    EXPECT_EQ(fade.targetSet, -1);
    EXPECT_EQ(manager.sets()[size_t(fade.currentSet)].path, "lv/night.scnprop");
    EXPECT_EQ(manager.slot(0).params, manager.sets()[size_t(fade.currentSet)].params.get());
    EXPECT_FLOAT_EQ(manager.slot(0).weight, 1.0f);
    EXPECT_EQ(manager.slot(1).params, nullptr);
    EXPECT_TRUE(fade.blending);  // cleared only by setSceneProps

    // A new fade during a fade starts over from 0 while slot 0 keeps the current set.
    fade.blendToSceneProps(manager, "lv/day", 1.0f);
    fade.updateSceneProps(manager, props, 0.25f);
    fade.blendToSceneProps(manager, "lv/dusk", 1.0f);
    EXPECT_FLOAT_EQ(fade.blendProgress, 0.0f);
    // Half of the new one-second fade gives 0.5; the 0.25 seconds spent on the interrupted fade to
    // day do not count.
    fade.updateSceneProps(manager, props, 0.5f);
    EXPECT_FLOAT_EQ(fade.blendProgress, 0.5f);
    EXPECT_EQ(manager.slot(0).params, manager.sets()[size_t(fade.currentSet)].params.get());
    EXPECT_EQ(manager.sets()[size_t(fade.currentSet)].path, "lv/night.scnprop");
    // Day, night and dusk make three: fading back to "lv/day" found the set already loaded rather
    // than adding a fourth.
    EXPECT_EQ(manager.sets().size(), 3u);  // "dusk" does not load but is kept, with defaults
}

TEST_F(ScenePropsTest, SlotsBlendParametersByWeightAndPosition)
{
    // Position in the line matters. Both Glow lines have intensity first and enabled.dof second,
    // but the third place holds only_a here and other in the second file, which also has a fourth,
    // extra.
    write("a.scnprop",
          "FX Glow intensity 1 2 3 4 enabled.dof 1 1 1 1 only_a 1 1 1 1\n"
          "FX Blur size 4 4 4 4\n");
    write("b.scnprop",
          "FX Glow intensity 5 6 7 8 enabled.dof 0 7 7 7 other 2 2 2 2 extra 8 8 8 8\n"
          "FX Nonsense a 1 1 1 1\n"
          "FX DepthOfField focus 1 0 0 0\n");
    ScenePropsManager manager;
    const int a = manager.getOrLoad("a.scnprop");
    const int b = manager.getOrLoad("b.scnprop");
    // Loading the same path again returns the same index, so sets are shared by path.
    EXPECT_EQ(manager.getOrLoad("a.scnprop"), a);
    manager.setSlot(0, a, 0.75f);
    manager.setSlot(1, b, 0.25f);

    Blended out;
    out.update(manager);
    // The first slot's effects come first in file order, then those only the later slot has.
    // Nonsense is dropped, as it is not an effect the table knows.
    EXPECT_EQ(out.names(), (std::vector<std::string>{"Glow", "Blur", "DepthOfField"}));
    const RecordingEffect* glow = out.effect(0);
    const Ozra::float4 intensity = *glow->vector("intensity");
    // 0.75 + 1.25 gives 2 for x, and 3 + 2 gives 5 for w below.
    EXPECT_FLOAT_EQ(intensity.x, 0.75f * 1 + 0.25f * 5);
    EXPECT_FLOAT_EQ(intensity.w, 0.75f * 4 + 0.25f * 8);
    // "enabled." takes the later set's first value; the rest stays the first set's.
    const Ozra::float4 enabled = *glow->vector("enabled.dof");
    // The later set wins with 0 although its weight is only 0.25. Its 7s are ignored, so y stays 1
    // and is not even weighted.
    EXPECT_FLOAT_EQ(enabled.x, 0.0f);
    EXPECT_FLOAT_EQ(enabled.y, 1.0f);
    // Names at differing positions do not mix; the later set's new names come in unweighted.
    EXPECT_FLOAT_EQ(glow->vector("only_a")->x, 0.75f);
    EXPECT_FLOAT_EQ(glow->vector("other")->x, 2.0f);
    EXPECT_FLOAT_EQ(glow->vector("extra")->x, 8.0f);
    EXPECT_FLOAT_EQ(out.effect(1)->vector("size")->x, 3.0f);
    // An effect found only in the later set is weighted, 1 * 0.25, unlike a new parameter inside
    // an effect both sets have, such as other above, which keeps its full 2.
    EXPECT_FLOAT_EQ(out.effect(2)->vector("focus")->x, 0.25f);

    // Weights are normalised for the effects: (3, 1) blends as (0.75, 0.25).
    manager.setSlot(0, a, 3.0f);
    manager.setSlot(1, b, 1.0f);
    Blended again;
    again.update(manager);
    EXPECT_FLOAT_EQ(again.effect(0)->vector("intensity")->x, 0.75f * 1 + 0.25f * 5);

    // Out-of-range slots and sets change nothing; -1 empties a slot; an empty slot 0 blends nothing.
    manager.setSlot(4, a, 1.0f);
    // Only sets 0 and 1 are loaded, so 7 is no valid index, and slot 0 keeps its weight of 3.
    manager.setSlot(0, 7, 1.0f);
    manager.setSlot(-1, a, 1.0f);
    EXPECT_FLOAT_EQ(manager.slot(0).weight, 3.0f);
    manager.setSlot(0, -1, 1.0f);
    EXPECT_EQ(manager.slot(0).params, nullptr);
    EXPECT_FLOAT_EQ(manager.slot(0).weight, 0.0f);
    Blended none;
    // A marker value: still finding -1 after the update shows that an empty slot 0 leaves the
    // outputs alone.
    none.near = -1;
    none.update(manager);
    EXPECT_TRUE(none.effects.empty());
    EXPECT_FLOAT_EQ(none.near, -1.0f);
}

TEST_F(ScenePropsTest, ZeroFogAndAmbientStayOutOfTheFrame)
{
    // Density is 1 in both files, so the zero distance.max_amount is what keeps Fog out. One
    // non-zero component is enough to bring an effect in: 0.5 in w for Fog and 0.1 in z for
    // Ambient in the second file.
    write("a.scnprop",
          "FX Fog density 1 1 1 1 distance.max_amount 0 0 0 0\n"
          "FX Ambient color 0 0 0 0\n"
          "FX SSAO radius 1 1 1 1\n");
    write("b.scnprop",
          "FX Fog density 1 1 1 1 distance.max_amount 0 0 0 0.5\n"
          "FX Ambient color 0 0 0.1 0\n");
    ScenePropsManager manager;
    for (const char* file : {"a.scnprop", "b.scnprop"}) {
        // Slot 0 is replaced on each pass and slot 1 stays empty, so each file is judged by
        // itself.
        manager.setSlot(0, manager.getOrLoad(file), 1.0f);
        Blended out;
        out.update(manager);
        if (std::string(file) == "a.scnprop")
            EXPECT_EQ(out.names(), (std::vector<std::string>{"SSAO"}));
        else
            EXPECT_EQ(out.names(), (std::vector<std::string>{"Fog", "Ambient"}));
    }
}

TEST_F(ScenePropsTest, TheHeavierSlotsColourCubeRemakesTheColourCorrection)
{
    // The file lands under data/, while the property line names it as "/textures/a.dds" without
    // that folder.
    writeTexture("textures/a.dds");
    writeTexture("textures/b.dds");
    write("a.scnprop", "FX ColorCorrection color_cube tx \"/textures/a.dds\" power 1 1 1 1\n");
    write("b.scnprop", "FX ColorCorrection color_cube tx \"/textures/b.dds\" power 3 3 3 3\n");
    ScenePropsManager manager;
    const int a = manager.getOrLoad("a.scnprop");
    const int b = manager.getOrLoad("b.scnprop");
    auto* cubeA = manager.sets()[size_t(a)].params->textures[0]->texture();
    auto* cubeB = manager.sets()[size_t(b)].params->textures[0]->texture();
    // Looks the effect up afresh each time, because a change of cube replaces the table's entry
    // and a pointer kept from before would be stale.
    const auto colourCorrection = [] {
        for (const auto& entry : ScenePropsManager::effectTable())
            if (entry.name == "ColorCorrection") return static_cast<RecordingEffect*>(entry.effect);
        return static_cast<RecordingEffect*>(nullptr);
    };
    // Building the manager has already filled the table, so an effect exists before any cube is
    // chosen; the first step has to replace it.
    const int firstSerial = colourCorrection()->serial;

    struct Step {
        float weightA, weightB;
        Ozra_render::IRenderTexture* cube;
        bool remade;
    };
    const Step steps[] = {
        {1.0f, 0.0f, cubeA, true},   // the first cube differs from none
        {0.7f, 0.3f, cubeA, false},  // same cube: the effect stays
        {0.5f, 0.5f, cubeB, true},   // equal weights: the later slot's cube
        {0.3f, 0.7f, cubeB, false},
    };
    int serial = firstSerial;
    for (const Step& s : steps) {
        SCOPED_TRACE(s.weightA);
        manager.setSlot(0, a, s.weightA);
        manager.setSlot(1, b, s.weightB);
        Blended out;
        out.update(manager);
        EXPECT_EQ(ScenePropsManager::blendColourCube(), s.cube);
        RecordingEffect* cc = colourCorrection();
        // A changed serial means a new effect object. The serial is carried to the next step, so
        // each step is compared with the one before it.
        EXPECT_EQ(cc->serial != serial, s.remade);
        serial = cc->serial;
        // Both sets name ColorCorrection, yet the frame gets one effect, and it must be the
        // table's current one rather than the one it replaced.
        ASSERT_EQ(out.effects.size(), 1u);
        EXPECT_EQ(out.effects[0], cc);
        bool handed = false;
        // Each matching call overwrites the result, so the last cube handed over decides.
        for (const auto& call : cc->calls)
            if (call.texture && call.param == "color_cube") handed = call.textureValue == s.cube;
        EXPECT_TRUE(handed);
    }
}

TEST_F(ScenePropsTest, TheSunBlendsUnnormalisedAndCamerasComeFromSlotZero)
{
    write("a.scnprop", "sun 1 1 1 1 1 40 0 100 2 3 1\nrange 1 500\nlod_multiplier 2\n");
    write("b.scnprop", "sun 1 1 1 1 1 80 0 300 5 3 1\nrange 2 900\n");
    write("off.scnprop", "sun 0.5 0.5 0.5 1 0 10 20 100 3 3 1\n");
    ScenePropsManager manager;
    const int a = manager.getOrLoad("a.scnprop");
    const int b = manager.getOrLoad("b.scnprop");
    manager.setSlot(0, a, 0.75f);
    manager.setSlot(1, b, 0.25f);
    Blended out;
    out.update(manager);
    EXPECT_TRUE(out.sun.enabled);
    // 30 + 20 gives an elevation of 50; the shadow distance is 75 + 75, or 150.
    EXPECT_FLOAT_EQ(out.sun.elevation, 0.75f * 40 + 0.25f * 80);
    EXPECT_FLOAT_EQ(out.sun.shadowDistance, 0.75f * 100 + 0.25f * 300);
    EXPECT_FLOAT_EQ(out.sun.red, 1.0f);
    EXPECT_EQ(out.sun.cascades, 2);
    // The blended files end in the same "3 1" as the switched-off sun, whose filter radius is read
    // as 3 further down. The blended sun has 1 here, so this value does not come through the blend
    // as the copied one does.
    EXPECT_FLOAT_EQ(out.sun.filterRadius, 1.0f);
    // Near, far and the level-of-detail factor are slot 0's own numbers; the second file's 2 and
    // 900 have no share in them.
    EXPECT_FLOAT_EQ(out.near, 1.0f);
    EXPECT_FLOAT_EQ(out.far, 500.0f);
    EXPECT_FLOAT_EQ(out.lod, 2.0f);

    // Weights as they are: (2, 2) doubles the sum.
    manager.setSlot(0, a, 2.0f);
    manager.setSlot(1, b, 2.0f);
    out.update(manager);
    // 80 + 160 gives 240; normalised weights would have given 60.
    EXPECT_FLOAT_EQ(out.sun.elevation, 2.0f * 40 + 2.0f * 80);

    // A sun that is off in slot 0 is the result as it stands.
    manager.setSlot(0, manager.getOrLoad("off.scnprop"), 0.5f);
    out.update(manager);
    EXPECT_FALSE(out.sun.enabled);
    // Neither slot 0's weight of 0.5 nor the sun still in slot 1 alters the 10.
    EXPECT_FLOAT_EQ(out.sun.elevation, 10.0f);
    EXPECT_FLOAT_EQ(out.sun.filterRadius, 3.0f);
    // The new file has no range line, so far becomes the set's default of 3000 instead of keeping
    // the 500 from the earlier update.
    EXPECT_FLOAT_EQ(out.far, 3000.0f);
}

TEST_F(ScenePropsTest, TheBlendedEffectsJoinTheFramesQueueInOrder)
{
    write("a.scnprop", "FX Glow multiplier 1 0 0 0\nFX Fog color 1 1 1 1\nFX Blur size 1 0 0 0\n");
    ScenePropsManager manager;
    MySceneProperties props;
    ScenePropsFade fade;
    fade.setSceneProps(manager, "a.scnprop");
    // An update of zero seconds is enough to fill the effect list, with no fade running.
    fade.updateSceneProps(manager, props, 0.0f);
    std::unique_ptr<Ozra_render::IRenderQueue> queue(render->createRenderQueue());
    props.applyEffects();  // between frames: no queue, nothing happens
    // The current queue is a global raw pointer, so it is set just for this call and cleared
    // before the unique_ptr frees the queue.
    Ozra::renderSystem().currentRenderQueue = queue.get();
    props.applyEffects();
    Ozra::renderSystem().currentRenderQueue = nullptr;
    EXPECT_EQ(static_cast<Ozra_render::RenderQueue*>(queue.get())->effects(), props.effects);
    ASSERT_EQ(props.effects.size(), 3u);
    EXPECT_EQ(static_cast<RecordingEffect*>(props.effects[2])->name, "Blur");
}

TEST_F(ScenePropsTest, ARendererWithoutEffectsLeavesNullsThatTheBlendSkips)
{
    // A renderer whose factory makes no effects (the pipeline's is put back at the end).
    Ozra_render::setRenderEffectCreator([](const char*) -> Ozra_render::RenderEffect* { return nullptr; });
    // Restores the factory from a destructor, so it also happens when a failed ASSERT leaves the
    // test early.
    struct PutBack {
        ~PutBack() { Ozra_render::setRenderEffectCreator(&Ozra_render::createRenderEffect); }
    } putBack;
    // Replaces the fixture's recording renderer before the first manager is built, so the table is
    // filled through the factory that returns null.
    Ozra_render::setRender(render);
    write("a.scnprop", "FX Glow intensity 1 1 1 1\n");
    ScenePropsManager manager;
    // The table has a named row for each of the nine effects even when none could be made.
    ASSERT_EQ(ScenePropsManager::effectTable().size(), 9u);
    for (const auto& entry : ScenePropsManager::effectTable()) EXPECT_EQ(entry.effect, nullptr);
    EXPECT_EQ(ScenePropsManager::effectTable()[1].name, "ColorCorrection");
    manager.setSlot(0, manager.getOrLoad("a.scnprop"), 1.0f);
    Blended out;
    out.update(manager);
    EXPECT_TRUE(out.effects.empty());

    // The table is the process's: a second manager does not fill it again.
    Ozra_render::setRender(recording.get());
    ScenePropsManager second;
    EXPECT_EQ(ScenePropsManager::effectTable()[0].effect, nullptr);
}

}  // namespace
