/*
 * Checks how readStartupConfig turns the Lua files under data/ into a StartupConfig and into
 * process-wide settings such as the render flags, the view's size and the print tags. The fixture
 * writes good files first; a test then overwrites or removes one, reads, and compares the fields,
 * the global getters and the exact text printed. Faults fall into two groups: a required key or
 * file that is missing makes the read return false with a message on standard error, while a bad
 * optional value falls back to a default and the read still succeeds. Because the settings outlive
 * a StartupConfig, TearDown puts shared ones back.
 */
#include "engine/core/startup/startup_config.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>

#include "engine/core/scripting/exec_time_log.h"
#include "engine/core/loop/module.h"
#include "engine/core/scripting/print_tags.h"
#include "engine/core/scripting/script_runner.h"
#include "engine/core/input/screen_view.h"
#include "engineslowlevel/corelib/common/log.h"
#include "tests/support/file_fixtures.h"
#include "tests/support/scoped_state.h"

using namespace Ozra;

namespace {

// The baseline for most tests: level 0, 1600 x 900 and render flags 0x103. The values differ from
// the fallbacks (level 2, 1280 x 720, 0x102), so a test can tell a file that was read from a
// default.
const char* kQuality = R"(QUALITY_SETTINGS = { fullscreen = false, resolutionX = 1600, resolutionY = 900,
    v_sync = true, preload_shaders = false, settings = "SETTINGS_HIGH" })";
const char* kExecTime = "EXEC_TIME = { save_messages = false }";
// printf_tags mixes a list entry with a keyed one, to show that both values are enabled as tags.
const char* kConfig = R"(DATA_SCRIPTTESTER = { level_path = "data/levels/a01", printf_tags = { "ai", x = "sound" } }
TEXTURES_PATH = { SETTINGS_HIGH = "tex_hi/", SETTINGS_MEDIUM = "tex_med/", SETTINGS_LOW = "tex_lo/" })";

// Runs each test in a fresh folder holding data/ with the three files, and
// with $HOME there too (and no $XDG_DATA_HOME), so no user copy of the quality settings is found.
// Reading the configuration unmutes the program log: the guard mutes it again.
class StartupConfigTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        char buffer[4096];
        ASSERT_NE(getcwd(buffer, sizeof buffer), nullptr);
        cwd_ = buffer;
        const char* home = std::getenv("HOME");
        // std::string cannot be built from a null pointer, so an unset HOME is kept as empty text.
        home_ = home ? home : "";
        // The files are read as data/..., relative to the working directory, so each test has to
        // run from inside its own folder.
        ASSERT_EQ(chdir(folder_.path().c_str()), 0);
        setenv("HOME", folder_.path().c_str(), 1);
        std::string data = folder_.file("data");
        ASSERT_EQ(system(("mkdir -p '" + data + "'").c_str()), 0);
        write("quality_settings.lua", kQuality);
        write("config_exec_time.lua", kExecTime);
        write("config.lua", kConfig);
        // Tags and the view's size are process-wide; without this reset a tag or size from an
        // earlier test could satisfy a check here.
        clearPrintfTagsForTests();
        screenView(0).setVirtualSize(1280, 720);
    }
    void TearDown() override
    {
        ASSERT_EQ(chdir(cwd_.c_str()), 0);
        setenv("HOME", home_.c_str(), 1);
        clearPrintfTagsForTests();
        // From here on, TearDown undoes what a successful read writes outside its StartupConfig. A
        // test that changes other global state has to restore it itself, as the one that sets
        // no_movies does.
        setMtOpty(false);
        screenView(0).setVirtualSize(1280, 720);
        screenView(0).setAspectRange(0.1f, 10.0f);
        setRenderFlags(0x206);
    }
    void write(const std::string& name, const std::string& text)
    {
        // Replaces the whole file. The stream is a temporary, so it is flushed and closed at the
        // end of the statement and the next read sees the complete text.
        std::ofstream(folder_.file("data/" + name)) << text;
    }
    // Reads, expecting failure, and returns what was printed.
    std::string failingRead()
    {
        StartupConfig config;
        testing::internal::CaptureStderr();
        // EXPECT rather than ASSERT: a fatal assertion returns without a value, which does not
        // compile in a function returning a string, and the capture must still be ended below.
        EXPECT_FALSE(readStartupConfig(config));
        return testing::internal::GetCapturedStderr();
    }

    test_support::ProgramLogGuard logGuard_;
    ozra_test::TempFolder folder_;
    test_support::ScopedEnv dataHome_{"XDG_DATA_HOME", nullptr};
    std::string cwd_, home_;
};

