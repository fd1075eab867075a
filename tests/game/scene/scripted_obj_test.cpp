/*
 * Checks how scripted objects pick their layers, AI and actions, and how a checkpoint brings them
 * back. Each test starts from the fixture's fresh Lua state and shared type, gives that type
 * layers, a skin file or an AI class, then makes recording objects from it. Whatever a test adds
 * to the type must be there before the object is made, since the skin mask and the AI are looked
 * up when it is constructed. Scripts and tests exchange values through Lua globals.
 */
#include "game/scene/scripted_obj.h"

#include "engine/core/scripting/state_store.h"
#include "game/scene/level_runtime_links.h"
#include "tests/game/scene/script_fixtures.h"

using namespace script_test;

namespace {

using ScriptedObjects = SharedState;

const char* kSkins = "SKINS = { __ALL__ = { 'body' }, red = { 'red_parts', 'no_such_layer' }, plain = {} }";

// Five model layers under two logical ones: body covers layers 0 and 1, red_parts covers layer 3.
// Layers 2 and 4 belong to no group, so their mask digits stay 0 in the skins read here.
void giveLayers(ScriptedObj& t)
{
    t.layers.assign(5, "model_layer");
    t.layerNames = {"body", "red_parts"};
    t.layerGroups = {{0, 1}, {3}};
}

TEST_F(ScriptedObjects, SkinMasksCoverTheLayersOfTheirLogicalLayers)
{
    giveLayers(*type);
    folder.write("data/objects/crate.skin", kSkins);
    type->readSkinFile("data/objects/crate.skin");
    EXPECT_TRUE(type->skinsLoaded);
    // The __ALL__ entry is not a skin of its own; its layers are added to each of the other two.
    EXPECT_EQ(type->skins.size(), 2u);
    // body from __ALL__ sets digits 0 and 1 and red_parts sets digit 3, giving 11010; the name
    // no_such_layer matches nothing and adds no digit.
    EXPECT_EQ(type->skins["red"], "11010");
    EXPECT_EQ(type->skins["plain"], "11000");
    auto red = makeObject("", "red");
    EXPECT_EQ(red->layerSelection, "11010");
    // An unknown skin is entered with an empty mask: every layer.
    auto odd = makeObject("", "blue");
    EXPECT_EQ(odd->layerSelection, "");
    EXPECT_EQ(type->skins.count("blue"), 1u);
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
        ScriptedObj t(nullptr, nullptr);
        giveLayers(t);
        folder.write("data/objects/crate.skin", c.source);
        testing::internal::CaptureStdout();
        t.readSkinFile("data/objects/crate.skin");
        const std::string printed = testing::internal::GetCapturedStdout();
        EXPECT_EQ(t.skinsLoaded, c.loaded);
        EXPECT_TRUE(t.skins.empty());
        // An empty expected text is found in any output, so only the syntax error case really
        // checks what was printed.
        EXPECT_NE(printed.find(c.printed), std::string::npos) << printed;
    }
}

// The load names the type after its model and reads the skin file beside it only from the archives.
TEST_F(ScriptedObjects, LoadTakesTheScriptNameAndAPackedSkin)
{
    Ozra::ArchiveManager::instance().setExpectedDigest("data/scripts.blb", nullptr);
    folder.write("data/scripts.blb", ozra_test::packArchive({{"data/objects/crate.skin", kSkins}}));
    // This skin lies in the folder but in no archive, so the load below must leave it unread.
    folder.write("data/objects/loose.skin", kSkins);
    testing::internal::CaptureStdout();
    Ozra::ArchiveManager::instance().rebuildIndex();
    ScriptedObj packed(nullptr, nullptr);
    giveLayers(packed);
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
    addClass("Crate", kRecordingClass, "PATROL");
    type->addAiScriptType("CRATE_red_Patrol", "patrol", new script_test::TestAiType("data/ai/Crate.lua", "Crate"));
    EXPECT_NE(makeObject("Patrol")->ai, nullptr);
    EXPECT_NE(makeObject("patrol", "RED")->ai, nullptr);
    // A skin without a key of its own gets no AI; the lookup does not fall back to the key without
    // a skin.
    EXPECT_EQ(makeObject("patrol", "blue")->ai, nullptr);
    // The message is compared in full, so its print tag has to be on before the object is made.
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
    // Two updates ran, yet the start events fired once.
    EXPECT_EQ(plain->startEvents, 1);
}

TEST_F(ScriptedObjects, NormalAnimationAdvancesBySpeedUntilItsEnd)
{
    addClass("Crate", kRecordingClass);
    auto crate = makeObject();
    // The frame time is a global that outlives the test, so it is put back at the end.
    const float savedScale = scaledFrameTime;
    scaledFrameTime = 1.0f / 30.0f;
    type->frameRate = 30.0f;
    crate->setAction(new SNormalAnimation(crate.get(), "walk", 2.0f));
    crate->update();
    // One step of 1/30 s at 30 frames a second and speed 2 advances 1/30 * 30 * 2 = 2 frames.
    EXPECT_FLOAT_EQ(crate->advanced, 2.0f);
    auto* first = crate->action;
    crate->endsNow = true;
    // The class's EndAnimation returns these two globals, which gives the object a next animation
    // once the current one reports its end.
    ASSERT_EQ(run("END_SPEED, END_NAME = 1, 'walk'"), "");
    crate->update();
    EXPECT_NE(crate->action, first);
    EXPECT_EQ(crate->layerResets, 2);
    scaledFrameTime = savedScale;
}

TEST_F(ScriptedObjects, CheckpointRestoresActionAndAi)
{
    addClass("Crate", kRecordingClass);
    auto crate = makeObject();
    crate->update();
    crate->setAction(new SNormalAnimation(crate.get(), "walk", 0.5f));
    ASSERT_EQ(run(crate->ai->name + ".hp = 7"), "");
    StateStore store;
    crate->save(store);
    // Both the action and the script's value are changed after the save, so the checks below pass
    // only if the restore brings back each of them.
    crate->setAction(new SFreezAnimation(crate.get()));
    ASSERT_EQ(run(crate->ai->name + ".hp = 1"), "");
    store.rewind();
    crate->restore(store, 0);
    auto* action = dynamic_cast<SNormalAnimation*>(crate->action);
    ASSERT_NE(action, nullptr);
    EXPECT_EQ(action->name, "walk");
    EXPECT_EQ(action->speed, 0.5f);
    EXPECT_EQ(globalText(crate->ai->name + ".hp"), "7");

    // The same entry into an object without AI: the AI's part is stepped over.
    auto plain = makeObject("");
    // The first restore has already read through the entry, so the store goes back to its start.
    store.rewind();
    plain->restore(store, 0);
    EXPECT_NE(dynamic_cast<SNormalAnimation*>(plain->action), nullptr);
}

}  // namespace
