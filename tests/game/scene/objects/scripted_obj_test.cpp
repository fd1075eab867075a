/*
 * Tests scripted objects from the loading of their type to the saving of their instances: skins,
 * the choice of an AI class, the change of actions in update, and checkpoints. A skin file is Lua
 * source that sets SKINS, and each skin becomes a mask over the model layers that decides which
 * nodes an instance gets. The AI class is looked up from the script name, the skin and the AI
 * name, and at the end of an animation it is asked for the next one.
 */
#include "game/scene/objects/scripted_obj.h"

#include "engine/core/scripting/state_store.h"
#include "game/scene/level_runtime_links.h"
#include "tests/game/scene/objects/script_fixtures.h"

using namespace script_test;

namespace {

using ScriptedObjects = SharedState;

// The layers under __ALL__ are part of every skin, and the name no_such_layer matches none of
// them.
const char* kSkins = "SKINS = { __ALL__ = { 'body' }, red = { 'red_parts', 'no_such_layer' }, plain = {} }";

// Five model layers under two logical ones: body covers 0 and 1, red_parts covers 3, while 2 and 4
// belong to neither.
void giveLayers(ScriptedObj& t)
{
    t.layers.assign(5, "model_layer");
    t.layerNames = {"body", "red_parts"};
    t.layerGroups = {{0, 1}, {3}};
}

// The skin's mask selects the render instance's layers: node n<i> stands on model layer i.
TEST_F(ScriptedObjects, SkinMasksCoverTheLayersOfTheirLogicalLayers)
{
    ScriptedObj skinned(&textures, nullptr);
    loadScriptModel(skinned, {"l0", "l1", "l2", "l3", "l4"},
                    {{"n0", 0}, {"n1", 1}, {"n2", 2}, {"n3", 3}, {"n4", 4}});
    // This has to follow loadScriptModel, which makes each model layer its own logical layer and
    // would overwrite the grouping.
    giveLayers(skinned);
    folder.write("data/objects/crate.skin", kSkins);
    skinned.readSkinFile("data/objects/crate.skin");
    EXPECT_TRUE(skinned.skinsLoaded);
    // __ALL__ is not counted as a skin of its own.
    EXPECT_EQ(skinned.skins.size(), 2u);
    // Layers 0 and 1 come from body through __ALL__ and 3 from red_parts, which gives 11010. The
    // unknown layer adds nothing.
    EXPECT_EQ(skinned.skins["red"], "11010");
    EXPECT_EQ(skinned.skins["plain"], "11000");
    const auto nodesShown = [&](const std::string& skin) {
        ScriptedObjInstance o(&scene, &skinned, {}, skin, "", nullptr);
        std::string shown;
        // A node on a layer outside the mask is not in the instance at all, so looking it up gives
        // a negative index.
        for (const char* n : {"n0", "n1", "n2", "n3", "n4"}) shown += o.findNodeIndex(n) >= 0 ? '1' : '0';
        return shown;
    };
    EXPECT_EQ(nodesShown("red"), "11010");
    // An unknown skin is entered with an empty mask: every layer.
    EXPECT_EQ(nodesShown("blue"), "11111");
    EXPECT_EQ(skinned.skins.count("blue"), 1u);
}

TEST_F(ScriptedObjects, FailingOrEmptySkinFilesGiveNoSkins)
{
    giveLayers(*type);
    struct Case {
        const char* source;
        bool loaded;
        const char* printed;
    } cases[] = {
        {"SKINS = ", false, "Script data/objects/crate.skin failed: "},
        {"OTHER = {}", true, ""},
        {"SKINS = 5", true, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source);
        // Each case gets a new type, so no flag or skin of the case before can show through.
        ScriptedObj t(nullptr, nullptr);
        giveLayers(t);
        folder.write("data/objects/crate.skin", c.source);
        testing::internal::CaptureStderr();
        t.readSkinFile("data/objects/crate.skin");
        const std::string printed = testing::internal::GetCapturedStderr();
        // Only a script that fails leaves the flag unset. A file that runs but sets no SKINS table
        // counts as loaded, with no skins.
        EXPECT_EQ(t.skinsLoaded, c.loaded);
        EXPECT_TRUE(t.skins.empty());
        EXPECT_NE(printed.find(c.printed), std::string::npos) << printed;
    }
}

// The load names the type after its model and reads the skin file beside it only from the archives.
TEST_F(ScriptedObjects, LoadTakesTheScriptNameAndAPackedSkin)
{
    Ozra::ArchiveManager::instance().setExpectedDigest("data/scripts.blb", nullptr);
    // crate.skin exists only inside the archive and loose.skin only as a plain file, so the two
    // loads tell the sources apart.
    folder.write("data/scripts.blb", ozra_test::packArchive({{"data/objects/crate.skin", kSkins}}));
    folder.write("data/objects/loose.skin", kSkins);
    testing::internal::CaptureStdout();
    // The index is rebuilt after the archive is written and before the loads, which look for the
    // skin in it.
    Ozra::ArchiveManager::instance().rebuildIndex();
    ScriptedObj packed(nullptr, nullptr);
    giveLayers(packed);
    // No model file is written for either path, yet the script name and the skin are still taken
    // from the path.
    packed.load("data/objects/crate.3dn", false, nullptr, nullptr);
    ScriptedObj loose(nullptr, nullptr);
    giveLayers(loose);
    loose.load("data/objects/loose.3dn", false, nullptr, nullptr);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(packed.getScriptName(), "crate");
    EXPECT_TRUE(packed.skinsLoaded);
    EXPECT_EQ(loose.getScriptName(), "loose");
    EXPECT_FALSE(loose.skinsLoaded);
}

TEST_F(ScriptedObjects, AiKeysJoinScriptNameSkinAndAiInAnyCase)
{
    // addClass makes the key crate_PATROL, which the lookup with "Patrol" below must match in
    // spite of its case.
    addClass("Crate", kRecordingClass, "PATROL");
    type->addAiScriptType("CRATE_red_Patrol", "patrol", new script_test::TestAiType("data/ai/Crate.lua", "Crate"));
    EXPECT_NE(makeObject("Patrol")->ai, nullptr);
    EXPECT_NE(makeObject("patrol", "RED")->ai, nullptr);
    // With a skin given, the class registered without a skin does not stand in for a missing one.
    EXPECT_EQ(makeObject("patrol", "blue")->ai, nullptr);
    Ozra::enablePrintfTag("default");
    testing::internal::CaptureStdout();
    EXPECT_EQ(makeObject("guard")->ai, nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Niestety mAiLogic == NULL Zatem go pomijam.. \n");
    Ozra::clearPrintfTagsForTests();
}

TEST_F(ScriptedObjects, WithoutAiTheActionNeverChanges)
{
    auto plain = makeObject("");
    plain->update();
    EXPECT_EQ(plain->action, nullptr);
    auto* freeze = new SFreezAnimation(plain.get());
    plain->setAction(freeze);
    plain->update();
    EXPECT_EQ(plain->action, freeze);
    EXPECT_TRUE(plain->startEventsFired);
}

TEST_F(ScriptedObjects, NormalAnimationAdvancesBySpeedUntilItsEnd)
{
    addClass("Crate", kRecordingClass);
    auto crate = makeObject();
    // The frame time is a global, so it is put back at the end for the tests that follow.
    const float savedScale = gameFrameTime;
    gameFrameTime = 1.0f / 30.0f;
    type->frameRate = 30.0f;
    type->animations[1].end = 60;
    crate->setAction(new SNormalAnimation(crate.get(), "walk", 2.0f));
    // One update adds 1/30 second * 30 frames per second * speed 2 = 2 frames, far from the end at
    // 60.
    crate->update();
    EXPECT_FLOAT_EQ(crate->getPlayTime(), 2.0f);
    auto* first = crate->action;
    // At its end the AI picks the next action, which resets the event layers.
    crate->playTime = 60;
    // A mask that no longer shows the layers makes the reset visible below.
    crate->eventLayerMask = "000";
    // EndAnimation of the recording class returns these two globals, so the next action is walk at
    // speed 1.
    ASSERT_EQ(run("END_SPEED, END_NAME = 1, 'walk'"), "");
    crate->update();
    EXPECT_NE(crate->action, first);
    EXPECT_EQ(crate->eventLayerMask, "111");
    // The new action starts from zero although it plays the same animation.
    EXPECT_EQ(crate->getPlayTime(), 0.0f);
    gameFrameTime = savedScale;
}

TEST_F(ScriptedObjects, CheckpointRestoresActionAndAi)
{
    addClass("Crate", kRecordingClass);
    auto crate = makeObject();
    crate->update();
    crate->setAction(new SNormalAnimation(crate.get(), "walk", 0.5f));
    ASSERT_EQ(run(crate->ai->name + ".hp = 7"), "");
    crate->setLayerVisibleByName("lid", false);
    StateStore store;
    crate->save(store);
    // Action, layer and Lua field are all changed after the save, so each check below can pass
    // only through the restore.
    crate->setAction(new SFreezAnimation(crate.get()));
    crate->setLayerVisibleByName("lid", true);
    ASSERT_EQ(run(crate->ai->name + ".hp = 1"), "");
    store.rewind();
    crate->restore(store, 0);
    // The extended part comes back after the scripted one.
    EXPECT_EQ(crate->getLayerMask(), "101");
    EXPECT_EQ(crate->getAnimation(), 1);
    auto* action = dynamic_cast<SNormalAnimation*>(crate->action);
    ASSERT_NE(action, nullptr);
    EXPECT_EQ(action->name, "walk");
    EXPECT_EQ(action->speed, 0.5f);
    EXPECT_EQ(globalText(crate->ai->name + ".hp"), "7");

    // The same entry into an object without AI: the AI's part is stepped over.
    auto plain = makeObject("");
    // The first restore has moved the reading position on, so the store is rewound before it is
    // read again.
    store.rewind();
    plain->restore(store, 0);
    EXPECT_NE(dynamic_cast<SNormalAnimation*>(plain->action), nullptr);
}

}  // namespace