TEST_F(StartupConfigTest, ReadsTheThreeFilesAndAppliesThem)
{
    // Muted beforehand, so that the 0 checked after the read can only come from the read.
    programLog().mutedLevel[4] = 1;
    // Set beforehand to show that an absent no_movies key clears the switch: config.noMovies stays
    // empty, yet noMovies() is false afterwards.
    setNoMovies(true);
    StartupConfig config;
    ASSERT_TRUE(readStartupConfig(config));
    EXPECT_EQ(programLog().mutedLevel[4], 0);
    EXPECT_EQ(config.renderFlags, 0x103u);  // preload off, windowed, v-sync on
    EXPECT_EQ(config.levelPath, "data/levels/a01");
    EXPECT_EQ(config.qualityLevel, 0);
    EXPECT_EQ(qualityLevel(), 0);
    EXPECT_EQ(config.texturesPath, "tex_hi/");
    EXPECT_FLOAT_EQ(config.execTimeThresholdMs, 3.0f);  // mili_sec absent
    EXPECT_FALSE(config.showMenu);
    EXPECT_TRUE(config.showCursor);
    EXPECT_FALSE(config.noMovies.has_value());
    EXPECT_FALSE(noMovies());
    EXPECT_TRUE(isPrintfTagEnabled("ai"));
    EXPECT_TRUE(isPrintfTagEnabled("sound"));  // keys are ignored, values count
    EXPECT_EQ(screenView(0).virtualWidth(), 1600);
    EXPECT_EQ(screenView(0).virtualHeight(), 900);
    // The aspect limits follow the resolution: 1600 / 900 is about 1.7778, so both ends of the
    // range lie within 0.0001 of 16:9.
    EXPECT_NEAR(screenView(0).minimumAspect(), 16.0f / 9.0f, 1e-4f);  // widened by the view's tolerance
    EXPECT_NEAR(screenView(0).maximumAspect(), 16.0f / 9.0f, 1e-4f);
    EXPECT_FALSE(mtOpty());
    std::string level;
    EXPECT_EQ(readLevelPath(level), "data/levels/a01");
    EXPECT_FALSE(readShowMenu());
    EXPECT_TRUE(readShowCursor());
    EXPECT_EQ(readQualityLevel(), 0);
}

TEST_F(StartupConfigTest, RenderFlagsFollowTheQualitySettings)
{
    struct Case {
        const char* table;
        uint32_t flags;
    };
    // With the three keys absent the word is 0x102; the first row, where v_sync alone is true,
    // adds 0x001. The second row, with fullscreen and preload_shaders true and v_sync false,
    // differs from 0x102 by 0x208.
    const Case cases[] = {
        {"fullscreen = false, v_sync = true, preload_shaders = false", 0x103},
        {"fullscreen = true, v_sync = false, preload_shaders = true", 0x30A},
        {"", 0x102},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.table);
        // The empty row leaves a comma before the closing brace, which Lua allows in a table.
        write("quality_settings.lua", std::string("QUALITY_SETTINGS = { settings = \"SETTINGS_LOW\", ") + c.table + " }");
        StartupConfig config;
        ASSERT_TRUE(readStartupConfig(config));
        EXPECT_EQ(config.renderFlags, c.flags);
        EXPECT_EQ(renderFlags(), c.flags);  // the word the window thread and the render system read
    }
}

