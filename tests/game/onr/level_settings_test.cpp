/*
 * Drives the level-wide settings of the runtime that the camera fixture provides: difficulty,
 * scene properties, screen projection, light shadows and effects volume. Most tests set the
 * runtime's public fields, call one method and read the result back from the runtime. Refused
 * names and failing scripts are checked through captured stderr. The shadow test works through
 * script files on disk, so the order in which it writes them decides each answer.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>

#include "engine/core/scripting/script_runner.h"
#include "engine/sound/sound_manager.h"
#include "tests/game/onr/camera/camera_fixtures.h"
#include "tests/support/recording_audio.h"

using namespace camera_test;

namespace {

using LevelSettings = Rig;

TEST_F(LevelSettings, DifficultyIsHeldBetweenOneAndFour)
{
    // Values outside the range move to the nearer end: -5 and 0 become 1, 7 becomes 4. The ends 1
    // and 4 are themselves kept.
    const std::pair<int, int> cases[] = {{0, 1}, {7, 4}, {3, 3}, {-5, 1}, {1, 1}, {4, 4}};
    for (auto [given, kept] : cases) {
        runtime->setDifficulty(given);
        EXPECT_EQ(runtime->difficulty, kept) << given;
    }
}

TEST_F(LevelSettings, ScenePropertiesFollowTheQualityInTheLevelFolder)
{
    // The name is lower-cased, its last underscore part is cut and the quality's suffix added:
    // none for 0, "_medium" for 1, "_low" for 2. The cut part need not be a quality word:
    // "sky_low_night" loses "_night", and its inner "_low" stays.
    struct Case {
        const char* name;
        int quality;
        const char* path;
    } cases[] = {
        {"Forest_medium", 2, "levels/l1/forest_low"},
        {"Cave", 0, "levels/l1/cave"},
        {"sky_low_night", 1, "levels/l1/sky_low_medium"},
        {"dusk_low", 0, "levels/l1/dusk"},
    };
    runtime->levelFolder = "levels/l1/";
    for (const Case& c : cases) {
        runtime->qualityLevel = c.quality;
        runtime->changeSceneProps(c.name, 2.0f);
        ASSERT_FALSE(runtime->sceneProps.empty());
        EXPECT_EQ(runtime->sceneProps.back().first, c.path) << c.name;
        EXPECT_EQ(runtime->sceneProps.back().second, 2.0f);
    }
}

TEST_F(LevelSettings, ANameThatWouldLeaveTheLevelFolderIsRefused)
{
    // Either kind of slash, a drive colon and a bare ".." are each enough for a refusal.
    for (const char* name : {"../secret", "a/b", "a\\b", "c:dusk", ".."}) {
        testing::internal::CaptureStderr();
        runtime->changeSceneProps(name, 1.0f);
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_NE(err.find(std::string("\"") + name + "\": refused"), std::string::npos) << err;
    }
    EXPECT_TRUE(runtime->sceneProps.empty());
}

TEST_F(LevelSettings, PointsProjectInHalfHeightsWithTheBehindFlag)
{
    // A 1280 x 720 view from the origin down -z, 90 degrees wide.
    runtime->aspect = 1280.0f / 720.0f;
    // Starts at the opposite of the expected answer, so the check fails if the call leaves it
    // unwritten.
    bool behind = true;
    Ozra::float2 s = runtime->projectToScreen({0, 0, -5}, behind);
    EXPECT_FALSE(behind);
    EXPECT_NEAR(s.x, 0.0f, 1e-6f);
    EXPECT_NEAR(s.y, 0.0f, 1e-6f);
    runtime->projectToScreen({0, 0, 5}, behind);
    EXPECT_TRUE(behind);
    // The right edge of the view, 45 degrees off the axis, is at 16/9; up is negative.
    s = runtime->projectToScreen({5, 0, -5}, behind);
    EXPECT_NEAR(s.x, 16.0f / 9.0f, 1e-5f);
    s = runtime->projectToScreen({0, 1, -5}, behind);
    EXPECT_LT(s.y, 0.0f);
    // In the camera's plane there is no screen position.
    s = runtime->projectToScreen({3, 1, 0}, behind);
    // The depth of (3, 1, 0) is zero, so dividing by it would give infinity. The point counts as
    // behind, at 0, 0.
    EXPECT_TRUE(behind);
    EXPECT_EQ(s.x, 0.0f);
    EXPECT_EQ(s.y, 0.0f);
}

TEST_F(LevelSettings, ProjectionFollowsTheRidingCamera)
{
    auto rig = makeRig();
    rig->setAnimationTime(10);
    camera().changeCamera(rig->findNode("Camera01"));
    camera().update(0, 0);
    bool behind = true;
    // From the origin down -z this point would lie far to the right, so a centred result shows
    // that the camera's node is used.
    const Ozra::float2 s = runtime->projectToScreen({10, 0, -3}, behind);
    EXPECT_FALSE(behind);
    EXPECT_NEAR(s.x, 0.0f, 1e-5f);
    EXPECT_NEAR(s.y, 0.0f, 1e-5f);
}

TEST_F(LevelSettings, LightShadowsFollowTheQualitySetting)
{
    folder.write("data/quality_settings.lua", "QUALITY_SETTINGS = { settings = 'SETTINGS_HIGH' }");
    folder.write("data/config.lua", "LIGHT_SHADOWS = { SETTINGS_HIGH = true, SETTINGS_LOW = false }");
    EXPECT_TRUE(runtime->lightShadowsEnabled());
    // LIGHT_SHADOWS has no entry for SETTINGS_MEDIUM, and a missing entry reads as no shadows.
    folder.write("data/quality_settings.lua", "QUALITY_SETTINGS = { settings = 'SETTINGS_MEDIUM' }");
    EXPECT_FALSE(runtime->lightShadowsEnabled());

    // A user's copy that fails, whole or after setting the table, gives way to the game's file.
    folder.write("data/quality_settings.lua", "QUALITY_SETTINGS = { settings = 'SETTINGS_HIGH' }");
    const std::filesystem::path copy = Ozra::userQualitySettingsPath();
    std::filesystem::create_directories(copy.parent_path());
    // The second text is the telling one: it sets SETTINGS_LOW before it fails, and keeping that
    // table would turn the shadows off.
    for (const char* text : {"QUALITY_SETTINGS = {", "QUALITY_SETTINGS = { settings = 'SETTINGS_LOW' } error('late')",
                             "QUALITY_SETTINGS = { settings = 'low' }"}) {
        SCOPED_TRACE(text);
        // The temporary stream closes at the end of the statement, so the whole text is on disk
        // before it is read.
        std::ofstream(copy) << text;
        testing::internal::CaptureStderr();
        EXPECT_TRUE(runtime->lightShadowsEnabled());
        const std::string said = testing::internal::GetCapturedStderr();
        EXPECT_NE(said.find(copy.string() + " failed: "), std::string::npos) << said;
    }
    // A copy that works wins over the game's file, which still says SETTINGS_HIGH.
    std::ofstream(copy) << "QUALITY_SETTINGS = { settings = 'SETTINGS_LOW' }";
    EXPECT_FALSE(runtime->lightShadowsEnabled());
    std::filesystem::remove(copy);
}

TEST_F(LevelSettings, TheEffectsVolumeGoesToTheEffectGroups)
{
    // Declared before the manager, so it is destroyed after it.
    ozra_test::ScopedRecordingAudio audio;
    Ozra::SoundManager sounds(8, 0);
    runtime->setSoundManager(&sounds);
    runtime->setSoundEffectsVolume(0.35f);
    for (int g : {3, 4}) {
        EXPECT_FLOAT_EQ(sounds.group(g).volume, 0.35f);
        EXPECT_FLOAT_EQ(sounds.group(g).reverbSend, 0.35f);
    }
    EXPECT_FLOAT_EQ(runtime->effectsVolume, 0.35f);
}

}  // namespace
