// Runs the program binary in the build's game folder, and in copies of it whose
// configuration is written for each case.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>


#include "app/bringup/bringup_extras.h"
#include "tests/app/bringup/demo_scene_picture.h"
#include "tests/support/file_fixtures.h"
#include "tests/support/game_folder.h"
#include "tools/writers/demo_lamp_writer.h"

namespace {

namespace fs = std::filesystem;

const char* kQuality = "QUALITY_SETTINGS = { resolutionX = 320, resolutionY = 180, settings = 'SETTINGS_HIGH' }";
const char* kExecTime = "EXEC_TIME = { mili_sec = 3 }";
const char* kConfig = R"(DATA_SCRIPTTESTER = { level_path = "data/levels/a01" }
TEXTURES_PATH = { SETTINGS_HIGH = "data/" }
BRINGUP = { steps = 4, module = true })";

const std::string kGameFolder = OZRA_GAME_DIR;

// The program sits in the game folder.
std::string programPath() { return kGameFolder + "/tharrow"; }

void mirrorGameFolder(const std::string& folder) { ozra_test::mirrorGameFolder(kGameFolder, folder); }

struct RunResult {
    int code;
    std::string output;  // standard output
    std::string errors;  // standard error
    std::string all() const { return output + errors; }
};

class ProgramTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        mirrorGameFolder(folder_.path());
        write("quality_settings.lua", kQuality);
        write("config_exec_time.lua", kExecTime);
        write("config.lua", kConfig);
    }
    void write(const std::string& name, const std::string& text)
    {
        std::ofstream(folder_.file("data/" + name)) << text;
    }
    // Runs the program in the working folder, by default the test's copy of the game folder, for
    // at most `seconds` (within ctest's limit of 900 for the test).
    RunResult runProgram(const std::string& videoDriver = "offscreen", std::string workingFolder = "", int seconds = 840)
    {
        if (workingFolder.empty()) workingFolder = folder_.path();
        const std::string supp = std::string(OZRA_TESTS_DIR) + "/app/program_lsan.supp";
        const std::string out = folder_.file("output.txt"), err = folder_.file("errors.txt");
        std::string command = "cd '" + workingFolder + "' && " + ozra_test::programEnvironment(folder_.path()) +
                              " SDL_VIDEODRIVER=" + videoDriver + " SDL_AUDIODRIVER=dummy LSAN_OPTIONS=suppressions='" +
                              supp + "':print_suppressions=0 timeout " + std::to_string(seconds) + " '" + programPath() + "' > '" + out +
                              "' 2> '" + err + "'";
        int status = std::system(command.c_str());
        std::stringstream text, errors;
        text << std::ifstream(out).rdbuf();
        errors << std::ifstream(err).rdbuf();
        return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, text.str(), errors.str()};
    }

    ozra_test::TempFolder folder_;
};

TEST_F(ProgramTest, RunsTheConfiguredStepsAndExitsCleanly)
{
    ASSERT_TRUE(fs::exists(programPath())) << programPath();
    RunResult r = runProgram();
    EXPECT_EQ(r.code, 0) << r.all();
    EXPECT_NE(r.output.find("bring-up module ran 4 steps"), std::string::npos) << r.all();
}

// The bundled configuration (its three files as the game folder holds them), ended after 90 steps
// of the main menu it starts on: the program finds its shader database and the fallback material
// every material that cannot draw falls back on.
TEST_F(ProgramTest, RunsOnTheBundledConfigurationWithItsShaderDatabaseAndFallbackMaterial)
{
    for (const char* name : {"quality_settings.lua", "config_exec_time.lua", "config.lua"})
        fs::copy_file(kGameFolder + "/data/" + name, folder_.file(std::string("data/") + name),
                      fs::copy_options::overwrite_existing);
    std::ofstream(folder_.file("data/config.lua"), std::ios::app) << "\nBRINGUP.steps = 90\n";
    RunResult r = runProgram();
    EXPECT_EQ(r.code, 0) << r.all();
    EXPECT_NE(r.output.find("tharrow: shaders.cache opened: "), std::string::npos) << r.all();
    EXPECT_NE(r.output.find("tharrow: the fallback material error.fx is valid and has its program\n"), std::string::npos)
        << r.all();
    EXPECT_NE(r.output.find("tharrow: front end ready: "), std::string::npos) << r.all();
}

