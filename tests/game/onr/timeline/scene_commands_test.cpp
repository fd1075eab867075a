/*
 * Runs script commands against a camera rig and its runtime and checks what they change: the
 * active camera, the scene properties, sound effect parameters, or a message an object receives.
 * Each fixture test first has the runtime register its parsers, then picks a parser by its class,
 * turns one line of text into a command instance and executes it. Model objects and the sound
 * manager are put into the runtime before that registration. Two further tests call the reverb
 * preset search directly on lists of lines, with no runtime.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/sound/sound_effects.h"
#include "engine/sound/sound_manager.h"
#include "engine/sound/xaudio_backend.h"
#include "game/onr/onr_object.h"
#include "game/onr/reverb_presets.h"
#include "game/onr/timeline/scene_commands.h"
#include "tests/game/onr/camera/camera_fixtures.h"
#include "tests/support/recording_audio.h"

using namespace camera_test;

namespace {

struct SceneCommands : Rig {
    // A rig object owned by the runtime, as the level's models are.
    OnRObjectInstance* addObject()
    {
        auto* o = new OnRObjectInstance(&scene, rigType.get(), {runtime.get()}, "", "", nullptr);
        o->setAnimationTime(4);
        // The runtime's list holds a plain pointer, so a test that deletes the object itself must
        // take it out of the list first.
        runtime->objects.push_back(o);
        return o;
    }
    // Returns the first parser of class T, or null before registerBuiltinCommands has filled the
    // list. run() uses the result unchecked, so registration must come first. A class registered
    // twice, such as SetCompressorCO, yields only its first parser here.
    template <class T>
    T* parser()
    {
        for (auto& p : runtime->parsers)
            if (auto* found = dynamic_cast<T*>(p.get())) return found;
        return nullptr;
    }
    // Parses and runs one line; false when the parser refused it.
    template <class T>
    bool run(const std::string& line)
    {
        std::unique_ptr<CommandObjInstance> made(parser<T>()->parse(line));
        if (!made) return false;
        // A command run through here must let later entries of the same update play.
        EXPECT_FALSE(made->stopsFrame());
        made->execute();
        return true;
    }
};

TEST_F(SceneCommands, ChangeCamFindsCameraNodesOfTheModelObjectsByExactName)
{
    OnRObjectInstance* model = addObject();
    runtime->registerBuiltinCommands();
    OnRObjectInstance* later = addObject();
    (void)later;
    const std::pair<const char*, bool> lines[] = {
        {"CHANGE_CAM(camera01)", false},       // names are exact
        {"CHANGE_CAM(target)", false},         // no camera there
        {"CHANGE_CAM()", false},
        {"CHANGE_CAM(Camera01,Camera02)", false},
        {"CHANGE_CAM(Camera01)", true},
    };
    for (const auto& [line, parsed] : lines) EXPECT_EQ(run<ChangeCamCO>(line), parsed) << line;
    EXPECT_TRUE(camera().isActive());
    // Only the last line parsed, so it alone was executed and made the camera active.
    EXPECT_EQ(camera().rigNode().instance, static_cast<ExtendedObjInstance*>(model));
    // The object made after the registration is not the command's.
    std::unique_ptr<CommandObjInstance> made(parser<ChangeCamCO>()->parse("CHANGE_CAM(Camera02)"));
    ASSERT_NE(made, nullptr);
    // Both objects share the rig type, so the node's instance pointer is what tells them apart.
    EXPECT_EQ(static_cast<ChangeCamCOI*>(made.get())->node.instance, static_cast<ExtendedObjInstance*>(model));

    // Once its object is gone, the line changes nothing.
    runtime->objects.erase(runtime->objects.begin());
    // The parsed command outlives the model whose node it holds, so execute() has to notice that
    // the object is gone.
    delete model;
    made->execute();
    EXPECT_FALSE(camera().isActive());
}

TEST_F(SceneCommands, ScenePropsWithOrWithoutTheExtensionDoTheSame)
{
    runtime->registerBuiltinCommands();
    runtime->levelFolder = "lvl/";
    EXPECT_TRUE(run<ScenePropsCO>("CHANGE_SCENEPROPS(dusk.scnprop,2)"));
    EXPECT_TRUE(run<ScenePropsCO>("CHANGE_SCENEPROPS(dusk,2)"));
    EXPECT_FALSE(run<ScenePropsCO>("CHANGE_SCENEPROPS(dusk)"));
    ASSERT_EQ(runtime->sceneProps.size(), 2u);
    EXPECT_EQ(runtime->sceneProps[0], runtime->sceneProps[1]);
    // The level folder goes in front and the extension is dropped, so both spellings give the same
    // entry. The refused line added none.
    EXPECT_EQ(runtime->sceneProps[0].first, "lvl/dusk");
}

TEST_F(SceneCommands, TheLimiterIsTheCompressor)
{
    // Declared before the manager, so it is destroyed after it.
    ozra_test::ScopedRecordingAudio audio;
    Ozra::SoundManager sounds(8, 0);
    runtime->setSoundManager(&sounds);
    runtime->registerBuiltinCommands();
    // The lambda returns by value, so each call is a snapshot that later commands cannot alter.
    auto parameters = [&] { return audio.engine().voice(sounds.innerBus()->voice()).effectParameters; };
    std::vector<SetCompressorCO*> both;
    for (auto& p : runtime->parsers)
        if (auto* c = dynamic_cast<SetCompressorCO*>(p.get())) both.push_back(c);
    ASSERT_EQ(both.size(), 2u);
    std::unique_ptr<CommandObjInstance>(both[0]->parse("SET_COMPRESSOR(-12,2,3,10,200)"))->execute();
    const auto compressed = parameters();
    ASSERT_FALSE(compressed.empty());
    // Moves the parameters away from the first set; otherwise the final equality would hold even
    // if SET_LIMITER did nothing.
    std::unique_ptr<CommandObjInstance>(both[0]->parse("SET_COMPRESSOR(0,1,0,1,1000)"))->execute();
    EXPECT_NE(parameters(), compressed);
    std::unique_ptr<CommandObjInstance>(both[1]->parse("SET_LIMITER(-12,2,3,10,200)"))->execute();
    EXPECT_EQ(parameters(), compressed);
    // Four values, where the accepted lines have five.
    EXPECT_EQ(both[0]->parse("SET_LIMITER(1,2,3,4)"), nullptr);
}

TEST_F(SceneCommands, OmniPlanesAndTheReactionMessageWithoutTheirTargetsDoNothing)
{
    runtime->registerBuiltinCommands();
    EXPECT_TRUE(run<OmniLightCO>("SET_OMNI_FAR_PLANE(40)"));
    EXPECT_FALSE(run<OmniLightCO>("SET_OMNI_FAR_PLANE(40,1)"));
    EXPECT_TRUE(run<SendMsgReactionObjCO>("SEND_MESSAGE_TO_REACTION_OBJ(Hello)"));
    EXPECT_FALSE(run<SendMsgReactionObjCO>("SEND_MESSAGE_TO_REACTION_OBJ()"));
}

TEST_F(SceneCommands, TheReactionObjectGetsTheMessage)
{
    addClass("Crate", script_test::kRecordingClass);
    runtime->registerBuiltinCommands();
    // release() keeps the object alive beyond this statement, as the camera goes on pointing to
    // it.
    camera().setReactionObject(makeObject().release());
    EXPECT_TRUE(run<SendMsgReactionObjCO>("SEND_MESSAGE_TO_REACTION_OBJ(Hello)"));
    EXPECT_EQ(globalText("LOG[1]"), "Hello");
}

TEST(ReverbPresets, OnlyWholeMatchingLinesUpToTheFirstEmptyOne)
{
    // This has 12 fields and the next 14, while a match needs 13: the name, the send percentage
    // and 11 parameters. The semicolon line fits, "hall " with a blank is another name, and the
    // empty line ends the search before the 90 entry. That leaves 20 and 40.
    const std::string twelve = "hall:50:1:2:3:4:5:6:7:8:9:10";
    const std::string fourteen = twelve + ":11:12";
    const std::vector<std::string> lines = {
        twelve, fourteen, "hall;20;1;2;3;4;5;6;7;8;9;10;11", "hall :30:1:2:3:4:5:6:7:8:9:10:11",
        "hall:40:1:2:3:4:5:6:7:8:9:10:word", "", "hall:90:1:2:3:4:5:6:7:8:9:10:11",
    };
    const std::vector<ReverbPreset> found = findReverbPresets(lines, "hall", "reverb.settings");
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0].sendPercent, 20.0f);
    EXPECT_EQ(found[0].parameters[10], 11.0f);
    EXPECT_EQ(found[1].sendPercent, 40.0f);
    EXPECT_EQ(found[1].parameters[10], 0.0f);  // a word reads 0
}

TEST(ReverbPresets, ALineWithNumbersThatAreNotFiniteIsSkippedWithItsLine)
{
    // 1e99 is finite as a double but beyond the range of a float. The bad value is tried both as
    // the send percentage and as the last parameter.
    const std::vector<std::string> lines = {"hall:1e99:1:2:3:4:5:6:7:8:9:10:11", "hall:nan:1:2:3:4:5:6:7:8:9:10:11",
                                            "hall:10:1:2:3:4:5:6:7:8:9:10:inf", "hall:10:1:2:3:4:5:6:7:8:9:10:11"};
    testing::internal::CaptureStderr();
    const std::vector<ReverbPreset> found = findReverbPresets(lines, "hall", "data/sounds/reverb.settings");
    const std::string err = testing::internal::GetCapturedStderr();
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].sendPercent, 10.0f);
    for (const char* line : {"line 1:", "line 2:", "line 3:"})
        EXPECT_NE(err.find(std::string("data/sounds/reverb.settings: ") + line), std::string::npos) << err;
    EXPECT_EQ(err.find("line 4:"), std::string::npos);
}

TEST_F(SceneCommands, ReverbSettingsApplyEachMatchingLineInOrder)
{
    folder.write("data/sounds/reverb.settings",
                 "hall:50:-1000:-100:1.5:0.8:-2000:0.01:-500:0.02:100:100:5000\n"
                 "default:0:-10000:0:1:1:-10000:0.02:-10000:0.04:100:100:5000\n"
                 "hall:80:-500:-50:2.5:0.5:-1000:0.02:-300:0.03:80:90:4000\n");
    ozra_test::ScopedRecordingAudio audio;
    Ozra::SoundManager sounds(8, 0);
    ASSERT_NE(sounds.reverb(), nullptr);
    runtime->setSoundManager(&sounds);
    runtime->effectsVolume = 0.5f;
    runtime->registerBuiltinCommands();
    EXPECT_TRUE(run<ChangeReverbSettingsCO>("CHANGE_REVERB_SETTINGS(hall)"));
    const int group = runtime->levelSoundGroup();
    EXPECT_FLOAT_EQ(sounds.group(group).volume, 0.5f);
    // 0.8 times the effects volume of 0.5 gives 0.4; the first hall line would have left 0.25.
    EXPECT_FLOAT_EQ(sounds.group(group).reverbSend, 0.4f);  // the later line's 80 %
    const auto applied = sounds.reverb()->parameters();
    const float later[11] = {-500, -50, 2.5f, 0.5f, -1000, 0.02f, -300, 0.03f, 80, 90, 4000};
    sounds.reverb()->setParameters(later);
    // Setting the expected values through the same interface and comparing bytes shows that the
    // reverb already held the second hall line's parameters.
    EXPECT_EQ(std::memcmp(&applied, &sounds.reverb()->parameters(), sizeof applied), 0);
    // An unknown name and a missing file change nothing.
    sounds.group(group).reverbSend = 0.125f;
    EXPECT_TRUE(run<ChangeReverbSettingsCO>("CHANGE_REVERB_SETTINGS(cave)"));
    EXPECT_FALSE(run<ChangeReverbSettingsCO>("CHANGE_REVERB_SETTINGS(hall,cave)"));
    // Settings remembered from the earlier run would bring the send back to 0.4, so 0.125 also
    // shows that they are not reused once the file is gone.
    std::remove((folder.path() + "/data/sounds/reverb.settings").c_str());
    EXPECT_TRUE(run<ChangeReverbSettingsCO>("CHANGE_REVERB_SETTINGS(hall)"));
    EXPECT_FLOAT_EQ(sounds.group(group).reverbSend, 0.125f);
}

}  // namespace