TEST_F(StartupConfigTest, QualityLevelPicksItsTexturesEntry)
{
    struct Case {
        const char* settings;
        int level;
        const char* textures;
    };
    // Levels count downwards in quality, from 0 for SETTINGS_HIGH to 2 for SETTINGS_LOW. The last
    // row has an unknown name and must end at the same level and textures as SETTINGS_LOW.
    for (Case c : {Case{"SETTINGS_HIGH", 0, "tex_hi/"}, Case{"SETTINGS_MEDIUM", 1, "tex_med/"},
                   Case{"SETTINGS_LOW", 2, "tex_lo/"}, Case{"SETTINGS_ULTRA", 2, "tex_lo/"}}) {
        SCOPED_TRACE(c.settings);
        // The resolution is given because a missing one prints its own warning, which would spoil
        // the exact comparison of the output below.
        write("quality_settings.lua", std::string("QUALITY_SETTINGS = { settings = \"") + c.settings +
                                          "\", resolutionX = 1280, resolutionY = 720 }");
        StartupConfig config;
        // Warnings about values that fall back go to standard output; messages that stop the start
        // go to standard error, which failingRead captures.
        testing::internal::CaptureStdout();
        ASSERT_TRUE(readStartupConfig(config));
        // An unknown name is said, and reads as SETTINGS_LOW.
        const std::string said = c.level == 2 && std::string(c.settings) != "SETTINGS_LOW"
                                     ? std::string("data/quality_settings.lua: QUALITY_SETTINGS.settings \"") +
                                           c.settings +
                                           "\" is not SETTINGS_HIGH, SETTINGS_MEDIUM or SETTINGS_LOW; using SETTINGS_LOW\n"
                                     : "";
        EXPECT_EQ(testing::internal::GetCapturedStdout(), said);
        EXPECT_EQ(config.qualityLevel, c.level);
        EXPECT_EQ(config.texturesPath, c.textures);
        EXPECT_EQ(readTexturesPath(c.level), c.textures);
    }
}

TEST_F(StartupConfigTest, OptionalKeysTakeTheirDefaultsAndGivenOnesApply)
{
    write("config_exec_time.lua", "EXEC_TIME = { mili_sec = 7.5, save_messages = true }");
    // The added lines run after kConfig in the same script, so they change single fields of the
    // DATA_SCRIPTTESTER table it made and leave level_path in place.
    write("config.lua", std::string(kConfig) + R"(
DATA_SCRIPTTESTER.printf_tags = "ai"
DATA_SCRIPTTESTER.mt_opty = true
DATA_SCRIPTTESTER.no_movies = true
DATA_SCRIPTTESTER.show_cursor = false
DATA_SCRIPTTESTER.show_menu = true
SOUND_ENGINE = { doppler_amount = 0.25 })");
    StartupConfig config;
    ASSERT_TRUE(readStartupConfig(config));
    EXPECT_FALSE(isPrintfTagEnabled("ai"));  // a text, not a table: nothing enabled
    EXPECT_TRUE(mtOpty());
    // The optional keeps a key that was given apart from one that was absent; ASSERT guards the
    // dereference on the next check.
    ASSERT_TRUE(config.noMovies.has_value());
    EXPECT_TRUE(*config.noMovies);
    EXPECT_TRUE(noMovies());
    // TearDown does not reset this switch, so it is put back here.
    setNoMovies(false);
    EXPECT_FALSE(config.noIngameSounds.has_value());
    EXPECT_FALSE(config.showCursor);
    EXPECT_TRUE(config.showMenu);
    EXPECT_FLOAT_EQ(config.execTimeThresholdMs, 7.5f);
    EXPECT_TRUE(config.saveExecTimeMessages);
    EXPECT_FLOAT_EQ(config.dopplerAmount, 0.25f);
}