// Without a file or folder it cannot run without, or with a shader database that is not one
// (random bytes, cut short), the program stops at once with status 1 and one message naming
// it and the folder it was looked for in.
TEST_F(ProgramTest, GameFolderWithoutWhatTheProgramNeedsStopsWithOneMessage)
{
    struct Case {
        const char* remove;  // from the copy of the game folder; null: run in an empty folder
        std::string errors;  // with "@" for the absolute working folder
        std::string cache;   // the shaders.cache put in its place, when not empty
    };
    const Case cases[] = {
        {nullptr, "quality_settings.lua is missing from @/data; the program needs it to start\n", ""},
        {"data/quality_settings.lua", "quality_settings.lua is missing from @/data; the program needs it to start\n", ""},
        {"data/config.lua", "config.lua is missing from @/data; the program needs it to start\n", ""},
        {"shaders.cache", "shaders.cache is missing from @; the program needs it to start\n", ""},
        {"Engine", "Engine/ is missing from @; the program needs it to start\n", ""},
        {"shaders.cache", "shaders.cache in @ is not a shader database; the program needs one to start\n",
         "not a shader database at all"},
        {"shaders.cache", "shaders.cache in @ is not a shader database; the program needs one to start\n",
         "ShaderDB 0003 PC"},  // cut after the magic
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.remove ? c.remove : "empty folder");
        ozra_test::TempFolder copy;
        if (c.remove) {
            mirrorGameFolder(copy.path());
            for (const char* name : {"quality_settings.lua", "config_exec_time.lua", "config.lua"})
                fs::copy_file(kGameFolder + "/data/" + name, copy.file(std::string("data/") + name));
            fs::remove(copy.file(c.remove));
            if (!c.cache.empty()) std::ofstream(copy.file(c.remove), std::ios::binary) << c.cache;
        }
        RunResult r = runProgram("offscreen", copy.path());
        std::string expected = c.errors;
        expected.replace(expected.find('@'), 1, fs::canonical(copy.path()).string());
        EXPECT_EQ(r.code, 1) << r.all();
        EXPECT_EQ(r.errors, expected);
        EXPECT_EQ(r.output, "");
    }
}

TEST_F(ProgramTest, ConfigurationWithoutLevelPathStopsWithOneMessage)
{
    write("config.lua", "DATA_SCRIPTTESTER = {}\nTEXTURES_PATH = { SETTINGS_HIGH = 'x' }");
    RunResult r = runProgram();
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.errors.find("data/config.lua: DATA_SCRIPTTESTER.level_path is missing"), std::string::npos)
        << r.all();
    EXPECT_EQ(r.output.find("bring-up"), std::string::npos);
}

TEST_F(ProgramTest, WindowThatCannotBeMadeEndsTheProgramWithOneBeforeGameCode)
{
    RunResult r = runProgram("no_such_driver");
    EXPECT_EQ(r.code, 1) << r.all();
    EXPECT_NE(r.all().find("SDL could not start"), std::string::npos) << r.all();
    EXPECT_EQ(r.output.find("bring-up"), std::string::npos);
}

// A configuration that fails, never finishes or is missing stops the program
// with 1 before any game code, with one message on standard error alone that
// names the file.
TEST_F(ProgramTest, BrokenConfigurationStopsWithMessagesOnStandardError)
{
    struct Case {
        const char* name;
        const char* text;  // null: the data folder is removed
        std::string errors;
    };
    const Case cases[] = {
        {"config.lua", "DATA_SCRIPTTESTER = { level_path = 'a' }\nTEXTURES_PATH = { SETTINGS_HIGH = 'x' }\nx = y.z",
         "Script data/config.lua failed: data/config.lua:3: attempt to index global 'y' (a nil value)\n"},
        {"config.lua", "DATA_SCRIPTTESTER = { level_path = 'a' }\nwhile true do end",
         "Script data/config.lua failed: data/config.lua:2: ran past 10000000 instructions; a configuration file "
         "only sets tables\n"},
        {"", nullptr, "quality_settings.lua is missing from " + fs::canonical(folder_.path()).string() +
                          "/data; the program needs it to start\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text ? c.text : "no data folder");
        if (c.text) {
            SetUp();
            write(c.name, c.text);
        } else {
            fs::remove_all(folder_.file("data"));
        }
        RunResult r = runProgram();
        EXPECT_EQ(r.code, 1) << r.all();
        EXPECT_EQ(r.errors, c.errors);
        EXPECT_EQ(r.output, "");
    }
}

// The program draws the demo scene through its camera; BRINGUP.screenshot writes the last frame.
// After four steps the dropped crates are still high in the air: the model's crate stands on
// the ground's checker at the picture's middle.
TEST_F(ProgramTest, DrawsTheDemoSceneAndWritesItsLastFrame)
{
    using namespace demo_picture;
    const std::string png = folder_.file("frame.png");
    write("config.lua", std::string(kConfig) + "\nBRINGUP.screenshot = '" + png + "'");
    RunResult r = runProgram();
    ASSERT_EQ(r.code, 0) << r.all();
    EXPECT_NE(r.output.find("tharrow: demo scene: 0 of 7 bodies asleep\n"), std::string::npos) << r.all();

    const Picture picture = loadPicture(png);
    ASSERT_EQ(picture.width, 320);
    ASSERT_EQ(picture.height, 180);

    const Ozra::float3x4 view = cameraView();
    const float fov = ozra_test::DemoSceneLayout::kFov;
    // The crate's front face (y = -0.5) in its four cells, lit by the scene's lights on top of
    // the ambient: orange at the top left.
    const struct {
        float x, z;
        uint32_t texel, ambientOnly;
    } cells[] = {{-0.25f, 0.75f, 0xFFFF8000, kOrange},
                 {0.25f, 0.75f, 0xFF0040FF, kBlue},
                 {-0.25f, 0.25f, 0xFF0040FF, kBlue},
                 {0.25f, 0.25f, 0xFFFF8000, kOrange}};
    for (const auto& c : cells) {
        SCOPED_TRACE(testing::Message() << "crate cell at x " << c.x << ", z " << c.z);
        const uint32_t pixel = picture.at(view, fov, {c.x, -0.5f, c.z});
        EXPECT_TRUE(litAbove(pixel, c.ambientOnly, c.texel)) << std::hex << pixel;
    }
    // The ground in front of and beside the crate: one-metre cells of its two colours, each
    // unlike its neighbours (the light cells may saturate under the sun).
    auto atTheCrate = [](int i, int j) { return j >= -1 && i >= -1 && i <= 0; };
    for (int j = -4; j <= 0; ++j)
        for (int i = -4; i <= 3; ++i) {
            if (atTheCrate(i, j)) continue;
            SCOPED_TRACE(testing::Message() << "ground cell " << i << ", " << j);
            const uint32_t here = picture.at(view, fov, {float(i) + 0.5f, float(j) + 0.5f, 0});
            const uint32_t right = picture.at(view, fov, {float(i) + 1.5f, float(j) + 0.5f, 0});
            EXPECT_TRUE(litAbove(here, kGroundDark, 0xFF404850)) << std::hex << here;
            if (i < 3 && !atTheCrate(i + 1, j)) {
                EXPECT_GT(std::abs(brightness(here) - brightness(right)), 90) << std::hex << here << " " << right;
                const bool hereLight = brightness(here) > brightness(right);
                EXPECT_TRUE(litAbove(hereLight ? here : right, kGroundLight, 0xFFD8D8C8))
                    << std::hex << here << " " << right;
            }
        }
}

// On the bundled level the demo runs as a gameplay scene: after 45 steps the fade from step 30
// to "dusk" is a quarter on its way, the lamp has switched its light on (its shade's colour shows
// left of the crates, under the scene's ambient), started its sparks and its buzz, and the level's overlay frames the picture.
TEST_F(ProgramTest, DemoOnTheLevelShowsTheLampItsEventsAndTheFadeToDusk)
{
    using namespace demo_picture;
    const std::string png = folder_.file("lamp.png");
    std::string config = kConfig;
    config.replace(config.find("a01"), 3, "level01");
    write("config.lua", config + "\nBRINGUP.steps = 45\nBRINGUP.screenshot = '" + png + "'");
    RunResult r = runProgram();
    ASSERT_EQ(r.code, 0) << r.all();
    // The fade moves with the frames drawn: a loaded machine that draws fewer of them than steps
    // leaves it a frame or two behind the quarter.
    // The sets are numbered in the order the level folder lists its files.
    const size_t slots = r.output.find("tharrow: scene property slots:\nslot 0: set ");
    ASSERT_NE(slots, std::string::npos) << r.all();
    const size_t dayAt = r.output.find(" weight ", slots);
    ASSERT_NE(dayAt, std::string::npos) << r.all();
    const float day = std::stof(r.output.substr(dayAt + 8, 5)), dusk = 1.0f - day;
    EXPECT_NEAR(day, 0.75f, 0.05f) << r.all();
    EXPECT_NE(r.output.find(" data/levels/level01/day.scnprop\nslot 1: set ", dayAt), std::string::npos) << r.all();
    EXPECT_NE(r.output.find(" data/levels/level01/dusk.scnprop\n"), std::string::npos) << r.all();
    EXPECT_NE(r.output.find("tharrow: demo lamp: 5 events fired, 1 sounds started, "), std::string::npos) << r.all();
    const size_t particles = r.output.find(" live particles\n");
    ASSERT_NE(particles, std::string::npos) << r.all();
    EXPECT_NE(r.output[particles - 1], '0') << r.all();

    const Picture picture = loadPicture(png);
    ASSERT_EQ(picture.width, 320) << r.all();
    // The shade's front face: the lamp stands at (-5.5, 1) with the shade 2 m up.
    const Ozra::float3x4 view = cameraView();
    // The shade shows its colour under the ambient of the scene properties, day's
    // (0.25, 0.25, 0.3) and dusk's (0.2, 0.12, 0.1) by the slots' weights, and the lights on top.
    const float ambient[3] = {0.3f * day + 0.1f * dusk, 0.25f * day + 0.12f * dusk, 0.25f * day + 0.2f * dusk};
    uint32_t litShade = 0xFF000000;
    for (int i = 0; i < 3; ++i)
        litShade |= uint32_t(float((ozra_writers::kLampGlowRgb >> (8 * i)) & 0xFF) * ambient[i] + 0.5f) << (8 * i);
    const uint32_t shade = picture.at(view, ozra_test::DemoSceneLayout::kFov, {-5.5f, 0.7f, 2.0f});
    // The level's looks grade the picture (a warm colour cube, exposure), so only the glow's hue
    // and about its brightness hold.
    EXPECT_TRUE(litAbove(shade, 0xFF000000, 0xFF000000 | ozra_writers::kLampGlowRgb))
        << std::hex << shade << " " << litShade;
    EXPECT_GT(brightness(shade), brightness(litShade) / 2) << std::hex << shade << " " << litShade;
    // The overlay's opaque frame at the picture's corners.
    for (size_t at : {size_t(0), size_t(picture.width - 1), picture.pixels.size() - 1})
        EXPECT_TRUE(near(picture.pixels[at], 0xFF141E46)) << std::hex << picture.pixels[at];
}

// The scripted crate: its skin file comes from the bundled archive, its class's "Init" runs
// once, and the "Push" at step 90 reaches its script, which makes it jump and plays its thud.
TEST_F(ProgramTest, ScriptedCrateJumpsWhenPushed)
{
    write("config.lua", std::string(kConfig) + "\nBRINGUP.steps = 110");
    RunResult r = runProgram();
    ASSERT_EQ(r.code, 0) << r.all();
    const std::string line = "tharrow: scripted crate: skin marked of 2, 1 pushes, 1 messages delivered, 1 Init calls, "
                             "1 thuds, jumped ";
    const size_t at = r.output.find(line);
    ASSERT_NE(at, std::string::npos) << r.all();
    const double jump = std::stod(r.output.substr(at + line.size()));
    EXPECT_GT(jump, 0.5) << r.all();
    EXPECT_LT(jump, 4.0) << r.all();
    // The level a01 has no lamp: the one sound the scene started is the thud.
    EXPECT_NE(r.output.find("tharrow: demo lamp: 0 events fired, 1 sounds started, "), std::string::npos) << r.all();
    EXPECT_EQ(r.output.find(" failed: "), std::string::npos) << r.all();
}

// BRINGUP.map: the level's map places its objects, the level starts, and the checkpoint saved at
// step 45 is restored at step 120 (the scripted crate, the lamp, whose script plays its clip, and
// the construct's three made anew, as at the level's start). The
// map's types are object types of the assets folder: the crates (with their physics and, for the
// scripted one, the class of its AI group), the lamp and the harpoon range's barrel, bush and wall. Its "ground" entry names a type of no
// bundled folder: the runtime makes it an object of an empty type (counted among those made),
// which is said once.
TEST_F(ProgramTest, LevelFromItsMapReturnsToItsCheckpoint)
{
    std::string config = kConfig;
    config.replace(config.find("a01"), 3, "level01");
    // A second after the restore: the lamp made anew there counts the events of its own clip.
    write("config.lua", config + "\nBRINGUP.steps = 150\nBRINGUP.map = true");
    RunResult r = runProgram();
    ASSERT_EQ(r.code, 0) << r.all();
    EXPECT_NE(r.output.find("tharrow: level map: 13 entries read, 22 objects made, 3 construct instances, "),
              std::string::npos)
        << r.all();
    EXPECT_NE(r.output.find(" values saved at step 45, restored at step 120\n"), std::string::npos) << r.all();
    EXPECT_EQ(r.all().find("map not loaded"), std::string::npos) << r.all();
    const std::string ground = "Data/assets/ground/ground.3dn: the map's type \"ground\" has no model; its objects are "
                               "placed empty\n";
    EXPECT_NE(r.errors.find(ground), std::string::npos) << r.all();
    // The crate and the lamp have their models: the ground's is the one type said.
    int withoutModel = 0;
    for (size_t at = r.errors.find("has no model"); at != std::string::npos; at = r.errors.find("has no model", at + 1))
        ++withoutModel;
    EXPECT_EQ(withoutModel, 1) << r.all();
    // The exit report counts what the level has: the demo model's crate, the map's two crates and
    // scripted crate, the construct's three and the range's barrel; the lamp is the map's.
    EXPECT_NE(r.output.find(" of 8 bodies asleep\n"), std::string::npos) << r.all();
    const std::string lamp = "tharrow: demo lamp: ";
    const size_t at = r.output.find(lamp);
    ASSERT_NE(at, std::string::npos) << r.all();
    EXPECT_GT(std::stoi(r.output.substr(at + lamp.size())), 0) << r.all();
}

// BRINGUP.object_ids: every frame holds each item's render id in red, 0 where nothing is drawn.
// The crate, the ground under it and the sky backdrop hold three different ids.
TEST_F(ProgramTest, ObjectIdFramesShowEachItemsRenderId)
{
    using namespace demo_picture;
    const std::string png = folder_.file("ids.png");
    write("config.lua", std::string(kConfig) + "\nBRINGUP.screenshot = '" + png + "'\nBRINGUP.object_ids = true");
    RunResult r = runProgram();
    ASSERT_EQ(r.code, 0) << r.all();
    const Picture picture = loadPicture(png);
    ASSERT_EQ(picture.width, 320) << r.all();

    const Ozra::float3x4 view = cameraView();
    const float fov = ozra_test::DemoSceneLayout::kFov;
    const uint32_t crate = picture.at(view, fov, {0.0f, -0.5f, 0.5f});
    const uint32_t ground = picture.at(view, fov, {-2.5f, -2.5f, 0.0f});
    const uint32_t groundFar = picture.at(view, fov, {2.5f, -3.5f, 0.0f});
    EXPECT_NE(crate & 0xFFFFFF, 0u) << std::hex << crate;
    EXPECT_NE(ground & 0xFFFFFF, 0u) << std::hex << ground;
    EXPECT_NE(crate, ground) << std::hex << crate;
    EXPECT_EQ(ground, groundFar) << std::hex << ground << " " << groundFar;
    // Ids are in red only; the top row's ends are the sky backdrop, an item of its own (the
    // falling crates are near the row's middle).
    const uint32_t sky = picture.pixels[0];
    for (uint32_t p : {crate, ground, sky}) EXPECT_EQ(p & 0xFFFF, 0u) << std::hex << p;
    EXPECT_NE(sky & 0xFFFFFF, 0u) << std::hex << sky;
    EXPECT_NE(sky, crate) << std::hex << sky;
    EXPECT_NE(sky, ground) << std::hex << sky;
    for (int x : {0, 8, 16, 24, 296, 304, 312, 319}) EXPECT_EQ(picture.pixels[size_t(x)], sky) << x;
}

// Without its model the demo scene is not drawn: one message names the file, and the run goes on.
TEST_F(ProgramTest, DemoSceneThatDoesNotLoadIsSaidAndTheRunGoesOn)
{
    const std::string models = folder_.file("data/models");
    fs::remove(models);
    fs::create_directory(models);
    for (const auto& entry : fs::directory_iterator(kGameFolder + "/data/models"))
        if (entry.path().filename() != "demo_scene.3dn") fs::create_symlink(entry.path(), models / entry.path().filename());
    RunResult r = runProgram();
    EXPECT_EQ(r.code, 0) << r.all();
    EXPECT_NE(r.errors.find("data/models/demo_scene.3dn: the demo scene is not drawn (the model or the crate type did not "
                            "load)\n"),
              std::string::npos)
        << r.all();
    EXPECT_NE(r.output.find("bring-up module ran 4 steps"), std::string::npos) << r.all();
    EXPECT_EQ(r.output.find("bodies asleep"), std::string::npos) << r.all();
}

// A screenshot that cannot be written is said, and the run still ends well.
TEST_F(ProgramTest, ScreenshotThatCannotBeWrittenIsSaid)
{
    const std::string png = folder_.file("no/such/folder/frame.png");
    write("config.lua", std::string(kConfig) + "\nBRINGUP.screenshot = '" + png + "'");
    RunResult r = runProgram();
    EXPECT_EQ(r.code, 0) << r.all();
    EXPECT_NE(r.errors.find(png + ": no screenshot written (the file could not be written)\n"), std::string::npos)
        << r.all();
    EXPECT_FALSE(fs::exists(png));
}

TEST_F(ProgramTest, BringUpStepsThatAreNotAPositiveNumberAreReportedAndFallBack)
{
    write("config.lua", std::string(kConfig) + "\nBRINGUP.steps = 'four'");
    RunResult r = runProgram();
    EXPECT_EQ(r.code, 0) << r.all();
    EXPECT_NE(r.errors.find("data/config.lua: BRINGUP.steps is not a positive number; using 90\n"), std::string::npos)
        << r.all();
    EXPECT_NE(r.output.find("bring-up module ran 90 steps"), std::string::npos) << r.all();
}

}  // namespace