// A resolution that is missing, not positive, or past the device's largest
// texture (8192 on the stand-in devices) keeps 1280 x 720, with a message.
TEST_F(StartupConfigTest, MissingBadOrTooLargeResolutionKeeps1280By720)
{
    struct Case {
        const char* table;
        const char* message;
    };
    // The first three rows leave both sizes unusable. In the last two only one size is too large
    // and the other already equals its default, so every row must end at 1280 x 720.
    const Case cases[] = {
        {"resolutionX = 0, resolutionY = -5", "resolutionX is missing or not a positive size; using 1280"},
        {"", "resolutionX is missing or not a positive size; using 1280"},
        {"resolutionX = 'wide'", "resolutionX is missing or not a positive size; using 1280"},
        {"resolutionX = 16384, resolutionY = 720",
         "data/quality_settings.lua: QUALITY_SETTINGS.resolutionX 16384 is larger than the device can make (8192); "
         "using 1280\n"},
        {"resolutionX = 1280, resolutionY = 8193",
         "data/quality_settings.lua: QUALITY_SETTINGS.resolutionY 8193 is larger than the device can make (8192); "
         "using 720\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.table);
        write("quality_settings.lua", std::string("QUALITY_SETTINGS = { settings = 'SETTINGS_LOW', ") + c.table + " }");
        StartupConfig config;
        testing::internal::CaptureStdout();
        ASSERT_TRUE(readStartupConfig(config));
        std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(screenView(0).virtualWidth(), 1280);
        EXPECT_EQ(screenView(0).virtualHeight(), 720);
        // Searched for instead of compared whole, because in the first three rows the height is
        // bad as well as the width named in the message.
        EXPECT_NE(out.find(c.message), std::string::npos) << out;
    }
    // The largest size the device makes is taken.
    write("quality_settings.lua",
          "QUALITY_SETTINGS = { settings = 'SETTINGS_LOW', resolutionX = 8192, resolutionY = 8192 }");
    StartupConfig config;
    testing::internal::CaptureStdout();
    ASSERT_TRUE(readStartupConfig(config));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    // The limit is inclusive: 8192 is taken without a message, while 8193 in the table above falls
    // back.
    EXPECT_EQ(config.resolutionX, 8192);
}

TEST_F(StartupConfigTest, RequiredKeysStopTheStartWithOneMessageNamingFileAndKey)
{
    write("config.lua", "DATA_SCRIPTTESTER = {}\nTEXTURES_PATH = { SETTINGS_HIGH = 'x' }");
    EXPECT_EQ(failingRead(), "data/config.lua: DATA_SCRIPTTESTER.level_path is missing; the program needs it to start\n");

    // kQuality asks for SETTINGS_HIGH, so having only the SETTINGS_LOW textures counts as missing.
    // The entry for the chosen level is the one that is required.
    write("config.lua", "DATA_SCRIPTTESTER = { level_path = 'a' }\nTEXTURES_PATH = { SETTINGS_LOW = 'x' }");
    EXPECT_EQ(failingRead(), "data/config.lua: TEXTURES_PATH.SETTINGS_HIGH is missing; the program needs it to start\n");

    // config.lua still lacks SETTINGS_HIGH from the step before, yet a single message about the
    // quality settings is expected: the read stops at the first required key it misses.
    write("quality_settings.lua", "QUALITY_SETTINGS = { fullscreen = true }");
    EXPECT_EQ(failingRead(),
              "data/quality_settings.lua: QUALITY_SETTINGS.settings is missing; the program needs it to start\n");

    // A file that fails to run stops the start with its own error alone.
    write("quality_settings.lua", "QUALITY_SETTINGS = {");
    // Standard output is captured only to keep it out of the test log; the check is on standard
    // error.
    testing::internal::CaptureStdout();
    std::string err = failingRead();
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(err, "Script data/quality_settings.lua failed: data/quality_settings.lua:1: unexpected symbol near <eof>\n");
}

// Faults of a configuration file: each stops with one message on standard
// error, naming the file, and nothing half applied.
TEST_F(StartupConfigTest, FailingEndlessOrMissingFilesStopWithMessagesNamingTheFile)
{
    const std::string tables = "DATA_SCRIPTTESTER = { level_path = 'a', mt_opty = true }\n"
                               "TEXTURES_PATH = { SETTINGS_HIGH = 'x' }\n";
    // err is the whole of standard error, so an additional message fails the comparison too.
    struct Case {
        const char* file;
        std::string text;  // "-" removes the file
        std::string err;
    };
    const Case cases[] = {
        {"config.lua", tables + "local x = nothing.field",
         "Script data/config.lua failed: data/config.lua:3: attempt to index global 'nothing' (a nil value)\n"},
        {"config.lua", tables + "while true do end",
         "Script data/config.lua failed: data/config.lua:3: ran past 10000000 instructions; a configuration file "
         "only sets tables\n"},
        {"config.lua", "-", "data/config.lua is missing; the program needs it to start\n"},
        {"quality_settings.lua", "-", "data/quality_settings.lua is missing; the program needs it to start\n"},
        {"quality_settings.lua", "QUALITY_SETTINGS = { settings = 'SETTINGS_HIGH' }\nrepeat until false",
         "Script data/quality_settings.lua failed: data/quality_settings.lua:2: ran past 10000000 instructions; a "
         "configuration file only sets tables\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file + (": " + c.text));
        // Both files are put back for each row, since the previous row may have broken or removed
        // either of them.
        write("quality_settings.lua", kQuality);
        write("config.lua", kConfig);
        if (c.text == "-") std::filesystem::remove(folder_.file(std::string("data/") + c.file));
        else write(c.file, c.text);
        testing::internal::CaptureStdout();
        EXPECT_EQ(failingRead(), c.err);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "");  // no resolution warnings before the stop
        // The failing config.lua rows had set mt_opty before their fault, so false here shows that
        // nothing is applied from a script that does not finish.
        EXPECT_FALSE(mtOpty());
    }
}

// A user's copy of the quality settings that fails does not stop the start: one line names the
// copy and the error, and the shipped file is read, also by the single-value readers after it.
TEST_F(StartupConfigTest, FailingUserCopyOfTheQualitySettingsGivesWayToTheShippedFile)
{
    // Depends on HOME, which SetUp points into the temporary folder, and on XDG_DATA_HOME being
    // unset.
    const std::string copy = userQualitySettingsPath();
    // Lua shortens the chunk name in its message to the name's end.
    struct Case {
        const char* text;
        std::string err;
    };
    // The first three rows fail while the script runs or is parsed. The others finish but hold a
    // value of the wrong type, name or range, and that rejects the whole copy too, even where its
    // other keys are good.
    const Case cases[] = {
        {"QUALITY_SETTINGS = {", "/quality_settings.lua:1: unexpected symbol near <eof>"},
        {"QUALITY_SETTINGS = { settings = 'SETTINGS_LOW', resolutionX = 640 }\nerror('broken')",
         "/quality_settings.lua:2: broken"},
        {"QUALITY_SETTINGS = { settings = 'SETTINGS_LOW' }\nwhile true do end",
         "/quality_settings.lua:2: ran past 10000000 instructions; a configuration file only sets tables"},
        // Runs, but with values the game cannot take.
        {"settings = 5", "QUALITY_SETTINGS is missing, not a table"},
        {"QUALITY_SETTINGS = 5", "QUALITY_SETTINGS is a number, not a table"},
        {"QUALITY_SETTINGS = { settings = 5 }",
         "QUALITY_SETTINGS.settings is a number, not SETTINGS_HIGH, SETTINGS_MEDIUM or SETTINGS_LOW"},
        {"QUALITY_SETTINGS = { settings = 'SETTINGS_ULTRA' }",
         "QUALITY_SETTINGS.settings is \"SETTINGS_ULTRA\", not SETTINGS_HIGH, SETTINGS_MEDIUM or SETTINGS_LOW"},
        {"QUALITY_SETTINGS = { settings = 'SETTINGS_LOW', fullscreen = 'yes' }",
         "QUALITY_SETTINGS.fullscreen is a string, not a boolean"},
        {"QUALITY_SETTINGS = { settings = 'SETTINGS_LOW', resolutionX = 1/0 }",
         "QUALITY_SETTINGS.resolutionX is inf, not a size from 1 to 16384"},
        {"QUALITY_SETTINGS = { settings = 'SETTINGS_LOW', resolutionY = {} }",
         "QUALITY_SETTINGS.resolutionY is a table, not a size"},
    };
    // The copy's folder does not exist in the fresh home, and opening a file for writing does not
    // create it.
    std::filesystem::create_directories(std::filesystem::path(copy).parent_path());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        std::ofstream(copy) << c.text;
        StartupConfig config;
        testing::internal::CaptureStderr();
        ASSERT_TRUE(readStartupConfig(config));
        const std::string said = testing::internal::GetCapturedStderr();
        // Only the beginning and end of the message are compared, because the path Lua puts in the
        // middle may be cut short.
        const std::string start = "Script " + copy + " failed: ";
        const std::string end = c.err + "; data/quality_settings.lua is run instead\n";
        EXPECT_EQ(said.substr(0, start.size()), start) << said;
        // Without this check a short message would make the subtraction below wrap around and
        // substr throw.
        ASSERT_GE(said.size(), end.size()) << said;
        EXPECT_EQ(said.substr(said.size() - end.size()), end) << said;
        EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
        // The second row shows the point: its copy sets SETTINGS_LOW and a width of 640 before
        // failing, but the result must be level 0 and 1600 from the shipped file.
        EXPECT_EQ(config.qualityLevel, 0);  // the shipped file's values, none of the copy's
        EXPECT_EQ(config.resolutionX, 1600);
        EXPECT_EQ(config.renderFlags, 0x103u);
        // The full read has already reported the broken copy, so the single-value readers must
        // fall back to the shipped file without saying it again.
        testing::internal::CaptureStderr();
        EXPECT_EQ(readQualityLevel(), 0);
        EXPECT_FALSE(readFullscreen());
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    }
}