// With show_menu the main menu runs: Enter on the splash shows the main menu, the two-tone
// background, play focused at full alpha over quit at 0.6, and "Play" in lighter glyphs on its
// plate. Enter once the splash says the menu is loaded (however long that takes on a busy
// machine); the input's end, 17 steps later, ends the run.
TEST_F(ProgramTest, ShowsTheMainMenu)
{
    const std::string png = folder_.file("menu.png");
    const std::string input = folder_.file("input.txt");
    std::ofstream out(input);
    out << "-\nwait shown splash/T_TEXT press enter\nenter\n";
    for (int i = 0; i < 17; ++i) out << "-\n";
    out.close();
    write("config.lua", std::string(kConfig) + "\nDATA_SCRIPTTESTER.show_menu = true\nBRINGUP.steps = nil\nBRINGUP.input = '" +
                            input + "'\nBRINGUP.screenshot = '" + png + "'");
    RunResult r = runProgram();
    ASSERT_EQ(r.code, 0) << r.all();
    EXPECT_NE(r.output.find("tharrow: front end ready: "), std::string::npos) << r.all();
    EXPECT_EQ(r.output.find("bring-up module"), std::string::npos) << r.all();
    const demo_picture::Picture picture = demo_picture::loadPicture(png);
    demo_picture::expectMainMenu(picture, false);
    if (HasFatalFailure()) return;
    const auto at = [&](int x, int y) { return picture.pixels[size_t(y) * 320 + size_t(x)]; };
    int lighter = 0;
    for (int y = 82; y < 89; ++y)
        for (int x = 140; x < 180; ++x) {
            const uint32_t p = at(x, y);
            if (((p >> 16) & 0xFF) > 0x50 && ((p >> 8) & 0xFF) > 0xA0 && (p & 0xFF) > 0x60) ++lighter;
        }
    EXPECT_GT(lighter, 10);
}