TEST_F(StartupConfigTest, FailingExecTimeFileIsReportedAndKeepsItsDefaults)
{
    // The threshold is assigned before the error, so getting 3 and not 9 shows that values from a
    // failed run are dropped. Unlike the other two files, this one may fail and the read still
    // returns true.
    write("config_exec_time.lua", "EXEC_TIME = { mili_sec = 9 }\nerror('late')");
    StartupConfig config;
    testing::internal::CaptureStderr();
    ASSERT_TRUE(readStartupConfig(config));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Script data/config_exec_time.lua failed: data/config_exec_time.lua:2: late\n");
    EXPECT_FLOAT_EQ(config.execTimeThresholdMs, 3.0f);
}

// Given at all, the steps end the run (the value said wrong ends it at the default).
TEST_F(StartupConfigTest, BringUpStepsThatAreNotAPositiveNumberFallBackWithOneMessage)
{
    struct Case {
        const char* table;
        int steps;
        bool message;
        bool set;
    };
    // A BRINGUP table without steps counts as not given, like no table at all: 90 steps, no
    // message and the set flag off.
    const Case cases[] = {
        {"", 90, false, false},
        {"BRINGUP = { map = true }", 90, false, false},
        {"BRINGUP = { steps = 12 }", 12, false, true},
        {"BRINGUP = { steps = 0 }", 90, true, true},
        {"BRINGUP = { steps = -3 }", 90, true, true},
        {"BRINGUP = { steps = 'many' }", 90, true, true},
        {"BRINGUP = { steps = {} }", 90, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.table);
        write("config.lua", std::string(kConfig) + "\n" + c.table);
        StartupConfig config;
        testing::internal::CaptureStdout();
        ASSERT_TRUE(readStartupConfig(config));
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(config.bringUpSteps, c.steps);
        // The number alone cannot tell the cases apart: no BRINGUP and steps = 0 both give 90, but
        // only the second turns this flag on.
        EXPECT_EQ(config.bringUpStepsSet, c.set);
        EXPECT_EQ(out, c.message ? "data/config.lua: BRINGUP.steps is not a positive number; using 90\n" : "");
    }
}