// The level path: the level module plays the level's level01.ls (its PRINTs once each, in
// order, the fork played twice after GO_TO_FRAME went back) and draws the LS clock in white at the
// lower right, where the same run on the bundled configuration (the level alone) has none. Neither
// frame shows the bring-up's label (its extras are the bring-up module's), and neither run says the
// level is not drawn. The second run's recorded input writes each of its shots: two on one line
// and one on the next.
TEST_F(ProgramTest, RuntimePlaysTheLevelTimelineAndShowsItsClock)
{
    using namespace demo_picture;
    std::string config = kConfig;
    config.replace(config.find("a01"), 3, "level01");
    std::stringstream bundled;
    bundled << std::ifstream(kGameFolder + "/data/config.lua").rdbuf();
    ASSERT_NE(bundled.str().find("show_ls_time"), std::string::npos);
    const auto run = [&](bool clock, const std::string& png) {
        const std::string settings = "\nBRINGUP.steps = 120\nBRINGUP.module = false\nBRINGUP.screenshot = '" + png + "'";
        if (clock)
            write("config.lua", config + settings + "\nDATA_SCRIPTTESTER.show_ls_time = true");
        else
            write("config.lua", bundled.str() + settings + "\nDATA_SCRIPTTESTER.show_menu = false\nBRINGUP.input = '" +
                                    folder_.file("shots.input") + "'");
        return runProgram();
    };
    const std::string shots[] = {folder_.file("a.png"), folder_.file("b.png"), folder_.file("c.png")};
    std::ofstream(folder_.file("shots.input")) << "-\n-\nshot " << shots[0] << " shot " << shots[1] << "\nshot "
                                               << shots[2] << "\n-\n";
    const std::string shown = folder_.file("clock.png"), hidden = folder_.file("no_clock.png");
    const RunResult r = run(true, shown);
    ASSERT_EQ(r.code, 0) << r.all();
    size_t from = 0;
    for (const char* line : {"\nstart\n", "\nwent_left\n", "\nwent_right\n", "\ndone\n"}) {
        const size_t at = r.output.find(line);
        ASSERT_NE(at, std::string::npos) << line << r.all();
        EXPECT_GT(at, from) << line;
        EXPECT_EQ(r.output.find(line, at + 1), std::string::npos) << line;
        from = at;
    }
    // Twenty-one commands ran (the weapons down at 0 and up at 1 s, the view's CHANGE_CAM and the
    // theme's MUSIC at 0, the map message, the breath's MICROMOVE and the hint at 0.5 s, the
    // ambience's MUSIC and FADE_VOLUME and the SPAWN lines at 1 s (the two enemies' too) and 3 s and
    // the LOD message at 2.5 s among them); the clock lost the half second GO_TO_FRAME went back.
    const std::string report = "tharrow: timeline: 21 entries run, clock ";
    const size_t at = r.output.find(report);
    ASSERT_NE(at, std::string::npos) << r.all();
    const double clock = std::stod(r.output.substr(at + report.size()));
    EXPECT_NEAR(clock, 4.0 - 0.5 - 1.0 / 30.0, 0.05);
    EXPECT_NE(r.output.find(" s, path right\n", at), std::string::npos) << r.all();
    EXPECT_EQ(r.output.find("Blad w skrypcie"), std::string::npos) << r.all();
    EXPECT_EQ(r.all().find("is not drawn"), std::string::npos) << r.all();
    const RunResult bundledRun = run(false, hidden);
    ASSERT_EQ(bundledRun.code, 0) << bundledRun.all();
    EXPECT_EQ(bundledRun.all().find("is not drawn"), std::string::npos) << bundledRun.all();
    for (const std::string& shot : shots) {
        const Picture p = loadPicture(shot);
        EXPECT_EQ(p.width, 320) << shot;
        EXPECT_EQ(p.height, 180) << shot;
    }

    // The clock's place: x 1.1 and y 0.6 of the drawing space, 0.1 high.
    const Picture a = loadPicture(shown), b = loadPicture(hidden);
    ASSERT_EQ(a.width, 320);
    ASSERT_EQ(b.width, 320);
    const int x0 = int((1.1f / (320.0f / 180.0f) * 0.5f + 0.5f) * 320), y0 = int((0.6f * 0.5f + 0.5f) * 180);
    int lighter = 0, darker = 0;
    for (int y = y0; y < y0 + 12 && y < a.height; ++y)
        for (int x = x0; x < a.width; ++x) {
            const int d = brightness(a.pixels[size_t(y) * 320 + size_t(x)]) - brightness(b.pixels[size_t(y) * 320 + size_t(x)]);
            lighter += d > 90;
            darker += d < -90;
        }
    EXPECT_GT(lighter, 20);
    EXPECT_EQ(darker, 0);
    // Where the bring-up's label would stand (the top left, in its pale yellow), no glyph.
    using Tharrow::BringUpExtras;
    const int lx = int((BringUpExtras::kLabelLeft * 0.5f + 0.5f) * 320), ly = int((BringUpExtras::kLabelTop * 0.5f + 0.5f) * 180);
    const uint32_t labelColour = Ozra_render::packColor(BringUpExtras::kLabelColour) | 0xFF000000;
    for (const Picture* p : {&a, &b}) {
        int glyphs = 0;
        for (int y = ly; y < ly + int(BringUpExtras::kLabelSize * 0.5f * 180); ++y)
            for (int x = lx; x < lx + 80; ++x) glyphs += near(p->pixels[size_t(y) * 320 + size_t(x)], labelColour, 24);
        EXPECT_LT(glyphs, 3);
    }
}