// The bring-up's screenshot file, object-ID switch and module in place of the level; unset, none
// is taken. The keys of the bring-up's own runtime and demo menu are gone and change nothing.
TEST_F(StartupConfigTest, BringUpScreenshotObjectIdsAndModule)
{
    struct Case {
        const char* table;
        const char* screenshot;
        bool objectIds;
        bool module;
    };
    // The third row gives a table where the screenshot's file name belongs; it reads as no
    // screenshot, and without a message.
    const Case cases[] = {
        {"", "", false, false},
        {"BRINGUP = { screenshot = 'frames/last.png', object_ids = true, module = true }", "frames/last.png", true, true},
        {"BRINGUP = { screenshot = {}, object_ids = false, module = false }", "", false, false},
        {"BRINGUP = { runtime = true, menu = true }", "", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.table);
        write("config.lua", std::string(kConfig) + "\n" + c.table);
        StartupConfig config;
        testing::internal::CaptureStdout();
        ASSERT_TRUE(readStartupConfig(config));
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
        EXPECT_EQ(config.bringUpScreenshot, c.screenshot);
        EXPECT_EQ(config.bringUpObjectIds, c.objectIds);
        EXPECT_EQ(config.bringUpModule, c.module);
        // BRINGUP.menu in the last row must not reach showMenu, which is set by
        // DATA_SCRIPTTESTER.show_menu.
        EXPECT_FALSE(config.showMenu);
    }
}