// BRINGUP.input plays a recorded file a line a step: its keys reach the window as the system's
// events, on the real window and on the headless one, and the free camera's keyboard input sees F8
// go down at steps 3 and 6 (held over 6 and 7, one press); an unknown word is said with the file
// and line, the rest played; the pad it plugs in is reported at the end, untouched. A file that
// cannot be read is said once, naming it, and no run starts: status 1.
TEST_F(ProgramTest, RecordedInputReachesTheProgram)
{
    const std::string input = folder_.file("input.txt");
    std::ofstream(input) << "pad1.plug\njump\nf8\n-\n-\nf8\nf8 w\n-\n-\n-\n-\n-\n";  // more lines than steps
    write("config.lua", std::string(kConfig) + "\nBRINGUP.steps = 8\nBRINGUP.input = '" + input +
                            "'\nDATA_SCRIPTTESTER.printf_tags = { 'default' }");
    for (const char* platform : {"", " OZRA_PLATFORM=headless"}) {
        SCOPED_TRACE(platform);
        RunResult r = runProgram(std::string("offscreen") + platform);
        EXPECT_EQ(r.code, 0) << r.all();
        std::string presses;  // the lines about F8, in order
        for (std::size_t at = r.errors.find("free camera input: "); at != std::string::npos;
             at = r.errors.find("free camera input: ", at + 1))
            presses += r.errors.substr(at, r.errors.find('\n', at) + 1 - at);
        EXPECT_EQ(presses, "free camera input: F8 pressed at step 3\nfree camera input: F8 pressed at step 6\n") << r.all();
        const std::string unknown = input + ":2: unknown word \"jump\" left out\n";
        EXPECT_NE(r.errors.find(unknown), std::string::npos) << r.all();
        EXPECT_EQ(r.errors.find(unknown), r.errors.rfind(unknown)) << r.all();
        EXPECT_NE(r.output.find("bring-up module ran 8 steps"), std::string::npos) << r.all();
        EXPECT_NE(r.output.find("tharrow: pad 1 rumble: 0 calls, last low 0 high 0 for 0 ms\n"), std::string::npos)
            << r.all();
        EXPECT_EQ(r.output.find("tharrow: pad 2 rumble"), std::string::npos) << r.all();
    }

    write("config.lua", std::string(kConfig) + "\nBRINGUP.input = '" + folder_.file("missing.txt") + "'");
    RunResult r = runProgram();
    EXPECT_EQ(r.code, 1) << r.all();
    const std::string said = folder_.file("missing.txt") + ": recorded input not played (the file cannot be read)\n";
    EXPECT_NE(r.errors.find(said), std::string::npos) << r.all();
    EXPECT_EQ(r.errors.find(said), r.errors.rfind(said)) << r.all();
    EXPECT_EQ(r.output.find("bring-up module ran"), std::string::npos) << r.all();
}