// BRINGUP.camera_turn: degrees per second; absent, not a number or beyond the float range, the
// camera stays still.
TEST_F(StartupConfigTest, BringUpCameraTurn)
{
    const struct {
        const char* table;
        float turn;
    } cases[] = {
        {"", 0},
        {"BRINGUP = { camera_turn = 2 }", 2},
        {"BRINGUP = { camera_turn = -4.5 }", -4.5f},
        {"BRINGUP = { camera_turn = 'fast' }", 0},
        {"BRINGUP = { camera_turn = 1e300 }", 0},
        {"BRINGUP = { camera_turn = 0/0 }", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.table);
        write("config.lua", std::string(kConfig) + "\n" + c.table);
        StartupConfig config;
        ASSERT_TRUE(readStartupConfig(config));
        // Exact comparison works because 2 and -4.5 have exact float values.
        EXPECT_EQ(config.bringUpCameraTurn, c.turn);
    }
}

// BRINGUP.effects: entries in list order, each parameter a name with up to four numbers (the
// missing ones 0); entries without a name and parameters that are not a name with numbers are
// left out with a message each; numbers beyond the float range become infinities.
TEST_F(StartupConfigTest, BringUpEffectsKeepTheirOrderAndLeaveOutBadEntries)
{
    // The list mixes good and bad entries so that positions matter. Entry 2 has parameters but no
    // name, entry 4 is a plain string, and entry 3 keeps its first two parameters while losing the
    // last three.
    write("config.lua", std::string(kConfig) + R"(
BRINGUP = { effects = {
    { name = "SSAO", params = { {"power", 0.5}, {"quality", 9} } },
    { params = { {"size", 1} } },
    { name = "Fog", params = { {"color", 0.6, 0.7, 0.8}, {"distance.far", 1e300}, {"x", "y"}, {3, 1}, 7 } },
    "Blur",
    { name = "Blur" },
} })");
    StartupConfig config;
    testing::internal::CaptureStdout();
    ASSERT_TRUE(readStartupConfig(config));
    // Positions in the messages count from 1 in the list as written, including entries already
    // left out: "Blur" is number 4 although only two entries were kept before it.
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "data/config.lua: BRINGUP.effects[2] has no name; left out\n"
              "data/config.lua: BRINGUP.effects[3] (Fog) parameter 3 is not a name with numbers; left out\n"
              "data/config.lua: BRINGUP.effects[3] (Fog) parameter 4 is not a name with numbers; left out\n"
              "data/config.lua: BRINGUP.effects[3] (Fog) parameter 5 is not a name with numbers; left out\n"
              "data/config.lua: BRINGUP.effects[4] has no name; left out\n");
    // Five entries less the two without a name. A wrong size has to end the test here, since the
    // elements are indexed next.
    ASSERT_EQ(config.bringUpEffects.size(), 3u);
    const auto& ssao = config.bringUpEffects[0];
    EXPECT_EQ(ssao.name, "SSAO");
    ASSERT_EQ(ssao.params.size(), 2u);
    EXPECT_EQ(ssao.params[1].name, "quality");
    EXPECT_EQ(ssao.params[1].value[0], 9.0f);
    // {"quality", 9} gives one number, so the second slot holds the filling 0.
    EXPECT_EQ(ssao.params[1].value[1], 0.0f);
    const auto& fog = config.bringUpEffects[1];
    ASSERT_EQ(fog.params.size(), 2u);
    EXPECT_EQ(fog.params[0].value[2], 0.8f);
    // 1e300 is far above the largest float, about 3.4e38, so it arrives as infinity and the
    // parameter is still kept.
    EXPECT_EQ(fog.params[1].value[0], std::numeric_limits<float>::infinity());
    EXPECT_EQ(config.bringUpEffects[2].name, "Blur");
    // An entry with a name but no params is valid: it is kept with an empty list and no message.
    EXPECT_TRUE(config.bringUpEffects[2].params.empty());
}

}  // namespace
